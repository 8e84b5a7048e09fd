// What the preparation tests share: tables made by code in the test's database (fields, indexes
// and rows written straight into the files through a cursor), and statements prepared on it.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "tests/engine/cursor/btree_test_support.h"
#include "tests/engine/sql/sql_test_support.h"

namespace qdb::sql_testing {

using btree_testing::MakeIndex;
using btree_testing::TIndexShape;

inline TFieldDefinition Column(const std::string& name, uint8_t type, uint16_t length = 0,
                               uint8_t subType = 0) {
  return cursor_testing::Field(name, type, subType, length);
}

// The integers of one field of a result, read from its first row to its last; a NULL as
// `nullValue`.
inline std::vector<int32_t> IntegerColumn(TDataCursor& result, uint16_t field,
                                          int32_t nullValue = 0) {
  std::vector<int32_t> values;
  std::vector<uint8_t> row(result.RecordSize(), 0);
  result.SetToBegin();
  while (result.GetNextRecord(row.data()) == 0) {
    int32_t value = 0;
    values.push_back(result.GetField(field, row.data(), &value) ? nullValue : value);
  }
  return values;
}

// A value of a row: NULL, an integer or a text.
using TCell = std::variant<std::monostate, int32_t, std::string>;
using TRow = std::vector<TCell>;

struct TTableShape {
  std::vector<TFieldDefinition> Fields{};
  // No fields: the automatic primary index on the record ID.
  TIndexShape Primary{};
  std::vector<TIndexShape> Secondary{};
  std::vector<TRow> Rows{};
  int32_t BlobBlockSize = 512;
  int32_t LastAutoIncID = 0;
  // Small pages give a tree of several levels with few rows.
  int32_t IndexPageSize = 4096;
  // Changes a row's record bytes after its cells are written, before it is stored: bytes no
  // write through a field would leave (0-based row).
  std::function<void(size_t, TDataCursor&, uint8_t*)> Patch{};
};

class PrepareTest : public SqlTest {
 public:
  // Temporary result tables go to a folder of their own.
  void SetUp() override {
    SqlTest::SetUp();
    session_->SetPrivateDirectory(private_.Path());
  }

