// SQL through a raw client (server_test::TRawClient): statements made, prepared and run in one of
// its databases, each step's result code as the server answers it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/remote/parameter_block.h"
#include "tests/server/server_test_support.h"

namespace qdb::server_test {

// A new statement of the database, 0 when refused.
inline int32_t NewStatement(TRawClient& client, int32_t database) {
  if (client.Request(REQUEST_CREATESTMT, [&](TMessageCodec& c) { c.PackInteger(database); }) != 0)
    return 0;
  return client.Codec().UnpackInteger();
}

inline int32_t PrepareSql(TRawClient& client, int32_t statement, const std::string& sql) {
  return client.Request(REQUEST_PREPARESTMT,
                        [&](TMessageCodec& c) { PackPrepare(c, statement, sql); });
}

// Sends the run of a prepared statement, without parameters, plan or callbacks; the reply is
// left to read.
inline bool SendExecute(TRawClient& client, int32_t statement) {
  return client.Send(REQUEST_EXECUTESTMT, [&](TMessageCodec& c) {
    c.PackInteger(statement);
    PackParameters(c, {}, {});
    const uint8_t no = 0;
    for (int i = 0; i < 4; ++i) c.Pack(&no, 1);
  });
}

inline int32_t ExecuteSql(TRawClient& client, int32_t statement) {
  return SendExecute(client, statement) ? client.Receive() : -1;
}

// A statement made, prepared, run and freed: the first result that is not 0.
inline int32_t RunSql(TRawClient& client, int32_t database, const std::string& sql) {
  const int32_t statement = NewStatement(client, database);
  if (statement == 0) return -1;
  int32_t result = PrepareSql(client, statement, sql);
  if (result == 0) result = ExecuteSql(client, statement);
  const int32_t freed =
      client.Request(REQUEST_FREESTMT, [&](TMessageCodec& c) { c.PackInteger(statement); });
  return result != 0 ? result : freed;
}

}  // namespace qdb::server_test
