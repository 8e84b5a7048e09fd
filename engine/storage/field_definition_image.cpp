/*
 * Converts a TFieldDefinition to its fixed 768-byte image and back, with both directions using one
 * table of byte positions. Each function handles the stored fields first, then goes on to the
 * memory-only ones only when withMemoryFields is set, so a reader must pass the flag to get back
 * what a writer put there with it.
 */
#include "engine/storage/field_definition_image.h"

#include <cstring>

#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

// Byte positions in the image, except kNameArea and kTextArea, which are widths: a name at 2
// taking 61 bytes ends where kDescription starts, at 63, and 63 + 101 gives kDataType at 164.
// Changing a value makes images already written decode wrongly.
enum : size_t {
  kFieldNum = 0,
  kFieldName = 2,
  kNameArea = 61,
  kDescription = 63,
  kTextArea = 101,
  kDataType = 164,
  kSubType = 165,
  kLength = 166,
  kDecimals = 168,
  kDataSize = 169,
  kDataDecimals = 171,
  kOffset = 172,
  kRequired = 174,
  kCharCase = 175,
  kMinimum = 176,
  kMaximum = 277,
  kDefault = 378,
  kCompression = 479,
  kExpressionField = 480,
  kExpressionTokens = 481,
  kHidden = 485,
  kFieldOrigin = 486,
  kOriginFieldNum = 587,
  kFieldPos = 589,
  kFieldDatabaseOrigin = 591,
};

}  // namespace

// The caller's buffer must have room for all kFieldDefinitionSize bytes, whichever fields are
// asked for.
void EncodeFieldDefinition(const TFieldDefinition& definition, uint8_t* image,
                           bool withMemoryFields) {
  // Clearing first keeps old buffer contents out of the skipped fields and the tail from 692 on.
  std::memset(image, 0, kFieldDefinitionSize);
  PutUInt16LE(image + kFieldNum, definition.FieldNum);
  PutStoredText(image + kFieldName, kNameArea, definition.FieldName);
  PutStoredText(image + kDescription, kTextArea, definition.Description);
  image[kDataType] = definition.DataType;
  image[kSubType] = definition.SubType;
  PutUInt16LE(image + kLength, definition.Length);
  image[kDecimals] = definition.Decimals;
  PutUInt16LE(image + kDataSize, definition.DataSize);
  image[kDataDecimals] = definition.DataDecimals;
  PutUInt16LE(image + kOffset, definition.Offset);
  image[kRequired] = definition.Required ? 1 : 0;
  image[kCharCase] = definition.CharCase;
  PutStoredText(image + kMinimum, kTextArea, definition.Minimum);
  PutStoredText(image + kMaximum, kTextArea, definition.Maximum);
  PutStoredText(image + kDefault, kTextArea, definition.Default);
  image[kCompression] = definition.Compression;
  // Hidden lies at 485 between memory-only fields, yet is stored, so it has to be written before
  // the early return.
  image[kHidden] = definition.Hidden ? 1 : 0;
  if (!withMemoryFields) return;
  image[kExpressionField] = definition.ExpressionField ? 1 : 0;
  PutUInt32LE(image + kExpressionTokens, definition.ExpressionTokens);
  PutStoredText(image + kFieldOrigin, kTextArea, definition.FieldOrigin);
  PutUInt16LE(image + kOriginFieldNum, definition.OriginFieldNum);
  PutUInt16LE(image + kFieldPos, definition.FieldPos);
  PutStoredText(image + kFieldDatabaseOrigin, kTextArea, definition.FieldDatabaseOrigin);
}

TFieldDefinition DecodeFieldDefinition(const uint8_t* image, bool withMemoryFields) {
  TFieldDefinition definition;
  definition.FieldNum = GetUInt16LE(image + kFieldNum);
  // The limit here is 766 bytes, not kNameArea, so even a length byte of 255 fits and an overlong
  // name is not cut to 60.
  definition.FieldName = GetStoredText(image + kFieldName, kFieldDefinitionSize - kFieldName);
  definition.Description = GetStoredText(image + kDescription, kTextArea);
  definition.DataType = image[kDataType];
  definition.SubType = image[kSubType];
  definition.Length = GetUInt16LE(image + kLength);
  definition.Decimals = image[kDecimals];
  definition.DataSize = GetUInt16LE(image + kDataSize);
  definition.DataDecimals = image[kDataDecimals];
  definition.Offset = GetUInt16LE(image + kOffset);
  // Any nonzero byte reads as true, so a 5 here would be encoded again as 1.
  definition.Required = image[kRequired] != 0;
  definition.CharCase = image[kCharCase];
  definition.Minimum = GetStoredText(image + kMinimum, kTextArea);
  definition.Maximum = GetStoredText(image + kMaximum, kTextArea);
  definition.Default = GetStoredText(image + kDefault, kTextArea);
  definition.Compression = image[kCompression];
  definition.Hidden = image[kHidden] != 0;
  // Without the flag, bytes present in the memory-only areas are ignored.
  if (!withMemoryFields) return definition;
  definition.ExpressionField = image[kExpressionField] != 0;
  definition.ExpressionTokens = GetUInt32LE(image + kExpressionTokens);
  definition.FieldOrigin = GetStoredText(image + kFieldOrigin, kTextArea);
  definition.OriginFieldNum = GetUInt16LE(image + kOriginFieldNum);
  definition.FieldPos = GetUInt16LE(image + kFieldPos);
  definition.FieldDatabaseOrigin = GetStoredText(image + kFieldDatabaseOrigin, kTextArea);
  return definition;
}

}  // namespace qdb
