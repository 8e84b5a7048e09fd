// UPPER, LOWER, SUBSTRING, LEFT, RIGHT, REPEAT, CONCAT, REPLACE, POS, OCCURS, TRIM and LENGTH.

#include <algorithm>
#include <string>

#include "engine/base/locale_compare.h"
#include "engine/base/string_routines.h"
#include "engine/expr/arithmetic_operators.h"
#include "engine/expr/function_groups.h"
#include "engine/expr/operators.h"
#include "engine/expr/value_access.h"
#include "engine/expr/value_conversion.h"
#include "engine/expr/value_size_limit.h"

namespace qdb {

namespace {

// The engine stores an empty text as NULL, so a function's empty result is NULL.
void NullWhenEmpty(TExpToken& token) {
  // Only ever sets the flag: a result that has text keeps the IsNull it came with.
  if (TokenText(token).empty()) token.IsNull = true;
}

void SetTextResult(TExpToken& token, std::string_view text) {
  SetTokenText(token, text);
  NullWhenEmpty(token);
}

// A count argument: negative counts as 0.
int64_t CountArgument(const TEvaluationContext& context, const TExpToken& token, int32_t index) {
  const TExpToken& argument = EvaluatedArgument(context, token, index);
  // ValueToInteger gives 0 for a type outside the integer family, so such a count also reads as 0.
  return std::max(ValueToInteger(argument.DataType, argument.Value()), 0);
}

// Changes case in place on a copy held in the token's own buffer. TerminateText has to come
// between the copy and the case routines: a value that fills its DataSize has no zero, and the
// routines get only a pointer.
void EvaluateCase(const TEvaluationContext& context, TExpToken& token) {
  token.CopyValue(EvaluatedArgument(context, token, 0));
  TerminateText(token);
  char* text = reinterpret_cast<char*>(token.Value());
  if (token.TokenOperator == eoUPPER)
    TextStrUpper(context.LocaleID, text);
  else
    TextStrLower(context.LocaleID, text);
  NullWhenEmpty(token);
}

// Positions count from 1, and a start below 1 is taken as 1. Without a third argument the rest of
// the text is returned.
void EvaluateSubstring(const TEvaluationContext& context, TExpToken& token) {
  const std::string_view text = TokenText(EvaluatedArgument(context, token, 0));
  const TExpToken& startToken = EvaluatedArgument(context, token, 1);
  const int64_t start = std::max(ValueToInteger(startToken.DataType, startToken.Value()), 1);
  // Characters left from the start on: six characters and start 3 give 6 - 3 + 1 = 4. Start 8
  // gives -1, and the test at the end then returns the empty text before substr could throw for a
  // position past the end.
  int64_t count = static_cast<int64_t>(text.size()) - start + 1;
  if (token.GetArgumentExpToken(2) != nullptr) {
    const TExpToken& lengthToken = EvaluatedArgument(context, token, 2);
    count = std::min<int64_t>(count, ValueToInteger(lengthToken.DataType, lengthToken.Value()));
  }
  SetTextResult(token, count <= 0 ? std::string_view() : text.substr(start - 1, count));
}

void EvaluateRepeat(const TEvaluationContext& context, TExpToken& token) {
  const TExpToken& source = EvaluatedArgument(context, token, 0);
  const int64_t count = CountArgument(context, token, 1);
  const std::string_view text = TokenText(source);
  if (count == 0 || text.empty()) {
    SetTextResult(token, "");
    return;
  }
  // Sized for the source's declared length, as the verifier sized the result; the text written
  // is what must stay within the ceiling.
  const int64_t length = static_cast<int64_t>(text.size());
  // The bytes really written: two characters three times need 3 * 2 + 1 = 7.
  const int32_t needed = CheckedValueSize(count * length + 1, "REPEAT");
  // A source of DataSize 11 holding two characters, repeated three times, declares 3 * 10 + 1 = 31
  // bytes although 7 are needed. Taking the larger size below means the copy loop and its
  // terminator fit whatever the declared size comes to.
  const int64_t declared = count * std::max<int64_t>(source.DataSize() - 1, length) + 1;
  token.SetDataSize(std::max(needed, DeclaredValueSize(declared)));
  char* dest = reinterpret_cast<char*>(token.Value());
  for (int64_t i = 0; i < count; ++i, dest += text.size())
    std::copy(text.begin(), text.end(), dest);
  *dest = 0;
}

// The text to find is argument 0, its replacement argument 1 and the text searched argument 2. The
// result's length is worked out first, because StrReplaceAll writes through a bare pointer and the
// buffer must have its final size by then.
void EvaluateReplace(const TEvaluationContext& context, TExpToken& token) {
  const TTokenCText source(EvaluatedArgument(context, token, 2));
  const TTokenCText replacement(EvaluatedArgument(context, token, 1));
  const TTokenCText find(EvaluatedArgument(context, token, 0));
  token.SetDataSize(CheckedValueSize(
      StrReplacedLength(find.c_str(), replacement.c_str(), source.c_str()) + 1, "REPLACE"));
  StrReplaceAll(find.c_str(), replacement.c_str(), source.c_str(),
                reinterpret_cast<char*>(token.Value()));
  NullWhenEmpty(token);
}

void EvaluateTrim(const TEvaluationContext& context, TExpToken& token) {
  std::string_view text = TokenText(EvaluatedArgument(context, token, 1));
  // The character is a constant, evaluated when the tree was built.
  const char trimmed = static_cast<char>(RequiredArgument(token, 0).Value()[0]);
  if (trimmed != 0) {
    const TExpOperator op = token.TokenOperator;
    // Each test excludes only the opposite side, so eoTRIMBOTH passes both. A text made up of the
    // trimmed character alone finds npos, which min turns into the whole length, leaving nothing.
    if (op != eoTRIMTRAILING)
      text.remove_prefix(std::min(text.find_first_not_of(trimmed), text.size()));
    // Keeps everything up to the last other character: trimming x from "abxx" finds index 1 and
    // keeps 2 characters. On an empty text npos + 1 wraps to 0, which keeps it empty.
    if (op != eoTRIMLEADING) text = text.substr(0, text.find_last_not_of(trimmed) + 1);
  }
  SetTextResult(token, text);
}

// Clears the flag explicitly, since POS, OCCURS and LENGTH answer with a number even for a NULL
// text.
void SetIntegerResult(TExpToken& token, int32_t value) {
  token.IsNull = false;
  StoreValue(token.Value(), value);
}

}  // namespace

// Returns true once the token holds its result, and false, with the token untouched, for an
// operator of another group.
bool EvaluateTextFunction(const TEvaluationContext& context, TExpToken& token) {
  switch (token.TokenOperator) {
    case eoUPPER:
    case eoLOWER:
      EvaluateCase(context, token);
      return true;
    case eoSUBSTRING:
      EvaluateSubstring(context, token);
      return true;
    case eoLEFT: {
      const std::string_view text = TokenText(EvaluatedArgument(context, token, 0));
      // substr clips the count, so a count beyond the end gives the whole text.
      SetTextResult(token, text.substr(0, CountArgument(context, token, 1)));
      return true;
    }
    case eoRIGHT: {
      const std::string_view text = TokenText(EvaluatedArgument(context, token, 0));
      const int64_t count = CountArgument(context, token, 1);
      // The size test keeps the subtraction from going below zero. A count above the length gives
      // the empty text, hence NULL: 5 from "abc" is NULL, where LEFT gives "abc".
      SetTextResult(token, static_cast<int64_t>(text.size()) >= count
                               ? text.substr(text.size() - count)
                               : std::string_view());
      return true;
    }
    case eoREPEAT:
      EvaluateRepeat(context, token);
      return true;
    case eoCONCAT: {
      const TExpToken& left = EvaluatedArgument(context, token, 0);
      const TExpToken& right = EvaluatedArgument(context, token, 1);
      SizeTextSum(left, right, token);
      EvaluateBinary(eoADD, left, right, token, context.LocaleID);
      // The addition reads a NULL text as what its buffer holds, so an empty NULL joined with "ab"
      // is "ab"; only a wholly empty sum becomes NULL here.
      NullWhenEmpty(token);
      return true;
    }
    case eoREPLACE:
      EvaluateReplace(context, token);
      return true;
    case eoPOS:
    case eoOCCURS: {
      const TTokenCText sub(EvaluatedArgument(context, token, 0));
      const TExpToken& text = EvaluatedArgument(context, token, 1);
      const TTokenCText source(text);
      // A NULL text answers 0 without being searched, whatever its buffer holds.
      SetIntegerResult(token, text.IsNull ? 0
                              : token.TokenOperator == eoPOS
                                  ? StrPosition(sub.c_str(), source.c_str())
                                  : StrOccurs(sub.c_str(), source.c_str()));
      return true;
    }
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      EvaluateTrim(context, token);
      return true;
    case eoLENGTH: {
      const TExpToken& text = EvaluatedArgument(context, token, 0);
      // Counts bytes up to the first zero, not the declared size.
      SetIntegerResult(token, text.IsNull ? 0 : static_cast<int32_t>(TokenText(text).size()));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace qdb
