// What the session, lock-file, table, transaction and backup tests share besides the scratch
// folder: the engine prepared with short lock waits, tables made by code, and a second process that
// drives a session of its own on a folder, one command per line.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/field_definition.h"
#include "engine/base/field_type_rules.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "tests/engine/storage/storage_test_support.h"
#include "tests/engine/storage/test_table_writes.h"
#include "tests/support/child_process.h"

namespace qdb::storage_testing {

// Lock waits short enough that a refused lock fails within a fraction of a second; the helper
// process uses the same values.
inline void PrepareEngine(TDataEngine& engine = GetDataEngine()) {
  engine.ReadLockRetries = 20;
  engine.WriteLockRetries = 20;
  engine.TransLockRetries = 20;
  engine.ReadLockWaitTime = 3;
  engine.WriteLockWaitTime = 3;
  engine.TransLockWaitTime = 3;
  if (!engine.Initialized()) engine.Initialize("qdb.lck");
}

inline void PrepareSession(TDataSession& session) {
  session.SetLockRetries(3);
  session.SetLockWait(5);
}

// The fields of a test table: an integer and a 20-character string, and with WithBlob a memo.
inline std::vector<TFieldDefinition> TestFields(bool WithBlob) {
  std::vector<TFieldDefinition> fields;
  auto add = [&](const char* name, uint8_t type, uint8_t subType, uint16_t length) {
    TFieldDefinition field;
    field.FieldNum = static_cast<uint16_t>(fields.size() + 1);
    field.FieldName = name;
    field.DataType = type;
    field.SubType = subType;
    field.Length = length;
    SetFieldDataSize(field);
    SetFieldDataDecimals(field);
    field.Offset = fields.empty() ? 25 : fields.back().Offset + fields.back().DataSize + 1;
    fields.push_back(field);
  };
  add("Codigo", kTypeInteger, 0, 0);
  add("Nome", kTypeString, 0, 20);
  if (WithBlob) add("Obs", kTypeBlob, kSubTypeMemo, 0);
  return fields;
}

inline TIndexDefinitionSlots TestIndexes() {
  TIndexDefinitionSlots slots{};
  slots[0].KeyUnique = true;
  slots[0].KeyFieldCount = 1;
  slots[0].KeyFields[0] = 65535;
  slots[0].KeySize = 5;
  slots[kTextIndexSlot].IndexName = "Sys Text";
  slots[kTextIndexSlot].KeySize = 68;
  slots[kTextIndexSlot].KeyCompressionType = 3;
  slots[kTextIndexSlot].NoKeyStatistics = true;
  return slots;
}

// Creates the table's files and closes it again.
inline void CreateTestTable(TDataDirectory& directory, const std::string& name,
                            bool WithBlob = false, const std::string& password = "") {
  const std::vector<TFieldDefinition> fields = TestFields(WithBlob);
  TDataTable* table = directory.CreateDataTable(name, {.UserMajorVersion = 1,
                                                       .Encrypted = !password.empty(),
                                                       .Password = password,
                                                       .Description = "test table",
                                                       .IndexPageSize = 4096,
                                                       .BlobBlockSize = 512,
                                                       .LastAutoIncID = -1,
                                                       .Fields = fields,
                                                       .Indexes = TestIndexes()});
  directory.CloseDataTable(table);
}

// A second process with a session of its own on a folder. It answers each command with one line
// (see storage_helper.cpp, or the program named); every wait for an answer is bounded.
class THelperProcess : public test_support::TChildProcess {
 public:
  explicit THelperProcess(const std::string& folder, const char* program = STORAGE_HELPER_PATH)
      : TChildProcess(program, {folder}) {}

  // Sends a command and returns the answer, or "timeout" after 20 seconds.
  std::string Ask(const std::string& command) {
    Send(command);
    return Answer();
  }
  std::string Answer() {
    std::string line;
    switch (ReadLine(line, std::chrono::seconds(20))) {
      case TLineEnd::Newline:
        return line;
      case TLineEnd::Closed:
        return line.empty() ? "closed" : line;
      case TLineEnd::Timeout:
        break;
    }
    return "timeout";
  }
};

}  // namespace qdb::storage_testing
