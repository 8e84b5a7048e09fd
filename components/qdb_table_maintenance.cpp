// TQDBTable: the operations on the table as a whole (create, alter, empty, delete, rename, copy,
// optimise, verify, repair, upgrade) and its delimited text and streams.
#include <string>
#include <vector>

#include "components/engine_text.h"
#include "components/qdb_dataset_events.h"
#include "components/qdb_table.h"
#include "components/qdb_table_cursors.h"
#include "components/table_operation_options.h"
#include "components/table_structure.h"
#include "engine/base/char_classes.h"
#include "engine/cursor/data_cursor.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"

namespace qdb {

namespace {

// The engine's form of the settings; the stop words it points to live here too.
struct TEngineTableSettings {
  // Converts the texts to the engine's encoding and copies the numbers as they are, so a
  // LastAutoIncValue of -1 reaches the engine unchanged.
  explicit TEngineTableSettings(const TQDBTableSettings& settings) {
    Settings.LocaleID = settings.LocaleID;
    Settings.UserMajorVersion = settings.UserMajorVersion;
    Settings.UserMinorVersion = settings.UserMinorVersion;
    Settings.Encrypted = settings.Encrypted;
    Settings.Password = ToEngineText(settings.Password);
    Settings.Description = ToEngineText(settings.Description);
    Settings.IndexPageSize = settings.IndexPageSize;
    Settings.BlobBlockSize = settings.BlobBlockSize;
    Settings.LastAutoIncID = settings.LastAutoIncValue;
    // A null list leaves the engine's pointer unset, while a list without entries still sets it,
    // to an empty vector. The two cases are therefore distinct for the engine.
    if (settings.TextIndexStopWords != nullptr) {
      for (int i = 0; i < settings.TextIndexStopWords->Count(); ++i)
        StopWords.push_back(ToEngineText(settings.TextIndexStopWords->Strings(i)));
      // Points into this object, which must outlive the engine call that takes Settings.
      // CreateTable and AlterTable keep it as a local declared before the call.
      Settings.TextIndexStopWords = &StopWords;
    }
    Settings.TextIndexSpaceChars = StrToCharSet(ToEngineText(settings.TextIndexSpaceChars));
    Settings.TextIndexIncludeChars = StrToCharSet(ToEngineText(settings.TextIndexIncludeChars));
  }
  // A copy's Settings would still point to the StopWords of the object it was copied from, so
  // copying is ruled out.
  TEngineTableSettings(const TEngineTableSettings&) = delete;
  TEngineTableSettings& operator=(const TEngineTableSettings&) = delete;

