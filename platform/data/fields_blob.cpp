/*
 * Reads and writes BLOB values through streams that the field's dataset creates. Reading, writing
 * and sizing each open their own stream with OpenBlob and release it on return; the stream and
 * file helpers are built on AsBytes and SetAsBytes. A write sets modified_, from which FreeBuffers
 * decides whether to have the dataset close the BLOB.
 */
#include "platform/data/fields_blob.h"

#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/file_stream.h"

namespace {

std::unique_ptr<TStream> OpenBlob(const TBlobField& field, TBlobStreamMode mode) {
  if (field.DataSet() == nullptr)
    DatabaseError(FormatText(dbmsg::kFieldHasNoDataSet, field.DisplayName().c_str()));
  std::unique_ptr<TStream> stream =
      field.DataSet()->CreateBlobStream(const_cast<TBlobField*>(&field), mode);
  // Raising here lets callers use the result without a null check.
  if (!stream)
    DatabaseError(FormatText(dbmsg::kFieldUnsupportedType, field.DisplayName().c_str()),
                  field.DataSet());
  return stream;
}

}  // namespace

int64_t TBlobField::BlobSize() const {
  return OpenBlob(*this, bmRead)->Size();
}

Variant TBlobField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  if (DataType() == ftMemo || DataType() == ftFmtMemo) return Variant(AsString());
  return Variant(AsBytes());
}

std::vector<uint8_t> TBlobField::AsBytes() const {
  std::unique_ptr<TStream> stream = OpenBlob(*this, bmRead);
  stream->SetPosition(0);
  return stream->ReadAll();
}

void TBlobField::SetAsBytes(const std::vector<uint8_t>& value) {
  std::unique_ptr<TStream> stream = OpenBlob(*this, bmWrite);
  stream->WriteBytes(value);
  // Reached only when the write did not throw, so a failed write leaves the flag as it was.
  modified_ = true;
}

void TBlobField::FreeBuffers() {
  if (modified_ && DataSet() != nullptr) DataSet()->CloseBlob(this);
  modified_ = false;
}

void TBlobField::LoadFromStream(TStream& stream) {
  // Rewinding stores the whole stream, wherever the caller left its position.
  stream.SetPosition(0);
  SetAsBytes(stream.ReadAll());
}

void TBlobField::SaveToStream(TStream& stream) const {
  stream.WriteBytes(AsBytes());
}

void TBlobField::LoadFromFile(const std::string& file_name) {
  TFileStream file(file_name, TFileMode::fmOpenRead);
  LoadFromStream(file);
}

void TBlobField::SaveToFile(const std::string& file_name) const {
  TFileStream file(file_name, TFileMode::fmCreate);
  SaveToStream(file);
}
