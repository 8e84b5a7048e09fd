// Per-type rules of table fields that the table, index, cursor, SQL and component layers share:
// the size of a field's value in a record, the size and form of its part of an index key, the
// size of a value buffer when no field length applies, and whether a minimum, maximum or default
// text suits the field's type.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/field_definition.h"

namespace qdb {

// DataSize from DataType, SubType and Length: strings take Length + 1 bytes (2 x Length + 1 for
// WIDECHAR), BCD 34, bytes and unknown types Length, the others their fixed width.
void SetFieldDataSize(TFieldDefinition& field);
void SetFieldDataDecimals(TFieldDefinition& field);

// The size of a value buffer for a type when no field length applies (custom-function results and
// parameters, converted values); 0 for a code that is not a field type.
uint16_t GetDefaultDataSize(uint8_t dataType, uint8_t subType);

// The bytes a field takes in an index key after its null byte: 8 for BCD (keyed as money),
// DataSize for every other type.
uint16_t GetFieldKeySize(const TFieldDefinition& field);

// Writes a field's stored value (DataSize bytes in record form) into its key slot after the slot's
// first byte, the null byte the caller writes. Numbers and dates take their sortable key form
// (sortable_keys.h), a BCD value its money key; a string is copied up to its terminating zero,
// the rest of its DataSize zero-filled, and upper-cased with the locale's casing when the index is
// case-insensitive; other types are copied as they are. Writes GetFieldKeySize bytes.
void EncodeFieldKey(const TFieldDefinition& field, const void* value, uint8_t* keySlot,
                    int32_t localeID, bool caseInsensitive);

// Whether a field's minimum, maximum or default text suits its type: the empty text always;
// strings and bytes any text; BLOBs no other; dates, times and time stamps a canonical text or
// CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP as fits; numbers and Booleans a canonical text
// within the type's range.
bool IsValidFieldValueText(const std::string& text, uint8_t dataType);

}  // namespace qdb
