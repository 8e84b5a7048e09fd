/*
 * Implements a dataset over one engine table: it opens a cursor, picks the index that orders it,
 * and seeks or limits records by keys. An open goes through CreateHandle, MakeHandle and
 * ResolveIndexName, with the cursor parked in openingCursor_ while its index is being resolved.
 * Index choice, key fields and the provider methods draw on indexDefs_, which FillIndexDefs fills
 * from a cursor and a property change marks stale. A master link turns the master's field values
 * into a range on the current index. Seeks, ApplyRange and CancelRange start from browse mode and
 * then bring the dataset back in step with the cursor.
 */
#include "components/qdb_table.h"

#include "components/component_messages.h"
#include "components/engine_conversions.h"
#include "components/engine_text.h"
#include "components/qdb_database.h"
#include "components/qdb_table_cursors.h"
#include "components/table_structure.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_keys.h"
#include "engine/storage/data_directory.h"
#include "platform/data/data_source.h"
#include "platform/data/db_errors.h"
#include "platform/data/params.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

// A database named by a folder rather than by a database component.
bool IsPathName(const std::string& name) {
  return name.find_first_of("/:") != std::string::npos;
}

// A dot counts only after the last slash: "data/items.dat" gives "data/items", while
// "data.v2/items" comes back unchanged because its dot belongs to the folder.
std::string WithoutExtension(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
  return name.substr(0, dot);
}

// Whether every field named in a ";" list is a field of the dataset.
bool HasAllFields(TDataSet& dataset, const std::string& names) {
  for (const std::string& name : SplitList(names, ';'))
    if (dataset.FindField(name) == nullptr) return false;
  return true;
}

}  // namespace

TQDBTable::TQDBTable(TComponent* owner)
    : TQDBDBDataSet(owner),
      fieldDefs_(std::make_unique<TQDBFieldDefs>(this)),
      indexDefs_(std::make_unique<TQDBIndexDefs>(this, [this] { FillIndexDefs(); })),
      masterLink_(std::make_unique<TMasterDataLink>(this)) {
  // storeDefs_ is meant for definitions changed from outside. The two flags mark the table's own
  // filling and clearing, which must not set it.
  fieldDefs_->OnUpdate = [this](TDefCollection*) {
    if (!addingTableDef_ && !clearingTableDef_) storeDefs_ = true;
  };
  masterLink_->OnMasterChange = [this] { MasterChanged(); };
  masterLink_->OnMasterDisable = [this] { MasterDisabled(); };
}

// Closing comes first, while the link and the definitions still exist. The handlers are removed
// before the source is detached, so that detaching cannot call back into a table that is being
// destroyed.
TQDBTable::~TQDBTable() {
  Close();
  masterLink_->OnMasterChange = nullptr;
  masterLink_->OnMasterDisable = nullptr;
  masterLink_->SetDataSource(nullptr);
}

// ---- Table and index ----

void TQDBTable::SetTableName(const std::string& value) {
  const std::string name = NormalizedPath(value);
  if (name == tableName_) return;
  CheckInactive();
  // A path is divided after its last separator: "data/items" sets the database to "data/" and the
  // table to "items". A name without a separator leaves the database as it is.
  const size_t split = name.find_last_of("/:");
  if (split != std::string::npos) {
    SetDatabaseName(name.substr(0, split + 1));
    tableName_ = name.substr(split + 1);
  } else {
    tableName_ = name;
  }
  // HandleDataEvent answers this event by marking the field and index definitions stale, since
  // they described the previous table.
  DataEvent(dePropertyChange);
}

void TQDBTable::SetExclusive(bool value) {
  if (value == exclusive_) return;
  CheckInactive();
  exclusive_ = value;
}

void TQDBTable::SetReadOnly(bool value) {
  if (value == readOnly_) return;
  CheckInactive();
  readOnly_ = value;
}

void TQDBTable::SetIndexName(const std::string& value) {
  SetIndex(value, false);
}

// An empty list is stored as an empty index name rather than as a field list, so ResolveIndexName
// returns no name instead of searching for an index on no fields.
void TQDBTable::SetIndexFieldNames(const std::string& value) {
  SetIndex(value, !value.empty());
}

