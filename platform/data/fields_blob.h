// BLOB fields: TBlobField (ftBlob and the other binary BLOB types), TMemoField (ftMemo, UTF-8
// text) and TGraphicField (ftGraphic). A BLOB value does not travel through GetData: it is read
// and written through the dataset's BLOB stream (CreateBlobStream), and a dataset without BLOB
// streams cannot hold BLOB fields. Writing a value marks the field Modified until the record is
// posted or cancelled (FreeBuffers then lets the dataset close the BLOB).
#pragma once

#include <string>

#include "platform/data/fields_binary.h"

class TStream;

class TBlobField : public TBinaryField {
 public:
  explicit TBlobField(TComponent* owner = nullptr) : TBinaryField(owner, ftBlob, 0) {}

  int DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }
  TFieldType BlobType() const { return DataType(); }
  void SetBlobType(TFieldType type) { SetDataType(type); }
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  // Size of the value in bytes (0 when null).
  int64_t BlobSize() const;

  // A memo's value is a string variant, other BLOBs give a byte array.
  Variant AsVariant() const override;
  std::vector<uint8_t> AsBytes() const override;
  void SetAsBytes(const std::vector<uint8_t>& value) override;
  // Writes an empty value.
  void Clear() override { SetAsBytes({}); }
  void FreeBuffers() override;

  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::string& file_name);
  void SaveToFile(const std::string& file_name) const;

 protected:
  TBlobField(TComponent* owner, TFieldType type) : TBinaryField(owner, type, 0) {}

 private:
  bool modified_ = false;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* owner = nullptr) : TBlobField(owner, ftMemo) {}
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* owner = nullptr) : TBlobField(owner, ftGraphic) {}
};
