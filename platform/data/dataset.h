// TDataSet: the dataset framework's core — a cursor over records with a state machine, a window
// of buffered records, fields, navigation, editing, bookmarks, searching, filtering, calculated
// fields, data events to linked data sources, and the provider-support calls a dataset provider
// uses.
//
// The framework never reads a record itself: a concrete dataset (an engine table or query, an
// in-memory table) implements the protected hooks below, and the framework drives them. Record
// buffers are blocks the concrete dataset allocates and lays out; the framework keeps BufferCount
// of them holding consecutive records (the window that grids show) plus a spare one that receives
// each fetch and each new record. The hooks a concrete dataset must supply are the pure virtual
// ones; the others have working defaults. See docs/architecture.md for the contract in one place.
//
// States: dsInactive while closed, dsOpening while the cursor opens, then dsBrowse, dsEdit and
// dsInsert. The other states are temporary: the framework enters them around one piece of work
// (dsCalcFields while calculated fields are computed, dsFilter while a record is tested against
// the filter, dsOldValue/dsNewValue/dsCurValue while a field's old, new or stored value is read)
// so that the concrete dataset's GetActiveRecordBuffer points field access at the right record;
// entering and leaving them sends no events.
//
// A concrete dataset calls Close() in its own destructor: the base destructor cannot reach the
// hooks any more.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/db_types.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/fields.h"
#include "platform/data/index_defs.h"
#include "platform/rtl/component.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/variant.h"

class TDataSource;
class TDataLink;
class TFilterExpression;
class TParams;
class EUpdateError;

