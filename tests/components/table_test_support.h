// What the table and record-dataset tests share: a database component on a scratch folder and
// tables made there through an engine cursor, with their rows.
//
//   Livros      Codigo (integer), Autor (20), Titulo (30), Ano (integer); primary Codigo,
//               "PorAutor" Autor;Titulo;Ano, "PorTítulo" Titulo (case-insensitive, descending),
//               and the full-text index
//   Exemplares  Livro (integer), Seq (integer), Local (10); primary Livro;Seq
//   Avulsos     Nome (20); no key, so the primary index is on the record ID
#pragma once

#include <string>
#include <vector>

#include "components/qdb_database.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_header.h"
#include "tests/components/components_test_support.h"

namespace qdb::components_testing {

// Builds sample tables for the fixtures derived from TableTest, which opens the database component
// on a scratch folder but creates no table itself. CreateBooks, CreateCopies and CreateLoose each
// define a table with CreateTable and fill it with Append. Both go straight to an engine cursor
// taken from the open database's handle and given back to it, so the dataset components under test
// play no part in the setup. BookRows supplies the rows of Livros and lets tests compare against
// them.
struct TBookRow {
  int32_t Codigo;
  const char* Autor;
  const char* Titulo;
  int32_t Ano;
};

// Rows 2 and 5 share author and title and differ only in year, so "PorAutor" needs its third field
// to tell them apart and "PorTítulo" holds a repeated key.
inline const std::vector<TBookRow>& BookRows() {
  static const std::vector<TBookRow> rows = {
      {1, "Assis", "Dom Casmurro", 1899}, {2, "Assis", "Helena", 1876},
      {3, "Alencar", "Iracema", 1865},    {4, "Queiroz", "O Quinze", 1930},
      {5, "Assis", "Helena", 1900},       {6, "Alencar", "Senhora", 1875},
  };
  return rows;
}

class TableTest : public ComponentsTest {
 protected:
  // Runs before the constructors of derived fixtures, which can therefore create tables in their
  // own.
  TableTest() {
    database_.SetDatabaseName("Biblio");
    database_.SetDirectory(folder_.Path());
    database_.Open();
  }

  static TFieldDefinition Field(const std::string& name, uint8_t type, uint16_t length = 0) {
    TFieldDefinition field;
    field.FieldName = name;
    field.DataType = type;
    field.Length = length;
    return field;
  }
  // Fields are given by number, counted from 1: {2, 3, 4} in Livros is Autor, Titulo, Ano. Key
  // slots beyond the list keep their default.
  static TIndexDefinition Index(const std::string& name, std::vector<uint16_t> fields,
                                bool unique = false) {
    TIndexDefinition index;
    index.IndexName = name;
    for (size_t i = 0; i < fields.size(); ++i) index.KeyFields[i] = fields[i];
    index.KeyUnique = unique;
    return index;
  }

  void CreateTable(const std::string& name, std::vector<TFieldDefinition> fields,
                   uint8_t secondaryCount, const TIndexDefinitionSlots& indexes) {
    // Numbers follow the position in the list, from 1. The list was taken by value, so the
    // caller's definitions stay unchanged.
    for (size_t i = 0; i < fields.size(); ++i) fields[i].FieldNum = static_cast<uint16_t>(i + 1);
    TDataCursor* cursor = TDataCursor::Create(*database_.Handle());
    cursor->SetTableName(name);
    cursor->SetExclusive(true);
    cursor->CreateTable({}, fields, secondaryCount, indexes);
    database_.Handle()->FreeDataCursor(cursor);
  }

  // Appends one row; `fill` puts the values into the record image.
  template <typename TFill>
  void Append(const std::string& table, TFill fill) {
    TDataCursor* cursor = TDataCursor::Create(*database_.Handle());
    cursor->SetTableName(table);
    cursor->OpenCursor();
    // The size is asked of the cursor after it is opened on the table, and InitRecord prepares the
    // image before fill writes to it.
    std::vector<uint8_t> record(cursor->RecordSize(), 0);
    cursor->InitRecord(record.data());
    fill(*cursor, record.data());
    cursor->AppendRecord(record.data(), {.RefreshFilter = true, .SetRecordHash = true});
    cursor->CloseCursor(true);
    database_.Handle()->FreeDataCursor(cursor);
  }

  static void PutText(TDataCursor& cursor, uint8_t* record, uint16_t field, std::string text) {
    cursor.PutField(field, record, text.c_str(), false, false);
  }

  void CreateBooks() {
    TIndexDefinitionSlots indexes{};
    // Slot 0 holds the primary index. The count of 2 passed to CreateTable below covers just the
    // two named secondary indexes, not this one or the text index.
    indexes[0] = Index("", {1}, true);
    indexes[1] = Index("PorAutor", {2, 3, 4});
    indexes[2] = Index("PorT\xEDtulo", {3});  // the engine's own code page
    indexes[2].KeyCaseInsensitive = true;
    // Descending order is set twice, for the index as a whole and for its single key field.
    indexes[2].KeyDescending = true;
    indexes[2].KeyDescendingFields[0] = true;
    indexes[kTextIndexSlot].IndexName = "Sys Text";
    indexes[kTextIndexSlot].KeySize = 68;
    indexes[kTextIndexSlot].KeyCompressionType = 3;
    indexes[kTextIndexSlot].NoKeyStatistics = true;
    CreateTable("Livros",
                {Field("Codigo", kTypeInteger), Field("Autor", kTypeString, 20),
                 Field("Titulo", kTypeString, 30), Field("Ano", kTypeInteger)},
                2, indexes);
    for (const TBookRow& row : BookRows())
      Append("Livros", [&](TDataCursor& cursor, uint8_t* record) {
        // PutField takes the address of the value, here an integer inside the shared sample row.
        cursor.PutField(1, record, &row.Codigo, false, false);
        PutText(cursor, record, 2, row.Autor);
        PutText(cursor, record, 3, row.Titulo);
        cursor.PutField(4, record, &row.Ano, false, false);
      });
  }

  void CreateCopies() {
    TIndexDefinitionSlots indexes{};
    indexes[0] = Index("", {1, 2}, true);
    CreateTable("Exemplares",
                {Field("Livro", kTypeInteger), Field("Seq", kTypeInteger),
                 Field("Local", kTypeString, 10)},
                0, indexes);
    // Book 1 has two copies, book 2 one and book 4 three, while books 3, 5 and 6 have none, so
    // both filled and empty detail sets can be tested.
    const struct {
      int32_t livro, seq;
    } rows[] = {{1, 1}, {1, 2}, {2, 1}, {4, 1}, {4, 2}, {4, 3}};
    for (const auto& row : rows)
      Append("Exemplares", [&](TDataCursor& cursor, uint8_t* record) {
        cursor.PutField(1, record, &row.livro, false, false);
        cursor.PutField(2, record, &row.seq, false, false);
        PutText(cursor, record, 3, "Sala " + std::to_string(row.seq));
      });
  }

  void CreateLoose() {
    // The empty braces leave the index slots at their defaults, so no key is defined.
    CreateTable("Avulsos", {Field("Nome", kTypeString, 20)}, 0, {});
    for (const char* name : {"um", "dois"})
      Append("Avulsos", [&](TDataCursor& cursor, uint8_t* record) {
        PutText(cursor, record, 1, name);
      });
  }

  // Destroyed before the members of the base fixture, so the database component goes before the
  // scratch folder it is opened on.
  TQDBDatabase database_;
};

}  // namespace qdb::components_testing
