// The library written into both engines: the engine's tables made through a cursor and filled by
// appends in transactions of kRowsPerTransaction rows, SQLite's the same in its transactions.
#include <filesystem>
#include <fstream>

#include "bench/library/library_engines.h"
#include "bench/library/library_generator.h"
#include "engine/base/code_page.h"
#include "engine/base/field_definition.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_table.h"

namespace qdb::bench {
namespace {

// Counted over all tables together. With 25,000 rows, Add commits twice and the last 5,000 wait
// for the caller's final Commit.
constexpr int32_t kRowsPerTransaction = 10000;
// Part of the folder's name: a change to the schema or the generator raises it, so that no
// library of an older shape is reused.
constexpr int kLibraryShape = 2;

// Translates a library column into the engine's definition. The number is the field's 1-based
// position in the table, and only text columns carry a length.
TFieldDefinition EngineField(const TLibraryColumn& column, uint16_t number) {
  TFieldDefinition field;
  field.FieldName = column.Name;
  field.FieldNum = number;
  switch (column.Kind) {
    case TColumnKind::Integer:
      field.DataType = kTypeInteger;
      break;
    case TColumnKind::AutoInc:
      field.DataType = kTypeInteger;
      // The engine has no separate type for these: an auto-increment column is an integer with a
      // subtype.
      field.SubType = kSubTypeAutoInc;
      break;
    case TColumnKind::SmallInt:
      field.DataType = kTypeSmallInt;
      break;
    case TColumnKind::Boolean:
      field.DataType = kTypeBoolean;
      break;
    case TColumnKind::Float:
      field.DataType = kTypeFloat;
      break;
    case TColumnKind::Text:
      field.DataType = kTypeString;
      field.Length = column.Length;
      break;
    case TColumnKind::Date:
      field.DataType = kTypeDate;
      break;
  }
  return field;
}

// Creates the library's tables and keeps one open cursor for each, in the order of
// LibraryTables(), so that a TLibraryTableId indexes both lists. Add opens a transaction when none
// is pending and commits at the row limit. The destructor closes the cursors but does not commit,
// so the caller must call Commit after the last row. The directory must outlive the writer.
class TEngineWriter {
 public:
  explicit TEngineWriter(TDataDirectory& directory) : directory_(directory) {
    for (const TLibraryTable& table : LibraryTables()) {
      std::vector<TFieldDefinition> fields;
      // The size is read before the push, so the first column gets number 1, the second 2, and so
      // on.
      for (const TLibraryColumn& column : table.Columns)
        fields.push_back(EngineField(column, static_cast<uint16_t>(fields.size() + 1)));
      TIndexDefinitionSlots indexes{};
      // A keyless table's primary index is left empty: the engine keys it by record ID.
      if (!table.Keyless) {
        // The primary key is the first column alone, by its 1-based field number.
        indexes[0].KeyFields[0] = 1;
        indexes[0].KeyUnique = true;
      }
      // Slot 0 belongs to the primary index, so the table's own index i goes into slot i + 1. The
      // count passed to CreateTable covers only these and leaves the primary out.
      for (size_t i = 0; i < table.Indexes.size(); ++i) {
        indexes[i + 1].IndexName = table.Indexes[i].Name;
        indexes[i + 1].KeyDescending = table.Indexes[i].Descending;
        for (size_t f = 0; f < table.Indexes[i].Columns.size(); ++f)
          indexes[i + 1].KeyFields[f] = table.Indexes[i].Columns[f];
      }
      TDataCursor* cursor = TDataCursor::Create(directory_);
      cursor->SetTableName(table.Name);
      cursor->SetExclusive(true);
      cursor->CreateTable({}, fields, static_cast<uint8_t>(table.Indexes.size()), indexes);
      cursor->OpenCursor();
      cursors_.push_back(cursor);
    }
  }
  ~TEngineWriter() {
    for (TDataCursor* cursor : cursors_) {
      cursor->CloseCursor(true);
      directory_.FreeDataCursor(cursor);
    }
  }
  TEngineWriter(const TEngineWriter&) = delete;
  TEngineWriter& operator=(const TEngineWriter&) = delete;

