// Field reads of the table binding while it walks: every kind of fixed-width value, NULLs among
// them, read through the fields after steps both ways and after a record changed under the walk.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "components/qdb_database.h"
#include "components/qdb_dataset.h"
#include "engine/cursor/data_cursor.h"
#include "tests/components/dataset_test_support.h"

namespace qdb {
namespace {

using components_testing::TTestTable;
using cursor_testing::Field;

// Field numbers of the table below.
enum : uint16_t {
  kCodigo = 1, kPequeno, kPalavra, kGrande, kPreco, kMulta, kData, kHora, kMomento, kAtivo, kMarca,
  kTitulo
};

// One row's values; an empty optional is NULL.
struct TRow {
  int32_t Codigo;
  std::optional<int16_t> Pequeno;
  std::optional<uint16_t> Palavra;
  std::optional<int64_t> Grande;
  std::optional<double> Preco;
  std::optional<double> Multa;
  std::optional<int32_t> Data;  // day number
  std::optional<int32_t> Hora;  // milliseconds since midnight
  std::optional<double> Momento;
  std::optional<int16_t> Ativo;
  std::optional<std::array<uint8_t, 6>> Marca;
  std::optional<std::string> Titulo;  // the engine's bytes
  const char* TituloLido = "";         // as the field reads it
};

const TRow kFirst{1, -12, 65535, -5000000000LL, 12.5, 3.25, 738000, 3600000, 6.4e13, 1,
                  std::array<uint8_t, 6>{1, 0, 255, 7, 0, 9}, "A\xE7\xE3o", "A\u00E7\u00E3o"};
const TRow kNulls = [] {
  TRow row{};
  row.Codigo = 2;
  return row;
}();
const TRow kThird{3, 32767, 1, 9007199254740993LL, -0.125, -7.5, 1, 86399999, 8.64e7, 0,
                  std::array<uint8_t, 6>{0, 0, 0, 0, 0, 1}, "Z", "Z"};
const TRow kChanged{2, 5, 6, 7, 8.5, 9.5, 10, 11, 12.0, 1, std::array<uint8_t, 6>{6, 5, 4, 3, 2, 1},
                    "novo", "novo"};

class DataSetFieldReadsTest : public components_testing::DataSetBindingTest {
 protected:
  DataSetFieldReadsTest() {
    std::vector<TFieldDefinition> fields = cursor_testing::Numbered(
        {Field("Codigo", kTypeInteger), Field("Pequeno", kTypeSmallInt),
         Field("Palavra", kTypeWord), Field("Grande", kTypeLargeInt), Field("Preco", kTypeFloat),
         Field("Multa", kTypeFloat, kSubTypeMoney), Field("Data", kTypeDate),
         Field("Hora", kTypeTime), Field("Momento", kTypeTimeStamp),
         Field("Ativo", kTypeBoolean), Field("Marca", kTypeBytes, 0, 6),
         Field("Titulo", kTypeString, 0, 12)});
    TIndexDefinitionSlots indexes{};
    indexes[0] = btree_testing::MakeIndex({.Fields = {kCodigo}, .Unique = true});
    TDataCursor* creator = TDataCursor::Create(Directory());
    creator->SetTableName("Valores");
    creator->SetExclusive(true);
    creator->CreateTable({}, fields, 0, indexes);
    Directory().FreeDataCursor(creator);
    TDataCursor* writer = TDataCursor::Create(Directory());
    writer->SetTableName("Valores");
    writer->OpenCursor();
    for (const TRow& row : {kFirst, kNulls, kThird}) {
      std::vector<uint8_t> record(writer->RecordSize(), 0);
      writer->InitRecord(record.data());
      Put(*writer, record, row);
      writer->AppendRecord(record.data(), {.SetRecordHash = true});
    }
    writer->CloseCursor(true);
    Directory().FreeDataCursor(writer);
  }

  // Replaces the values of the record whose code is row.Codigo through a cursor of its own.
  void Rewrite(const TRow& row) {
    TDataCursor* cursor = TDataCursor::Create(Directory());
    cursor->SetTableName("Valores");
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize(), 0);
    bool found = false;
    while (!found && cursor->GetNextRecord(record.data()) == 0) {
      int32_t codigo = 0;
      cursor->GetField(kCodigo, record.data(), &codigo);
      found = codigo == row.Codigo;
    }
    EXPECT_TRUE(found) << row.Codigo;
    if (found) {
      EXPECT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
      Put(*cursor, record, row);
      cursor->ModifyRecord(record.data(), {.UnlockIt = true});
    }
    cursor->CloseCursor(true);
    Directory().FreeDataCursor(cursor);
  }

