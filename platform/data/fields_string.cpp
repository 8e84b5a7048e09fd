/*
 * Stores text in a fixed-size, NUL-padded buffer and offers it as numbers, booleans and dates by
 * parsing and formatting. Typed reads all go through ParseText, which starts from AsString, and
 * writes all end in SetAsString, so the buffer layout is decided in one place. Null and empty text
 * both read as zero, false or date 0; only AsVariant tells them apart.
 */
#include "platform/data/fields_string.h"

#include "platform/data/db_errors.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/string_utils.h"

bool TStringField::GetValue(std::string& value) const {
  return GetTextData(value);
}

Variant TStringField::AsVariant() const {
  std::string value;
  return GetValue(value) ? Variant(value) : Variant::Null();
}

void TStringField::SetAsVariant(const Variant& value) {
  if (value.IsClear())
    Clear();
  else
    SetAsString(value.AsString());
}

std::string TStringField::AsString() const {
  std::string value;
  GetValue(value);
  return value;
}

void TStringField::SetAsString(const std::string& value) {
  // The limit of DataSize() - 1 bytes leaves room for at least one NUL, and the padding fills the
  // rest, so no stale bytes reach the record. An empty string is written as all NULs and does not
  // clear the field, unlike in the number and date fields.
  std::string cut = Utf8Truncate(value, static_cast<size_t>(Size()), DataSize() - 1);
  cut.resize(DataSize(), '\0');
  SetData(cut.data());
}

namespace {

// The field's text read as another type; empty text reads as the type's zero, other text that
// does not parse raises `message`.
template <typename T, typename Parse>
T ParseText(const TStringField& field, Parse parse, const char* message) {
  const std::string text = field.AsString();
  // Value initialization supplies the zero for empty text, where the parser is not called at all.
  // Text such as "abc" read as a number raises an error naming the text and the field.
  T value{};
  if (!text.empty() && !parse(text, value))
    DatabaseError(FormatText(message, text.c_str(), field.DisplayName().c_str()));
  return value;
}

}  // namespace

int32_t TStringField::AsInteger() const {
  return ParseText<int32_t>(
      *this, [](const std::string& t, int32_t& v) { return TryStrToInt(t, v); },
      dbmsg::kInvalidIntegerValue);
}

int64_t TStringField::AsLargeInt() const {
  return ParseText<int64_t>(
      *this, [](const std::string& t, int64_t& v) { return TryStrToInt64(t, v); },
      dbmsg::kInvalidIntegerValue);
}

double TStringField::AsFloat() const {
  return ParseText<double>(
      *this, [](const std::string& t, double& v) { return TryStrToFloat(t, v); },
      dbmsg::kInvalidFloatValue);
}

void TStringField::SetAsFloat(double value) {
  // The formatted text is subject to the same cut as other text, so Size must be large enough for
  // the longest number expected.
  SetAsString(FloatToStr(value));
}

bool TStringField::AsBoolean() const {
  return ParseText<bool>(
      *this, [](const std::string& t, bool& v) { return TryStrToBool(t, v); },
      dbmsg::kInvalidBoolValue);
}

void TStringField::SetAsBoolean(bool value) {
  SetAsString(BoolToStr(value));
}

TDateTime TStringField::AsDateTime() const {
  return ParseText<TDateTime>(
      *this, [](const std::string& t, TDateTime& v) { return TryStrToDateTime(t, v); },
      dbmsg::kInvalidDateValue);
}

void TStringField::SetAsDateTime(TDateTime value) {
  // Size must hold the whole date-time text; a cut one would no longer read back as the same
  // moment.
  SetAsString(DateTimeToStr(value));
}
