#include "engine/storage/data_record.h"

#include <algorithm>
#include <cstring>

#include "engine/base/buffer_routines.h"

namespace qdb {

TFieldDefinition MakeRecordIDFieldDefinition() {
  TFieldDefinition field;
  field.FieldNum = kRecordIDFieldNum;
  field.FieldName = "RecordID";
  field.DataType = kTypeInteger;
  field.DataSize = 4;
  field.Offset = kRecordIDOffset;
  return field;
}

TFieldDefinition MakeRecordHashFieldDefinition() {
  TFieldDefinition field;
  field.FieldNum = kRecordHashFieldNum;
  field.FieldName = "RecordHash";
  field.DataType = kTypeBytes;
  field.SubType = kRecordHashSubType;
  field.Length = 16;
  field.DataSize = 16;
  field.Offset = kRecordHashOffset;
  return field;
}

int32_t RecordFieldsEnd(std::span<const TFieldDefinition> fields) {
  int32_t end = kRecordFieldsOffset;
  for (const TFieldDefinition& field : fields) {
    if (!field.ExpressionField) end += int32_t{field.DataSize} + 1;
  }
  return end;
}

int32_t CalcRecordLength(std::span<const TFieldDefinition> fields) {
  return static_cast<int32_t>(RoundUpToMultiple(RecordFieldsEnd(fields), 8));
}

TMD5Digest CalcRecordHash(const uint8_t* record, int32_t recordLength,
                          std::span<const TFieldDefinition> fields, bool hasBlobFields) {
  if (recordLength <= kRecordFieldsOffset) return MD5Buffer(nullptr, 0);
  const uint8_t* area = record + kRecordFieldsOffset;
  const size_t areaLength = static_cast<size_t>(recordLength - kRecordFieldsOffset);
  if (!hasBlobFields) return MD5Buffer(area, areaLength);
  std::vector<uint8_t> copy(area, area + areaLength);
  for (const TFieldDefinition& field : fields) {
    if (field.DataType != kTypeBlob && !field.Hidden) continue;
    const int32_t first = std::max<int32_t>(field.Offset, kRecordFieldsOffset);
    const int32_t end = std::min<int32_t>(field.Offset + int32_t{field.DataSize} + 1, recordLength);
    if (first < end) {
      std::memset(copy.data() + (first - kRecordFieldsOffset), 0, static_cast<size_t>(end - first));
    }
  }
  return MD5Buffer(copy.data(), copy.size());
}

}  // namespace qdb
