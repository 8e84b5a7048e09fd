// Date and time fields: TDateTimeField (ftDateTime), TDateField (ftDate), TTimeField (ftTime).
// Their values are TDateTime.
//
// Native forms, as the engine stores them: ftDate a signed 32-bit day number (0001-01-01 is 1),
// ftTime a signed 32-bit count of milliseconds since midnight, ftDateTime a double holding
// day number * 86,400,000 + milliseconds.
//
// Text: the short date format for dates, the long time format for times, both for date-times
// (the time only when there is one); DisplayFormat (FormatDateTime patterns) shapes DisplayText.
// Empty text clears the field; text that is not a date raises "'%s' is not a valid date for
// field '%s'".
#pragma once

#include "platform/data/field.h"

class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner = nullptr) : TField(owner, ftDateTime, 0) {}

  int DataSize() const override { return DataType() == ftDateTime ? 8 : 4; }
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(const std::string& format) { display_format_ = format; }

  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  std::string AsString() const override { return GetText(false); }
  void SetAsString(const std::string& value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }

 protected:
  TDateTimeField(TComponent* owner, TFieldType type) : TField(owner, type, 0) {}
  std::string GetText(bool display_text) const override;
  bool GetValue(TDateTime& value) const;

 private:
  std::string display_format_;
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* owner = nullptr) : TDateTimeField(owner, ftDate) {}
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* owner = nullptr) : TDateTimeField(owner, ftTime) {}
};
