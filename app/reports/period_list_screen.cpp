/*
 * Adds a date range to a list screen. The derived screen calls AddPeriod while it builds its
 * filters, since activation, checking and the title all use the two edits made there. Activation
 * then writes the default dates, and Validacao lets the load run only when the period passes.
 */
#include "app/reports/period_list_screen.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/ui/date_edit.h"
#include "platform/ui/message_service.h"

TPeriodListScreen::TPeriodListScreen(const std::string& caption, std::string title,
                                     std::string not_found, QWidget* parent)
    : TListScreen(caption, std::move(title), std::move(not_found), parent) {}

void TPeriodListScreen::AddPeriod(TPeriodDefault defaults, const std::string& caption) {
  defaults_ = defaults;
  auto* group = new QGroupBox(QString::fromStdString(caption), Filtros);
  auto* row = new QHBoxLayout(group);
  frData1 = new TDBDateEdit(group);
  frData1->setObjectName("frData1");
  frData2 = new TDBDateEdit(group);
  frData2->setObjectName("frData2");
  row->addWidget(frData1);
  row->addWidget(new QLabel("a", group));
  row->addWidget(frData2);
  row->addStretch(1);
  FiltrosLayout->addWidget(group);
}

void TPeriodListScreen::FormActivate() {
  TListScreen::FormActivate();
  const TDateTime today = ServiceToday();
  // A fixed_start of 0 means none. With start_days -7 and end_days 0, the 10th gives the 3rd to
  // the 10th; a fixed start replaces only the first date.
  frData1->SetDate(defaults_.fixed_start ? defaults_.fixed_start : today + defaults_.start_days);
  frData2->SetDate(today + defaults_.end_days);
}

bool TPeriodListScreen::Validacao() {
  // The order matters: a refused period stops here and no statement is run.
  return PeriodoValido(frData1, frData2) && TListScreen::Validacao();
}

std::string TPeriodListScreen::Titulo() const {
  return TListScreen::Titulo() + frData1->Text() + " a " + frData2->Text();
}

TDateTime TPeriodListScreen::Start() const { return frData1->Date(); }
TDateTime TPeriodListScreen::End() const { return frData2->Date(); }
