// The collection screens that act on one listed item (TForm944), without a transaction:
// TForm164 "Exclusão do Acervo" stamps a live item's deletion date, refused while the item is on
// an open loan; TForm168 "Desfaz Exclusão do Acervo" clears a deleted item's date. Both set the
// collection's lookup-cache flag, so no cached list keeps lending a deleted item.
//
// The filter lists the item of that number (a whole number above 0) or the titles containing
// the text (quotes doubled); an empty filter lists every item of the list.
#pragma once

#include <string>

#include "app/registers/form944_list_action_template.h"

class TCollectionAction : public TForm944 {
 public:
  void FormActivate() override;
  void BotaoFiltrarClick() override;
  void BotaoExcluiClick() override;

  // The list's statement for the filter as typed.
  static std::string ListaSQL(bool excluidos, const std::string& filtro);

 protected:
  TCollectionAction(QWidget* parent, bool excluidos);
  // Whether the chosen item may be changed (shows the refusal when not).
  virtual bool PodeAlterar() { return true; }

 private:
  bool excluidos_;
};

class TForm164 : public TCollectionAction {
 public:
  explicit TForm164(QWidget* parent = nullptr);

 protected:
  bool PodeAlterar() override;
};

class TForm168 : public TCollectionAction {
 public:
  explicit TForm168(QWidget* parent = nullptr);
};
