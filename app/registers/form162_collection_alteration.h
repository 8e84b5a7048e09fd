// TForm162 "Alteração do Acervo": finds items with the collection search (TCollectionSearch) on
// TForm942 and alters the chosen one, rewriting its authors and index topics; with the copy box
// ticked it also makes that many new items equal to it (neither lent nor reserved).
//
// The save runs one transaction per item: the altered row first, then each copy (collection_
// item_save.h). A failure rolls its pass back and tells the error's text; passes committed
// before stay. While saving, the current-item loading (frNumeroChange) is off.
#pragma once

#include <memory>

#include "app/registers/collection_fields.h"
#include "app/registers/collection_search_screen.h"
#include "app/registers/collection_side_lists.h"
#include "app/registers/form942_alteration_template.h"

class TClientDataSet;

class TForm162 : public TForm942 {
 public:
  explicit TForm162(QWidget* parent = nullptr);
  ~TForm162() override;

  std::unique_ptr<TItemSideLists> Listas;
  std::unique_ptr<TCollectionFields> Campos;
  std::unique_ptr<TCollectionSearch> Pesquisa;
  // The model of the copies: the altered item as saved, neither lent nor reserved.
  std::unique_ptr<TClientDataSet> ClientDS11;

  void FormActivate() override;
  void BotaoFiltrarClick() override;
  void BotaoAlteraClick() override;
  void BotaoOKClick() override;
  void Query1AfterOpen() override;
  void ClientDS1AfterScroll() override;
  // Another item became current: its side lists and photo are loaded, the copy box cleared.
  void frNumeroChange();

 protected:
  void ListaEsvaziada() override { Pesquisa->ListaEsvaziada(); }

 private:
  bool salvando_ = false;
  int32_t atual_ = -1;
};
