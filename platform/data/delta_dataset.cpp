// TDeltaDataSet: the one-row view of a change that a provider resolves.
#include "platform/data/delta_dataset.h"

TDeltaDataSet::TDeltaDataSet(const TFieldDefs& defs, const std::vector<TProviderFlags>& flags,
                             std::shared_ptr<TBlobPool> pool, TUpdateKind kind,
                             std::vector<uint8_t> image, std::vector<uint8_t> original)
    : kind_(kind), image_(std::move(image)), original_(std::move(original)) {
  for (int i = 0; i < defs.Count(); ++i) {
    const TFieldDef* def = defs.Items(i);
    FieldDefs().Add(def->Name(), def->DataType(), def->Size());
  }
  ShareBlobPool(std::move(pool));
  // Open comes after the definitions, the pool and image_ are in place, since LoadRows builds the
  // single row from image_.
  Open();
  for (int i = 0; i < FieldCount() && i < static_cast<int>(flags.size()); ++i)
    Fields()[i]->SetProviderFlags(flags[i]);
  // An insert has no fetched values, so an empty original_ stays empty and GetActiveRecordBuffer
  // can answer nullptr for dsOldValue.
  if (!original_.empty()) original_.resize(RecordSize() + CalcFieldsSize() + 8);
}

TDeltaDataSet::~TDeltaDataSet() {
  Close();
}

TRecordBuffer TDeltaDataSet::GetActiveRecordBuffer() {
  if (State() == dsOldValue) return original_.empty() ? nullptr : original_.data();
  return TInMemoryDataSet::GetActiveRecordBuffer();
}

bool TDeltaDataSet::FieldChanged(TField* field) {
  // Fields without a positive FieldNo have no column in the image, and a deletion sets nothing.
  if (field->FieldNo() <= 0 || kind_ == ukDelete) return false;
  const int column = field->FieldNo() - 1;
  const std::vector<uint8_t>& image = Image();
  // An insert has nothing to compare with, so the kAssigned bit at the column's offset decides.
  if (kind_ == ukInsert) return (image[Columns()[column].offset] & kAssigned) != 0;
  return !SameValue(column, original_.data(), image.data());
}

Variant TDeltaDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  // Only data fields can be Unassigned here; the others go to the base class.
  if (state == dsNewValue && field->FieldNo() > 0 && !FieldChanged(field))
    return Variant::Unassigned();
  return TInMemoryDataSet::GetStateFieldValue(state, field);
}