using TDataSetNotifyEvent = std::function<void(TDataSet*)>;
using TFilterRecordEvent = std::function<void(TDataSet*, bool& accept)>;
// The class of field a dataset makes for a field type (nullptr: the type has none).
using TFieldClass = TField* (*)(TComponent* owner);

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;

  // ---- Opening and state ----
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return active_; }
  void SetActive(bool value);
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  // Raise "Cannot perform this operation on a closed dataset" / "... on an open dataset".
  void CheckActive() const;
  void CheckInactive() const;

  // ---- Navigation ----
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to `distance` records (backwards when negative) and returns how many it moved.
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return active_record_ >= record_count_; }
  // The record's number (1 upwards) and the number of records, when the dataset knows them;
  // -1 otherwise. Setting RecNo moves to that record.
  int RecNo() { return GetRecNo(); }
  void SetRecNo(int value) { SetRecNoValue(value); }
  int RecordCount() { return GetRecordCount(); }
  // Whether RecNo and RecordCount are meaningful.
  virtual bool IsSequenced() { return true; }

  // ---- Editing ----
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void Refresh();
  // Adds a whole record at once (values in field order; a missing value leaves the field alone).
  void InsertRecord(const std::vector<Variant>& values) { AddRecord(values, false); }
  void AppendRecord(const std::vector<Variant>& values) { AddRecord(values, true); }
  // Posts a pending edit when something was modified (else cancels it); also ends a key edit.
  void CheckBrowseMode();
  // Asks linked controls to put their values into the fields (deUpdateRecord).
  void UpdateRecord();
  bool CanModify() { return GetCanModify(); }

  // ---- Bookmarks ----
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // -1, 0 or 1; bookmarks of a dataset that does not order them compare equal.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // ---- Fields ----
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TFieldDefs& FieldDefs() { return *field_defs_; }
  // Raises "Field '%s' not found".
  TField* FieldByName(const std::string& name) const;
  TField* FindField(const std::string& name) const { return fields_.FindField(name); }
  TField* FieldByNumber(int field_no) const { return fields_.FieldByNumber(field_no); }
  // The fields named in a ";" separated list, in its order (each must exist).
  void GetFieldList(std::vector<TField*>& list, const std::string& names) const;
  void GetFieldNames(TStringList& list) const { fields_.GetFieldNames(list); }
  // One field's value, or a variant array of the values of the ";" separated fields.
  Variant FieldValues(const std::string& names) const;
  void SetFieldValues(const std::string& names, const Variant& values);
  bool DefaultFields() const { return default_fields_; }
  bool AutoCalcFields() const { return auto_calc_fields_; }
  void SetAutoCalcFields(bool value) { auto_calc_fields_ = value; }
  // The field class made for a field type; a dataset with its own field classes overrides it.
  virtual TFieldClass GetFieldClass(TFieldType type) const;

  // ---- Searching ----
  // Moves to the first record whose KeyFields (";" separated) equal KeyValues (one value, or a
  // variant array with one value per field); with loCaseInsensitive text compares ignoring case,
  // with loPartialKey the last key field matches when its text starts with the value. Not found:
  // false, and the position does not change. The framework's versions scan the records through
  // the fetch hooks; a dataset with indexes overrides them.
  virtual bool Locate(const std::string& key_fields, const Variant& key_values,
                      TLocateOptions options);
  // The ResultFields of the record Locate would find (exact, case-sensitive) without moving;
  // Null when there is none.
  virtual Variant Lookup(const std::string& key_fields, const Variant& key_values,
                         const std::string& result_fields);
  // Searches through the filter (Filter and OnFilterRecord) even when Filtered is off.
  bool FindFirst() { return SetFound(FindRecord(true, true)); }
  bool FindLast() { return SetFound(FindRecord(true, false)); }
  bool FindNext() { return SetFound(FindRecord(false, true)); }
  bool FindPrior() { return SetFound(FindRecord(false, false)); }
  bool Found() const { return found_; }

  // ---- Filtering ----
  // The expression syntax is the framework's (filter_expression.h) unless a concrete dataset
  // hands the text to an engine of its own.
  const std::string& Filter() const { return filter_text_; }
  virtual void SetFilterText(const std::string& text);
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value);
  TFilterOptions FilterOptions() const { return filter_options_; }
  virtual void SetFilterOptions(TFilterOptions options);
  const TFilterRecordEvent& OnFilterRecord() const { return on_filter_record_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler);

  // ---- Controls and links ----
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ > 0; }
  // The master source of a detail dataset (nullptr for none).
  TDataSource* DataSource() const { return GetDataSource(); }
  // Whether `source` is this dataset's master, or the master of its master, and so on.
  bool IsLinkedTo(const TDataSource* source) const;
  // Fields a master/detail editor pairs up; empty unless the dataset has a master.
  virtual void GetDetailLinkFields(std::vector<TField*>& master_fields,
                                   std::vector<TField*>& detail_fields);
  int BufferCount() const { return buffer_count_; }
  // Fetching many records at once (providers): records are read into the one buffer without
  // notifying controls until it is set back to 0.
  int BlockReadSize() const { return block_read_size_; }
  virtual void SetBlockReadSize(int value);
  // Sends an event to every linked data source (unless controls are disabled).
  void DataEvent(TDataEvent event, intptr_t info = 0);

  // ---- Field value access (called by the fields) ----
  // The field's value in the buffer of the current state, in its native form; false for null
  // (buffer may be nullptr for a null test).
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  virtual bool GetFieldData(int field_no, void* buffer);
  // A text field's value (its native form, up to the terminating zero) in the buffer of the
  // current state; false for null, `value` then empty. The default reads it through
  // GetFieldData; a dataset that learns the text's length as it reads overrides it.
  virtual bool GetFieldText(TField* field, std::string& value);
  // Stores a native value (nullptr: null) in the buffer of the current state. The concrete
  // dataset checks the state and the field (CheckFieldWrite), calls field->Validate, stores the
  // value and sends DataEvent(deFieldChange, field) outside dsCalcFields, dsFilter and dsNewValue.
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  // A stream over a BLOB field's value in the current record; the default has none.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  // The whole BLOB value of a field number in the current record; returns its size.
  virtual int GetBlobFieldData(int field_no, std::vector<uint8_t>& buffer);
  // A field's value in another state (dsOldValue, dsNewValue, dsCurValue).
  virtual Variant GetStateFieldValue(TDataSetState state, TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);
  // Whether the field is a key field of the dataset's current order.
  virtual bool GetIsIndexField(TField* field) {
    (void)field;
    return false;
  }

  // ---- Provider support: what a dataset provider asks of its source dataset ----
  virtual std::string PSGetTableName() { return {}; }
  virtual std::string PSGetKeyFields();
  virtual std::string PSGetCommandText() { return {}; }
  virtual void PSSetCommandText(const std::string& text) { (void)text; }
  // The order of the records (nullptr: none known); the caller owns the result.
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }
  // The dataset's indexes with the given options (all when empty); the caller owns the result.
  virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions options);
  virtual TParams* PSGetParams() { return nullptr; }
  virtual void PSSetParams(TParams* params);
  virtual void PSExecute();
  // Runs a statement built by the provider; returns the rows affected. When result_set is given
  // the statement's result dataset is handed back there (the caller owns it).
  virtual int PSExecuteStatement(const std::string& sql, TParams* params,
                                 std::unique_ptr<TDataSet>* result_set = nullptr);
  virtual void PSReset();
  // Applies one change of the delta dataset itself; false lets the provider apply it.
  virtual bool PSUpdateRecord(TUpdateKind kind, TDataSet* delta);
  // Turns an error raised while applying into the error the provider reports.
  virtual std::unique_ptr<EUpdateError> PSGetUpdateException(std::exception_ptr error,
                                                             const EUpdateError* previous);
  virtual bool PSInTransaction() { return false; }
  virtual void PSStartTransaction() {}
  virtual void PSEndTransaction(bool commit) { (void)commit; }
  virtual bool PSIsSQLBased() { return false; }
  virtual bool PSIsSQLSupported() { return false; }
  virtual std::string PSGetQuoteChar() { return "\""; }

  // ---- Buffers (public for data links and grids) ----
  TRecordBuffer ActiveBuffer() const {
    return buffers_.empty() ? nullptr : buffers_[active_record_];
  }
  TRecordBuffer CalcBuffer() const { return calc_buffer_; }
  TRecordBuffer FilterBuffer() const { return filter_buffer_; }
  int ActiveRecord() const { return active_record_; }
  int BufferedRecordCount() const { return record_count_; }

  // ---- Events ----
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;

 protected:
  // ==== Hooks a concrete dataset must supply ====
  // Opens the cursor and leaves it before the first record. It brings the field definitions up
  // to date (FieldDefs().SetUpdated(false), FieldDefs().Update()), makes the fields when there
  // are no persistent ones (CreateFields) and binds them (BindFields), sets BookmarkSize, and
  // lays out its record buffers (the calculated fields need CalcFieldsSize bytes). When it fails
  // it undoes its own work: the framework then calls CloseCursor but not InternalClose.
  virtual void InternalOpen() = 0;
  // Closes the cursor: unbinds the fields (BindFields(false)) and destroys them when the
  // framework made them (DestroyFields).
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  // Fills FieldDefs from the cursor's columns.
  virtual void InternalInitFieldDefs() = 0;
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  // Reads the current, next or prior record into the buffer (and computes its calculated
  // fields with GetCalcFields) and moves the cursor there; grBOF / grEOF when there is none that
  // way, grError on failure (raising instead when do_check is set).
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) = 0;
  virtual void InternalFirst() = 0;  // before the first record
  virtual void InternalLast() = 0;   // after the last record
  // Moves the cursor to the record a buffer holds / a bookmark names.
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalGotoBookmark(const uint8_t* bookmark) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  // Fills a new record with the dataset's defaults (empty fields).
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  // Stores the whole record held by the buffer as a new record.
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  // Deletes the current record; the cursor is left on the record that followed it.
  virtual void InternalDelete() = 0;
  // Writes the edited or new record of the active buffer (after the base's required-field
  // check, which an override calls first) and leaves the cursor on it.
  virtual void InternalPost();

  // ==== Hooks with defaults ====
  // Opens the cursor (InternalOpen and the buffers), or only what FieldDefs need when
  // info_query is set. A dataset that must make a handle first overrides it and calls it.
  virtual void OpenCursor(bool info_query);
  // Closes the buffers and the cursor (InternalClose when it was opened fully).
  virtual void CloseCursor();
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InternalHandleException(const std::exception& error);
  // Initialises a new record: InternalInitRecord, empty calculated fields, flag bfInserted.
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void ClearCalcFields(TRecordBuffer buffer) { (void)buffer; }
  virtual int GetRecordSize() { return 0; }
  virtual bool GetCanModify() { return true; }
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual void SetRecNoValue(int value) { (void)value; }
  // The buffer that field access uses in the current state; nullptr for none. The default gives
  // the active buffer in dsBrowse (none when empty), dsEdit, dsInsert and dsNewValue, the
  // calculation buffer in dsCalcFields and the filter buffer in dsFilter.
  virtual TRecordBuffer GetActiveRecordBuffer();
  // Search hook behind FindFirst/Next/Prior/Last; the default searches through the filter.
  virtual bool FindRecord(bool restart, bool go_forward);
  virtual TDataSource* GetDataSource() const { return nullptr; }
  virtual void CloseBlob(TField* field) { (void)field; }
  // Refills the dataset's index definitions (a dataset with indexes keeps a TIndexDefs).
  virtual void UpdateIndexDefs() {}

  // Event steps, overridable to add work around the user's handler.
  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }
  // Told of every data event before the data sources; the base keeps Modified and the
  // calculated fields up to date.
  virtual void HandleDataEvent(TDataEvent event, intptr_t info);
  // FieldDefs changed from outside the dataset.
  virtual void FieldDefsChanged() {}

  // ==== Services for concrete datasets ====
  // Fills FieldDefs through InternalInitFieldDefs, opening the cursor for the purpose (an
  // information open, OpenCursor(true)) when it is closed. FieldDefs().Update() calls it.
  void InitFieldDefs();
  // Makes one field per field definition (owned by the dataset; DefaultFields becomes true).
  void CreateFields();
  void DestroyFields();
  // Binds the fields to the field definitions by name (FieldNo, type check) and lays out the
  // calculated area (Offset of each calculated or lookup field; CalcFieldsSize); unbinds when
  // binding is false.
  void BindFields(bool binding);
  int CalcFieldsSize() const { return calc_fields_size_; }
  int BookmarkSize() const { return bookmark_size_; }
  void SetBookmarkSize(int size) { bookmark_size_ = size; }
  // Computes the calculated and lookup fields of a buffer under dsCalcFields; every fetch asks,
  // so a dataset with none answers here.
  void GetCalcFields(TRecordBuffer buffer) {
    if (calc_fields_size_ != 0 || OnCalcFields) CalculateFields(buffer);
  }
  // Raises unless a field may be written now: the state must allow writing and a data field
  // must not be read-only outside dsSetKey and dsFilter.
  void CheckFieldWrite(TField* field);
  // Whether the record in `buffer` passes Filter and OnFilterRecord (true when not filtered,
  // or always tests when force is set); the record is read under dsFilter.
  bool RecordFilterAccepts(TRecordBuffer buffer, bool force = false);
  bool HasFilterConditions() const;
  // Store the filter's text, options and switch, or its event, without acting on them: for a
  // dataset whose own engine evaluates the filter.
  void StoreFilterState(const std::string& text, TFilterOptions options, bool filtered);
  void StoreOnFilterRecord(TFilterRecordEvent handler) { on_filter_record_ = std::move(handler); }
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);
  // A temporary state for the life of the object (restored also on an exception); the buffer
  // given becomes CalcBuffer in dsCalcFields and FilterBuffer in dsFilter meanwhile.
  class TempState {
   public:
    TempState(TDataSet& dataset, TDataSetState state, TRecordBuffer buffer = nullptr);
    ~TempState();
    TempState(const TempState&) = delete;
    TempState& operator=(const TempState&) = delete;

   private:
  void CalculateFields(TRecordBuffer buffer);
    TDataSet& dataset_;
    TDataSetState saved_state_;
    TRecordBuffer saved_calc_, saved_filter_;
  };
  void SetState(TDataSetState state);
  void SetModified(bool value) { modified_ = value; }
  void CheckCanModify();
  void CheckRequiredFields();
  void FreeFieldBuffers();
  // The cursor no longer stands on the record of any buffer / brings it back to the active one.
  void CursorPosChanged() { current_record_ = -1; }
  void UpdateCursorPos();
  // Re-reads the window around the cursor's record; rmExact insists on that record
  // ("Record not found" otherwise), rmCenter puts it in the middle of the window.
  void Resync(TResyncMode mode);
  void ClearBuffers();
  // Block reads: fetch records after the last / before the first buffered one until the window
  // is full; return how many came.
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  bool GetNextRecord();
  bool GetPriorRecord();
  // Recomputes how many buffers the linked controls need (at least one).
  void UpdateBufferCount();
  // Frees or allocates record buffers until there are `size` (0 empties the list; an open
  // dataset needs BufferCount() + 1). A dataset whose buffer layout changes while open (another
  // index, another bookmark size) empties the list, lays out anew and fills it again.
  void SetBufListSize(int size);

 private:
  friend class TDataLink;
  friend class TFieldDefs;
  friend class TIndexDefs;
  friend class TField;
  friend class TBlobField;

  // GetCalcFields' work for a dataset that has calculated or lookup fields.
  void CalculateFields(TRecordBuffer buffer);
  void Fire(const TDataSetNotifyEvent& event) {
    if (event) event(this);
  }
  void DoInternalOpen();
  // DataEvent's walk of the linked data sources, kept out of its path when none is linked.
  void NotifyDataSources(TDataEvent event, intptr_t info);
  void SetBufferCount(int count);
  void SetCurrentRecord(int index);
  void MoveBuffer(int from, int to);
  void ActivateBuffers();
  void BeginInsertAppend();
  void EndInsertAppend();
  void AddRecord(const std::vector<Variant>& values, bool append);
  bool SetFound(bool value) { return found_ = value; }
  void CalculateLookup(TField* field);
  void RebuildFilter();
  bool ScanForRecord(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                     TLocateOptions options);
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  friend class TDataSource;

  bool active_ = false;
  TDataSetState state_ = dsInactive;
  bool modified_ = false;
  bool bof_ = true;
  bool eof_ = true;
  bool found_ = false;
  bool internal_open_complete_ = false;
  bool default_fields_ = false;
  bool auto_calc_fields_ = true;

  std::vector<TRecordBuffer> buffers_;
  int buffer_count_ = 0;
  int record_count_ = 0;
  int active_record_ = 0;
  int current_record_ = -1;
  int bookmark_size_ = 0;
  int calc_fields_size_ = 0;
  int block_read_size_ = 0;
  TRecordBuffer calc_buffer_ = nullptr;
  TRecordBuffer filter_buffer_ = nullptr;

  TFields fields_;
  std::unique_ptr<TFieldDefs> field_defs_;
  std::vector<TDataSource*> data_sources_;
  int disable_count_ = 0;
  TDataSetState disable_state_ = dsInactive;
  TDataEvent enable_event_ = deDataSetChange;
  bool events_pending_ = false;

  std::string filter_text_;
  bool filtered_ = false;
  TFilterOptions filter_options_;
  TFilterRecordEvent on_filter_record_;
  std::unique_ptr<TFilterExpression> filter_expression_;
};
