// TInMemoryDataSet: local indexes. An index is a sort order of the view, worked out anew when
// the rows or the chosen index change; keys are read through the fields, so every type sorts by
// its value, text in the user's language order.
#include <algorithm>

#include "platform/data/db_errors.h"
#include "platform/data/in_memory_dataset.h"
#include "platform/data/text_collation.h"
#include "platform/rtl/string_utils.h"

namespace {

// Looks for a whole name, ignoring case, in a ";" separated list. With "A;B" start goes 0, 2, 4; 4
// is past the size of 3 and ends the loop.
bool ListHas(const std::string& list, const std::string& name) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (SameText(list.substr(start, end - start), name)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::vector<TField*> TInMemoryDataSet::IndexFields(const TIndexDef& index) const {
  std::vector<TField*> fields;
  GetFieldList(fields, index.Fields());
  // A row's image holds only a pool handle for a BLOB and no calculated area at all, so neither
  // can supply a key. SortView relies on the FieldNo test too, as it indexes columns_ with FieldNo
  // - 1.
  for (TField* field : fields)
    if (field->IsBlob() || field->FieldNo() <= 0)
      DatabaseError(FormatText(dbmsg::kIndexFieldType, field->FieldName().c_str()), this);
  return fields;
}

void TInMemoryDataSet::AddIndex(const std::string& name, const std::string& fields,
                                TIndexOptions options, const std::string& desc_fields,
                                const std::string& case_ins_fields) {
  TIndexDef probe;
  probe.SetFields(fields);
  // While the dataset is closed the fields are not checked here; SortView checks them again
  // through IndexFields.
  if (Active()) IndexFields(probe);  // refuses before anything changes
  TIndexDef* index = index_defs_->Add(name, fields, options);
  index->SetDescFields(desc_fields);
  index->SetCaseInsFields(case_ins_fields);
}

void TInMemoryDataSet::DeleteIndex(const std::string& name) {
  // Looked up before the current index is dropped: an unknown name raises with nothing changed,
  // and the pointer stays good even when `name` refers to index_name_ itself, which SetIndexName
  // empties.
  TIndexDef* index = index_defs_->FindDef(name);
  if (SameText(name, index_name_)) SetIndexName({});
  index_defs_->Delete(index->Index());
}

void TInMemoryDataSet::SetIndexName(const std::string& name) {
  if (!name.empty()) {
    const TIndexDef* index = index_defs_->FindDef(name);
    if (Active()) IndexFields(*index);
  }
  if (!Active()) {
    index_name_ = name;
    return;
  }
  // A pending edit is settled before the row ID is taken, since settling it can change which row
  // the cursor stands on. RebuildView then finds that row again in the new order.
  CheckBrowseMode();
  const int32_t keep = CursorRowId();
  index_name_ = name;
  RebuildView(keep);
  Resync({});
}

bool TInMemoryDataSet::GetIsIndexField(TField* field) {
  if (index_name_.empty() || field == nullptr) return false;
  const TIndexDef* index = static_cast<const TIndexDef*>(index_defs_->Find(index_name_));
  return index != nullptr && ListHas(index->Fields(), field->FieldName());
}

void TInMemoryDataSet::SortView(const TIndexDef& index) {
  const std::vector<TField*> fields = IndexFields(index);
  struct KeyPart {
    bool descending;
    bool text;
    std::unique_ptr<TTextCollation> collation;
  };
  std::vector<KeyPart> parts;
  for (TField* field : fields) {
    KeyPart part;
    part.descending =
        index.Options().Contains(ixDescending) || ListHas(index.DescFields(), field->FieldName());
    part.text = columns_[field->FieldNo() - 1].text;
    if (part.text)
      part.collation =
          std::make_unique<TTextCollation>(index.Options().Contains(ixCaseInsensitive) ||
                                           ListHas(index.CaseInsFields(), field->FieldName()));
    parts.push_back(std::move(part));
  }
  // Each row's key values, read through the fields under dsFilter.
  struct Keyed {
    Row* row;
    std::vector<Variant> key;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(view_.size());
  for (Row* row : view_) {
    // The fields read from this row's image while `reading` lives. Keys are fetched once per row
    // here, not again for each comparison.
    TempState reading(*this, dsFilter, row->image.data());
    Keyed item{row, {}};
    for (TField* field : fields) item.key.push_back(field->Value());
    keyed.push_back(std::move(item));
  }
  // Nulls come first ascending and last descending: 3, null, 5 becomes null, 3, 5 or 5, 3, null. A
  // tie on one part moves on to the next; a full tie returns false, as a strict order requires,
  // and stable_sort then keeps the order view_ came in.
  auto compare = [&parts](const Keyed& a, const Keyed& b) {
    for (size_t i = 0; i < parts.size(); ++i) {
      const Variant &x = a.key[i], &y = b.key[i];
      int result;
      if (x.IsClear() || y.IsClear())
        result = x.IsClear() == y.IsClear() ? 0 : (x.IsClear() ? -1 : 1);  // null first
      else if (parts[i].text)
        result = parts[i].collation->Compare(x.AsString(), y.AsString());
      else
        result = VarCompareValues(x, y);
      if (result != 0) return parts[i].descending ? result > 0 : result < 0;
    }
    return false;
  };
  std::stable_sort(keyed.begin(), keyed.end(), compare);
  for (size_t i = 0; i < keyed.size(); ++i) view_[i] = keyed[i].row;
}
