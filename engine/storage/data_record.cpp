/*
 * Computes record lengths and record hashes from a table's field definitions. The hash covers the
 * field area only, so status, link, record ID and the stored hash itself do not affect it. For
 * tables with BLOB fields a list of left-out positions is made once and passed to the single or
 * the batch hash, which both treat those fields as zeros and must give equal digests for equal
 * input.
 */
#include "engine/storage/data_record.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/buffer_routines.h"
#include "engine/base/md5_lanes.h"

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
    // The extra byte is the null byte. Fields of 4 and 2 bytes give 25 + 5 + 3 = 33, which
    // CalcRecordLength rounds up to 40.
    if (!field.ExpressionField) end += int32_t{field.DataSize} + 1;
  }
  return end;
}

int32_t CalcRecordLength(std::span<const TFieldDefinition> fields) {
  return static_cast<int32_t>(RoundUpToMultiple(RecordFieldsEnd(fields), 8));
}

namespace {

// The bytes of `field` that the hash takes as zeros, clipped to the field area: [first, end).
struct TLeftOut {
  int32_t First = 0;
  int32_t End = 0;
};

// The single test for leaving a field out; changing it changes the hashes of records that have
// such fields.
bool IsLeftOut(const TFieldDefinition& field) {
  return field.DataType == kTypeBlob || field.Hidden;
}

// A field at offset 30 with 8 value bytes gives [30, 39). A field wholly outside the field area
// gives First >= End, which callers must treat as empty.
TLeftOut LeftOutBytes(const TFieldDefinition& field, int32_t recordLength) {
  return {std::max<int32_t>(field.Offset, kRecordFieldsOffset),
          std::min<int32_t>(field.Offset + int32_t{field.DataSize} + 1, recordLength)};
}

// Feeds zeros in pieces of up to 256: a count of 300 hashes 256, then 44. The count then drops
// below zero, which ends the loop.
void HashZeros(TMD5Context& context, int32_t count) {
  static constexpr uint8_t kZeros[256] = {};
  for (; count > 0; count -= static_cast<int32_t>(sizeof kZeros))
    MD5Update(context, kZeros, std::min<size_t>(static_cast<size_t>(count), sizeof kZeros));
}

}  // namespace

// The list holds indexes into the span, not FieldNum values, so it is valid only for the same
// definitions in the same order.
std::vector<uint16_t> RecordHashLeftOutFields(std::span<const TFieldDefinition> fields) {
  std::vector<uint16_t> leftOut;
  for (size_t i = 0; i < fields.size(); ++i)
    if (IsLeftOut(fields[i])) leftOut.push_back(static_cast<uint16_t>(i));
  return leftOut;
}

TMD5Digest CalcRecordHash(const uint8_t* record, int32_t recordLength,
                          std::span<const TFieldDefinition> fields, bool hasBlobFields) {
  // Without BLOB fields the empty list makes the whole area count, hidden fields included.
  if (!hasBlobFields || recordLength <= kRecordFieldsOffset)
    return CalcRecordHash(record, recordLength, fields, std::span<const uint16_t>{});
  return CalcRecordHash(record, recordLength, fields, RecordHashLeftOutFields(fields));
}