  void Add(TLibraryTableId table, const TLibraryRow& row) {
    // Started only when a row arrives, so that a commit on the last row leaves no empty
    // transaction behind.
    if (pending_ == 0) directory_.StartTransaction();
    TDataCursor& cursor = *cursors_[table];
    // Tables differ in record size, so the shared buffer is resized and zeroed for each row.
    record_.assign(cursor.RecordSize(), 0);
    cursor.InitRecord(record_.data());
    // A value that matches none of the types below is not put at all, and its field stays as
    // InitRecord left it. TSqliteWriter binds NULL for the same value.
    for (size_t i = 0; i < row.size(); ++i) {
      const auto field = static_cast<uint16_t>(i + 1);
      const TColumnKind kind = LibraryTables()[table].Columns[i].Kind;
      if (const auto* number = std::get_if<int32_t>(&row[i])) {
        // Rows carry small integers as int32_t, but PutField receives only an address, so the
        // variable behind it must have the field's own width.
        if (kind == TColumnKind::SmallInt) {
          const auto small = static_cast<int16_t>(*number);
          cursor.PutField(field, record_.data(), &small, false, false);
        } else {
          cursor.PutField(field, record_.data(), number, false, false);
        }
      } else if (const auto* flag = std::get_if<bool>(&row[i])) {
        // A boolean is handed over as a 16-bit integer, not as a one-byte bool.
        const int16_t value = *flag ? 1 : 0;
        cursor.PutField(field, record_.data(), &value, false, false);
      } else if (const auto* real = std::get_if<double>(&row[i])) {
        cursor.PutField(field, record_.data(), real, false, false);
      } else if (const auto* text = std::get_if<std::string>(&row[i])) {
        // The text goes in unchanged, in the ANSI code page that the generator's rows use.
        cursor.PutField(field, record_.data(), text->c_str(), false, false);
      } else if (const auto* date = std::get_if<TCalendarDate>(&row[i])) {
        const int32_t day = EngineDay(*date);
        cursor.PutField(field, record_.data(), &day, false, false);
      }
    }
    cursor.AppendRecord(record_.data(), {.SetRecordHash = true});
    // Row 10,000 commits and sets the count back to 0, so row 10,001 starts the next transaction.
    if (++pending_ == kRowsPerTransaction) Commit();
  }

  void Commit() {
    if (pending_ == 0) return;
    // As the application commits: the transaction ends and gives its locks back.
    directory_.CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
    pending_ = 0;
  }

 private:
  TDataDirectory& directory_;
  std::vector<TDataCursor*> cursors_;
  std::vector<uint8_t> record_;
  // Rows added since the last commit, over all tables; 0 means that no transaction is open.
  int32_t pending_ = 0;
};

// The SQLite counterpart of TEngineWriter, with the same calls, row limit and need for a final
// Commit. It holds one prepared INSERT per table, again indexed by TLibraryTableId.
class TSqliteWriter {
 public:
  explicit TSqliteWriter(TSqliteLibrary& library) : library_(library) {
    for (const TLibraryTable& table : LibraryTables()) {
      library_.Execute(SqliteCreateText(table));
      std::string text = "INSERT INTO " + table.Name + " VALUES (";
      // One placeholder per column: three columns give "?, ?, ?". The table has to exist by now,
      // because SQLite resolves its name when the INSERT is prepared.
      for (size_t i = 0; i < table.Columns.size(); ++i) text += i == 0 ? "?" : ", ?";
      inserts_.push_back(library_.Prepare(text + ")"));
    }
  }

