// TPeriodListScreen: a list screen with a period: the group " Do Período " with the date edits
// frData1 and frData2 and "a" between them, set to the screen's defaults (relative to the
// message service's "today") each time the screen is activated, the period check before the
// load, and a title that ends with the period as shown ("<title>dd/mm/yyyy a dd/mm/yyyy").
#pragma once

#include <string>

#include "app/reports/list_screen.h"

class TDBDateEdit;

// The default period: `start_days` and `end_days` added to today, or the fixed start date.
struct TPeriodDefault {
  int start_days = 0;
  int end_days = 0;
  TDateTime fixed_start = 0;
};

class TPeriodListScreen : public TListScreen {
 public:
  TPeriodListScreen(const std::string& caption, std::string title, std::string not_found,
                    QWidget* parent = nullptr);

  TDBDateEdit* frData1 = nullptr;
  TDBDateEdit* frData2 = nullptr;

  bool Validacao() override;
  void FormActivate() override;
  std::string Titulo() const override;

 protected:
  // Adds the period group where the filters stand so far.
  void AddPeriod(TPeriodDefault defaults, const std::string& caption = " Do Período ");
  TDateTime Start() const;
  TDateTime End() const;

 private:
  TPeriodDefault defaults_;
};
