// The built-in and custom functions of expressions (function tokens, etFUNC).
//
// Each function evaluates the arguments it reads, in its own order, and writes its token's value
// (and DataSize when the length varies). Texts that come out empty are NULL, as the engine stores
// an empty string as NULL. Counts, positions and decimals are read as 32-bit integers
// (ValueToInteger), the arguments of mathematical functions as extended floats (ValueToExtended).
//
// Mathematical errors: ACOS, ASIN, COT, EXP, LOG and LOG10 give NULL outside their domain, at a
// pole or on overflow; ATAN, COS, SIN, TAN, SQRT, DEGREES, RADIANS and POWER raise EMathError
// instead, as do CEILING and FLOOR beyond the 64-bit range. No NaN or infinity is ever stored.
#pragma once

#include <cstdint>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"

namespace qdb {

// Evaluates one function token; the evaluator has set its IsNull to false.
void EvaluateFunction(TExpToken& token, void* recordData, void* clientData,
                      pEvaluateFieldCallback fieldCallback, int32_t localeID);

// Writes the part of an evaluated date, time or timestamp that the EXTRACT token names, as a
// 32-bit integer: YEAR, MONTH, DAY, WEEK (ISO), DAYOFWEEK (ISO, Monday 1), DAYOFYEAR from a date or
// timestamp, HOUR, MINUTE, SECOND, MSECOND from a time or timestamp, 0 for a part the type does
// not hold; NULL for a NULL source.
void EvaluateExtract(const TExpToken& source, TExpToken& extractToken);

// Calls the host's function through the engine's custom-function hook with the token's arguments
// laid out as a parameter record: per parameter a presence byte (0 for NULL, and for a string of at
// most 512 characters that is empty once its trailing blanks are removed, unless it is a fixed
// CHAR) followed by the parameter view of its value (TExpToken::CopyParamData), each described by
// a field definition with its number, name, type, size and offset. What the host
// returns becomes the value; no buffer, or any exception from the host, makes it NULL. The host
// allocates its result buffer with malloc; it is released here with free.
void EvaluateCustomFunction(TExpToken& token, void* recordData, void* clientData,
                            pEvaluateFieldCallback fieldCallback, int32_t localeID);

}  // namespace qdb
