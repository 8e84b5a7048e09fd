// TListScreen: a report screen of the common pattern: its filters (an order group, optional
// lookups) in the scroll area, a statement built from them by a pure builder (Statement), the
// common load with the screen's not-found text, and a fixed title. The register and collection
// lists derive from it and add only their choices, statement and bands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/reports/form960_report_base.h"

class TDBLookupCombo;
class TRadioGroup;

class TListScreen : public TForm960 {
 public:
  TListScreen(const std::string& caption, std::string title, std::string not_found,
              QWidget* parent = nullptr);

  std::string Titulo() const override { return title_; }
  bool Validacao() override;
  // Binds the lookups to their caches (after the base opening).
  void FormActivate() override;

  // The statement of the current choices.
  virtual TReportSql Statement() const = 0;

 protected:
  // The order group " Classificado por " with its items and default.
  TRadioGroup* AddOrder(const std::vector<std::string>& items, int default_index,
                        int columns = 1, const std::string& caption = " Classificado por ");
  // An optional lookup of `table` ("T06_EDIT", ...) in a group box with `caption`.
  TDBLookupCombo* AddLookup(const std::string& name, const std::string& caption,
                            const std::string& table);
  // The chosen row's number, or nothing when the combo shows no text.
  static std::optional<int32_t> KeyOf(const TDBLookupCombo* combo);
  // The control the not-found message focuses (the preview button by default).
  virtual QWidget* NotFoundFocus() { return nullptr; }
  void FinishFilters();

 private:
  std::string title_;
  std::string not_found_;
  std::vector<std::pair<TDBLookupCombo*, std::string>> lookups_;
};
