// What the verifier's files share: the sets of type and subtype codes its rules are written in,
// and the small routines that read and set node values and types.
#pragma once

#include "engine/base/field_definition.h"
#include "engine/expr/expression_verifier.h"

namespace qdb::verifier_sets {

inline const TDataTypeSet kIntegerFamily =
    CodeSet({kTypeSmallInt, kTypeInteger, kTypeWord, kTypeLargeInt});
inline const TDataTypeSet kNumeric =
    CodeSet({kTypeSmallInt, kTypeInteger, kTypeFloat, kTypeBcd, kTypeWord, kTypeLargeInt});
inline const TDataTypeSet kDateTimes = CodeSet({kTypeDate, kTypeTime, kTypeTimeStamp});
// Every type except WIDECHAR strings, whose subtype no set below holds.
inline const TDataTypeSet kAnyValue = CodeSet(
    {kTypeString, kTypeDate, kTypeBlob, kTypeBoolean, kTypeSmallInt, kTypeInteger, kTypeFloat,
     kTypeBcd, kTypeBytes, kTypeTime, kTypeTimeStamp, kTypeWord, kTypeVarBytes, kTypeLargeInt});

inline const TSubTypeSet kPlain = CodeSet({0});
inline const TSubTypeSet kNumericSubTypes = CodeSet({0, kSubTypeMoney, kSubTypeAutoInc});
inline const TSubTypeSet kIntegerSubTypes = CodeSet({0, kSubTypeAutoInc});
inline const TSubTypeSet kStringSubTypes = CodeSet({0, kSubTypeFixedChar, kSubTypeGuid});
inline const TSubTypeSet kStringOrBlobSubTypes =
    CodeSet({0, kSubTypeMemo, kSubTypeFixedChar, kSubTypeGuid});
inline const TSubTypeSet kAnyValueSubTypes =
    CodeSet({0, kSubTypeMoney, kSubTypeMemo, kSubTypeGraphic, kSubTypeAutoInc, kSubTypeFixedChar,
             kSubTypeGuid});

}  // namespace qdb::verifier_sets

namespace qdb::verifier_values {

bool IsNullConstant(const TExpToken& token);
// The value of an integer-family or Boolean constant; 0 for any other.
int64_t IntegerValue(const TExpToken& token);
// The value size of a type that has a fixed one; 0 for the others.
int32_t SizeOfType(uint8_t type);
// Sets a result type with subtype and decimals 0.
void SetResult(TExpToken& token, uint8_t type, int32_t size);
// Takes an argument's type, subtype, size and decimals; with `memoForBlob` a BLOB argument gives
// a memo.
void SetResultAs(TExpToken& token, const TExpToken* argument, bool memoForBlob = true);
// Converts the text of a String constant into the stored value of a date, time or timestamp;
// false, leaving the constant alone, when the text is no such value.
bool ConvertTextConstant(TExpToken& token, uint8_t dataType);

}  // namespace qdb::verifier_values
