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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/qdb_db_dataset.h"
#include "components/qdb_field_defs.h"
#include "components/qdb_index_defs.h"
#include "platform/data/master_data_link.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/variant.h"

class TStream;

namespace qdb {

class TDataCursor;
class TDataDirectory;
struct TTableStructure;

// The settings of a table besides its fields and indexes (TQDBTable::CreateTable, AlterTable);
// the defaults are a new table's.
struct TQDBTableSettings {
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 1;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
  // -1: a new table starts from 0, an altered one keeps its counter.
  int32_t LastAutoIncValue = -1;
  // The full-text index: its fields (";" separated), its stop words (none given: the engine's
  // default words for a new table, the present ones for an altered one) and its space and include
  // characters (each character of the text a member; empty: the defaults, or the present ones).
  std::string TextIndexFields;
  const TStringList* TextIndexStopWords = nullptr;
  std::string TextIndexSpaceChars;
  std::string TextIndexIncludeChars;
};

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

  // ---- Maintenance (qdb_table_maintenance.cpp, qdb_table_indexes.cpp) ----
  // Each runs one engine operation on the dataset's cursor or on a cursor of its own, with the
  // progress, log and data-loss events of TQDBDataSet connected; the engine is told to send
  // progress, log lines and data-loss questions exactly when a handler is assigned. Operations
  // that need the dataset closed raise "Cannot perform this operation on an open dataset" first.
  //
  // CreateTable and AlterTable take FieldDefs (filled first from the persistent fields, else the
  // platform's definitions, when empty) and IndexDefs, a primary index moved to the first place.
  // CreateTable numbers the fields 1, 2, ...; AlterTable keeps each FieldNo (the field it stands
  // for) and numbers the new ones (FieldNo 0) above the rest. More than 1,024 fields, 30 secondary
  // indexes or 128 key fields are refused with EDatabaseError before the engine is called.
  void CreateTable(const TQDBTableSettings& settings = {});
  void AlterTable(const TQDBTableSettings& settings = {}, bool suppressBackups = false);
  // Open: through the dataset's cursor (which must be exclusive), the records shown cleared.
  void EmptyTable();
  void DeleteTable();
  // TableName becomes the engine's form of the new name.
  void RenameTable(const std::string& newTableName);
  // The visible records into a new table of another database ("" the same one).
  void CopyTable(const std::string& newDatabaseName, const std::string& newTableName,
                 bool copyData);
  void OptimizeTable(const std::string& optimizeIndexName, bool suppressBackups);
  // True only for a table without damage: RepairTable answers false also when it mended it.
  bool VerifyTable();
  bool RepairTable(bool forceIndexRebuild);
  // Converts a table of an older format (VersionNum) to the current one.
  void UpgradeTable();
  // ixPrimary adds the primary index; ixDescending without DescFields makes every key field
  // descending. On an open table the dataset stands on its first record afterwards.
  void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                const std::string& descFields = {}, TIndexCompression compression = icNone,
                bool noKeyStatistics = false);
  // Deleting the index an open table is ordered by clears IndexName (the primary order).
  void DeleteIndex(const std::string& name);
  void DeleteAllIndexes();
  // Delimited text and streams, on the dataset's cursor when open (TQDBDataSet's routines).
  void ImportTable(const std::string& fileToImport, char delimiter, bool readHeaders,
                   const TStringList* fieldsToImport = nullptr,
                   const std::string& dateFormat = {}, const std::string& timeFormat = {},
                   char decSeparator = '.');
  void ExportTable(const std::string& exportToFile, char delimiter, bool writeHeaders,
                   const TStringList* fieldsToExport = nullptr,
                   const std::string& dateFormat = {}, const std::string& timeFormat = {},
                   char decSeparator = '.');
  void LoadFromStream(TStream& sourceStream);
  void SaveToStream(TStream& destStream);

  // ---- Header information (qdb_table_header.cpp) ----
  // Read through the dataset's cursor when open, else from the closed table's files without
  // opening it (so an older table answers its older VersionNum, "4.00" being the current one).
  std::string VersionNum();
  uint16_t UserMajorVersion();
  uint16_t UserMinorVersion();
  int32_t LocaleID();
  bool Encrypted();
  std::string Password();
  std::string Description();
  TDateTime LastUpdated();
  int32_t IndexPageSize();
  int32_t BlobBlockSize();
  int32_t LastAutoIncValue();
  // The full-text index's settings, read from the opened table. The stop-word list is the
  // table's own copy, valid until the next read; the character sets are their members in code
  // order.
  std::string TextIndexFields();
  const TStringList& TextIndexStopWords();
  std::string TextIndexSpaceChars();
  std::string TextIndexIncludeChars();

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

  // Maintenance.
  // FieldDefs filled from the persistent fields, else the platform's definitions, when empty.
  void CompleteFieldDefs();
  // The structure a create or an alter hands the engine: the definitions completed, checked
  // against the engine's limits before the database is borrowed, and numbered by `number`.
  TTableStructure CheckedStructure(const TQDBTableSettings& settings,
                                   void (*number)(TQDBFieldDefs&));
  // Run `operation` holding the database (flag 3) on the dataset's cursor when open, else on a
  // cursor of their own: opened and not exclusive (WithTableCursor), or not opened
  // (WithHeaderCursor, which reads the closed table's header from its files).
  void WithTableCursor(const std::function<void(TDataCursor&)>& operation);
  void WithHeaderCursor(const std::function<void(TDataCursor&)>& operation);
  // Runs `operation` holding flag 5 on the dataset's cursor (browse mode first) when open, else on
  // an opened exclusive one; answers whether it was the dataset's.
  bool WithIndexCursor(const std::function<void(TDataCursor&)>& operation);
  // After an index operation on the dataset's cursor: back on the dataset's index, first record.
  void ReturnToIndex();
  std::unique_ptr<TStringList> textIndexStopWords_;
};

}  // namespace qdb