  // Every field of the active record read through the fields, against the row.
  static void ExpectRow(TTestTable& table, const TRow& row) {
    SCOPED_TRACE(row.Codigo);
    ASSERT_FALSE(table.IsEmpty());
    EXPECT_EQ(table.FieldByName("Codigo")->AsInteger(), row.Codigo);
    ExpectBytes(table, "Pequeno", row.Pequeno);
    ExpectBytes(table, "Palavra", row.Palavra);
    ExpectBytes(table, "Grande", row.Grande);
    ExpectBytes(table, "Preco", row.Preco);
    ExpectBytes(table, "Multa", row.Multa);
    ExpectBytes(table, "Data", row.Data);
    ExpectBytes(table, "Hora", row.Hora);
    ExpectBytes(table, "Momento", row.Momento);
    ExpectBytes(table, "Ativo", row.Ativo);
    ExpectBytes(table, "Marca", row.Marca);
    // The typed reads callers make.
    EXPECT_EQ(table.FieldByName("Pequeno")->AsInteger(), row.Pequeno.value_or(0));
    EXPECT_EQ(table.FieldByName("Palavra")->AsInteger(), row.Palavra.value_or(0));
    EXPECT_EQ(table.FieldByName("Grande")->AsLargeInt(), row.Grande.value_or(0));
    EXPECT_EQ(table.FieldByName("Preco")->AsFloat(), row.Preco.value_or(0));
    EXPECT_EQ(table.FieldByName("Multa")->AsFloat(), row.Multa.value_or(0));
    EXPECT_EQ(table.FieldByName("Ativo")->AsBoolean(), row.Ativo.value_or(0) != 0);
    EXPECT_EQ(table.FieldByName("Preco")->Value().IsNull(), !row.Preco);
    TField* titulo = table.FieldByName("Titulo");
    EXPECT_EQ(titulo->IsNull(), !row.Titulo);
    EXPECT_EQ(titulo->AsString(), row.TituloLido);
  }

 private:
  template <typename T>
  static void PutValue(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t field,
                       const std::optional<T>& value) {
    cursor.PutField(field, record.data(), value ? static_cast<const void*>(&*value) : nullptr,
                    false, false);
  }
  static void Put(TDataCursor& cursor, std::vector<uint8_t>& record, const TRow& row) {
    cursor.PutField(kCodigo, record.data(), &row.Codigo, false, false);
    PutValue(cursor, record, kPequeno, row.Pequeno);
    PutValue(cursor, record, kPalavra, row.Palavra);
    PutValue(cursor, record, kGrande, row.Grande);
    PutValue(cursor, record, kPreco, row.Preco);
    PutValue(cursor, record, kMulta, row.Multa);
    PutValue(cursor, record, kData, row.Data);
    PutValue(cursor, record, kHora, row.Hora);
    PutValue(cursor, record, kMomento, row.Momento);
    PutValue(cursor, record, kAtivo, row.Ativo);
    PutValue(cursor, record, kMarca, row.Marca);
    cursor.PutField(kTitulo, record.data(), row.Titulo ? row.Titulo->c_str() : nullptr, false,
                    false);
  }
  // The field's native bytes as GetData gives them: the stored value, or nothing when NULL.
  template <typename T>
  static void ExpectBytes(TTestTable& table, const char* name, const std::optional<T>& value) {
    SCOPED_TRACE(name);
    TField* field = table.FieldByName(name);
    ASSERT_EQ(static_cast<size_t>(field->DataSize()), sizeof(T));
    EXPECT_EQ(field->IsNull(), !value);
    std::array<uint8_t, sizeof(T) + 8> read;
    read.fill(0xA5);
    EXPECT_EQ(field->GetData(read.data()), value.has_value());
    if (value) {
      EXPECT_EQ(std::memcmp(read.data(), &*value, sizeof(T)), 0);
    }
    for (size_t i = sizeof(T); i < read.size(); ++i) EXPECT_EQ(read[i], 0xA5) << "past the value";
  }
};

// Forward, back, to the ends and forward again: each step shows its own record's values, a
// record of NULLs among them, never bytes left over from the record read before.
TEST_F(DataSetFieldReadsTest, EveryKindOfValueReadsAsStoredAfterStepsBothWays) {
  TTestTable table(Directory(), "Valores");
  table.Open();
  table.First();
  ExpectRow(table, kFirst);
  const struct {
    int Step;  // +1 Next, -1 Prior, 2 Last, -2 First
    const TRow* Row;
  } walk[] = {{1, &kNulls}, {1, &kThird}, {-1, &kNulls}, {-1, &kFirst},
              {2, &kThird}, {-1, &kNulls}, {-2, &kFirst}, {1, &kNulls}};
  for (const auto& step : walk) {
    if (step.Step == 1) table.Next();
    if (step.Step == -1) table.Prior();
    if (step.Step == 2) table.Last();
    if (step.Step == -2) table.First();
    ExpectRow(table, *step.Row);
  }
  table.Next();
  table.Next();
  EXPECT_TRUE(table.Eof());
  ExpectRow(table, kThird);
}

// A record another cursor rewrites while the walk stands before it: the next step reads the
// new values, NULLs replaced by values included; stepping back past it reads them again.
TEST_F(DataSetFieldReadsTest, ARecordChangedBetweenTwoStepsReadsItsNewValues) {
  TTestTable table(Directory(), "Valores");
  table.Open();
  table.First();
  ExpectRow(table, kFirst);
  Rewrite(kChanged);
  table.Next();
  ExpectRow(table, kChanged);
  table.Next();
  ExpectRow(table, kThird);
  Rewrite(kNulls);
  table.Prior();
  ExpectRow(table, kNulls);
}

}  // namespace
}  // namespace qdb
