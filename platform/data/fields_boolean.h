// TBooleanField: a true/false field. Native form: a 16-bit integer, 0 or 1.
//
// DisplayValues ("True;False" by default) gives the texts for true and false; setting the text
// accepts either (ignoring case, or any leading part of one), and empty text clears the field.
#pragma once

#include "platform/data/field.h"

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner = nullptr) : TField(owner, ftBoolean, 0) {}

  int DataSize() const override { return 2; }
  const std::string& DisplayValues() const { return display_values_; }
  // "TrueText;FalseText"; a text without ";" names only the true text (false shows empty).
  void SetDisplayValues(const std::string& values);

  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  int32_t AsInteger() const override { return AsBoolean() ? 1 : 0; }
  void SetAsInteger(int32_t value) override { SetAsBoolean(value != 0); }

 private:
  bool GetValue(bool& value) const;

  std::string display_values_ = "True;False";
  std::string true_text_ = "True", false_text_ = "False";
};
