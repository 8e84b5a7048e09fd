#include "platform/data/fields_string.h"

#include <vector>

#include "platform/data/db_errors.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/string_utils.h"

bool TStringField::GetValue(std::string& value) const {
  std::vector<char> buffer(DataSize() + 1, '\0');
  if (!GetData(buffer.data())) return false;
  value.assign(buffer.data());  // stops at the terminating zero
  return true;
}

Variant TStringField::AsVariant() const {
  std::string value;
  return GetValue(value) ? Variant(value) : Variant::Null();
}

void TStringField::SetAsVariant(const Variant& value) {
  if (value.IsClear()) Clear();
  else SetAsString(value.AsString());
}

std::string TStringField::AsString() const {
  std::string value;
  GetValue(value);
  return value;
}

void TStringField::SetAsString(const std::string& value) {
  std::string cut = Utf8Truncate(value, static_cast<size_t>(Size()), DataSize() - 1);
  cut.resize(DataSize(), '\0');
  SetData(cut.data());
}

int32_t TStringField::AsInteger() const {
  const std::string text = AsString();
  int32_t value = 0;
  if (!text.empty() && !TryStrToInt(text, value))
    DatabaseError(FormatText(dbmsg::kInvalidIntegerValue, text.c_str(), DisplayName().c_str()));
  return value;
}

int64_t TStringField::AsLargeInt() const {
  const std::string text = AsString();
  int64_t value = 0;
  if (!text.empty() && !TryStrToInt64(text, value))
    DatabaseError(FormatText(dbmsg::kInvalidIntegerValue, text.c_str(), DisplayName().c_str()));
  return value;
}

double TStringField::AsFloat() const {
  const std::string text = AsString();
  double value = 0;
  if (!text.empty() && !TryStrToFloat(text, value))
    DatabaseError(FormatText(dbmsg::kInvalidFloatValue, text.c_str(), DisplayName().c_str()));
  return value;
}

void TStringField::SetAsFloat(double value) { SetAsString(FloatToStr(value)); }

bool TStringField::AsBoolean() const {
  const std::string text = AsString();
  bool value = false;
  if (!text.empty() && !TryStrToBool(text, value))
    DatabaseError(FormatText(dbmsg::kInvalidBoolValue, text.c_str(), DisplayName().c_str()));
  return value;
}

void TStringField::SetAsBoolean(bool value) { SetAsString(BoolToStr(value)); }

TDateTime TStringField::AsDateTime() const {
  const std::string text = AsString();
  TDateTime value = 0;
  if (!text.empty() && !TryStrToDateTime(text, value))
    DatabaseError(FormatText(dbmsg::kInvalidDateValue, text.c_str(), DisplayName().c_str()));
  return value;
}

void TStringField::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToStr(value)); }