// indexName_ holds either an index name or a list of fields, and fieldsIndex_ tells which, so the
// two always change together. On a closed table they are only stored, and resolved at the next
// open.
void TQDBTable::SetIndex(const std::string& value, bool fieldsIndex) {
  if (Active()) CheckBrowseMode();
  if (value == indexName_ && fieldsIndex == fieldsIndex_) return;
  if (Active()) {
    const bool savedFieldsIndex = fieldsIndex_;
    const std::string savedName = indexName_;
    // Set before the switch because ResolveIndexName reads these members. If the switch or the
    // master range fails, both old values return and the exception goes on.
    indexName_ = value;
    fieldsIndex_ = fieldsIndex;
    try {
      SwitchCursorIndex(ResolveIndexName());
      // A master range is built on the fields of the current index, so it has to be rebuilt after
      // the switch.
      CheckMasterRange();
    } catch (...) {
      indexName_ = savedName;
      fieldsIndex_ = savedFieldsIndex;
      throw;
    }
    Resync({});
    return;
  }
  indexName_ = value;
  fieldsIndex_ = fieldsIndex;
}

// An empty result means that no index was chosen, and MakeHandle then leaves the cursor on the one
// it opened with.
std::string TQDBTable::ResolveIndexName() {
  if (indexName_.empty()) return {};
  if (!fieldsIndex_) return indexName_;
  return indexDefs_->FindIndexForFields(indexName_)->Name();
}

void TQDBTable::GetIndexNames(TStringList& list) {
  indexDefs_->Update();
  indexDefs_->GetItemNames(list);
}

// An active table answers true without asking the engine. Otherwise an empty name or a missing
// directory counts as not existing.
bool TQDBTable::Exists() {
  if (Active()) return true;
  if (tableName_.empty()) return false;
  return TEngineCall::Run([&] {
    // The scope lasts until the lambda returns, so it covers both obtaining the directory and the
    // check made with it.
    TDBFlagScope use(*this, kExistsFlag);
    TDataDirectory* directory = DBHandle();
    return directory != nullptr &&
           directory->DataTableExists(ToEngineText(tableName_), false, false);
  });
}

// ---- Opening and definitions ----

TDataCursor* TQDBTable::CreateHandle() {
  return TEngineCall::Run([&] { return MakeHandle(); });
}

TDataCursor* TQDBTable::MakeHandle() {
  if (tableName_.empty()) DatabaseError(msg::kMissingTableName, this);
  // Marked stale so that resolving the index below does not rely on definitions read from an
  // earlier cursor.
  indexDefs_->SetUpdated(false);
  TDataDirectory* directory = DBHandle();
  if (directory == nullptr) DatabaseError(dbmsg::kNotConnected, this);
  TDataCursor* cursor = TDataCursor::Create(*directory);
  try {
    cursor->SetTableName(ToEngineText(tableName_));
    cursor->SetExclusive(exclusive_);
    cursor->SetReadOnly(readOnly_);
    cursor->OpenCursor();
    // The cursor's own state after the open replaces the requested one, and GetCanModify then
    // follows it.
    readOnly_ = cursor->ReadOnly();
    // Handle() does not yet return this cursor. Should the index definitions be refreshed while
    // the name is resolved, FillIndexDefs reads them from here instead of opening a second cursor.
    openingCursor_ = cursor;
    const std::string index = ResolveIndexName();
    if (!index.empty()) cursor->SetIndexName(ToEngineText(index));
    openingCursor_ = nullptr;
  } catch (...) {
    // Cleared before the cursor is freed, so no later refresh of the definitions can reach a dead
    // cursor.
    openingCursor_ = nullptr;
    try {
      cursor->CloseCursor(true);
    } catch (...) {
      // The open's own error is the one to report.
    }
    // The directory created the cursor's context, so the cursor is released through it rather than
    // deleted.
    directory->FreeDataCursor(cursor);
    throw;
  }
  return cursor;
}

void TQDBTable::SetIndexOnOpen() {
  ResolveIndexName();
  // MakeHandle has already put the cursor on its index, so the range can be built on that index's
  // fields.
  CheckMasterRange();
}

