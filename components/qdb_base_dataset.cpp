#include "components/qdb_base_dataset.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "components/engine_text.h"
#include "engine/base/field_definition.h"
#include "engine/base/md5.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"

namespace qdb {

namespace {

bool IsTextField(const TFieldDefinition& definition) {
  return definition.DataType == kTypeString && definition.SubType != kSubTypeWideChar;
}

}  // namespace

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

bool TQDBBaseDataSet::ReadFieldValue(const TFieldDefinition& definition, const TField& field,
                                     const uint8_t* record, void* buffer) const {
  // The caller has resolved the field's definition (physical or not) already: read the slot
  // it describes straight from the record rather than looking it up again. True means NULL.
  auto read = [&](void* value) { return GetFieldValue(definition, record, value); };
  if (buffer == nullptr || !IsTextField(definition)) return !read(buffer);
  // Read on the stack unless the field is long (every text read of a scan comes here), and
  // converted straight into the caller's buffer.
  const size_t size = definition.DataSize + 1u;
  std::array<char, 256> small;
  std::vector<char> large;
  char* ansi = small.data();
  if (size > small.size()) {
    large.assign(size, '\0');
    ansi = large.data();
  } else {
    std::fill_n(ansi, size, '\0');
  }
  if (read(ansi)) return false;
  const size_t room = static_cast<size_t>(std::max(field.DataSize(), 1)) - 1;
  const size_t length =
      FromEngineTextInto(std::string_view(ansi), static_cast<char*>(buffer), room);
  static_cast<char*>(buffer)[length] = '\0';
  return true;
}

bool TQDBBaseDataSet::ReadFieldText(const TFieldDefinition& definition, const TField& field,
                                    const uint8_t* record, std::string& value) const {
  const size_t room = static_cast<size_t>(std::max(field.DataSize(), 1)) - 1;
  const size_t size = definition.DataSize + 1u;
  if (!IsTextField(definition) || size > 256 || room > 768) {
    // Not engine text, or long: through the native buffer.
    value.assign(room + 1, '\0');
    if (!ReadFieldValue(definition, field, record, value.data())) {
      value.clear();
      return false;
    }
    value.resize(std::char_traits<char>::length(value.c_str()));
    return true;
  }
  // The engine's bytes up to their first zero (all of them when the text fills the field) are
  // converted where the record holds them, on the stack, and copied once, at the length the
  // conversion gives.
  const auto* ansi = reinterpret_cast<const char*>(FieldValueInRecord(definition, record));
  if (ansi == nullptr) {
    value.clear();
    return false;
  }
  std::array<char, 768> utf8;
  const size_t length = FromEngineTextInto(
      std::string_view(ansi, strnlen(ansi, definition.DataSize)), utf8.data(), room);
  value.assign(utf8.data(), length);
  return true;
}

void TQDBBaseDataSet::WriteFieldValue(const TFieldDefinition& definition, const TField& field,
                                      bool physical, uint8_t* record, const void* buffer) const {
  std::string ansi;
  const void* value = buffer;
  if (buffer != nullptr && IsTextField(definition)) {
    ansi = ToEngineText(std::string_view(static_cast<const char*>(buffer)));
    ansi.resize(std::max<size_t>(ansi.size(), definition.DataSize) + 1, '\0');
    value = ansi.data();
  }
  TDataCursor& cursor = *Handle();
  if (physical)
    cursor.PutPhysicalField(definition.FieldNum, record, value, false);
  else
    cursor.PutField(static_cast<uint16_t>(field.FieldNo()), record, value, false, false);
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
