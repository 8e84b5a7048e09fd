// TContrT13_MOVM: the rules of the loan tables. It says whether a reader may borrow
// (ValidarLeitor) and whether an item may be lent (ValidarAcervo), records a whole loan - header,
// one line per item and the items' flags - in one transaction (GravaEmprestimo), and records the
// payment of a fine (PagarMulta). It shows nothing: every call answers True or False and leaves
// the text for the user in MSG_Mensagem and, for some refusals, a code in MSG_Foco:
//   ValidarLeitor   1 refusal (clear the reader), 2 a question (Yes goes on with the reader)
//   GravaEmprestimo 1 the reader is missing, 2 the item list is empty, too long for the reader,
//                   or an item was lent meanwhile and has been removed from the list
// Every statement runs on a query of the object's own against the rules' database (the data
// module's Database1 in the program). A screen makes one object per call (or per save) and drops
// it afterwards. Database errors of the checks reach the caller; those of the two writes are
// rolled back and reported in MSG_Mensagem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/registers/rule_query.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/variant.h"

class TDataSet;
class TRulesData;

class TContrT13_MOVM {
 public:
  explicit TContrT13_MOVM(TRulesData& data);

  std::string MSG_Mensagem;
  int32_t MSG_Foco = 0;
  // MSG_Foco's codes after ValidarLeitor, and after GravaEmprestimo.
  static constexpr int32_t kFocoRecusaLeitor = 1, kFocoPerguntaLeitor = 2;
  static constexpr int32_t kFocoLeitor = 1, kFocoItem = 2;
  // The places in vArray.
  enum TDadoItem : int {
    kTitulo,
    kSubTitulo,
    kExemplar,
    kVolume,
    kEdicao,
    kLocal,
    kAnoEdicao,
    kQtdDias,
    kDadosItem
  };
  // The item ValidarAcervo looked up last: title, subtitle, copy, volume, edition, location and
  // edition year as display texts, then the loan days of its type (0 when none was found).
  Variant vArray[kDadosItem];

  // The loan gate, in this order: reader missing, deleted or deactivated; open lines at the
  // limit (a configuration without a limit counts as 0); an overdue line (only with the overdue
  // warning on); an unpaid fine. vNome and vTotalReg are set once the reader is found, vFoto
  // only when the reader has a photo.
  bool ValidarLeitor(int32_t vNumLeitor, std::string& vNome, std::string& vFoto,
                     int32_t& vTotalReg);
  // The item gate: by accession number when vTombo is above 0, else by item number; on a
  // lendable item found vNumAcervo takes its number.
  bool ValidarAcervo(int32_t& vNumAcervo, int32_t vTombo);
  // Writes the loan of the entry list (fields MEM_NumAcervo and MEM_Previsao) for the reader;
  // vNumEmprestimo takes the new loan number. An item found lent, before or during the write,
  // is deleted from the list and nothing is written.
  bool GravaEmprestimo(TDataSet& vMemTable, int32_t vNumLeitor, TDateTime vData,
                       int32_t& vNumEmprestimo);
  // Marks the fine of the item's lines of that loan paid today.
  bool PagarMulta(int32_t vNumEmprestimo, int32_t vNumAcervo);

  // The limit of open lines of the configuration row; none counts as 0.
  static int32_t LimiteItens(TRulesData& data);

 private:
  // The due dates of the reader's open lines, one per line (nothing for a line with none).
  std::vector<std::optional<TDateTime>> ItensEmAberto(int32_t vNumLeitor);
  void ItemEmprestadoNoutroComputador(TDataSet& vMemTable, int32_t vNumAcervo);

  TRulesData& data_;
  TRuleQuery query_;
};
