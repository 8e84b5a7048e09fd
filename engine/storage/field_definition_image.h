// The 768-byte stored form of a TFieldDefinition (engine/base/field_definition.h).
//
//   offset  width  field                on disk
//   0       uint16 FieldNum             yes
//   2       61     FieldName            yes   length-prefixed, at most 60 characters
//   63      101    Description          yes   at most 100
//   164     uint8  DataType             yes
//   165     uint8  SubType              yes
//   166     uint16 Length               yes
//   168     uint8  Decimals             yes
//   169     uint16 DataSize             yes
//   171     uint8  DataDecimals         yes
//   172     uint16 Offset               yes
//   174     uint8  Required             yes
//   175     uint8  CharCase             yes
//   176     101    Minimum              yes
//   277     101    Maximum              yes
//   378     101    Default              yes
//   479     uint8  Compression          yes
//   480     uint8  ExpressionField      no
//   481     4      ExpressionTokens     no
//   485     uint8  Hidden               yes
//   486     101    FieldOrigin          no
//   587     uint16 OriginFieldNum       no
//   589     uint16 FieldPos             no
//   591     101    FieldDatabaseOrigin  no
//   692     76     reserved, zero
//
// A data file holds only the fields marked "yes", the rest of the 768 bytes zero; the remote
// protocol carries the memory-only fields as well.
#pragma once

#include <cstdint>

#include "engine/base/field_definition.h"

namespace qdb {

constexpr size_t kFieldDefinitionSize = 768;
constexpr size_t kMaxFieldNameLength = 60;

// Writes a zeroed image with the stored fields, and the memory-only ones when asked.
void EncodeFieldDefinition(const TFieldDefinition& definition, uint8_t* image,
                           bool withMemoryFields = false);
// Reads the stored fields, and the memory-only ones when asked (the others stay zero). A name's
// length byte above 60 is taken as it stands, as far as the 768 bytes go, so that the header
// check sees the name as too long; the other texts stay within their areas.
TFieldDefinition DecodeFieldDefinition(const uint8_t* image, bool withMemoryFields = false);

}  // namespace qdb
