/*
 * Builds the filter area of a report screen and turns its choices into a load. Groups stand in the
 * order of the AddOrder and AddLookup calls, and FinishFilters closes the column. Activation fills
 * the combos remembered in lookups_, and Validacao then loads the statement built from the current
 * choices.
 */
#include "app/reports/list_screen.h"

#include <QGroupBox>
#include <QVBoxLayout>

#include "app/core/data_module.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/radio_group.h"

TListScreen::TListScreen(const std::string& caption, std::string title, std::string not_found,
                         QWidget* parent)
    : TForm960(parent), title_(std::move(title)), not_found_(std::move(not_found)) {
  setWindowTitle(QString::fromStdString(caption));
}

bool TListScreen::Validacao() { return Load(Statement(), not_found_, NotFoundFocus()); }

void TListScreen::FormActivate() {
  TForm960::FormActivate();
  for (auto& [combo, table] : lookups_) DM->PreencheDBlookupRX(combo, table, "");
}

TRadioGroup* TListScreen::AddOrder(const std::vector<std::string>& items, int default_index,
                                   int columns, const std::string& caption) {
  auto* group = new TRadioGroup(Filtros, caption);
  group->setObjectName("RadioGroup1");
  group->SetItems(items);
  group->SetColumns(columns);
  group->SetItemIndex(default_index);
  FiltrosLayout->addWidget(group);
  return group;
}

TDBLookupCombo* TListScreen::AddLookup(const std::string& name, const std::string& caption,
                                       const std::string& table) {
  auto* group = new QGroupBox(QString::fromStdString(caption), Filtros);
  auto* inside = new QVBoxLayout(group);
  auto* combo = new TDBLookupCombo(group);
  combo->setObjectName(QString::fromStdString(name));
  inside->addWidget(combo);
  FiltrosLayout->addWidget(group);
  // FormActivate binds only the pairs kept here, so a combo made without this entry would not be
  // filled.
  lookups_.emplace_back(combo, table);
  return combo;
}

// An empty text counts as no choice even if a key is still held, and a clear key is caught before
// AsInteger could turn it into a number.
std::optional<int32_t> TListScreen::KeyOf(const TDBLookupCombo* combo) {
  if (combo->DisplayText().empty() || combo->KeyValue().IsClear()) return std::nullopt;
  return combo->KeyValue().AsInteger();
}

// The stretch takes the spare room, so a group added after this call would land beyond it.
void TListScreen::FinishFilters() { FiltrosLayout->addStretch(1); }