void TQDBTable::InternalInitFieldDefs() {
  TDBFlagScope use(*this, kFieldDefsFlag);
  if (tableName_.empty()) DatabaseError(msg::kMissingTableName, this);
  // Shared by both sources below. Engine field numbers start at 1, and hidden fields are left out
  // of the definitions.
  auto fill = [this](TDataCursor& cursor) {
    ClearFieldDefinitions();
    for (uint16_t number = 1; number <= cursor.FieldCount(); ++number) {
      const TFieldDefinition& definition = cursor.GetFieldDefinition(number);
      if (!definition.Hidden) AddFieldDefinition(ConvertFieldDefinition(definition));
    }
  };
  // An open table is described by its own cursor; a closed one needs an information cursor, which
  // lives only for the length of the call.
  if (Handle() != nullptr) {
    TEngineCall::Run([&] { fill(*Handle()); });
    return;
  }
  TEngineCall::Run([&] {
    TTableInfoCursor info(*this, false);
    fill(info.Open());
  });
}

// Each definition goes to two lists: the base dataset's, and the table's own fieldDefs_ with
// defaults, limits and compression. A field of unknown type is entered only in the first. The flag
// keeps the Add from setting storeDefs_, and is lowered on the failure path too.
void TQDBTable::AddFieldDefinition(const TComponentFieldDef& definition) {
  TQDBDBDataSet::AddFieldDefinition(definition);
  if (definition.DataType == ftUnknown) return;
  addingTableDef_ = true;
  try {
    TQDBFieldExtras extras;
    extras.DefaultValue = definition.DefaultValue;
    extras.MinValue = definition.MinimumValue;
    extras.MaxValue = definition.MaximumValue;
    extras.Description = definition.Description;
    extras.CharCase = definition.CharCase;
    extras.Compression = definition.Compression;
    fieldDefs_->Add(definition.Name, definition.DataType, definition.Size, definition.Required,
                    extras, definition.FieldNo);
  } catch (...) {
    addingTableDef_ = false;
    throw;
  }
  addingTableDef_ = false;
}

void TQDBTable::ClearFieldDefinitions() {
  TQDBDBDataSet::ClearFieldDefinitions();
  // Keeps the OnUpdate handler from taking this clearing for a change made by the user.
  clearingTableDef_ = true;
  fieldDefs_->Clear();
  clearingTableDef_ = false;
}

void TQDBTable::UpdateIndexDefs() {
  indexDefs_->Update();
}

void TQDBTable::FillIndexDefs() {
  TEngineCall::Run([&] {
    TDBFlagScope use(*this, kIndexDefsFlag);
    // The open cursor is preferred, then the one still being opened. Only when neither exists is
    // an information cursor opened, which needs a table name.
    if (TDataCursor* cursor = Handle() != nullptr ? Handle() : openingCursor_) {
      FillIndexDefsFrom(*cursor);
      return;
    }
    if (tableName_.empty()) DatabaseError(msg::kMissingTableName, this);
    TTableInfoCursor info(*this, false);
    FillIndexDefsFrom(info.Open());
  });
}

