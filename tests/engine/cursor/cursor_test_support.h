// What the cursor tests share: the storage tests' engine with short lock waits, a session and
// database on a scratch folder, and tables made through TDataCursor::CreateTable.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "tests/engine/storage/database_test_support.h"

namespace qdb::cursor_testing {

inline TFieldDefinition Field(const std::string& name, uint8_t type, uint8_t subType = 0,
                              uint16_t length = 0) {
  TFieldDefinition field;
  field.FieldName = name;
  field.DataType = type;
  field.SubType = subType;
  field.Length = length;
  return field;
}

// Numbers the fields 1.. in list order.
inline std::vector<TFieldDefinition> Numbered(std::vector<TFieldDefinition> fields) {
  for (size_t i = 0; i < fields.size(); ++i) fields[i].FieldNum = static_cast<uint16_t>(i + 1);
  return fields;
}

// An integer code, a 20-character name and a memo.
inline std::vector<TFieldDefinition> BookFields() {
  return Numbered({Field("Codigo", kTypeInteger), Field("Nome", kTypeString, 0, 20),
                   Field("Obs", kTypeBlob, kSubTypeMemo)});
}

// Every record the cursor's current order gives, walked forward from the beginning or backward
// from the end.
inline std::vector<std::vector<uint8_t>> WalkRecords(TDataCursor& cursor, bool forward) {
  std::vector<uint8_t> buffer(cursor.RecordSize(), 0);
  std::vector<std::vector<uint8_t>> records;
  if (forward) {
    cursor.SetToBegin();
    while (cursor.GetNextRecord(buffer.data()) == 0) records.push_back(buffer);
  } else {
    cursor.SetToEnd();
    while (cursor.GetPriorRecord(buffer.data()) == 0) records.push_back(buffer);
  }
  return records;
}

class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_testing::PrepareEngine();
    session_ = std::make_unique<TDataSession>(&GetDataEngine());
    storage_testing::PrepareSession(*session_);
    directory_ = session_->OpenDataDirectory("Dados", folder_.Path(), false, false);
  }

  TDataCursor& NewCursor(const std::string& tableName) {
    TDataCursor* cursor = TDataCursor::Create(*directory_);
    cursor->SetTableName(tableName);
    return *cursor;
  }

  // Creates the table through a cursor of its own, which is freed again.
  void CreateTable(const std::string& tableName, TNewTableSettings settings = {},
                   std::vector<TFieldDefinition> fields = BookFields(), uint8_t indexCount = 0,
                   const TIndexDefinitionSlots& indexes = {}) {
    TDataCursor& cursor = NewCursor(tableName);
    cursor.SetExclusive(true);
    cursor.CreateTable(settings, fields, indexCount, indexes);
    directory_->FreeDataCursor(&cursor);
  }

  std::string DataFile(const std::string& tableName) const {
    return folder_.Path() + tableName + ".dat";
  }

  TScratchFolder folder_;
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* directory_ = nullptr;
};

}  // namespace qdb::cursor_testing
