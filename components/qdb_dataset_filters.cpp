// TQDBDataSet: the filter text and event as engine filters, find through them, Locate and Lookup
// as one cursor lookup, and saving and restoring the filters around a table's own work.
#include <cstring>

#include "components/component_messages.h"
#include "components/engine_text.h"
#include "components/qdb_dataset.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "platform/data/db_errors.h"
#include "platform/data/fields_numeric.h"
#include "platform/data/fields_string.h"
#include "platform/rtl/application_exception.h"

namespace qdb {

// ---- Engine filters ----

int TQDBDataSet::CreateExprFilter(const std::string& text, ::TFilterOptions options) {
  TFilterSource source;
  source.Text = ToEngineText(text);
  return Handle()->AddFilter(std::move(source), {.UseExisting = false,
                                      .CalculateCosts = true,
                                      .CaseInsensitive = options.Contains(foCaseInsensitive),
                                      .NoPartialMatch = options.Contains(foNoPartialCompare)});
}

// The engine hands `ClientData` back as the callback's `client_data`, so the dataset must stay
// alive for as long as this filter can be evaluated.
int TQDBDataSet::CreateFuncFilter() {
  TFilterSource source;
  source.Callback = &TQDBDataSet::FilterCallback;
  source.ClientData = this;
  return Handle()->AddFilter(std::move(source), {.UseExisting = true, .CalculateCosts = true});
}

// The engine calls this for a record it is testing. A record passes unless the handler clears
// `accept`, so a dataset without a handler accepts it. An exception from the handler goes to
// `InternalHandleException` rather than into the engine, and when that returns, `accept` counts
// with whatever value it had at the throw.
bool TQDBDataSet::FilterCallback(void* client_data, TDataCursor& cursor, int32_t record_size,
                                 const uint8_t* record_buffer, int32_t record_number) {
  (void)cursor;
  (void)record_size;
  (void)record_number;
  auto& dataset = *static_cast<TQDBDataSet*>(client_data);
  bool accept = true;
  // The handler reads the record under test through the fields.
  TempState testing(dataset, dsFilter, const_cast<uint8_t*>(record_buffer));
  try {
    if (dataset.OnFilterRecord()) dataset.OnFilterRecord()(&dataset, accept);
  } catch (const std::exception& error) {
    dataset.InternalHandleException(error);
  }
  return accept;
}

// Swaps one filter slot, `expr_filter_` or `func_filter_`, for a filter already added to the
// cursor; 0 stands for no filter. With slot 3 and new handle 5, filter 3 is dropped, 5 is stored,
// and 5 is activated only if filtering is on. Callers create the new filter first, so that a text
// the engine refuses throws while the old filter is still in place.
void TQDBDataSet::ReplaceFilter(int& handle, int new_handle) {
  TDataCursor* cursor = Handle();
  if (Filtered() || internal_filtered_) {
    CursorPosChanged();
    if (handle != 0) cursor->DropFilter(handle);
    // Stored before activation, so that if `ActivateFilter` throws, the slot still knows the new
    // filter and a later replacement can drop it.
    handle = new_handle;
    if (handle != 0) cursor->ActivateFilter(handle);
  } else {
    if (handle != 0) cursor->DropFilter(handle);
    handle = new_handle;
  }
}

// The caller must have set the filtered or internal flag beforehand: `ReplaceFilter` looks at both
// and would otherwise store the new handles without switching the filters on. The expression is
// built anew from the current text on each call.
void TQDBDataSet::ActivateFilters() {
  filter_execution_time_ = 0;
  TDataCursor* cursor = Handle();
  if (!cursor) return;
  if (!Filter().empty()) ReplaceFilter(expr_filter_, CreateExprFilter(Filter(), FilterOptions()));
  filter_execution_time_ += cursor->FilterExecutionTime();
  if (OnFilterRecord()) ReplaceFilter(func_filter_, CreateFuncFilter());
  filter_execution_time_ += cursor->FilterExecutionTime();
}

// Switches the filters off but keeps their handles, so the next `ActivateFilters` can drop them
// when it puts new ones in their slots.
void TQDBDataSet::DeactivateFilters() {
  TDataCursor* cursor = Handle();
  if (!cursor) return;
  if (func_filter_ != 0) cursor->DeactivateFilter(func_filter_);
  if (expr_filter_ != 0) cursor->DeactivateFilter(expr_filter_);
}

TFilterOptimizeLevel TQDBDataSet::FilterOptimizeLevel() {
  CheckActive();
  if (!Handle()) return foNone;
  switch (Handle()->FilterOptimizeLevel()) {
    case olPartial:
      return foPartial;
    case olFull:
      return foFull;
    default:
      return foNone;
  }
}

// ---- The framework's filter properties ----

void TQDBDataSet::SetFiltered(bool value) {
  // Without an open cursor there is nothing to switch, so only the flag changes.
  if (!Active()) {
    StoreFilterState(Filter(), FilterOptions(), value);
    return;
  }
  CheckBrowseMode();
  if (value != Filtered()) {
    // The flag goes first because `ReplaceFilter`, reached through `ActivateFilters`, activates a
    // filter only when `Filtered()` is already true.
    StoreFilterState(Filter(), FilterOptions(), value);
    try {
      TEngineCall::Run([&] {
        if (value)
          ActivateFilters();
        else
          DeactivateFilters();
      });
    } catch (...) {
      // A filter the engine refuses leaves the dataset as it was.
      if (value) StoreFilterState(Filter(), FilterOptions(), false);
      throw;
    }
  }
  // Runs on an active dataset even when the value did not change, so setting the property moves to
  // the first record either way.
  First();
}

// Text and options are stored after the engine has taken the new expression, so a refused one
// throws with the old text, options and filter still in force. On a closed or unfiltered dataset
// they are only stored, and `ActivateFilters` builds the expression from them later.
void TQDBDataSet::ApplyFilterText(const std::string& text, ::TFilterOptions options) {
  const bool live = Active() && Filtered();
  if (live) {
    CheckBrowseMode();
    if (text != Filter() || !(options == FilterOptions())) {
      TEngineCall::Run([&] {
        // An empty text becomes handle 0, which makes `ReplaceFilter` drop the old expression and
        // put nothing in its place.
        const int handle = text.empty() ? 0 : CreateExprFilter(text, options);
        filter_execution_time_ = 0;
        ReplaceFilter(expr_filter_, handle);
        filter_execution_time_ = Handle()->FilterExecutionTime();
      });
    }
  }
  StoreFilterState(text, options, Filtered());
  if (live) First();
}

void TQDBDataSet::SetFilterText(const std::string& text) {
  ApplyFilterText(text, FilterOptions());
}

void TQDBDataSet::SetFilterOptions(::TFilterOptions options) {
  ApplyFilterText(Filter(), options);
}

void TQDBDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (!Active() || !Filtered()) {
    StoreOnFilterRecord(std::move(handler));
    return;
  }
  CheckBrowseMode();
  // Stored before the engine filter is made, because `FilterCallback` fetches the handler from the
  // dataset at each call and activation may already test records.
  StoreOnFilterRecord(std::move(handler));
  TEngineCall::Run([&] {
    const int handle = OnFilterRecord() ? CreateFuncFilter() : 0;
    filter_execution_time_ = 0;
    ReplaceFilter(func_filter_, handle);
    filter_execution_time_ = Handle()->FilterExecutionTime();
  });
  First();
}

