// What the dataset binding tests share: a table of loans made through the engine in a scratch
// folder, and TTestTable, the smallest dataset that opens a cursor on it, with the key and range
// steps a table component builds on made public.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/qdb_database.h"
#include "components/qdb_dataset.h"
#include "engine/cursor/data_cursor.h"
#include "tests/components/components_test_support.h"
#include "tests/engine/cursor/btree_test_support.h"

namespace qdb::components_testing {

// Field numbers of the test table.
enum : uint16_t { kCodigo = 1, kNome, kValor, kObs, kFoto };

class TTestTable : public TQDBDataSet {
 public:
  TTestTable(TDataDirectory& directory, std::string table_name)
      : directory_(directory), table_name_(std::move(table_name)) {}
  ~TTestTable() override { Close(); }

  using TQDBDataSet::AllocRecordBuffer;
  using TQDBDataSet::BookmarkOffset;
  using TQDBDataSet::FreeRecordBuffer;
  using TQDBDataSet::GetRecord;
  using TQDBDataSet::RecordInfoOffset;
  using TQDBDataSet::SwitchCursorIndex;

  void SetRangeStart() { BeginKeyEdit(kiRangeStart, true); }
  void SetRangeEnd() { BeginKeyEdit(kiRangeEnd, true); }
  void EditRangeStart() { BeginKeyEdit(kiRangeStart, false); }
  // Whether the range went to the cursor (the table then stands on its first record).
  bool ApplyRange() {
    CheckBrowseMode();
    if (!ApplyKeyRange()) return false;
    First();
    return true;
  }
  bool CancelRange() {
    CheckBrowseMode();
    if (!ClearKeyRange()) return false;
    First();
    return true;
  }
  TKeyBuffer* KeyBuffer(int index) const { return KeyBufferAt(index); }
  void FillKey(int index, const std::vector<Variant>& values) {
    FillKeyFromValues(index, values, static_cast<int>(values.size()) - 1);
  }
  // The engine record image of the active buffer.
  std::vector<uint8_t> ActiveImage() const {
    return {ActiveBuffer(), ActiveBuffer() + Handle()->RecordSize()};
  }
  bool exclusive = false;

 protected:
  TDataCursor* CreateHandle() override {
    TDataCursor* cursor = TDataCursor::Create(directory_);
    cursor->SetTableName(table_name_);
    cursor->SetExclusive(exclusive);
    cursor->OpenCursor();
    return cursor;
  }

 private:
  TDataDirectory& directory_;
  std::string table_name_;
};

// A database on the scratch folder with the table "Emprestimos": an auto-increment code (the
// primary key), a 20-character name, a value, a memo and a binary BLOB, with secondary indexes
// "Nome" and "Valor".
class DataSetBindingTest : public ComponentsTest {
 protected:
  DataSetBindingTest() {
    database_.SetDatabaseName("Dados");
    database_.SetDirectory(folder_.Path());
    database_.Open();
    CreateLoans();
  }

  TDataDirectory& Directory() { return *database_.Handle(); }

  void CreateLoans() {
    using cursor_testing::Field;
    std::vector<TFieldDefinition> fields = cursor_testing::Numbered(
        {Field("Codigo", kTypeInteger, kSubTypeAutoInc), Field("Nome", kTypeString, 0, 20),
         Field("Valor", kTypeInteger), Field("Obs", kTypeBlob, kSubTypeMemo),
         Field("Foto", kTypeBlob)});
    fields[kValor - 1].Description = "Valor da multa";
    TIndexDefinitionSlots indexes{};
    indexes[0] = btree_testing::MakeIndex({.Fields = {kCodigo}, .Unique = true});
    indexes[1] = btree_testing::MakeIndex({.Name = "Nome", .Fields = {kNome}});
    indexes[2] = btree_testing::MakeIndex({.Name = "Valor", .Fields = {kValor}});
    TDataCursor* cursor = TDataCursor::Create(Directory());
    cursor->SetTableName("Emprestimos");
    cursor->SetExclusive(true);
    cursor->CreateTable({}, fields, 2, indexes);
    Directory().FreeDataCursor(cursor);
  }

  // Appends one record through a dataset.
  static void AddLoan(TQDBDataSet& table, const std::string& name, int value) {
    table.Append();
    table.FieldByName("Nome")->SetAsString(name);
    table.FieldByName("Valor")->SetAsInteger(value);
    table.Post();
  }
  // Ana 10, Bia 20, Caio 30, Davi 40, Edu 50.
  static void AddFiveLoans(TQDBDataSet& table) {
    const char* names[] = {"Ana", "Bia", "Caio", "Davi", "Edu"};
    for (int i = 0; i < 5; ++i) AddLoan(table, names[i], (i + 1) * 10);
    table.First();
  }
  static std::vector<std::string> NamesIn(TQDBDataSet& table) {
    std::vector<std::string> names;
    table.First();
    while (!table.Eof()) {
      names.push_back(table.FieldByName("Nome")->AsString());
      table.Next();
    }
    return names;
  }

  TQDBDatabase database_;
};

}  // namespace qdb::components_testing
