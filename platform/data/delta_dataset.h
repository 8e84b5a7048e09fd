// TDeltaDataSet: one change of a client dataset as the provider applies it — a one-row dataset
// with the client's data fields and provider flags. Its row holds the values now (the fetched
// values for a deletion); OldValue gives the fetched values (Null for an insert). NewValue gives
// Unassigned for a field the change leaves alone: an unchanged field of a modification, a field
// an insert never assigned, and every field of a deletion.
//
// A refresh after applying writes the re-read values into the row; the client takes the row
// back (Image) once the change is committed.
#pragma once

#include <memory>
#include <vector>

#include "platform/data/in_memory_dataset.h"

class TDeltaDataSet : public TInMemoryDataSet {
 public:
  // `defs` and `flags` describe the client's data fields (flags by field position); the images
  // are laid out as the client's and their BLOB handles refer to `pool`.
  TDeltaDataSet(const TFieldDefs& defs, const std::vector<TProviderFlags>& flags,
                std::shared_ptr<TBlobPool> pool, TUpdateKind kind, std::vector<uint8_t> image,
                std::vector<uint8_t> original);
  ~TDeltaDataSet() override;

  TUpdateKind UpdateKind() const { return kind_; }
  // Whether the change sets the field (NewValue is not Unassigned).
  bool FieldChanged(TField* field);
  const std::vector<uint8_t>& Image() const { return Rows().front()->image; }
  Variant GetStateFieldValue(TDataSetState state, TField* field) override;

 protected:
  void LoadRows() override { AppendRow(image_); }
  TRecordBuffer GetActiveRecordBuffer() override;

 private:
  TUpdateKind kind_;
  std::vector<uint8_t> image_;
  std::vector<uint8_t> original_;  // padded to a whole record buffer
};