  void Add(TLibraryTableId table, const TLibraryRow& row) {
    if (pending_ == 0) library_.Execute("BEGIN");
    sqlite3_stmt* insert = inserts_[table];
    // Bindings survive sqlite3_reset. Without this, a row with fewer values than columns would
    // take the missing ones from the row before.
    sqlite3_clear_bindings(insert);
    for (size_t i = 0; i < row.size(); ++i) {
      const int position = static_cast<int>(i + 1);
      if (const auto* number = std::get_if<int32_t>(&row[i])) {
        sqlite3_bind_int(insert, position, *number);
      } else if (const auto* flag = std::get_if<bool>(&row[i])) {
        sqlite3_bind_int(insert, position, *flag ? 1 : 0);
      } else if (const auto* real = std::get_if<double>(&row[i])) {
        sqlite3_bind_double(insert, position, *real);
      } else if (const auto* text = std::get_if<std::string>(&row[i])) {
        // SQLite expects UTF-8 here, while the rows hold ANSI text.
        const std::string utf8 = AnsiToUtf8(*text);
        sqlite3_bind_text(insert, position, utf8.c_str(), static_cast<int>(utf8.size()),
                          SQLITE_TRANSIENT);
      } else if (const auto* date = std::get_if<TCalendarDate>(&row[i])) {
        // The string from IsoDate lives only until the end of this statement, so SQLite must copy
        // it.
        sqlite3_bind_text(insert, position, IsoDate(*date).c_str(), -1, SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(insert, position);
      }
    }
    // An INSERT that succeeds ends with SQLITE_DONE at the first step; any other result, such as a
    // duplicate key, stops the load.
    if (sqlite3_step(insert) != SQLITE_DONE)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(library_.Db()));
    sqlite3_reset(insert);
    if (++pending_ == kRowsPerTransaction) Commit();
  }

  void Commit() {
    if (pending_ == 0) return;
    library_.Execute("COMMIT");
    pending_ = 0;
  }

 private:
  TSqliteLibrary& library_;
  std::vector<sqlite3_stmt*> inserts_;
  int32_t pending_ = 0;
};

}  // namespace

void LoadEngineLibrary(const std::string& folder, const TRowSource& rows) {
  TEngineLibrary engine(folder);
  // Declared after the engine and so destroyed before it: the cursors are closed while their
  // directory still exists.
  TEngineWriter writer(engine.Directory());
  rows([&](TLibraryTableId table, const TLibraryRow& row) { writer.Add(table, row); });
  // Writes the last, partly filled transaction; it does nothing if the row count was an exact
  // multiple of the limit.
  writer.Commit();
}

void LoadSqliteLibrary(const std::string& folder, const TRowSource& rows) {
  TSqliteLibrary sqlite(folder);
  TSqliteWriter writer(sqlite);
  rows([&](TLibraryTableId table, const TLibraryRow& row) { writer.Add(table, row); });
  writer.Commit();
}

std::string BuildLibraryFolder(const std::string& root, const TLibrarySize& size) {
  namespace fs = std::filesystem;
  // Every size is part of the name, so libraries of different sizes lie side by side under the
  // root and none is taken for another.
  const std::string name = "biblioteca-" + std::to_string(kLibraryShape) + "-" +
                           std::to_string(size.Items) + "-" + std::to_string(size.Readers) + "-" +
                           std::to_string(size.Classes) + "-" + std::to_string(size.Loans) + "-" +
                           std::to_string(size.Authors) + "-" + std::to_string(size.Publishers) +
                           "-" + std::to_string(size.Classifications) + "-" +
                           std::to_string(size.ItemTypes) + "-" +
                           std::to_string(size.Languages) + "-" +
                           std::to_string(size.Reservations);
  const fs::path folder = fs::path(root) / name;
  const fs::path complete = folder / "complete";
  // The marker, not the folder, decides on reuse. A folder without it comes from a build that did
  // not finish, and is removed and built afresh.
  if (fs::exists(complete)) return folder.string() + "/";
  fs::remove_all(folder);
  fs::create_directories(folder);
  {
    // The inner block ends the writers, then both libraries, before the marker is written.
    TEngineLibrary engine(folder.string() + "/");
    TSqliteLibrary sqlite(folder.string());
    TEngineWriter engineWriter(engine.Directory());
    TSqliteWriter sqliteWriter(sqlite);
    // The rows are generated once and each goes to both writers, so the two engines hold the same
    // data in the same insertion order.
    GenerateLibrary(size, [&](TLibraryTableId table, const TLibraryRow& row) {
      engineWriter.Add(table, row);
      sqliteWriter.Add(table, row);
    });
    engineWriter.Commit();
    sqliteWriter.Commit();
  }
  // Must stay the last step: an exception anywhere above leaves no marker, and the next call
  // rebuilds the folder.
  std::ofstream(complete) << "built\n";
  return folder.string() + "/";
}

}  // namespace qdb::bench
