// TQDBDataSet: the live binding of one engine cursor (TDataCursor) to the dataset framework, the
// base of the engine's tables and queries (through TQDBDBDataSet).
//
// The dataset never copies the cursor's rows: each framework record buffer holds one record image
// exactly as the cursor reads and writes it, then the calculated area, the record information
// (record number and bookmark flag, 8 bytes) and the cursor's bookmark of that record. Navigation,
// bookmarks, edits, posts and deletes are cursor calls; the cursor's fetch codes become the
// framework's fetch results (8705 the beginning, 8706 the end). Field values cross byte for byte,
// except text: the engine keeps Windows-1252 and the framework UTF-8, and the two meet only
// through the components' text boundary, so a character the engine cannot hold is refused before
// the record changes.
//
// Filters (Filter, OnFilterRecord) become engine filters; Locate and Lookup one cursor lookup.
// Six key buffers (a TKeyBuffer header and a record image each) carry the searches and ranges of
// the tables, with six more that keep them while filters are saved.
//
// Tables and queries import and export delimited text and save and load streams through the
// routines of qdb_dataset_transfer.cpp; the engine's progress, log and data-loss callbacks of those
// and of the table operations reach the events below (qdb_dataset_events.h connects them).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/qdb_base_dataset.h"
#include "engine/cursor/index_management.h"
#include "engine/storage/index_definition.h"

class TStream;
class TStringList;

