// TContrT09_ACER: the check of a collection item before it is saved, in this order: a title (not
// blank), a publisher, a literary classification, an item type, a language and an acquisition
// date; then, for an accession number above 0, no other live item with the same number, and
// otherwise no other live item with exactly the same title.
//
// MSG_Foco names the control a refusal points at: 1 title, 2 publisher, 3 classification, 4 item
// type, 5 language, 6 acquisition date. 7 (same accession number) and 8 (same title) are
// questions: the screen asks MSG_Mensagem with Yes and No and Yes saves; after a Yes to 7 the
// title has not been looked at. 0 follows a database error. The duplicate tests run on a query of
// the checker's own.
#pragma once

#include <cstdint>
#include <string>

#include "app/registers/rule_query.h"
#include "platform/rtl/variant.h"

class TRulesData;

class TContrT09_ACER {
 public:
  explicit TContrT09_ACER(TRulesData& data);

  std::string MSG_Mensagem;
  int32_t MSG_Foco = 0;
  // MSG_Foco's codes: the control a refusal points at, then the two questions.
  static constexpr int32_t kFocoTitulo = 1, kFocoEditora = 2, kFocoClassificacao = 3,
                           kFocoTipoItem = 4, kFocoIdioma = 5, kFocoAquisicao = 6;
  static constexpr int32_t kMesmoTombo = 7, kMesmoTitulo = 8;

  // vNumAcervo: 0 for a new item, else the item being altered; vTombo the accession number (0 for
  // none); vTitulo as typed; vData the text of the date edit ("  /  /    " when empty); the four
  // variants the keys chosen in the combos (Null when none is chosen).
  bool ValidarCadastro(int32_t vNumAcervo, int32_t vTombo, const std::string& vTitulo,
                       const std::string& vData, const Variant& vNumEditora,
                       const Variant& vNumClassif, const Variant& vNumTipo,
                       const Variant& vNumIdioma);

 private:
  // The first other live item whose field holds the value (the line given, with :p00); 0 when
  // none.
  int32_t OutroItem(int32_t vNumAcervo, TReportSql sql);

  TRuleQuery query_;
};
