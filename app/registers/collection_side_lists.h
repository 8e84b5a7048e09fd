// TItemSideLists: the lists of one collection item that the item screens keep beside it, each a
// client dataset over its own query and provider on DM->Database1:
//
//   ClientDS2   the item's authors (live authors only, by name): T05_Autor, T05_NumAutor,
//               T10_NumAutor, T10_Sequencia
//   ClientDS3   the item's index topics (every column of T12_INDC, by page)
//   ClientDS33  the item's topics that contain the search filter (the index search only)
//
// On a new item the first two open empty; on a listed item they are read for its number
// (parameter pNumAcervo). They live in memory only: the item's save writes them (collection_
// item_save.h). A list that cannot be read is left closed and the caller tells the user.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TClientDataSet;
class TComponent;
class TDataSetProvider;
class TDataSource;

namespace qdb {
class TQDBQuery;
}

inline constexpr const char* kErroLeituraAutores =
    "Ocorreu um erro na leitura dos autores. Tente novamente.";
inline constexpr const char* kErroLeituraIndice =
    "Ocorreu um erro na leitura do índice. Tente novamente.";

class TItemSideLists {
 public:
  TItemSideLists();
  ~TItemSideLists();

  TClientDataSet* ClientDS2 = nullptr;
  TClientDataSet* ClientDS3 = nullptr;
  TClientDataSet* ClientDS33 = nullptr;
  TDataSource* DataSource2 = nullptr;
  TDataSource* DataSource3 = nullptr;
  TDataSource* DataSource33 = nullptr;

  // The empty lists of a new item; false when one could not be opened (`erro` names which).
  bool AbreVazias(std::string& erro);
  // The authors of item `numero`; false when they could not be read.
  bool AbreAutores(int32_t numero);
  // The index topics of item `numero`.
  bool AbreIndice(int32_t numero);
  // The topics of item `numero` containing `filtro` as typed.
  bool AbreIndiceFiltrado(int32_t numero, const std::string& filtro);
  void Fecha();

 private:
  bool Abre(TClientDataSet& list, const std::string& sql, const int32_t* numero);
  std::unique_ptr<TComponent> components_;
};
