// How a result row's plain columns move from the source tables' current records: each column's
// move worked out once a walk, then made for every row.
#pragma once

#include <cstdint>

#include "engine/base/field_definition.h"

namespace qdb {

// The way a stored value moves into the result row.
enum class TValueMove : uint8_t {
  // Read from the source field and written through the result's field (any conversion).
  Long,
  // A number, date, time or byte string of two, four, eight or any other number of bytes:
  // copied, or zeros when null.
  Word2,
  Word4,
  Word8,
  Bytes,
  // A two-byte Boolean: any value other than 0 or 1 written as 1.
  Boolean,
  // A text: its characters up to its zero, without trailing blanks unless FixedText, zeros
  // after them; an empty text is null.
  Text,
  FixedText,
};

// One column's move: where the field's null byte lies in the source record and in the row, and
// its value bytes (the same in both).
struct TStoredMove {
  uint32_t From = 0;
  uint32_t To = 0;
  uint16_t Size = 0;
  TValueMove Kind = TValueMove::Long;
};

// The move between a source field and a result field; Long unless reading the value and writing
// it through the result's field would leave exactly the bytes a straight move writes (fields of
// one kind and size, neither a BLOB nor the record ID or hash, no change of a text's case).
TStoredMove PlanStoredMove(const TFieldDefinition& from, const TFieldDefinition& to);

// Writes the field's null byte and value bytes into `row` as the write through the result's
// field would leave them, whatever bytes the source record holds (behind a null flag, after a
// text's zero). Not for a Long move.
void MoveStoredValue(const TStoredMove& move, const uint8_t* source, uint8_t* row);

}  // namespace qdb