  std::vector<std::string> StopWords;
  TNewTableSettings Settings;
};

}  // namespace

// ---- Cursors of the operations ----

void TQDBTable::WithTableCursor(const std::function<void(TDataCursor&)>& operation) {
  TEngineCall::Run([&] {
    // The use comes first because TTableInfoCursor needs the database's directory and raises when
    // there is none. Locals are destroyed in reverse order, so the cursor is closed and freed
    // before the database is given back.
    TDBFlagScope use(*this, kExistsFlag);
    if (Active()) {
      // The operation works on the dataset's own cursor and may move it; putting the position
      // right again is left to the caller, as CopyTable does.
      operation(*Handle());
      return;
    }
    TTableInfoCursor info(*this, false);
    operation(info.Open());
  });
}

// Differs from WithTableCursor only on a closed table, where the cursor is passed on without
// OpenCursor. Operations given here must therefore manage with an unopened cursor.
void TQDBTable::WithHeaderCursor(const std::function<void(TDataCursor&)>& operation) {
  TEngineCall::Run([&] {
    TDBFlagScope use(*this, kExistsFlag);
    if (Active()) {
      operation(*Handle());
      return;
    }
    TTableInfoCursor info(*this, false);
    operation(info.Cursor());
  });
}

// ---- Structure ----

void TQDBTable::CompleteFieldDefs() {
  // Definitions already present win; nothing is merged into them from the other two sources.
  if (fieldDefs_->Count() > 0) return;
  for (int i = 0; i < Fields().Count(); ++i) {
    const TField* field = Fields()[i];
    // Calculated and lookup fields have no column in the table. The FieldNo of a data field is
    // carried along because AlterTable uses it to tell which existing field a definition stands
    // for.
    if (field->FieldKind() != fkData) continue;
    fieldDefs_->Add(field->FieldName(), field->DataType(), field->Size(), field->Required(), {},
                    field->FieldNo());
  }
  // Reached with an empty list also when persistent fields exist but none is a data field. The
  // qualified names below are needed because this class hides the platform's FieldDefs with its
  // own.
  if (fieldDefs_->Count() > 0) return;
  ::TFieldDefs& platformDefs = TDataSet::FieldDefs();
  for (int i = 0; i < platformDefs.Count(); ++i)
    fieldDefs_->AddFieldDef()->Assign(platformDefs.Items(i));
}

// The order matters: the definitions must be complete before they are checked and numbered before
// the structure is built from them. A refusal by the limits check comes before the numbering, so
// the field numbers are then untouched.
TTableStructure TQDBTable::CheckedStructure(const TQDBTableSettings& settings,
                                            void (*number)(TQDBFieldDefs&)) {
  CheckInactive();
  CompleteFieldDefs();
  // Everything the engine would be refused, or the arrays would not hold, is refused before the
  // database is borrowed.
  CheckTableLimits(*fieldDefs_, *indexDefs_, this);
  // Writes the numbers into the table's own FieldDefs, not into a copy. For fields with FieldNo 2,
  // 5 and 0, the altering variant keeps 2 and 5 and gives the third a number above 5.
  number(*fieldDefs_);
  return BuildTableStructure(*fieldDefs_, *indexDefs_, settings.TextIndexFields, this);
}

// Structure and settings are prepared before the database is borrowed, and both live until the
// engine call is over. The cursor is not opened, as there is no table to open yet.
void TQDBTable::CreateTable(const TQDBTableSettings& settings) {
  const TTableStructure structure = CheckedStructure(settings, NumberNewTableFields);
  const TEngineTableSettings engine(settings);
  TEngineCall::Run([&] {
    TDBFlagScope use(*this, kExistsFlag);
    TTableInfoCursor info(*this, true);
    TDataCursor& cursor = info.Cursor();
    // TTableInfoCursor took over the table's ReadOnly flag, which must not block the creation.
    // Only this temporary cursor is changed; the property keeps its value.
    cursor.SetReadOnly(false);
    cursor.CreateTable(engine.Settings, structure.Fields, structure.SecondaryCount,
                       structure.Indexes);
  });
}

void TQDBTable::AlterTable(const TQDBTableSettings& settings, bool suppressBackups) {
  const TTableStructure structure = CheckedStructure(settings, NumberAlteredTableFields);
  const TEngineTableSettings engine(settings);
  TEngineCall::Run([&] {
    TDBFlagScope use(*this, kExistsFlag);
    TTableInfoCursor info(*this, true);
    TDataCursor& cursor = info.Cursor();
    cursor.SetReadOnly(false);
    // Declared after the cursor so that it is destroyed first, while the cursor it is connected to
    // still exists.
    TCursorEvents events(cursor, *this);
    events.Progress<&TQDBDataSet::OnAlterProgress>();
    events.DataLost();
    cursor.AlterTable(engine.Settings, AlterOptions(*this, suppressBackups), structure.Fields,
                      structure.SecondaryCount, structure.Indexes);
  });
}

// ---- The table as a whole ----

void TQDBTable::EmptyTable() {
  // The open case settles a pending edit first, then empties through the dataset's cursor. The
  // buffers still hold the deleted records, so they are cleared before deDataSetChange tells the
  // attached controls to show the new state.
  if (Active()) {
    CheckBrowseMode();
    WithTableCursor([](TDataCursor& cursor) { cursor.EmptyTable(); });
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  TEngineCall::Run([&] {
    TDBFlagScope use(*this, kExistsFlag);
    // WithTableCursor would open a closed table without exclusive use, so this branch makes its
    // own exclusive cursor.
    TTableInfoCursor info(*this, true);
    info.Open().EmptyTable();
  });
}

// The cursor stays unopened: deleting works from the table name, and the exclusive setting goes
// with it.
void TQDBTable::DeleteTable() {
  CheckInactive();
  TEngineCall::Run([&] {
    TDBFlagScope use(*this, kExistsFlag);
    TTableInfoCursor info(*this, true);
    info.Cursor().DeleteTable();
  });
}

// The engine renames the table first; the component's TableName follows only if that succeeded,
// since an exception leaves before the last statement.
void TQDBTable::RenameTable(const std::string& newTableName) {
  CheckInactive();
  const std::string newName = TEngineCall::Run([&] {
    TDBFlagScope use(*this, kExistsFlag);
    TTableInfoCursor info(*this, true);
    TDataCursor& cursor = info.Cursor();
    const std::string engineName = ToEngineText(newTableName);
    cursor.RenameTable(engineName);
    // The cursor keeps a table name as the engine does: bare, without the data extension.
    cursor.SetTableName(engineName);
    return FromEngineText(cursor.TableName());
  });
  // Called after the lambda has ended, when the temporary cursor is freed and the database use
  // given back. It takes the name as read back from the cursor, not the caller's text.
  SetTableName(newName);
}

void TQDBTable::CopyTable(const std::string& newDatabaseName, const std::string& newTableName,
                          bool copyData) {
  // Settles a pending edit before the copy starts to move the dataset's cursor.
  if (Active()) CheckBrowseMode();
  WithTableCursor([&](TDataCursor& cursor) {
    TCursorEvents events(cursor, *this);
    events.Progress<&TQDBDataSet::OnCopyProgress>();
    cursor.CopyTable(ToEngineText(newDatabaseName), ToEngineText(newTableName),
                     CopyOptions(*this, copyData));
  });
  // The copy walked the dataset's cursor.
  if (Active()) {
    // Marks the known cursor position as stale; without this, UpdateCursorPos could take the
    // cursor to be still on the active record and not move it back.
    CursorPosChanged();
    UpdateCursorPos();
  }
}

// The last argument of the engine call is true exactly when a progress handler is assigned.
void TQDBTable::OptimizeTable(const std::string& optimizeIndexName, bool suppressBackups) {
  CheckInactive();
  TEngineCall::Run([&] {
    TDBFlagScope use(*this, kExistsFlag);
    TTableInfoCursor info(*this, true);
    TDataCursor& cursor = info.Cursor();
    TCursorEvents events(cursor, *this);
    events.Progress<&TQDBDataSet::OnOptimizeProgress>();
    cursor.OptimizeTable(ToEngineText(optimizeIndexName), suppressBackups,
                         static_cast<bool>(OnOptimizeProgress));
  });
}

// Verifying and repairing go through the same engine call, RepairTable; only the options and the
// connected events differ. VerifyOptions is what makes this run a check, so it must not be swapped
// for RepairOptions.
bool TQDBTable::VerifyTable() {
  CheckInactive();
  return TEngineCall::Run([&] {
    TDBFlagScope use(*this, kExistsFlag);
    TTableInfoCursor info(*this, true);
    TDataCursor& cursor = info.Cursor();
    TCursorEvents events(cursor, *this);
    events.SteppedProgress<&TQDBDataSet::OnVerifyProgress>();
    events.Log<&TQDBDataSet::OnVerifyLog>();
    return cursor.RepairTable(VerifyOptions(*this));
  });
}

bool TQDBTable::RepairTable(bool forceIndexRebuild) {
  CheckInactive();
  return TEngineCall::Run([&] {
    TDBFlagScope use(*this, kExistsFlag);
    TTableInfoCursor info(*this, true);
    TDataCursor& cursor = info.Cursor();
    TCursorEvents events(cursor, *this);
    events.SteppedProgress<&TQDBDataSet::OnRepairProgress>();
    events.Log<&TQDBDataSet::OnRepairLog>();
    return cursor.RepairTable(RepairOptions(*this, forceIndexRebuild));
  });
}

// Unlike verify and repair, the engine takes two plain flags here, one for progress and one for
// log lines, each true when its handler is assigned.
void TQDBTable::UpgradeTable() {
  CheckInactive();
  TEngineCall::Run([&] {
    TDBFlagScope use(*this, kExistsFlag);
    TTableInfoCursor info(*this, true);
    TDataCursor& cursor = info.Cursor();
    TCursorEvents events(cursor, *this);
    events.SteppedProgress<&TQDBDataSet::OnUpgradeProgress>();
    events.Log<&TQDBDataSet::OnUpgradeLog>();
    cursor.UpgradeTable(static_cast<bool>(OnUpgradeProgress), static_cast<bool>(OnUpgradeLog));
  });
}

// ---- Delimited text and streams ----

void TQDBTable::ImportTable(const std::string& fileToImport, char delimiter, bool readHeaders,
                            const TStringList* fieldsToImport, const std::string& dateFormat,
                            const std::string& timeFormat, char decSeparator) {
  // With headers read, the caller's list is left out of this check, though it is still passed to
  // the import. The check runs before the database is borrowed.
  CheckTransferFields(readHeaders ? nullptr : fieldsToImport);
  WithTableCursor([&](TDataCursor& cursor) {
    ImportFromText(cursor, fileToImport, delimiter, readHeaders, fieldsToImport, dateFormat,
                   timeFormat, decSeparator);
  });
}

// The field list is checked whether or not headers are written, unlike in ImportTable.
void TQDBTable::ExportTable(const std::string& exportToFile, char delimiter, bool writeHeaders,
                            const TStringList* fieldsToExport, const std::string& dateFormat,
                            const std::string& timeFormat, char decSeparator) {
  CheckTransferFields(fieldsToExport);
  WithTableCursor([&](TDataCursor& cursor) {
    ExportToText(cursor, exportToFile, delimiter, writeHeaders, fieldsToExport, dateFormat,
                 timeFormat, decSeparator);
  });
}

// An open dataset loads through its own cursor, a closed one through a temporary cursor that is
// opened without exclusive use.
void TQDBTable::LoadFromStream(TStream& sourceStream) {
  WithTableCursor([&](TDataCursor& cursor) { LoadCursorFromStream(cursor, sourceStream); });
}

void TQDBTable::SaveToStream(TStream& destStream) {
  WithTableCursor([&](TDataCursor& cursor) { SaveCursorToStream(cursor, destStream); });
}

}  // namespace qdb
