// TCollectionSearch: the search of the collection as the alteration (TForm162) and consultation
// (TForm166) screens carry it on their list page: the radio group of the twelve modes
// (RadioGroup1, 4 columns) above the filter, the list of items with publisher, classification
// and item type by name, and, beside the list in the index and author modes, PanelGridConsulta
// with the current item's authors (DBGrid4) and the topics matching the filter (DBGrid5).
//
// The list's text comes from the shared builder (collection_search.h). Whenever another item
// becomes current, the screen calls CarregaItemAtual, which reads that item's side lists and
// hands its photo to the screen. The "Local" column follows DM->vExibirLocal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QFrame;
class QWidget;
class TDBGrid;
class TItemSideLists;
class TRadioGroup;
class TRegisterTwoPageTemplate;

class TCollectionSearch {
 public:
  // `titulo` is the title column's caption; `botao` (may be null) follows the grid.
  TCollectionSearch(TRegisterTwoPageTemplate& screen, TItemSideLists& listas,
                    const char* titulo, QWidget* botao);

  TRadioGroup* RadioGroup1 = nullptr;
  QFrame* PanelGridConsulta = nullptr;
  TDBGrid* DBGrid4 = nullptr;
  TDBGrid* DBGrid5 = nullptr;

  // The photo step of the screen for the current item's stored path (not blank).
  std::function<void(const std::string& stored)> MostraFotoItem;
  // Hides the photo of the current item (its path is blank).
  std::function<void()> EscondeFoto;

  int Modo() const;
  void RadioGroup1Click();
  // The screen's part of the filter run, after the template's start.
  void Filtra();
  // Reads the current item's authors, topics (and, in the index mode, matching topics) and shows
  // its photo; nothing when no item is current.
  void CarregaItemAtual();
  // The list's columns, with "Local" only when locations are shown.
  void MontaColunas();
  // The list was emptied: the side lists beside it go too.
  void ListaEsvaziada();

 private:
  void MostraPainel(bool lista);
  TRegisterTwoPageTemplate& screen_;
  TItemSideLists& listas_;
  std::string titulo_;
  QWidget* botao_;
};
