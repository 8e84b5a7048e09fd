// TQDBTable: the dataset that opens one table of a database directly, without SQL. It shows the
// records in the order of a chosen index (IndexName, or IndexFieldNames for the index that serves
// those fields), finds records by key, limits the view to a key range, follows a master dataset,
// and carries the table's structure (FieldDefs, IndexDefs).
//
// Keys and ranges are edited in the key buffers of TQDBDataSet: SetKey and its siblings put the
// dataset into dsSetKey, where the fields read and write the buffer; GotoKey, ApplyRange and the
// master link hand the buffers to the cursor. A table given a path as its name takes the folder
// as its DatabaseName. Operations that need the table while the dataset is closed use a cursor
// of their own for the duration (TTableInfoCursor); when the dataset is open, its own cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/qdb_db_dataset.h"
#include "components/qdb_field_defs.h"
#include "components/qdb_index_defs.h"
#include "platform/data/master_data_link.h"
#include "platform/rtl/variant.h"

namespace qdb {

class TDataCursor;
class TDataDirectory;

class TQDBTable : public TQDBDBDataSet {
 public:
  // Database uses of the table's own (TQDBDBDataSet::SetDBFlag).
  static constexpr int kExistsFlag = 3;
  static constexpr int kFieldDefsFlag = 4;
  static constexpr int kIndexDefsFlag = 5;

  explicit TQDBTable(TComponent* owner = nullptr);
  ~TQDBTable() override;

  // ---- Table and index ----
  const std::string& TableName() const { return tableName_; }
  // A name with a folder ("/" or "\") sets DatabaseName to the folder and keeps the file name.
  // The dataset must be closed.
  void SetTableName(const std::string& value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  std::string IndexName() const { return fieldsIndex_ ? std::string() : indexName_; }
  void SetIndexName(const std::string& value);
  // Key field names separated by ";"; opening without an index on them raises "No index for
  // fields '%s'".
  std::string IndexFieldNames() const { return fieldsIndex_ ? indexName_ : std::string(); }
  void SetIndexFieldNames(const std::string& value);
  void GetIndexNames(TStringList& list);
  // True while open; else whether the table's files exist, without opening it.
  bool Exists();

  // The table's structure: these hide TDataSet's platform definitions, which the table fills
  // alongside.
  TQDBFieldDefs& FieldDefs() { return *fieldDefs_; }
  TQDBIndexDefs& IndexDefs() { return *indexDefs_; }
  bool StoreDefs() const { return storeDefs_; }
  void SetStoreDefs(bool value) { storeDefs_ = value; }

  // ---- Master/detail ----
  TDataSource* MasterSource() const { return masterLink_->DataSource(); }
  // Raises "Circular data links are not allowed" for a source that leads back to this table.
  void SetMasterSource(TDataSource* source);
  const std::string& MasterFields() const { return masterLink_->FieldNames(); }
  void SetMasterFields(const std::string& value) { masterLink_->SetFieldNames(value); }
  void GetDetailLinkFields(std::vector<TField*>& masterFields,
                           std::vector<TField*>& detailFields) override;

  // ---- Keys and ranges ----
  void SetKey();
  void EditKey();
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  // Values go into the leading index fields; fewer values than index fields search on those.
  bool FindKey(const std::vector<Variant>& keyValues);
  void FindNearest(const std::vector<Variant>& keyValues);
  // A miss leaves the position where the engine left it and fires no after-scroll event.
  bool GotoKey();
  // The nearest key at or after the lookup key; always fires the after-scroll event.
  void GotoNearest();
  void SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues);
  // Moves to the first record only when the range changed.
  void ApplyRange();
  void CancelRange();
  bool Ranged() const;
  // Positions on the current record of another table over the same table; raises "Source and
  // destination tables are incompatible" otherwise.
  void GotoCurrent(TQDBTable& table);

  // ---- Locks and sizes (the dataset must be open) ----
  bool RecordIsLocked();
  bool TableIsLocked();
  void LockTable();
  void UnlockTable();
  bool LockSemaphore(int32_t value);
  bool UnlockSemaphore(int32_t value);
  int32_t PhysicalRecordCount();
  int64_t TableSize();
  // The database's folder with a trailing "/" followed by TableName.
  std::string FullTableName();
  std::string EngineVersion() const { return "4.43 Build 1"; }
  void SetEngineVersion(const std::string&) {}

  // ---- Provider support ----
  std::string PSGetTableName() override { return tableName_; }
  std::string PSGetKeyFields() override;
  void PSSetCommandText(const std::string& text) override;
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
  std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions options) override;
  void PSSetParams(TParams* params) override;

  // The master link is put aside while the filters are.
  void SaveFilters() override;
  bool RestoreFilters() override;

 protected:
  TDataCursor* CreateHandle() override;
  void SetIndexOnOpen() override;
  void InternalInitFieldDefs() override;
  void AddFieldDefinition(const TComponentFieldDef& definition) override;
  void ClearFieldDefinitions() override;
  void UpdateIndexDefs() override;
  void HandleDataEvent(TDataEvent event, intptr_t info) override;
  bool GetCanModify() override;
  TDataSource* GetDataSource() const override { return masterLink_->DataSource(); }
  void DoOnNewRecord() override;

 private:
  // The engine cursor of an operation on the closed table: made on the database's directory,
  // opened when records or definitions are needed, closed and freed at the end.
  class TTableInfoCursor;

  TDataCursor* MakeHandle();
  void SetIndex(const std::string& value, bool fieldsIndex);
  // The index name the cursor takes for IndexName / IndexFieldNames; empty for none.
  std::string ResolveIndexName();
  // Fills IndexDefs from the cursor's index definitions.
  void FillIndexDefs();
  void FillIndexDefsFrom(TDataCursor& cursor);
  void MasterChanged();
  void MasterDisabled();
  // Puts the master's values into the range when the master link is active with fields.
  void CheckMasterRange();
  TDataCursor& OpenHandle();
  // The index used for master/detail and the provider's order: IndexName, else the one for
  // IndexFieldNames, else the first primary index.
  TQDBIndexDef* OrderIndex(bool requireFields);

  bool storeDefs_ = false;
  bool addingTableDef_ = false;
  bool clearingTableDef_ = false;
  std::unique_ptr<TQDBFieldDefs> fieldDefs_;
  std::unique_ptr<TQDBIndexDefs> indexDefs_;
  std::unique_ptr<TMasterDataLink> masterLink_;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool fieldsIndex_ = false;
  std::string tableName_;
  std::string indexName_;
  TDataSource* saveMasterSource_ = nullptr;
  std::string saveMasterFields_;
  // The cursor being opened, before it becomes the dataset's Handle.
  TDataCursor* openingCursor_ = nullptr;
};

}  // namespace qdb
