// TForm495: the overdue letter. One letter per reader number, each starting a page: the page
// header is the letter's head and is read on the row of its page, so a letter that runs onto a
// second page repeats its reader's salutation and address there; then one entry per overdue
// item, and "Atenciosamente," with the library's name after the reader's last item. The five
// lines of text come from the configuration row (T03_CartaCobranca1 to 5) at each page header.
#pragma once

#include "app/reports/circulation_report_sql.h"
#include "app/reports/list_screen.h"

class TDBDateEdit;

class TForm495 : public TListScreen {
 public:
  explicit TForm495(QWidget* parent = nullptr);
  TDBLookupCombo* T04_NUMLEITOR = nullptr;
  TDBLookupCombo* T08_NUMTIPOITEM = nullptr;
  TDBDateEdit* frData1 = nullptr;
  TReportText* ppCidade = nullptr;
  TReportText* ppLinha[5] = {};
  TReportText* ppTitulo = nullptr;
  TReportText* ppBiblioteca = nullptr;

  // The lookups bound, the configuration reopened (binding closes it), the date yesterday.
  void FormActivate() override;
  bool Validacao() override;
  TReportSql Statement() const override;
  void HeaderBeforePrint() override;
};