void TQDBTable::FillIndexDefsFrom(TDataCursor& cursor) {
  // Key field names come from the cursor's fields, as the field definitions name them.
  auto fieldName = [&cursor](uint16_t number, std::string& name) {
    return KeyFieldName(cursor, number, name);
  };
  indexDefs_->Clear();
  // Position 0 is the primary index and IndexCount() does not include it, hence the "<=": a count
  // of 2 visits positions 0, 1 and 2. Positions without a definition are skipped.
  for (int position = 0; position <= cursor.IndexCount(); ++position) {
    const TIndexDefinition* definition = cursor.GetIndexDefinition(static_cast<uint8_t>(position));
    if (definition == nullptr) continue;
    TIndexOptions options;
    if (position == 0) options.Include(ixPrimary);
    if (definition->KeyUnique) options.Include(ixUnique);
    if (definition->KeyDescending) options.Include(ixDescending);
    if (definition->KeyCaseInsensitive) options.Include(ixCaseInsensitive);
    std::string fields, descFields, name;
    // Builds two lists in key order. For keys City and Name with only Name descending, fields
    // becomes "City;Name" and descFields "Name". A key field whose name cannot be found is left
    // out of both.
    for (int k = 0; k < definition->KeyFieldCount && k < kMaxKeyFields; ++k) {
      if (!fieldName(definition->KeyFields[k], name)) continue;
      fields += (fields.empty() ? "" : ";") + name;
      if (definition->KeyDescendingFields[k]) descFields += (descFields.empty() ? "" : ";") + name;
    }
    TQDBIndexDef* def = indexDefs_->AddIndexDef();
    def->SetName(FromEngineText(definition->IndexName));
    def->SetFields(fields);
    def->SetDescFields(descFields);
    // One descending field is enough to mark the index descending, even when KeyDescending is not
    // set.
    if (!descFields.empty()) options.Include(ixDescending);
    def->SetOptions(options);
    // Keeps the low two bits, so the value cast is between 0 and 3; a stored 6 would give 2.
    def->SetCompression(static_cast<TIndexCompression>(definition->KeyCompressionType & 3));
    def->SetNoKeyStatistics(definition->NoKeyStatistics);
  }
}

void TQDBTable::HandleDataEvent(TDataEvent event, intptr_t info) {
  // Marked stale before the base class handles the event, so anything it triggers that updates the
  // definitions reads them afresh.
  if (event == dePropertyChange) {
    TDataSet::FieldDefs().SetUpdated(false);
    fieldDefs_->SetUpdated(false);
    indexDefs_->SetUpdated(false);
  }
  TQDBDBDataSet::HandleDataEvent(event, info);
}

bool TQDBTable::GetCanModify() {
  return TQDBDBDataSet::GetCanModify() && !readOnly_;
}

// ---- Master/detail ----

void TQDBTable::SetMasterSource(TDataSource* source) {
  // Refuses a source that already depends on this table, since each would then wait on the other
  // for its position.
  if (source != nullptr && source->IsLinkedTo(this))
    DatabaseError(dbmsg::kCircularDataLink, this);
  masterLink_->SetDataSource(source);
}

// Used during an open or an index switch, where the caller positions the dataset afterwards. It
// therefore applies the range without the browse check and the move to the first record that
// MasterChanged gets through ApplyRange.
void TQDBTable::CheckMasterRange() {
  if (!masterLink_->Active() || masterLink_->Fields().empty()) return;
  LinkRangeToMaster(masterLink_->Fields());
  ApplyKeyRange();
}

void TQDBTable::MasterChanged() {
  if (!Active()) return;
  CheckBrowseMode();
  LinkRangeToMaster(masterLink_->Fields());
  ApplyRange();
}

void TQDBTable::MasterDisabled() {
  if (Active()) CancelRange();
}

// Copies the master's values into the index fields by position and stops at the shorter list: two
// master fields and a three-field index fill the first two. This comes before the base class's
// step, which thus finds the link fields already set.
void TQDBTable::DoOnNewRecord() {
  if (masterLink_->Active() && !masterLink_->Fields().empty()) {
    const std::vector<TField*>& masters = masterLink_->Fields();
    for (size_t i = 0; i < masters.size() && static_cast<int>(i) < IndexFieldCount(); ++i)
      GetIndexField(static_cast<int>(i))->Assign(masters[i]);
  }
  TQDBDBDataSet::DoOnNewRecord();
}

// Takes the master link away after remembering it, so its range does not follow the master
// meanwhile. Calls must pair with RestoreFilters: a second save in between would remember the
// emptied link.
void TQDBTable::SaveFilters() {
  saveMasterSource_ = masterLink_->DataSource();
  saveMasterFields_ = masterLink_->FieldNames();
  masterLink_->SetFieldNames({});
  masterLink_->SetDataSource(nullptr);
  TQDBDBDataSet::SaveFilters();
}

bool TQDBTable::RestoreFilters() {
  const bool restored = TQDBDBDataSet::RestoreFilters();
  masterLink_->SetDataSource(saveMasterSource_);
  masterLink_->SetFieldNames(saveMasterFields_);
  saveMasterSource_ = nullptr;
  saveMasterFields_.clear();
  return restored;
}

