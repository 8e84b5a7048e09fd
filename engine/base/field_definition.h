// TFieldDefinition: the description of one field of a table, and the engine's field type codes.
//
// Its stored 768-byte form is the data file's (engine/storage/field_definition_image.h).
#pragma once

#include <cstdint>
#include <string>

namespace qdb {

// Field type codes (TFieldDefinition::DataType), as stored in data files. Codes 0, 13, 14, 16
// and 17 are not field types.
enum : uint8_t {
  kTypeString = 1,      // zero-terminated text, Length characters
  kTypeDate = 2,        // int32 day number, 0001-01-01 being 1
  kTypeBlob = 3,        // first block and signature in the BLOB file
  kTypeBoolean = 4,     // int16 0 or 1
  kTypeSmallInt = 5,    // int16
  kTypeInteger = 6,     // int32
  kTypeFloat = 7,       // double
  kTypeBcd = 8,         // 34-byte TBcd
  kTypeBytes = 9,       // Length raw bytes
  kTypeTime = 10,       // int32 milliseconds since midnight
  kTypeTimeStamp = 11,  // double: day number * 86,400,000 + milliseconds
  kTypeWord = 12,       // uint16
  kTypeVarBytes = 15,   // Length raw bytes
  kTypeLargeInt = 18,   // int64
};

// Whether two stored values of the type are equal exactly when their bytes are, and order as
// their values (integers, dates and times; texts compare under a collation, floating values have
// two zeros, Booleans read any non-zero as true).
constexpr bool ValuesAreTheirBytes(uint8_t DataType) {
  switch (DataType) {
    case kTypeDate:
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeTime:
    case kTypeWord:
    case kTypeLargeInt:
      return true;
    default:
      return false;
  }
}

// Sub-types (TFieldDefinition::SubType) that refine a type; 0 is the plain type.
enum : uint8_t {
  kSubTypeMoney = 21,      // of kTypeFloat
  kSubTypeMemo = 22,       // of kTypeBlob
  kSubTypeGraphic = 26,    // of kTypeBlob
  kSubTypeAutoInc = 29,    // of kTypeInteger
  kSubTypeFixedChar = 31,  // of kTypeString
  kSubTypeWideChar = 32,   // of kTypeString, two bytes a character
  kSubTypeGuid = 50,       // of kTypeString
};

// TFieldCharCase: how a string field's values are cased when stored.
enum : uint8_t {
  fcNoChange = 0,
  fcLowerCase = 1,
  fcUpperCase = 2,
};

// The highest compression level a BLOB field may have (0: stored as it is).
inline constexpr uint8_t kMaxBlobCompression = 9;

// One field as the data file stores it, the cursors present it and the remote protocol carries
// it. Texts are 8-bit and have the capacities of their stored areas: FieldName 60 characters,
// the others 100. ExpressionField to FieldDatabaseOrigin are filled in memory only (computed and
// result-set fields) and are zero in a data file; ExpressionTokens is a handle to the parsed
// expression, never a pointer.
struct TFieldDefinition {
  uint16_t FieldNum = 0;  // the field's 1-based position
  std::string FieldName;
  std::string Description;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint16_t Length = 0;       // declared length of types 1, 9 and 15, else 0
  uint8_t Decimals = 0;      // decimal places of type 8
  uint16_t DataSize = 0;     // bytes of the value in a record (SetFieldDataSize)
  uint8_t DataDecimals = 0;  // equals Decimals (SetFieldDataDecimals)
  uint16_t Offset = 0;       // position of the field's null byte in the record
  bool Required = false;
  uint8_t CharCase = fcNoChange;
  std::string Minimum;
  std::string Maximum;
  std::string Default;
  uint8_t Compression = 0;  // compression level of a BLOB field
  bool ExpressionField = false;
  uint32_t ExpressionTokens = 0;
  bool Hidden = false;
  std::string FieldOrigin;
  uint16_t OriginFieldNum = 0;
  uint16_t FieldPos = 0;
  std::string FieldDatabaseOrigin;
};

}  // namespace qdb
