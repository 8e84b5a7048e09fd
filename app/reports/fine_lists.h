// The fine lists: the fines still to be received (TForm500) and the fines received (TForm505)
// for the returns of a period, one group per reader kept together on a page, headed by the
// reader's name, number and class, with a line per fine and the sum of the fines at the end.
// The two differ in the payment condition of their statement and in their texts.
#pragma once

#include "app/reports/circulation_report_sql.h"
#include "app/reports/period_list_screen.h"

class TReportMemo;

class TFineList : public TPeriodListScreen {
 public:
  TFineList(bool paid, const std::string& caption, const std::string& title,
            const std::string& not_found, QWidget* parent);
  TDBLookupCombo* T16_NUMTURMA = nullptr;
  TDBLookupCombo* T04_NUMLEITOR = nullptr;
  TReportMemo* ppMemo1 = nullptr;
  TReportMemo* ppMemo2 = nullptr;
  TReportSql Statement() const override;

 private:
  bool paid_;
};

class TForm500 : public TFineList {
 public:
  explicit TForm500(QWidget* parent = nullptr);
};

class TForm505 : public TFineList {
 public:
  explicit TForm505(QWidget* parent = nullptr);
};