// Prefers the index chosen by name or by fields, then falls back to the primary one. With
// requireFields, an index qualifies only if the dataset has every field of its key. Null means
// that neither qualified.
TQDBIndexDef* TQDBTable::OrderIndex(bool requireFields) {
  indexDefs_->Update();
  TQDBIndexDef* def = nullptr;
  if (!fieldsIndex_ && !indexName_.empty())
    def = static_cast<TQDBIndexDef*>(indexDefs_->Find(indexName_));
  else if (fieldsIndex_)
    def = indexDefs_->GetIndexForFields(indexName_, false);
  if (def != nullptr && (!requireFields || HasAllFields(*this, def->Fields()))) return def;
  for (int i = 0; i < indexDefs_->Count(); ++i) {
    TQDBIndexDef* item = indexDefs_->Items(i);
    if (item->Options().Contains(ixPrimary) &&
        (!requireFields || HasAllFields(*this, item->Fields())))
      return item;
  }
  return nullptr;
}

// Both lists are cleared first and stay empty without a master dataset or master fields. The
// detail side lists the key fields of the ordering index, to be paired by position with the
// master's.
void TQDBTable::GetDetailLinkFields(std::vector<TField*>& masterFields,
                                    std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  TDataSource* source = masterLink_->DataSource();
  if (source == nullptr || source->DataSet() == nullptr || MasterFields().empty()) return;
  source->DataSet()->GetFieldList(masterFields, MasterFields());
  if (TQDBIndexDef* def = OrderIndex(false)) GetFieldList(detailFields, def->Fields());
}

// ---- Keys and ranges ----

void TQDBTable::SetKey() {
  BeginKeyEdit(kiLookup, true);
}

void TQDBTable::EditKey() {
  BeginKeyEdit(kiLookup, false);
}

void TQDBTable::SetRangeStart() {
  BeginKeyEdit(kiRangeStart, true);
}

void TQDBTable::SetRangeEnd() {
  BeginKeyEdit(kiRangeEnd, true);
}

void TQDBTable::EditRangeStart() {
  BeginKeyEdit(kiRangeStart, false);
}

void TQDBTable::EditRangeEnd() {
  BeginKeyEdit(kiRangeEnd, false);
}

bool TQDBTable::FindKey(const std::vector<Variant>& keyValues) {
  CheckBrowseMode();
  // The last argument is the index of the last value given: two values pass 1, and an empty list
  // passes -1.
  FillKeyFromValues(kiLookup, keyValues, static_cast<int>(keyValues.size()) - 1);
  return GotoKey();
}

void TQDBTable::FindNearest(const std::vector<Variant>& keyValues) {
  CheckBrowseMode();
  FillKeyFromValues(kiLookup, keyValues, static_cast<int>(keyValues.size()) - 1);
  GotoNearest();
}

namespace {

// Seeks the lookup key of `buffer` in the cursor's current index.
bool SeekKey(TDataCursor& cursor, TQDBDataSet::TKeyBuffer& buffer, bool softSeek) {
  return TEngineCall::Run([&] {
    // Room for the engine's largest key, which is longer than 4,096 bytes.
    qdb::TKeyBuffer key{};
    cursor.GetKeyValues(buffer.Data(), key.data());
    TFindOptions options;
    options.KeyProvided = true;
    // Limits the comparison to the leading key fields that were filled, which allows a search on
    // part of a key.
    options.SearchFieldCount = buffer.FieldCount;
    options.IsSoftSeek = softSeek;
    return cursor.Find(key.data(), options, nullptr);
  });
}

}  // namespace

TDataCursor& TQDBTable::OpenHandle() {
  CheckActive();
  return *Handle();
}

