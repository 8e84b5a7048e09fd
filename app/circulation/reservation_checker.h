// TContrT15_RESE: the check of a new reservation, created for one check and freed right after.
// ValidarCadastro takes the screen's texts (the reader's and the item's numbers, and the dates as
// the date edits show them, "  /  /    " being no date) and answers whether the reservation may
// be recorded; when not, MSG_Mensagem holds the reason and MSG_Foco the control to focus: 1 the
// reader, 2 the reservation date, 3 the item, 4 the first day, 5 the last day. The tests run in a
// fixed order and the first that fails answers. The last asks, on a query of the checker's own,
// whether another reader holds the item on any day of the period (reservation_overlap.h).
#pragma once

#include <cstdint>
#include <string>

#include "app/registers/rule_query.h"

class TRulesData;

class TContrT15_RESE {
 public:
  explicit TContrT15_RESE(TRulesData& data);

  std::string MSG_Mensagem;
  int32_t MSG_Foco = 0;
  // MSG_Foco's codes: the control a refusal points at.
  static constexpr int32_t kFocoLeitor = 1, kFocoData = 2, kFocoItem = 3, kFocoInicio = 4,
                           kFocoFim = 5;

  bool ValidarCadastro(const std::string& vNumLeitor, const std::string& vNumAcervo,
                       const std::string& vData, const std::string& vValidade1,
                       const std::string& vValidade2);

 private:
  bool Recusa(const char* mensagem, int32_t foco);

  TRulesData& data_;
  TRuleQuery query_;
};
