/*
 * Converts between the 16-bit stored form, booleans and a configurable pair of texts. Reads go
 * through GetValue, which tells null apart from false, and writes end in SetAsBoolean or Clear.
 * SetDisplayValues splits the pair once, and AsString and SetAsString then share the two halves.
 */
#include "platform/data/fields_boolean.h"

#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/string_utils.h"

void TBooleanField::SetDisplayValues(const std::string& values) {
  // Only the first semicolon separates: "Yes;No" gives "Yes" and "No". Without one, substr(0,
  // npos) takes the whole string as the true text.
  const size_t separator = values.find(';');
  true_text_ = values.substr(0, separator);
  false_text_ = separator == std::string::npos ? std::string() : values.substr(separator + 1);
  display_values_ = values;
  if (DataSet() != nullptr) DataSet()->DataEvent(deLayoutChange);
}

bool TBooleanField::GetValue(bool& value) const {
  int16_t data = 0;
  if (!GetData(&data)) return false;
  value = data != 0;
  return true;
}

Variant TBooleanField::AsVariant() const {
  bool value;
  return GetValue(value) ? Variant(value) : Variant::Null();
}

void TBooleanField::SetAsVariant(const Variant& value) {
  if (value.IsClear())
    Clear();
  else if (value.IsString())
    SetAsString(value.AsString());
  else
    SetAsBoolean(value.AsBoolean());
}

std::string TBooleanField::AsString() const {
  bool value;
  if (!GetValue(value)) return {};
  return value ? true_text_ : false_text_;
}

void TBooleanField::SetAsString(const std::string& value) {
  const std::string text(Trim(value));
  if (text.empty()) {
    Clear();
    return;
  }
  // An empty display text matches nothing. With the defaults, "t" or "TR" means true; the true
  // text is tried first, so a prefix shared by both texts sets true.
  auto starts = [&](const std::string& full) {
    return !full.empty() && text.size() <= full.size() &&
           SameText(full.substr(0, text.size()), text);
  };
  if (starts(true_text_))
    SetAsBoolean(true);
  else if (starts(false_text_))
    SetAsBoolean(false);
  else
    DatabaseError(FormatText(dbmsg::kInvalidBoolValue, value.c_str(), DisplayName().c_str()));
}

bool TBooleanField::AsBoolean() const {
  bool value = false;
  // On null, value keeps its initial false.
  GetValue(value);
  return value;
}

void TBooleanField::SetAsBoolean(bool value) {
  const int16_t data = value ? 1 : 0;
  SetData(&data);
}