bool TQDBTable::GotoKey() {
  CheckBrowseMode();
  TDataCursor& cursor = OpenHandle();
  DoBeforeScroll();
  // The seek moves the engine's cursor without the dataset's knowledge, so the position it
  // remembers is dropped first.
  CursorPosChanged();
  bool found = SeekKey(cursor, *KeyBufferAt(kiLookup), false);
  // A miss returns before the resync and the after-scroll step.
  if (!found) return false;
  try {
    Resync({rmExact, rmCenter});
  } catch (const EQDBEngineError& error) {
    // The record found by the seek may no longer be there when it is read. That one error turns
    // the result into "not found", and others go on to the caller.
    if (error.ErrorCode() != QDB_NOCURRREC) throw;
    found = false;
  }
  DoAfterScroll();
  return found;
}

void TQDBTable::GotoNearest() {
  CheckBrowseMode();
  TDataCursor& cursor = OpenHandle();
  CursorPosChanged();
  // The result is ignored because a soft seek settles for a neighbouring record. The resync for
  // the same reason does not ask for an exact match.
  SeekKey(cursor, *KeyBufferAt(kiLookup), true);
  Resync({rmCenter});
  DoAfterScroll();
}

void TQDBTable::SetRange(const std::vector<Variant>& startValues,
                         const std::vector<Variant>& endValues) {
  CheckBrowseMode();
  FillKeyFromValues(kiRangeStart, startValues, static_cast<int>(startValues.size()) - 1);
  FillKeyFromValues(kiRangeEnd, endValues, static_cast<int>(endValues.size()) - 1);
  ApplyRange();
}

void TQDBTable::ApplyRange() {
  CheckBrowseMode();
  // The move to the first record happens only when ApplyKeyRange returns true.
  if (ApplyKeyRange()) First();
}

void TQDBTable::CancelRange() {
  CheckBrowseMode();
  // Puts the cursor on the dataset's current record before the limits go, so the resync starts
  // from that record.
  UpdateCursorPos();
  if (ClearKeyRange()) Resync({});
}

bool TQDBTable::Ranged() const {
  return Handle() != nullptr && Handle()->RangeInEffect();
}

