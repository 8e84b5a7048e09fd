// The circulation reports: the items on loan now (TForm450), the loan histories by period
// (TForm455), by item (TForm456), by reader (TForm457) and by class (TForm458), the most-lent
// titles of a period (TForm460) and the items reserved for a period (TForm465). Each builds its
// statement with circulation_report_sql.h and lays out its bands; the ones with a period are
// TPeriodListScreens.
#pragma once

#include "app/reports/circulation_report_sql.h"
#include "app/reports/period_list_screen.h"

class QCheckBox;

class TForm450 : public TListScreen {
 public:
  explicit TForm450(QWidget* parent = nullptr);
  TDBLookupCombo* T08_NUMTIPOITEM = nullptr;
  TDBLookupCombo* T04_NUMLEITOR = nullptr;
  TDBLookupCombo* T09_NUMACERVO = nullptr;
  TDBLookupCombo* T16_NUMTURMA = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  TRadioGroup* RadioGroup1 = nullptr;

  void FormActivate() override;
  // The load, then the class group's header and footer shown only when separated by class.
  bool Validacao() override;
  TReportSql Statement() const override;

 private:
  TReportGroup* turma_ = nullptr;
};

class TForm455 : public TPeriodListScreen {
 public:
  explicit TForm455(QWidget* parent = nullptr);
  TDBLookupCombo* T04_NUMLEITOR = nullptr;
  TDBLookupCombo* T08_NUMTIPOITEM = nullptr;
  TReportSql Statement() const override;
};

class TForm456 : public TPeriodListScreen {
 public:
  explicit TForm456(QWidget* parent = nullptr);
  TDBLookupCombo* T09_NUMACERVO = nullptr;
  TReportSql Statement() const override;
};

class TForm457 : public TPeriodListScreen {
 public:
  explicit TForm457(QWidget* parent = nullptr);
  TDBLookupCombo* T04_NUMLEITOR = nullptr;
  TReportSql Statement() const override;
};

class TForm458 : public TPeriodListScreen {
 public:
  explicit TForm458(QWidget* parent = nullptr);
  TDBLookupCombo* T16_NUMTURMA = nullptr;
  TReportSql Statement() const override;
};

class TForm460 : public TPeriodListScreen {
 public:
  explicit TForm460(QWidget* parent = nullptr);
  TDBLookupCombo* T08_NUMTIPOITEM = nullptr;
  TReportSql Statement() const override;
};

class TForm465 : public TPeriodListScreen {
 public:
  explicit TForm465(QWidget* parent = nullptr);
  TDBLookupCombo* T04_NUMLEITOR = nullptr;
  TDBLookupCombo* T08_NUMTIPOITEM = nullptr;
  TReportSql Statement() const override;
};
