// TDataSet: filters, FindFirst/Next/Prior/Last, Locate and Lookup. The framework's versions work
// through the fetch hooks, so they serve any concrete dataset; a dataset with indexes or an
// engine of its own overrides them.
#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/data/filter_expression.h"
#include "platform/rtl/string_utils.h"

// The old expression goes first, so a text that is rejected here leaves none behind and the next
// RecordFilterAccepts tries again. Field names are checked only while the dataset is open.
void TDataSet::RebuildFilter() {
  filter_expression_.reset();
  if (filter_text_.empty()) return;
  auto expression = std::make_unique<TFilterExpression>(filter_text_, filter_options_);
  if (active_) expression->CheckFields(*this);
  filter_expression_ = std::move(expression);
}

bool TDataSet::HasFilterConditions() const {
  return !filter_text_.empty() || static_cast<bool>(on_filter_record_);
}

// Takes over the three settings without building an expression or moving the cursor;
// RecordFilterAccepts builds it when a record is first tested.
void TDataSet::StoreFilterState(const std::string& text, TFilterOptions options, bool filtered) {
  filter_text_ = text;
  filter_options_ = options;
  filtered_ = filtered;
  filter_expression_.reset();
}

void TDataSet::SetFilterText(const std::string& text) {
  if (active_ && filtered_) {
    CheckBrowseMode();
    // The new expression is built and checked before anything is stored, so a text that throws
    // leaves the old filter in force.
    auto expression =
        text.empty() ? nullptr : std::make_unique<TFilterExpression>(text, filter_options_);
    if (expression) expression->CheckFields(*this);
    filter_text_ = text;
    filter_expression_ = std::move(expression);
    First();
  } else {
    filter_text_ = text;
    // With no filter in force the text is not checked here; dropping the expression makes
    // SetFiltered or RecordFilterAccepts build one from the new text.
    filter_expression_.reset();
  }
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
  filter_options_ = options;
  if (active_ && filtered_) {
    CheckBrowseMode();
    RebuildFilter();
    First();
  } else {
    filter_expression_.reset();
  }
}

void TDataSet::SetFiltered(bool value) {
  if (!active_) {
    filtered_ = value;
    return;
  }
  CheckBrowseMode();
  if (value != filtered_) {
    if (value) RebuildFilter();  // an invalid text fails here, leaving Filtered off
    filtered_ = value;
  }
  // Runs even when the value did not change, so setting Filtered again on an open dataset still
  // goes back to the first record.
  First();
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (active_ && filtered_) CheckBrowseMode();
  on_filter_record_ = std::move(handler);
  if (active_ && filtered_) First();
}

bool TDataSet::RecordFilterAccepts(TRecordBuffer buffer, bool force) {
  // FindRecord passes force, so its search applies the conditions even while Filtered is off.
  if (!force && !filtered_) return true;
  if (!filter_expression_ && !filter_text_.empty()) RebuildFilter();
  if (!filter_expression_ && !on_filter_record_) return true;
  // While this object lives, fields read the record in buffer instead of the active one, which
  // both the expression and the handler depend on.
  TempState testing(*this, dsFilter, buffer);
  bool accept = true;
  if (filter_expression_) accept = filter_expression_->Evaluate(*this);
  // The handler sees only records the expression accepted, and accept is true when it starts, so a
  // handler that leaves it alone keeps the record.
  if (accept && on_filter_record_) {
    try {
      on_filter_record_(this, accept);
    } catch (const std::exception& error) {
      // A failing handler must not stop the records coming; its record keeps its verdict.
      InternalHandleException(error);
    }
  }
  return accept;
}

bool TDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  // The search starts from the active record, so the cursor is brought there first; it is then
  // marked as moved, because the reads below take it elsewhere.
  UpdateCursorPos();
  CursorPosChanged();
  if (restart) {
    if (go_forward)
      InternalFirst();
    else
      InternalLast();
  }
  // The slot after the record_count_ window buffers receives each candidate, so the buffered rows
  // stay intact until Resync.
  TRecordBuffer spare = buffers_[record_count_];
  bool found = false;
  while (GetRecord(spare, go_forward ? gmNext : gmPrior, false) == grOK) {
    if (RecordFilterAccepts(spare, true)) {
      found = true;
      break;
    }
  }
  if (!found) {
    // A miss returns without Resync or the after-scroll call, although the before-scroll call has
    // already run.
    CursorPosChanged();
    return false;
  }
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}