void TQDBTable::GotoCurrent(TQDBTable& table) {
  CheckActive();
  CheckBrowseMode();
  table.CheckBrowseMode();
  // Databases given as folders are compared by path, others by the names of their components.
  // Table names are compared without extension, so "items" and "items.dat" count as the same
  // table.
  const bool sameDatabase =
      IsPathName(DatabaseName())
          ? SameText(DatabaseName(), table.DatabaseName())
          : Database() != nullptr && table.Database() != nullptr &&
                SameText(Database()->DatabaseName(), table.Database()->DatabaseName());
  if (!sameDatabase || table.Handle() == nullptr ||
      !SameText(WithoutExtension(tableName_), WithoutExtension(table.tableName_)))
    DatabaseError(msg::kIncompatibleTables, this);
  // The other table's cursor may stand elsewhere than its current record, so it is brought into
  // place before its position is copied.
  table.UpdateCursorPos();
  TEngineCall::Run([&] { Handle()->SetToDataCursor(*table.Handle()); });
  DoBeforeScroll();
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

// ---- Locks and sizes ----

bool TQDBTable::RecordIsLocked() {
  CheckActive();
  // The lock is looked up by the cursor's physical record number, which must be that of the
  // dataset's current record.
  UpdateCursorPos();
  const TDataCursor* cursor = Handle();
  return cursor != nullptr &&
         TEngineCall::Run([&] { return cursor->RecordIsLocked(cursor->PhysicalRecordNumber()); });
}

bool TQDBTable::TableIsLocked() {
  CheckActive();
  return Handle() != nullptr && Handle()->TableIsLocked();
}

void TQDBTable::LockTable() {
  CheckActive();
  if (Handle() != nullptr) TEngineCall::Run([&] { Handle()->LockTable(); });
}

void TQDBTable::UnlockTable() {
  CheckActive();
  if (Handle() != nullptr) TEngineCall::Run([&] { Handle()->UnlockTable(); });
}

bool TQDBTable::LockSemaphore(int32_t value) {
  CheckActive();
  return Handle() != nullptr && TEngineCall::Run([&] { return Handle()->LockSemaphore(value); });
}

bool TQDBTable::UnlockSemaphore(int32_t value) {
  CheckActive();
  return Handle() != nullptr &&
         TEngineCall::Run([&] { return Handle()->UnlockSemaphore(value); });
}

int32_t TQDBTable::PhysicalRecordCount() {
  CheckActive();
  return Handle() != nullptr ? Handle()->TotalRecordCount() : 0;
}

int64_t TQDBTable::TableSize() {
  CheckActive();
  return Handle() != nullptr ? Handle()->TableSize() : 0;
}

std::string TQDBTable::FullTableName() {
  CheckActive();
  std::string folder;
  if (TDataDirectory* directory = DBHandle()) folder = FromEngineText(directory->Directory());
  folder = NormalizedPath(std::string(Trim(folder)));
  // Adds a slash only where one is needed: "data" and "items" give "data/items", and an empty
  // folder gives just "items".
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + tableName_;
}

// ---- Provider support ----

std::string TQDBTable::PSGetKeyFields() {
  std::string fields = TQDBDBDataSet::PSGetKeyFields();
  // The base class's answer wins, and a table that does not exist is not asked for its indexes.
  if (!fields.empty() || !Exists()) return fields;
  indexDefs_->Update();
  for (int i = 0; i < indexDefs_->Count(); ++i) {
    TQDBIndexDef* def = indexDefs_->Items(i);
    // Takes the first unique index whose key fields the dataset has. With no fields created yet
    // there is nothing to compare, so the first unique index is accepted.
    if (def->Options().Contains(ixUnique) &&
        (FieldCount() == 0 || HasAllFields(*this, def->Fields())))
      return def->Fields();
  }
  return {};
}

void TQDBTable::PSSetCommandText(const std::string& text) {
  // An empty text leaves the present table name in place.
  if (!text.empty()) SetTableName(text);
}

std::unique_ptr<TIndexDef> TQDBTable::PSGetDefaultOrder() {
  TQDBIndexDef* def = nullptr;
  try {
    def = OrderIndex(true);
  } catch (const std::exception&) {
    def = nullptr;
  }
  if (def == nullptr) {
    for (int i = 0; i < indexDefs_->Count() && def == nullptr; ++i)
      if (indexDefs_->Items(i)->Options().Contains(ixUnique)) def = indexDefs_->Items(i);
  }
  if (def == nullptr) return nullptr;
  // The caller receives its own copy, which stays valid when indexDefs_ is refilled.
  auto order = std::make_unique<TIndexDef>();
  order->Assign(def);
  return order;
}

std::unique_ptr<TIndexDefs> TQDBTable::PSGetIndexDefs(TIndexOptions options) {
  indexDefs_->Update();
  auto all = std::make_unique<TIndexDefs>(this);
  for (int i = 0; i < indexDefs_->Count(); ++i) all->AddIndexDef()->Assign(indexDefs_->Items(i));
  if (options.Bits() == 0) return all;
  auto chosen = std::make_unique<TIndexDefs>(this);
  // One shared option is enough: asking for primary and unique together returns indexes that have
  // either. An empty option set has already returned the whole list.
  for (int i = 0; i < all->Count(); ++i)
    if ((all->Items(i)->Options().Bits() & options.Bits()) != 0)
      chosen->AddIndexDef()->Assign(all->Items(i));
  return chosen;
}

void TQDBTable::PSSetParams(TParams* params) {
  if (params != nullptr && params->Count() > 0) {
    Open();
    // Runs once for each end of the range: begin opens the key buffer, the parameters fill it, and
    // Post ends the edit. A parameter without a name goes to the index field at its own position.
    auto fill = [&](void (TQDBTable::*begin)()) {
      (this->*begin)();
      for (int i = 0; i < params->Count(); ++i) {
        TParam* param = params->Items(i);
        TField* field = param->Name().empty() ? GetIndexField(i) : FieldByName(param->Name());
        field->SetValue(param->Value());
      }
      Post();
    };
    // Both ends receive the same values, so the range keeps the records that match the parameters.
    fill(&TQDBTable::SetRangeStart);
    fill(&TQDBTable::SetRangeEnd);
    ApplyRange();
  } else if (Active()) {
    CancelRange();
  }
  TQDBDBDataSet::PSReset();
}

}  // namespace qdb
