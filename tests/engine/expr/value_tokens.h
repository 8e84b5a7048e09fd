// Helpers of the evaluation tests: typed constant tokens built from canonical texts, operator and
// function tokens typed as the verifier would type them, a field callback over named values, the
// text form of a typed value, and a scope that switches the current decimal separator.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/base/bcd_money.h"
#include "engine/base/canonical_text.h"
#include "engine/base/field_definition.h"
#include "engine/base/field_type_rules.h"
#include "engine/base/locale_settings.h"
#include "engine/base/text_parsing.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/exceptions.h"

namespace qdb::test {

// Writes a value of `type` given as canonical text into `buffer`: dates "yyyy-mm-dd", times
// "hh:mm:ss.zzz", timestamps both, Booleans "0"/"1", numbers with ".", BCD with `decimals`.
inline void WriteValue(uint8_t type, const std::string& text, uint8_t decimals, uint8_t* buffer) {
  switch (type) {
    case kTypeString:
    case kTypeBytes:
    case kTypeVarBytes:
    case kTypeBlob:
      std::memcpy(buffer, text.c_str(), text.size() + 1);
      break;
    case kTypeDate: {
      const int32_t day = DateTimeToTimeStamp(AnsiStrToDate(text)).Date;
      std::memcpy(buffer, &day, 4);
      break;
    }
    case kTypeTime: {
      const int32_t msecs = DateTimeToTimeStamp(AnsiStrToTime(text)).Time;
      std::memcpy(buffer, &msecs, 4);
      break;
    }
    case kTypeTimeStamp: {
      const TTimeStamp stamp = DateTimeToTimeStamp(AnsiStrToDateTime(text));
      const double msecs = stamp.Date * 86400000.0 + stamp.Time;
      std::memcpy(buffer, &msecs, 8);
      break;
    }
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeWord: {
      const auto value = static_cast<uint16_t>(std::stoll(text));
      std::memcpy(buffer, &value, 2);
      break;
    }
    case kTypeInteger: {
      const auto value = static_cast<int32_t>(std::stoll(text));
      std::memcpy(buffer, &value, 4);
      break;
    }
    case kTypeLargeInt: {
      const int64_t value = std::stoll(text);
      std::memcpy(buffer, &value, 8);
      break;
    }
    case kTypeFloat: {
      const double value = std::stod(text);
      std::memcpy(buffer, &value, 8);
      break;
    }
    case kTypeBcd: {
      TBcd bcd;
      CurrencyToBCD(decimals, bcd, StrToCurrWithSeparator(text, '.'));
      std::memcpy(buffer, &bcd, sizeof bcd);
      break;
    }
    default:
      break;
  }
}

// The canonical text of a typed value (the inverse of WriteValue). BCD shows its own decimals;
// bytes show as text up to a zero.
inline std::string RenderValue(uint8_t type, const uint8_t* buffer, int32_t size) {
  const auto load = [buffer](auto value) {
    std::memcpy(&value, buffer, sizeof value);
    return value;
  };
  switch (type) {
    case kTypeString:
    case kTypeBytes:
    case kTypeVarBytes:
    case kTypeBlob:
      return std::string(reinterpret_cast<const char*>(buffer),
                         strnlen(reinterpret_cast<const char*>(buffer), size));
    case kTypeDate:
      return DateToAnsiStr(load(int32_t{}) - kDateDelta);
    case kTypeTime: {
      const int32_t msecs = load(int32_t{});
      return FormatText("%02d:%02d:%02d.%03d", msecs / 3600000, msecs / 60000 % 60,
                        msecs / 1000 % 60, msecs % 1000);
    }
    case kTypeTimeStamp: {
      const double msecs = load(double{});
      const auto day = static_cast<int32_t>(msecs / 86400000.0);
      const auto time = static_cast<int32_t>(msecs - day * 86400000.0);
      uint8_t dayBytes[4], timeBytes[4];
      std::memcpy(dayBytes, &day, 4);
      std::memcpy(timeBytes, &time, 4);
      return RenderValue(kTypeDate, dayBytes, 4) + " " + RenderValue(kTypeTime, timeBytes, 4);
    }
    case kTypeBoolean:
    case kTypeWord:
      return std::to_string(load(uint16_t{}));
    case kTypeSmallInt:
      return std::to_string(load(int16_t{}));
    case kTypeInteger:
      return std::to_string(load(int32_t{}));
    case kTypeLargeInt:
      return std::to_string(load(int64_t{}));
    case kTypeFloat:
      return FormatText("%.15g", load(double{}));
    case kTypeBcd: {
      const TBcd bcd = load(TBcd{});
      const Currency money = BCDToCurrency(bcd);
      const int places = BcdPlaces(bcd);
      const std::string whole = FormatText("%.4f", money.ToDouble());
      return places == 0 ? whole.substr(0, whole.size() - 5)
                         : whole.substr(0, whole.size() - 4 + places);
    }
    default:
      return "?";
  }
}

inline std::string RenderToken(const TExpToken& token) {
  if (token.IsNull) return "NULL";
  return RenderValue(token.DataType, token.Value(), token.DataSize());
}

inline int32_t SizeOfType(uint8_t type, const std::string& text) {
  if (type == kTypeString) return static_cast<int32_t>(text.size()) + 1;
  if (type == kTypeBytes || type == kTypeVarBytes || type == kTypeBlob)
    return static_cast<int32_t>(text.size());
  return GetDefaultDataSize(type, 0);
}

// A token of a kind, typed; size 0 takes the type's default size (at least 1).
inline TExpTokenPtr NewToken(TExpTokenType kind, TExpOperator op, uint8_t type, int32_t size = 0,
                             uint8_t subType = 0, uint8_t decimals = 0) {
  auto token = std::make_unique<TExpToken>();
  token->TokenType = kind;
  token->TokenOperator = op;
  token->DataType = type;
  token->SubType = subType;
  token->DataDecimals = decimals;
  token->SetDataSize(size != 0 ? size : std::max<int32_t>(GetDefaultDataSize(type, subType), 1));
  return token;
}

// A value holder of a type, as a conversion's destination.
inline TExpTokenPtr Typed(uint8_t type, int32_t size, uint8_t subType = 0) {
  return NewToken(etNULL, eoNOTDEFINED, type, size, subType);
}

// A constant of `type` from canonical text.
inline TExpTokenPtr Const(uint8_t type, const std::string& text, uint8_t decimals = 0) {
  TExpTokenPtr token = NewToken(etCONST, eoNOTDEFINED, type, SizeOfType(type, text), 0, decimals);
  token->TokenLiteral = text;
  WriteValue(type, text, decimals, token->Value());
  return token;
}

inline TExpTokenPtr Str(const std::string& text) {
  return Const(kTypeString, text);
}
inline TExpTokenPtr Int(int32_t value) {
  return Const(kTypeInteger, std::to_string(value));
}

// A non-NULL value of no type (type 0) holding a text.
inline TExpTokenPtr Untyped(const std::string& text) {
  TExpTokenPtr token = Str(text);
  token->DataType = 0;
  return token;
}

// A NULL constant of a type (0: untyped, as the NULL keyword is) with a zeroed value.
inline TExpTokenPtr Null(uint8_t type = 0, int32_t size = 0) {
  TExpTokenPtr token = NewToken(etCONST, eoNOTDEFINED, type, size);
  token->IsNull = true;
  return token;
}

// A column read through FieldValues (below).
inline TExpTokenPtr Field(const std::string& name, uint8_t type, int32_t size = 0,
                          uint8_t subType = 0) {
  TExpTokenPtr token = NewToken(etFIELD, eoNOTDEFINED, type, size, subType);
  token->TokenLiteral = name;
  token->FieldName = name;
  return token;
}

inline TExpTokenPtr Unary(TExpOperator op, TExpTokenPtr operand, uint8_t type) {
  TExpTokenPtr token = NewToken(etUNARY, op, type, 0, 0, operand->DataDecimals);
  token->LeftExpToken = std::move(operand);
  return token;
}

inline TExpTokenPtr Binary(TExpOperator op, TExpTokenPtr left, TExpTokenPtr right, uint8_t type,
                           uint8_t decimals = 0) {
  const int32_t size = type == kTypeString ? std::max(left->DataSize(), right->DataSize()) : 0;
  TExpTokenPtr token = NewToken(etBINARY, op, type, size, 0, decimals);
  token->LeftExpToken = std::move(left);
  token->RightExpToken = std::move(right);
  return token;
}

template <typename... Tokens>
std::vector<TExpTokenPtr> Args(Tokens... tokens) {
  std::vector<TExpTokenPtr> list;
  (list.push_back(std::move(tokens)), ...);
  return list;
}

// A function or predicate token; the arguments are taken over.
inline TExpTokenPtr Call(TExpTokenType kind, TExpOperator op, uint8_t type,
                         std::vector<TExpTokenPtr> arguments, int32_t size = 0,
                         uint8_t decimals = 0) {
  TExpTokenPtr token = NewToken(kind, op, type, size, 0, decimals);
  for (TExpTokenPtr& argument : arguments) token->AddArgumentExpToken(std::move(argument));
  return token;
}

inline TExpTokenPtr Func(TExpOperator op, uint8_t type, std::vector<TExpTokenPtr> arguments,
                         int32_t size = 0, uint8_t decimals = 0) {
  return Call(etFUNC, op, type, std::move(arguments), size, decimals);
}

inline TExpTokenPtr Predicate(TExpOperator op, std::vector<TExpTokenPtr> arguments) {
  return Call(etEXTBINARY, op, kTypeBoolean, std::move(arguments));
}

// Column values by name, handed to the evaluator as its client data. A column not in the map
// reads as NULL with a zeroed buffer, as a record's NULL field does.
class FieldValues {
 public:
  void Set(const std::string& name, TExpTokenPtr value) { values_[name] = std::move(value); }
  void SetNull(const std::string& name) { values_.erase(name); }

  static bool Callback(void* clientData, void*, TExpToken* field) {
    auto& values = static_cast<FieldValues*>(clientData)->values_;
    const auto found = values.find(field->FieldName);
    if (found == values.end()) {
      std::memset(field->Value(), 0, field->ValueBufferSize());
      field->IsNull = true;
      return true;
    }
    const TExpToken& value = *found->second;
    if (field->DataType == kTypeBlob) field->SetDataSize(value.DataSize());
    std::memcpy(field->Value(), value.Value(),
                std::min(value.DataSize(), field->ValueBufferSize()));
    field->IsNull = value.IsNull;
    return true;
  }

 private:
  std::map<std::string, TExpTokenPtr> values_;
};

inline void Evaluate(TExpToken& token, FieldValues* fields = nullptr, int32_t localeID = 0) {
  EvaluateExpression(token, nullptr, fields, fields != nullptr ? &FieldValues::Callback : nullptr,
                     localeID);
}

// Evaluates and renders.
inline std::string EvaluateText(TExpToken& token, FieldValues* fields = nullptr) {
  Evaluate(token, fields);
  return RenderToken(token);
}

}  // namespace qdb::test
