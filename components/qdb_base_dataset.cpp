#include "components/qdb_base_dataset.h"

#include "engine/base/md5.h"
#include "platform/data/field_defs.h"

namespace qdb {

TQDBBaseDataSet::TQDBBaseDataSet(TComponent* owner) : TDataSet(owner) {}

TQDBBaseDataSet::~TQDBBaseDataSet() = default;

TRecordBuffer TQDBBaseDataSet::GetActiveRecordBuffer() {
  TRecordBuffer buffer = nullptr;
  return GetActiveRecordBuffer(buffer) ? buffer : nullptr;
}

void TQDBBaseDataSet::AddFieldDefinition(const TComponentFieldDef& definition) {
  if (definition.DataType == ftUnknown) return;
  TFieldDefs& defs = FieldDefs();
  defs.BeginUpdate();
  try {
    TFieldDef* def = defs.AddFieldDef();
    def->SetName(definition.Name);
    def->SetDataType(definition.DataType);
    def->SetSize(definition.Size);
    def->SetRequired(definition.DataType != ftAutoInc && definition.Required);
    def->SetFieldNo(definition.FieldNo);
  } catch (...) {
    defs.EndUpdate();
    throw;
  }
  defs.EndUpdate();
}

std::string TQDBBaseDataSet::RecordHashText(const TMD5Digest& digest) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&digest);
  std::string text;
  text.reserve(32);
  for (size_t i = 0; i < sizeof(TMD5Digest); ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

}  // namespace qdb