// Applies the same filters as `SetFiltered` under a separate flag that leaves `Filtered()` alone.
// It does not move to the first record, which `FindRecord` depends on to search from the current
// one.
void TQDBDataSet::SetInternalFiltered(bool value) {
  if (!Active()) return;
  CheckBrowseMode();
  if (value == internal_filtered_) return;
  internal_filtered_ = value;
  TEngineCall::Run([&] {
    if (value)
      ActivateFilters();
    else
      DeactivateFilters();
  });
}

// ---- Find ----

bool TQDBDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  bool found = false;
  // The engine cursor may stand elsewhere than the dataset's current record, so it is put back
  // there first; a search without restart counts from that position.
  CursorPosChanged();
  UpdateCursorPos();
  const bool switched = !Filtered();
  if (switched) SetInternalFiltered(true);
  try {
    TDataCursor* cursor = Handle();
    // With `restart`, going forward starts before the first record and so yields the first match,
    // while going backward starts after the last and yields the last match. Without it the nearest
    // match on that side of the current record is taken.
    const uint16_t code = TEngineCall::Run([&] {
      if (go_forward) {
        if (restart) cursor->SetToBegin();
        return cursor->GetNextRecord(nullptr);
      }
      if (restart) cursor->SetToEnd();
      return cursor->GetPriorRecord(nullptr);
    });
    if (code == 0) {
      try {
        Resync({rmExact, rmCenter});
        found = true;
      } catch (const EQDBEngineError& error) {
        // The record can be gone by the time the dataset resynchronises on it. That counts as not
        // found; other engine errors go on to the caller.
        if (error.ErrorCode() != QDB_NOCURRREC) throw;
      }
    }
  } catch (...) {
    if (switched) SetInternalFiltered(false);
    throw;
  }
  if (switched) SetInternalFiltered(false);
  if (found) DoAfterScroll();
  return found;
}

// ---- Locate and Lookup ----