TMD5Digest CalcRecordHash(const uint8_t* record, int32_t recordLength,
                          std::span<const TFieldDefinition> allFields,
                          std::span<const uint16_t> leftOut) {
  // A record with no field area gets the digest of empty input, and the pointer is not touched.
  if (recordLength <= kRecordFieldsOffset) return MD5Buffer(nullptr, 0);
  const uint8_t* area = record + kRecordFieldsOffset;
  const size_t areaLength = static_cast<size_t>(recordLength - kRecordFieldsOffset);
  if (leftOut.empty()) return MD5Buffer(area, areaLength);
  // Only the left-out fields are walked below; their offsets are read as they stand now.
  const auto gapOf = [&](uint16_t pos) {
    // A position past the definitions yields an empty gap and is skipped.
    return pos < allFields.size() ? LeftOutBytes(allFields[pos], recordLength) : TLeftOut{};
  };
  // Fields lie in the record in definition order: the digest then runs over the record itself,
  // the left-out fields given as zeros, with no copy. Any other layout is hashed from a copy.
  bool inOrder = true;
  bool anyLeftOut = false;
  int32_t last = kRecordFieldsOffset;
  for (const uint16_t pos : leftOut) {
    const TLeftOut gap = gapOf(pos);
    if (gap.First >= gap.End) continue;
    anyLeftOut = true;
    // A gap that starts before the previous one ended, by order or overlap, rules out the single
    // forward pass.
    inOrder = inOrder && gap.First >= last;
    last = gap.End;
  }
  if (!anyLeftOut) return MD5Buffer(area, areaLength);
  if (inOrder) {
    TMD5Context context;
    MD5Init(context);
    int32_t hashed = kRecordFieldsOffset;
    for (const uint16_t pos : leftOut) {
      const TLeftOut gap = gapOf(pos);
      if (gap.First >= gap.End) continue;
      // With length 40 and a gap of [30, 39), this hashes bytes 25 to 29, then nine zeros, and the
      // final update takes byte 39.
      MD5Update(context, record + hashed, static_cast<size_t>(gap.First - hashed));
      HashZeros(context, gap.End - gap.First);
      hashed = gap.End;
    }
    MD5Update(context, record + hashed, static_cast<size_t>(recordLength - hashed));
    return MD5Final(context);
  }
  std::vector<uint8_t> copy(area, area + areaLength);
  for (const uint16_t pos : leftOut) {
    const TLeftOut gap = gapOf(pos);
    if (gap.First < gap.End)
      std::memset(copy.data() + (gap.First - kRecordFieldsOffset), 0,
                  static_cast<size_t>(gap.End - gap.First));
  }
  return MD5Buffer(copy.data(), copy.size());
}

void CalcRecordHashes(const uint8_t* const* records, size_t count, int32_t recordLength,
                      std::span<const TFieldDefinition> allFields,
                      std::span<const uint16_t> leftOut, TMD5Digest* digests) {
  if (recordLength <= kRecordFieldsOffset) {
    for (size_t k = 0; k < count; ++k) digests[k] = MD5Buffer(nullptr, 0);
    return;
  }
  const size_t areaLength = static_cast<size_t>(recordLength - kRecordFieldsOffset);
  // All records of the batch share one layout, so the gaps are worked out once. Their order and
  // overlap do not matter here, because they are cleared in copies.
  std::vector<TLeftOut> gaps;
  for (const uint16_t pos : leftOut) {
    if (pos >= allFields.size()) continue;
    const TLeftOut gap = LeftOutBytes(allFields[pos], recordLength);
    if (gap.First < gap.End) gaps.push_back(gap);
  }
  // Left-out bytes are hashed as zeros from copies of the areas; the records stay as they are.
  std::vector<uint8_t> copies(gaps.empty() ? 0 : kMD5Lanes * areaLength);
  while (count > 0) {
    // The last round may fill fewer than kMD5Lanes lanes; the copy buffer is reused by every
    // round.
    const size_t lanes = std::min(count, kMD5Lanes);
    const uint8_t* areas[kMD5Lanes];
    for (size_t k = 0; k < lanes; ++k) {
      areas[k] = records[k] + kRecordFieldsOffset;
      if (gaps.empty()) continue;
      uint8_t* copy = copies.data() + k * areaLength;
      std::memcpy(copy, areas[k], areaLength);
      for (const TLeftOut& gap : gaps)
        std::memset(copy + (gap.First - kRecordFieldsOffset), 0,
                    static_cast<size_t>(gap.End - gap.First));
      areas[k] = copy;
    }
    MD5BuffersOfOneLength(areas, lanes, areaLength, digests);
    records += lanes;
    digests += lanes;
    count -= lanes;
  }
}

}  // namespace qdb
