// TLocalTableWork: the whole-table work of a cursor of a database on this machine. The short
// operations are here; the rewrites of the table go to its maintenance (table_maintenance.h), the
// streams are in table_stream_save.cpp and table_stream_load.cpp.
#include "engine/cursor/local_table_work.h"

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/older_data_header.h"
#include "engine/cursor/table_maintenance.h"
#include "engine/storage/data_table.h"

namespace qdb {

void TLocalTableWork::CreateTable(const TNewTableSettings& Settings,
                                  std::span<const TFieldDefinition> Fields, uint8_t NumberOfIndexes,
                                  const TIndexDefinitionSlots& Indexes) {
  FCursor.LocalCreateTable(Settings, Fields, NumberOfIndexes, Indexes);
}

void TLocalTableWork::DeleteTable() {
  CheckClosedAndKnown(FCursor);
  FCursor.DataDirectory().DeleteDataTable(FCursor.TableName());
}

void TLocalTableWork::RenameTable(const std::string& NewTableName) {
  CheckClosedAndKnown(FCursor);
  TDataDirectory& directory = FCursor.DataDirectory();
  // The same directory object is passed as source and target, so the table stays where it is and
  // just its name changes.
  directory.RenameDataTable(FCursor.TableName(), &directory, NewTableName, false);
}

void TLocalTableWork::EmptyTable() {
  TDataCursor& cursor = FCursor;
  cursor.CheckTransaction();
  cursor.CheckExclusive();
  cursor.CheckNotReadOnly();
  // The steps below go straight to FDataTable, which is null while no data table is attached.
  // Testing it here turns that state into a cursor error before the parameters are read or
  // anything is emptied.
  if (!cursor.FDataTable) cursor.RaiseCursorError(QDB_NEEDEXCLACCESS);
  // Emptying drops the parameter chain with every other page; the parameters are written anew.
  cursor.GetTextIndexParams();
  cursor.FDataTable->EmptyTable();
  // Set after the emptying: the parameters fetched above now exist in memory alone, and the flag
  // marks them as still to be written.
  cursor.FTextParamsDirty = true;
  cursor.RefreshRangeAndFilters();
  // Nothing is left to find: the cursor stands before the first row and after the last with a
  // blank record, where a move to the beginning of an empty table leaves it.
  cursor.ClearNavigation();
  cursor.RefreshCurrentRecord(kDirectionForward);
}

// Works on local copies and assigns both results at the end, so an error raised while reading the
// header or asking for the password leaves the caller's Header and Password as they were. For a
// table that is not encrypted, Password comes back empty.
void TLocalTableWork::GetClosedDataHeader(TDataHeader& Header, std::string& Password) {
  std::string olderPassword;
  const TDataHeader header = FCursor.ReadClosedDataHeader(olderPassword);
  std::string password;
  // The version test tells RequirePassword whether the table has an older header, formats 0 to 5,
  // whose password was read along with it into olderPassword.
  if (header.Encrypted)
    FCursor.RequirePassword(header, olderPassword, header.VersionNum <= kLastOlderVersion,
                            password);
  Header = header;
  Password = password;
}

// The maintenance object is a temporary built on this cursor for one call, here and in the four
// operations below, so nothing is carried over from one operation to the next.
bool TLocalTableWork::RepairTable(const TDataCursor::TRepairOptions& Options) {
  return TTableMaintenance(FCursor).Repair(Options);
}

void TLocalTableWork::UpgradeTable(bool SendProgress, bool SendLog) {
  TTableMaintenance(FCursor).Upgrade(SendProgress, SendLog);
}

int32_t TLocalTableWork::OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups,
                                       bool /*SendProgress*/) {
  return TTableMaintenance(FCursor).Optimize(OptimizeIndexName, SuppressBackups);
}

void TLocalTableWork::CopyTable(const std::string& NewDataDirectoryName,
                                const std::string& NewTableName,
                                const TDataCursor::TCopyTableOptions& Options) {
  TTableMaintenance(FCursor).Copy(NewDataDirectoryName, NewTableName, Options);
}

void TLocalTableWork::AlterTable(const TNewTableSettings& Settings,
                                 const TDataCursor::TAlterOptions& Options,
                                 std::span<const TFieldDefinition> FieldDefinitions,
                                 uint8_t NumberOfIndexes,
                                 const TIndexDefinitionSlots& IndexDefinitions) {
  TTableMaintenance(FCursor).Alter(Settings, Options, FieldDefinitions, NumberOfIndexes,
                                   IndexDefinitions);
}

void TLocalTableWork::AddIndex(TIndexDefinition& Definition, bool Primary,
                               const TIndexBuildOptions& Options) {
  FCursor.LocalAddIndex(Definition, Primary, Options);
}

// A null pointer asks for every index to go, a name for that one alone. An empty name is not a
// request for all of them: it is looked up like any other name.
void TLocalTableWork::DeleteIndex(const std::string* DeleteIndexName) {
  TDataCursor& cursor = FCursor;
  cursor.CheckExclusive();
  cursor.CheckNotReadOnly();
  if (DeleteIndexName != nullptr) {
    uint8_t pos = 0;
    if (!cursor.FindIndexPos(*DeleteIndexName, pos))
      cursor.RaiseCursorError(QDB_INVALIDINDEXNAME, {.IndexName = *DeleteIndexName});
    cursor.DeleteIndexByPos(pos, {});
  } else {
    // Runs from the last slot down to slot 0, because deleting an index can move the later
    // definitions down one slot. With IndexCount 3 the slots go 3, 2, 1, 0; going upwards,
    // deleting slot 1 would bring the old slot 2 into it, and the next step would pass it by. The
    // counter is a signed int so that it can reach -1 and end the loop.
    for (int pos = cursor.IndexCount(); pos >= 0; --pos)
      cursor.DeleteIndexByPos(static_cast<uint8_t>(pos), {});
  }
  // The index the cursor was on may be among those deleted, so slot 0 is loaded first. The range
  // and filters are then refreshed against that index, and the move to the beginning comes last
  // because it depends on both.
  cursor.ReloadCurrentIndex(0);
  cursor.RefreshRangeAndFilters();
  cursor.SetToBegin();
}

int32_t TLocalTableWork::ImportTable(const std::string& FileToImport,
                                     TTextFieldList& FieldDefinitions,
                                     const TTextTransferFormat& Format) {
  return FCursor.LocalImportTable(FileToImport, FieldDefinitions, Format);
}

int32_t TLocalTableWork::ExportTable(const std::string& ExportToFile,
                                     const TTextFieldList& FieldDefinitions,
                                     const TTextTransferFormat& Format) {
  return FCursor.LocalExportTable(ExportToFile, FieldDefinitions, Format);
}

}  // namespace qdb
