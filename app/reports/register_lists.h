// The lists of the registers: readers (TForm300), birthdays of a month (TForm302), one record
// sheet per reader (TForm305), authors (TForm310), publishers (TForm320), literary
// classifications (TForm330) and item types (TForm340). Each is a TListScreen with its choices,
// its statement (register_list_sql.h) and its bands.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "app/reports/list_screen.h"

class QPushButton;
class TDBSpinEdit;

class TForm300 : public TListScreen {
 public:
  explicit TForm300(QWidget* parent = nullptr);
  TRadioGroup* RadioGroup1 = nullptr;
  TRadioGroup* RadioGroup2 = nullptr;
  TReportSql Statement() const override;
};

class TForm302 : public TListScreen {
 public:
  explicit TForm302(QWidget* parent = nullptr);
  TDBSpinEdit* frMes = nullptr;
  TReportSql Statement() const override;
  std::string Titulo() const override;

 protected:
  QWidget* NotFoundFocus() override;
};

// The reader picker the sheet's search button opens: answers the number of the reader current
// in the picker's list when it closes, nothing when the list was empty. Replaceable, so tests can
// answer for it.
using TReaderPicker = std::function<std::optional<int32_t>(QWidget* owner)>;
TReaderPicker& ReaderPicker();

class TForm305 : public TListScreen {
 public:
  explicit TForm305(QWidget* parent = nullptr);
  TRadioGroup* RadioGroup1 = nullptr;
  TDBSpinEdit* T04_NUMLEITOR = nullptr;
  QPushButton* BotaoConsultaLeitor = nullptr;
  TReportSql Statement() const override;
  void BotaoConsultaLeitorClick();
};

// A list of one simple register: a fixed statement (or one of two orders), a heading, one or
// two columns per row and the count.
class TForm310 : public TListScreen {
 public:
  explicit TForm310(QWidget* parent = nullptr);
  TReportSql Statement() const override;
};

class TForm320 : public TListScreen {
 public:
  explicit TForm320(QWidget* parent = nullptr);
  TRadioGroup* RadioGroup1 = nullptr;
  TReportSql Statement() const override;
};

class TForm330 : public TListScreen {
 public:
  explicit TForm330(QWidget* parent = nullptr);
  TReportSql Statement() const override;
};

class TForm340 : public TListScreen {
 public:
  explicit TForm340(QWidget* parent = nullptr);
  TReportSql Statement() const override;
};