namespace {

bool IsTextType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftGuid ||
         type == ftMemo || type == ftFmtMemo;
}

bool FieldMatches(const TField& field, const Variant& key, bool case_insensitive, bool partial) {
  const Variant value = field.Value();
  // A clear key matches only a clear value, and the next line keeps a clear value from matching
  // any other key.
  if (key.IsClear()) return value.IsClear();
  if (value.IsClear()) return false;
  if (IsTextType(field.DataType())) {
    std::string text = value.AsString(), wanted = key.AsString();
    if (case_insensitive) {
      text = LowerCase(text);
      wanted = LowerCase(wanted);
    }
    // Only the start of the text is compared: "Smi" matches "Smith", while the shorter "Sm" does
    // not match "Smi".
    if (partial) return text.compare(0, wanted.size(), wanted) == 0;
    return text == wanted;
  }
  Variant wanted = key;
  // A text key is converted to the field's type before comparing, so "42" can find the integer 42;
  // text that cannot be converted matches nothing.
  if (key.IsString() && !ReadTextAs(field.DataType(), key.AsString(), wanted)) return false;
  if (value.IsArray() || wanted.IsArray()) return value.AsBytes() == wanted.AsBytes();
  return VarCompareValues(value, wanted) == 0;
}

// One value per key field: a lone value for one field, the elements of a variant array for many.
std::vector<Variant> KeyValueList(const Variant& values, size_t count) {
  std::vector<Variant> list;
  if (count == 1) {
    // A one-element array is unwrapped, but a longer one is passed whole as the value of the
    // single field.
    list.push_back(values.Type() == VarType::Array && values.ArrayLength() == 1 ? values[0]
                                                                                : values);
    return list;
  }
  // Missing elements become Null and surplus ones are dropped: two values for three fields leave
  // the third Null, which then matches only a clear field.
  for (size_t i = 0; i < count; ++i)
    list.push_back(values.Type() == VarType::Array && i < values.ArrayLength() ? values[i]
                                                                               : Variant::Null());
  return list;
}

}  // namespace

// Leaves the cursor on the record found (the spare buffer holds it) or past the end; either way
// the cursor no longer stands on the active record.
bool TDataSet::ScanForRecord(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                             TLocateOptions options) {
  CursorPosChanged();
  InternalFirst();
  TRecordBuffer spare = buffers_[record_count_];
  const bool case_insensitive = options.Contains(loCaseInsensitive);
  while (GetRecord(spare, gmNext, false) == grOK) {
    // Rebuilt for each record, so that field.Value() in FieldMatches reads the spare buffer.
    TempState testing(*this, dsFilter, spare);
    bool match = true;
    for (size_t i = 0; i < fields.size() && match; ++i) {
      // Partial keys apply to the last field when it holds text.
      const bool partial = options.Contains(loPartialKey) && i + 1 == fields.size() &&
                           IsTextType(fields[i]->DataType());
      match = FieldMatches(*fields[i], values[i], case_insensitive, partial);
    }
    if (match) return true;
  }
  CursorPosChanged();
  return false;
}

bool TDataSet::Locate(const std::string& key_fields, const Variant& key_values,
                      TLocateOptions options) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, key_fields);
  if (fields.empty()) DatabaseError(dbmsg::kNoFieldsForLocate, this);
  const std::vector<Variant> values = KeyValueList(key_values, fields.size());
  DoBeforeScroll();
  // On a miss the window is not resynchronised, so the active record stays as it was.
  if (!ScanForRecord(fields, values, options)) return false;
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}

// Scans like Locate but without Resync or scroll calls, so the active record does not change. The
// empty options make the match exact and case-sensitive, and a miss returns Null.
Variant TDataSet::Lookup(const std::string& key_fields, const Variant& key_values,
                         const std::string& result_fields) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, key_fields);
  if (fields.empty()) DatabaseError(dbmsg::kNoFieldsForLocate, this);
  const std::vector<Variant> values = KeyValueList(key_values, fields.size());
  Variant result = Variant::Null();
  if (ScanForRecord(fields, values, {})) {
    // The spare buffer holds the record found.
    TempState reading(*this, dsFilter, buffers_[record_count_]);
    result = FieldValues(result_fields);
  }
  return result;
}
