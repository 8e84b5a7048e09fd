// TForm166 "Consulta Acervo": finds items with the collection search (TCollectionSearch) on
// TForm946 and shows the chosen one read-only on the detail page, with its authors, topics and
// cover photo. Nothing is written to the database (the cover photo of a listed item is only
// copied into the program folder's "FotoAcervo/").
#pragma once

#include <memory>

#include "app/registers/collection_fields.h"
#include "app/registers/collection_search_screen.h"
#include "app/registers/collection_side_lists.h"
#include "app/registers/form946_consultation_template.h"

class TDBEdit;

class TForm166 : public TForm946 {
 public:
  explicit TForm166(QWidget* parent = nullptr);
  ~TForm166() override;

  std::unique_ptr<TItemSideLists> Listas;
  std::unique_ptr<TCollectionFields> Campos;
  std::unique_ptr<TCollectionSearch> Pesquisa;

  void FormActivate() override;
  void BotaoFiltrarClick() override;
  void BotaoDetalhaConsultaClick() override;
  void ClientDS1AfterScroll() override;
  void frNumeroChange();
  void DBGrid1DblClick() override { BotaoDetalhaConsultaClick(); }
  void DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift) override;
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

 protected:
  void ListaEsvaziada() override { Pesquisa->ListaEsvaziada(); }

 private:
  QLabel* label_ = nullptr;
  TDBEdit* nome_ = nullptr;
};
