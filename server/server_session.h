// TServerSession: the main port's session of one remote client, kept across its connections so
// that it can reconnect. It answers the engine's questions on the client's behalf: where a
// database name lives for this user and which rights the user holds on it.
#pragma once

#include <cstdint>
#include <string>

#include "server/base_session.h"

namespace qdb {

class TServerSession : public TBaseSession {
 public:
  using TBaseSession::TBaseSession;

  bool IncludeInScans() const override { return true; }

  // The folder of a database name: "Memory" (any case) is the private in-memory area named by
  // the client's process text, which must stay a plain name unless the server allows any path;
  // any other name must be a configured database the user may read. Raises 11294 otherwise.
  std::string GetPath(const std::string& databaseName);
  // All rights on "Memory"; the configured rights of the user elsewhere.
  uint32_t GetRights(const std::string& databaseName);
};

}  // namespace qdb