namespace qdb {

class TDataCursor;
class TQDBDataSetUpdateObject;
class TQDBRecord;

// The operation of a change that failed while cached updates were applied.
enum TUpdateType { utInsert, utUpdate, utDelete };
using TUpdateRecordEvent =
    std::function<void(TDataSet* dataSet, TUpdateKind updateKind, TUpdateAction& updateAction)>;
// CurrentRecord is the failed record, in edit mode: values changed there are what a retry writes.
using TCachedUpdateErrorEvent =
    std::function<void(TDataSet* sender, TQDBRecord* currentRecord, const std::exception& e,
                       TUpdateType updateType, TUpdateAction& action)>;

// How far the active filters are answered from indexes.
enum TFilterOptimizeLevel { foNone, foPartial, foFull };

class TQDBDataSet : public TQDBBaseDataSet {
 public:
  // The header of a key buffer; the record image of the key's values follows it.
  struct TKeyBuffer {
    bool Modified;  // a value was set in this buffer
    uint8_t Padding[3];
    int32_t FieldCount;  // leading key fields that count; 0 all
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this) + sizeof(TKeyBuffer); }
  };
  static_assert(sizeof(TKeyBuffer) == 8);
  // The key buffers by their use.
  enum TKeyIndex {
    kiLookup,             // SetKey, GotoKey, FindKey
    kiRangeStart,
    kiRangeEnd,
    kiCurRangeStart,      // the range in effect
    kiCurRangeEnd,
    kiSave,               // the buffer being edited as it was, for cancelling
    kKeyBufferCount
  };
  // Field numbers of the record-ID and record-hash pseudo fields in an index's key fields.
  static constexpr uint16_t kRecordIDField = 65535;
  static constexpr uint16_t kRecordHashField = 65534;
  static constexpr int kRecordInfoSize = 8;

  explicit TQDBDataSet(TComponent* owner = nullptr);
  ~TQDBDataSet() override;

  // ---- Records ----
  // Reads the current record into the buffer; false without a cursor, on an empty dataset or a
  // record that is not a fetched one.
  bool GetCurrentRecord(TRecordBuffer buffer);
  // Writes the table's buffered changes (an exclusive table outside a transaction) and asks the
  // operating system to write its files.
  void FlushBuffers();
  bool GetFieldData(TField* field, void* buffer) override;
  using TDataSet::GetFieldData;
  bool GetFieldText(TField* field, std::string& value) override;
  void SetFieldData(TField* field, const void* buffer) override;
  int GetBlobFieldData(int field_no, std::vector<uint8_t>& buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  // Missing bookmarks sort after present ones.
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool IsSequenced() override;
  // Also end a key edit left open.
  void Post() override;
  void Cancel() override;
  bool GetActiveRecordBuffer(TRecordBuffer& buffer) final;
  bool GetIsIndexField(TField* field) override;
  // Old values cannot be written.
  void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) override;
  // Loads the current index's key fields, key size and case rule from the cursor.
  void GetIndexInfo();

  // The record ID and hash of the record in the current state's buffer.
  int32_t RecordID();
  void SetRecordID(int32_t value);
  std::string RecordHash();

  // Read-ahead counts of the cursor (remote and local); values of 0 or less are ignored.
  int RemoteReadSize() const { return remote_read_size_; }
  void SetRemoteReadSize(int value);
  int LocalReadSize() const { return local_read_size_; }
  void SetLocalReadSize(int value);
  void SetBlockReadSize(int value) override;
  bool AutoDisplayLabels() const { return auto_display_labels_; }
  void SetAutoDisplayLabels(bool value);
  // A new record starts as a copy of the current one.
  bool CopyOnAppend() const { return copy_on_append_; }
  void SetCopyOnAppend(bool value) { copy_on_append_ = value; }
  int KeySize() const { return key_size_; }

  // ---- Progress, log and data-loss events ----
  // Texts arrive as UTF-8. A data-loss handler decides through Continue and StopAsking, which
  // are the engine's own flags (Continue starts true).
  using TProgressEvent = std::function<void(TQDBDataSet* sender, int percentDone)>;
  using TSteppedProgressEvent =
      std::function<void(TQDBDataSet* sender, const std::string& step, int percentDone)>;
  using TLogEvent = std::function<void(TQDBDataSet* sender, const std::string& logMessage)>;
  using TDataLostEvent =
      std::function<void(TQDBDataSet* sender, TDataLossCause cause, const std::string& contextInfo,
                         bool& continueOn, bool& stopAsking)>;
  TSteppedProgressEvent OnVerifyProgress;
  TLogEvent OnVerifyLog;
  TSteppedProgressEvent OnRepairProgress;
  TLogEvent OnRepairLog;
  TSteppedProgressEvent OnUpgradeProgress;
  TLogEvent OnUpgradeLog;
  TProgressEvent OnIndexProgress;
  TProgressEvent OnCopyProgress;
  TProgressEvent OnOptimizeProgress;
  TProgressEvent OnAlterProgress;
  TDataLostEvent OnDataLost;
  TProgressEvent OnImportProgress;
  TProgressEvent OnExportProgress;
  TProgressEvent OnLoadFromStreamProgress;
  TProgressEvent OnSaveToStreamProgress;

  // ---- Index fields and key buffers ----
  int IndexFieldCount() const { return index_field_count_; }
  // Raises "Field index out of range" / "Cannot access index field '%s'".
  TField* GetIndexField(int index);
  void SetIndexField(int index, TField* value);
  // The leading key fields that count in the key being edited (dsSetKey only).
  int KeyFieldCount();
  void SetKeyFieldCount(int value);

  // ---- Filters, find, locate and lookup ----
  // The records passing range and filters, whatever FilterRecordCounts says.
  virtual int FilterRecordCount();
  double FilterExecutionTime() const { return filter_execution_time_; }
  TFilterOptimizeLevel FilterOptimizeLevel();
  void SetFilterText(const std::string& text) override;
  void SetFiltered(bool value) override;
  void SetFilterOptions(::TFilterOptions options) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;
  bool Locate(const std::string& key_fields, const Variant& key_values,
              TLocateOptions options) override;
  Variant Lookup(const std::string& key_fields, const Variant& key_values,
                 const std::string& result_fields) override;
  // Keeps the filters, their engine handles and the key buffers aside and shows the dataset
  // unfiltered, without touching the cursor; RestoreFilters brings them back and applies the
  // saved range again (answering whether it did); ClearFilters drops filters and range
  // (answering whether a range was reset).
  virtual void SaveFilters();
  virtual bool ClearFilters();
  virtual bool RestoreFilters();

  // ---- Cached updates (qdb_dataset_cache.cpp, with the provider support below) ----
  // While caching, the dataset shows and edits a private copy of the records that were visible
  // (its filters and range set aside) until the changes are applied or cancelled. Applying
  // writes them record by record; whether it succeeds or fails, caching then ends and the
  // changes not applied are dropped, the filters come back and the real table shows again.
  // Closing while caching drops the changes.
  bool CachingUpdates() const { return caching_updates_; }
  // Requires an open dataset; a pending edit is posted first.
  void BeginCachedUpdates();
  void ApplyCachedUpdates();
  void CancelCachedUpdates();
  TQDBDataSetUpdateObject* UpdateObject() const { return update_object_; }
  // An object serving another dataset moves here.
  void SetUpdateObject(TQDBDataSetUpdateObject* value);
  TUpdateRecordEvent OnUpdateRecord;
  TCachedUpdateErrorEvent OnCachedUpdateError;

  // ---- Provider support ----
  // An engine error becomes an EUpdateError with the engine code and the previous error's code.
  std::unique_ptr<EUpdateError> PSGetUpdateException(std::exception_ptr error,
                                                     const EUpdateError* previous) override;
  bool PSIsSQLSupported() override { return true; }
  void PSReset() override;
  // True only when OnUpdateRecord answers uaApplied.
  bool PSUpdateRecord(TUpdateKind kind, TDataSet* delta) override;

 protected:
  // The framework's block reads: a remote cursor asks the server for at least a block's worth of
  // records at once for their duration.
  int GetNextRecords() override;
  int GetPriorRecords() override;
  // The cursor to open, made by a table or query; nullptr here.
  virtual TDataCursor* CreateHandle() { return nullptr; }
  // Closes and frees the cursor, unless a statement owns it (a result set).
  virtual void DestroyHandle();
  virtual void ClearFieldDefinitions();
  // Called at the end of opening (tables choose their index).
  virtual void SetIndexOnOpen() {}
  virtual void SetDisplayLabels();
  virtual void SetFieldOrigins();

  // ---- Import, export and streams on a cursor: the dataset's own or one of the operation's ----
  // (qdb_dataset_transfer.cpp) An open dataset goes to browse mode first and shows the outcome
  // afterwards. The delimiter and decimal separator are ASCII characters.
  //
  // Without headers, the listed fields (all of the cursor's when no list is given) are the
  // file's columns; a listed name that is no field leaves its column ignored. With headers the
  // file's first line names the columns and the list is not used.
  void ImportFromText(TDataCursor& cursor, const std::string& fileToImport, char delimiter,
                      bool readHeaders, const TStringList* fieldsToImport,
                      const std::string& dateFormat, const std::string& timeFormat,
                      char decSeparator);
  // Every listed name must be a field of the cursor (engine error 9985); no list: all fields.
  void ExportToText(TDataCursor& cursor, const std::string& exportToFile, char delimiter,
                    bool writeHeaders, const TStringList* fieldsToExport,
                    const std::string& dateFormat, const std::string& timeFormat,
                    char decSeparator);
  // Appends the records of a stream the engine saved, read whole from its start.
  void LoadCursorFromStream(TDataCursor& cursor, TStream& sourceStream);
  // Replaces the stream's content with the cursor's structure and visible records.
  void SaveCursorToStream(TDataCursor& cursor, TStream& destStream);
  // Refuses a list of more than 1,024 field names with EDatabaseError; the routines above check
  // it too, a table before it borrows a cursor.
  void CheckTransferFields(const TStringList* fields) const;

  // ---- Framework hooks ----
  void OpenCursor(bool info_query) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override;
  void InternalInitFieldDefs() override;
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InitRecord(TRecordBuffer buffer) override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalDelete() override;
  void InternalPost() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  int GetRecordSize() override { return record_size_; }
  bool GetCanModify() override { return can_modify_; }
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNoValue(int value) override;
  bool FindRecord(bool restart, bool go_forward) override;
  void CloseBlob(TField* field) override;
  void DoBeforeClose() override;
  void DoBeforeDelete() override;
  void DoOnNewRecord() override;
  void Notification(TComponent* component, TOperation operation) override;

  // ---- Record buffer layout ----
  int RecordBufferSize() const { return rec_buf_size_; }
  int RecordInfoOffset() const { return rec_info_ofs_; }
  int BookmarkOffset() const { return bookmark_ofs_; }
  uint8_t* OldRecordBuffer() const { return old_record_buffer_.get(); }
  // Lays the buffers out for the cursor's record and bookmark sizes.
  void LayOutRecordBuffers();

  // ---- Key buffers ----
  void ReserveKeyBuffers();
  void ReleaseKeyBuffers();
  // Zero-fills the header and image, then the cursor clears the image; answers the buffer.
  TKeyBuffer* ClearKeyBuffer(TKeyBuffer* buffer);
  void StashKeyBuffers();
  void UnstashKeyBuffers();
  TKeyBuffer* KeyBufferAt(int index) const;
  // The key buffer being edited or filled now.
  TKeyBuffer* CurrentKeyBuffer() const { return key_buffer_; }
  void BeginKeyEdit(int index, bool clear);
  void EndKeyEdit(bool commit);
  // Values 0 .. last_index go into the leading index fields of the key buffer.
  void FillKeyFromValues(int index, const std::vector<Variant>& values, int last_index);
  // Start and end of the range take the master fields' values.
  void LinkRangeToMaster(const std::vector<TField*>& master_fields);
  // Hands the range buffers to the cursor when they differ from the range in effect.
  bool ApplyKeyRange();
  bool ClearKeyRange();
  void SwitchCursorIndex(const std::string& name);
  // Raises "Dataset is not in edit or insert mode" unless the dataset is in dsSetKey.
  void RequireKeyEditState() const;
  const std::array<uint16_t, kMaxKeyFields>& IndexFieldMap() const { return index_field_map_; }
  bool CaseInsIndex() const { return case_ins_index_; }

 private:
  // The cursor's definition of the field numbered `field_no` among its fields, looked up once
  // for each cursor and field list (the cursor's stamp changes when the list is built anew).
  const TFieldDefinition& CursorFieldDefinition(int field_no);
  // The definition noted for `field_no` with the cursor's field list as it stands; nullptr when
  // none is noted yet.
  const TFieldDefinition* NotedFieldDefinition(int field_no) const;
  // GetFieldData for every read its own path does not answer.
  bool ReadFieldData(TField* field, void* buffer);
  // Outside the read's own path: the engine's look-up, its errors converted, and the note.
  const TFieldDefinition& LookUpFieldDefinition(int field_no);
  const TFieldDefinition& NoteFieldDefinition(int field_no);
  // The record buffer a field read takes: GetActiveRecordBuffer's, browsing answered here.
  bool FieldRecordBuffer(TRecordBuffer& buffer) {
    if (State() != dsBrowse) return GetActiveRecordBuffer(buffer);
    buffer = IsEmpty() ? nullptr : ActiveBuffer();
    return buffer != nullptr;
  }

  // What SaveFilters keeps.
  struct TFilterState {
    bool Filtered = false;
    bool InternalFiltered = false;
    std::string Text;
    ::TFilterOptions Options;
    int ExprFilter = 0;
    int FuncFilter = 0;
    double ExecutionTime = 0;
  };
  void ReadIndexInfo();
  // The bytes of a buffer's record information.
  int32_t BufferRecordNumber(TRecordBuffer buffer) const;
  void SetBufferRecordNumber(TRecordBuffer buffer, int32_t number) const;
  // The buffer whose record RecNo, RecordID and RecordHash read.
  TRecordBuffer InfoBuffer();
  void NotifyExpressionFields();
  void CancelRecordEdit();

  // Filters.
  int CreateExprFilter(const std::string& text, ::TFilterOptions options);
  void ApplyFilterText(const std::string& text, ::TFilterOptions options);
  int CreateFuncFilter();
  void ReplaceFilter(int& handle, int new_handle);
  void ActivateFilters();
  void DeactivateFilters();
  void SetInternalFiltered(bool value);
  bool LocateRecord(const std::string& key_fields, const Variant& key_values,
                    TLocateOptions options);
  static bool FilterCallback(void* client_data, TDataCursor& cursor, int32_t record_size,
                             const uint8_t* record_buffer, int32_t record_number);
  // The real cursor's cache-error callback while cached updates are applied.
  static void CacheErrorCallback(void* client_data, int32_t record_number, uint16_t record_size,
                                 uint8_t* record_buffer, uint8_t* old_record_buffer,
                                 const std::exception& e, uint8_t operation_type, bool retrying,
                                 uint8_t& response);
  // Caching ends: the real cursor is the handle again.
  void EndCaching();
  // The framework's position follows the cursor after the handle changed.
  void ResyncToHandle();

  uint16_t record_size_ = 0;
  int rec_info_ofs_ = 0;
  int bookmark_ofs_ = 0;
  int rec_buf_size_ = 0;
  bool can_modify_ = false;
  bool case_ins_index_ = false;
  uint16_t key_size_ = 0;
  int index_field_count_ = 0;
  std::array<uint16_t, kMaxKeyFields> index_field_map_{};
  std::unique_ptr<uint8_t[]> old_record_buffer_;
  // The record a locate or lookup fills and the cursor finds.
  std::unique_ptr<uint8_t[]> work_buffer_;
  bool auto_display_labels_ = false;
  bool copy_on_append_ = false;
  int remote_read_size_ = 1;
  int local_read_size_ = 1;

  std::array<std::unique_ptr<uint8_t[]>, kKeyBufferCount> key_buffers_;
  std::array<std::unique_ptr<uint8_t[]>, kKeyBufferCount> save_key_buffers_;
  TKeyBuffer* key_buffer_ = nullptr;

  bool internal_filtered_ = false;
  int expr_filter_ = 0;
  int func_filter_ = 0;
  double filter_execution_time_ = 0;
  std::unique_ptr<TFilterState> saved_filters_;

  bool caching_updates_ = false;
  TDataCursor* cached_handle_ = nullptr;  // while caching: the real cursor
  TQDBDataSetUpdateObject* update_object_ = nullptr;
  // The record the cache-error handler sees; made on first use, freed with the real cursor.
  std::unique_ptr<TQDBRecord> cache_error_record_;
  // CursorFieldDefinition's addresses, by field number, of the cursor and field list noted.
  const TDataCursor* definitions_cursor_ = nullptr;
  uint64_t definitions_stamp_ = 0;
  std::vector<const TFieldDefinition*> definitions_;
};

}  // namespace qdb
