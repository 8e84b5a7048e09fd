// The sets of type and subtype codes the verifier's rules are written in.
#pragma once

#include "engine/expr/expression_verifier.h"
#include "engine/base/field_definition.h"

namespace qdb::verifier_sets {

// Boolean is not a member, so rules that accept it beside integers add it themselves.
inline const TDataTypeSet kIntegerFamily =
    CodeSet({kTypeSmallInt, kTypeInteger, kTypeWord, kTypeLargeInt});
inline const TDataTypeSet kNumeric =
    CodeSet({kTypeSmallInt, kTypeInteger, kTypeFloat, kTypeBcd, kTypeWord, kTypeLargeInt});
// Rules join this with kNumeric by |, which works because both are bitsets of type codes.
inline const TDataTypeSet kDateTimes = CodeSet({kTypeDate, kTypeTime, kTypeTimeStamp});
// Every type except WIDECHAR strings, whose subtype no set below holds.
inline const TDataTypeSet kAnyValue =
    CodeSet({kTypeString, kTypeDate, kTypeBlob, kTypeBoolean, kTypeSmallInt, kTypeInteger,
             kTypeFloat, kTypeBcd, kTypeBytes, kTypeTime, kTypeTimeStamp, kTypeWord,
             kTypeVarBytes, kTypeLargeInt});

// Subtype 0 is in every set here, so these sets alone do not tell types apart and must be paired
// with a type set.
inline const TSubTypeSet kPlain = CodeSet({0});
inline const TSubTypeSet kNumericSubTypes = CodeSet({0, kSubTypeMoney, kSubTypeAutoInc});
// Money is left out, which keeps this set narrower than kNumericSubTypes.
inline const TSubTypeSet kIntegerSubTypes = CodeSet({0, kSubTypeAutoInc});
inline const TSubTypeSet kStringSubTypes = CodeSet({0, kSubTypeFixedChar, kSubTypeGuid});
inline const TSubTypeSet kStringOrBlobSubTypes =
    CodeSet({0, kSubTypeMemo, kSubTypeFixedChar, kSubTypeGuid});
// CheckCastTypes adds the WIDECHAR subtype to its own copy for cast targets.
inline const TSubTypeSet kAnyValueSubTypes =
    CodeSet({0, kSubTypeMoney, kSubTypeMemo, kSubTypeGraphic, kSubTypeAutoInc,
             kSubTypeFixedChar, kSubTypeGuid});

}  // namespace qdb::verifier_sets
