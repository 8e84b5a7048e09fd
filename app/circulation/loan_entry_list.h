// TLoanEntryList: the items a loan screen has collected for the reader before the save, one row
// each, in the in-memory table MemTable1 with the fields
//   MEM_NumAcervo (item number), MEM_Titulo (title, 50 characters), MEM_Previsao (due date),
//   MEM_Tombo (accession number, filled only when the items are entered by accession number)
// and its grid DBGrid2 (columns "Número", "Título", "Devolver até"; read-only, whole-row
// selection, never a tab stop). The table is what TContrT13_MOVM::GravaEmprestimo writes; it may
// delete a row of it (an item lent meanwhile on another workstation).
//
// The entry rules that every screen of the kind checks in this order: the allowance (the list may
// hold fewer rows than vLimite), then the duplicate; Inclui answers which one refused the item.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/date_time.h"

class QWidget;
class TDataSource;
class TDBGrid;
class TMemTable;

inline constexpr const char* kLimiteItensNota =
    "Foi atingido o limite de itens por nota de empréstimo.";
inline constexpr const char* kItemRepetidoNaNota =
    "Este item já se encontra na lista de empréstimos para este leitor.\rEscolha um outro item.";
inline constexpr const char* kErroItemNaNota =
    "Ocorreu um erro na gravação do item na nota de empréstimo.\rTente novamente.";

class TLoanEntryList {
 public:
  enum class TEntrada { Incluido, Limite, Repetido, Erro };

  // Makes the table (open and empty), its source and the grid as a child of `parent`.
  explicit TLoanEntryList(QWidget* parent);
  ~TLoanEntryList();

  TMemTable* MemTable1 = nullptr;
  TDataSource* DataSource2 = nullptr;
  TDBGrid* DBGrid2 = nullptr;

  // Empties the list (the table is closed and opened again).
  void Esvazia();
  int Quantidade();
  bool Contem(int32_t numAcervo);
  // Appends the item after the allowance and duplicate checks; a row that cannot be posted is
  // dropped and answered as Erro.
  TEntrada Inclui(int32_t vLimite, int32_t numAcervo, const std::string& titulo,
                  TDateTime previsao, int32_t tombo = 0);
  // Deletes the current row; nothing on an empty list.
  void ExcluiAtual();

 private:
  std::unique_ptr<TMemTable> table_;
  std::unique_ptr<TDataSource> source_;
};