  // The readers the join tests share: "leitor" (codigo, nome), keyed on codigo, rows written out
  // of key order: 3 caio, 1 ana, 4 davi, 2 bia.
  void MakeReaders() {
    MakeTable("leitor",
              {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 10)},
               .Primary = {.Fields = {1}},
               .Rows = {{3, std::string("caio")},
                        {1, std::string("ana")},
                        {4, std::string("davi")},
                        {2, std::string("bia")}}});
  }

  // Creates the table in `directory` (the test's database by default) and writes its rows, record
  // IDs 1, 2, 3 ... in row order, with a key in every index.
  void MakeTable(const std::string& name, TTableShape shape, TDataDirectory* directory = nullptr) {
    TDataDirectory& database = directory != nullptr ? *directory : *directory_;
    shape.Fields = cursor_testing::Numbered(std::move(shape.Fields));
    TIndexDefinitionSlots indexes{};
    if (!shape.Primary.Fields.empty()) {
      indexes[0] = MakeIndex(shape.Primary);
      indexes[0].KeyUnique = true;
    }
    for (size_t i = 0; i < shape.Secondary.size(); ++i)
      indexes[i + 1] = MakeIndex(shape.Secondary[i]);
    TDataCursor& cursor = *TDataCursor::Create(database);
    cursor.SetTableName(name);
    cursor.SetExclusive(true);
    TNewTableSettings settings;
    settings.BlobBlockSize = shape.BlobBlockSize;
    settings.IndexPageSize = shape.IndexPageSize;
    settings.LastAutoIncID = shape.LastAutoIncID;
    settings.LeaveOpen = true;
    // In-memory tables outlive a test.
    settings.OverwriteExisting = true;
    cursor.CreateTable(settings, shape.Fields, static_cast<uint8_t>(shape.Secondary.size()),
                       indexes);
    int32_t id = 0;
    for (const TRow& row : shape.Rows) {
      std::vector<uint8_t> record(cursor.RecordSize(), 0);
      PutRecordID(++id, record.data());
      for (size_t f = 0; f < row.size(); ++f) {
        const auto field = static_cast<uint16_t>(f + 1);
        if (const auto* number = std::get_if<int32_t>(&row[f]))
          cursor.PutField(field, record.data(), number, false, false);
        else if (const auto* text = std::get_if<std::string>(&row[f]))
          cursor.PutField(field, record.data(), text->c_str(), false, false);
      }
      if (shape.Patch) shape.Patch(static_cast<size_t>(id - 1), cursor, record.data());
      TRecordPin slot = cursor.AllocateRecord();
      std::copy_n(record.data(), cursor.PhysicalRecordSize(), slot->Buffer());
      slot->SetIsDirty(true);
      const int32_t number = slot->Number();
      slot = {};
      for (uint8_t pos = 0; pos <= cursor.IndexCount(); ++pos) {
        cursor.SetCurrentIndex(kPhysicalOrderPos);
        cursor.SetCurrentIndex(pos);
        std::vector<uint8_t> key(kKeyBufferSize, 0);
        cursor.GetKeyValues(record.data(), key.data());
        cursor.InsertKey(key.data(), number);
      }
      cursor.IncRecordCount();
      cursor.SetLastRecordID(id);
    }
    database.FreeDataCursor(&cursor);
  }

  // A statement prepared with the caller's wishes; the database frees it.
  TQueryStatement& Prepare(const std::string& text, bool wantLive = false, int32_t maxRows = -1) {
    TQueryStatement* statement = TQueryStatement::Create(*directory_);
    statement->WantLiveResult = wantLive;
    statement->SetMaxNumOfRows(maxRows);
    statement->PrepareStatement(text, 1, 1);
    return *statement;
  }

  // Prepares and runs a statement whose result is not read, then frees it.
  void Execute(const std::string& text) {
    TQueryStatement& statement = Prepare(text);
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, {}, false, plan);
    directory_->FreeQueryStatement(&statement);
  }

  // The error preparing the text raises.
  TParseError PrepareError(const std::string& text, bool wantLive = false) {
    return ErrorOf([&](TQueryStatement& statement) {
      statement.WantLiveResult = wantLive;
      statement.PrepareStatement(text, 1, 1);
    });
  }
};

// Each text fails preparing with 11949, the message and the position.
inline void ExpectPrepareFailures(PrepareTest& test, const std::vector<TBadStatement>& cases) {
  ExpectFailuresOf(cases, [&test](const std::string& text) { return test.PrepareError(text); });
}

// A plan's text as the plan tests compare it: each of its line breaks ("\r\n") written as
// `lineBreak`, and the run's time in " rows affected in <seconds> seconds" masked as "T".
inline std::string PlanWithTimeMasked(const std::string& plan, const std::string& lineBreak) {
  std::string text;
  for (size_t at = 0; at < plan.size();) {
    if (plan.compare(at, 2, "\r\n") == 0) {
      text += lineBreak;
      at += 2;
      continue;
    }
    static const std::string kAffected = " rows affected in ";
    if (plan.compare(at, kAffected.size(), kAffected) == 0) {
      size_t end = at + kAffected.size();
      while (end < plan.size() &&
             (std::isdigit(static_cast<unsigned char>(plan[end])) != 0 || plan[end] == '.'))
        ++end;
      if (end > at + kAffected.size() && plan.compare(end, 8, " seconds") == 0) {
        text += kAffected + "T seconds";
        at = end + 8;
        continue;
      }
    }
    text += plan[at++];
  }
  return text;
}

// A statement's plan entries, one a line, each entry's own line breaks shown as "|".
inline std::string PlanLinesWithTimeMasked(const std::vector<std::string>& entries) {
  std::string plan;
  for (const std::string& entry : entries) plan += PlanWithTimeMasked(entry, "|\n") + "\n";
  return plan;
}

}  // namespace qdb::sql_testing