bool TQDBDataSet::LocateRecord(const std::string& key_fields, const Variant& key_values,
                               TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<TField*> fields;
  GetFieldList(fields, key_fields);
  if (fields.empty()) DatabaseError(dbmsg::kNoFieldsForLocate, this);
  // Checked here because the loop below fills `lookup.Fields` by index without a further test.
  if (fields.size() > kMaxKeyFields) DatabaseError(msg::kTooManyLocateFields, this);
  TDataCursor* cursor = Handle();
  uint8_t* record = work_buffer_.get();
  // From here on field writes land in the work buffer instead of the current record.
  TempState filling(*this, dsFilter, record);
  cursor->ClearRecord(record);
  // One field takes the values whole (a byte array is one value).
  const bool one_value = fields.size() == 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    TField* field = fields[i];
    // Several fields take the array elements in the order they are named: for two fields and the
    // values Smith and Ann, the first gets Smith and the second Ann.
    const Variant value = one_value ? key_values : key_values[i];
    if (field->IsBlob())
      DatabaseError(FormatText(msg::kBlobNotForLocate, field->FieldName().c_str()), this);
    if (value.IsNull()) {
      field->SetData(nullptr);
    } else if (auto* large = dynamic_cast<TLargeintField*>(field)) {
      large->SetAsLargeInt(value.AsInt64());
    } else if (auto* text = dynamic_cast<TStringField*>(field)) {
      text->SetAsString(value.AsString());
    } else {
      field->SetValue(value);
    }
  }
  // Only the last field can match partially, and only if it is a string. The length is counted in
  // the engine's code page, not in UTF-8: "Smi" gives 3, while an accented letter of two UTF-8
  // bytes counts as one in a single-byte code page. Zero asks for a full match.
  int32_t partial = 0;
  TField* last = fields.back();
  if (options.Contains(loPartialKey) && last->DataType() == ftString)
    partial = static_cast<int32_t>(ToEngineText(last->AsString()).size());
  TDataCursor::TFieldsLookup lookup;
  lookup.NumberOfFields = static_cast<uint16_t>(fields.size());
  lookup.IsCaseInsensitive = options.Contains(loCaseInsensitive);
  lookup.LastPartialLength = partial;
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDefinition* physical = TEngineCall::Run([&] {
      return cursor->GetPhysicalFieldDefinitionForFieldName(ToEngineText(fields[i]->FieldName()));
    });
    if (!physical)
      DatabaseError(FormatText(dbmsg::kFieldNotFound, fields[i]->FieldName().c_str()), this);
    lookup.Fields[i] = physical->FieldNum;
  }
  return TEngineCall::Run([&] { return cursor->Locate(lookup, record, record); });
}

bool TQDBDataSet::Locate(const std::string& key_fields, const Variant& key_values,
                         TLocateOptions options) {
  // Fires before the search, so handlers run even when nothing is found.
  DoBeforeScroll();
  bool found = LocateRecord(key_fields, key_values, options);
  if (!found) return false;
  try {
    Resync({rmExact, rmCenter});
  } catch (const EQDBEngineError& error) {
    if (error.ErrorCode() != QDB_NOCURRREC) throw;
    found = false;
  }
  if (found) DoAfterScroll();
  return found;
}

// Reads fields of a matching record without resynchronising, so the dataset stays on its current
// record and no scroll events fire. The empty options mean a full, case-sensitive match. The
// result is null when no record matches.
Variant TQDBDataSet::Lookup(const std::string& key_fields, const Variant& key_values,
                            const std::string& result_fields) {
  Variant result = Variant::Null();
  if (!LocateRecord(key_fields, key_values, {})) return result;
  uint8_t* record = work_buffer_.get();
  // Calculated fields are filled in before the values are read, so `result_fields` may name them
  // too.
  GetCalcFields(record);
  TempState calculating(*this, dsCalcFields, record);
  result = FieldValues(result_fields);
  return result;
}

// ---- Saving and restoring ----

void TQDBDataSet::SaveFilters() {
  auto saved = std::make_unique<TFilterState>();
  saved->Filtered = Filtered();
  saved->InternalFiltered = internal_filtered_;
  saved->Text = Filter();
  saved->Options = FilterOptions();
  saved->ExprFilter = expr_filter_;
  saved->FuncFilter = func_filter_;
  saved->ExecutionTime = filter_execution_time_;
  expr_filter_ = 0;
  func_filter_ = 0;
  filter_execution_time_ = 0;
  internal_filtered_ = false;
  StoreFilterState({}, {}, false);
  StashKeyBuffers();
  saved_filters_ = std::move(saved);
}

bool TQDBDataSet::RestoreFilters() {
  // False also comes back when a state was restored but the range needed no change.
  if (!saved_filters_) return false;
  const std::unique_ptr<TFilterState> saved = std::move(saved_filters_);
  expr_filter_ = saved->ExprFilter;
  func_filter_ = saved->FuncFilter;
  internal_filtered_ = saved->InternalFiltered;
  filter_execution_time_ = saved->ExecutionTime;
  StoreFilterState(saved->Text, saved->Options, saved->Filtered);
  // Must precede `ApplyKeyRange`, which compares the buffers put back here.
  UnstashKeyBuffers();
  return TEngineCall::Run([&] { return ApplyKeyRange(); });
}

bool TQDBDataSet::ClearFilters() {
  // Filtering goes off first, so the setters below only store their empty values and do not touch
  // the engine.
  SetFiltered(false);
  SetInternalFiltered(false);
  SetOnFilterRecord(nullptr);
  SetFilterText({});
  SetFilterOptions({});
  return TEngineCall::Run([&] { return ClearKeyRange(); });
}

}  // namespace qdb
