// TContrT04_LEIT: the check of a reader before it is saved, in this order: a name (not blank), a
// class, and no other live reader with exactly the same name. A same-named reader is a question,
// not a refusal: MSG_Foco 3 asks MSG_Mensagem with Yes and No, and Yes saves. MSG_Foco 1 points
// at the name, 2 at the class, 0 follows a database error. The duplicate test runs on a query of
// the checker's own.
#pragma once

#include <cstdint>
#include <string>

#include "app/registers/rule_query.h"
#include "platform/rtl/variant.h"

class TRulesData;

class TContrT04_LEIT {
 public:
  explicit TContrT04_LEIT(TRulesData& data);

  std::string MSG_Mensagem;
  int32_t MSG_Foco = 0;
  // MSG_Foco's codes: the name, the class, and the question about a same-named reader.
  static constexpr int32_t kFocoNome = 1, kFocoTurma = 2, kMesmoNome = 3;

  // vNumLeitor: 0 for a new reader, else the reader being altered; vLeitor as typed; vNumTurma
  // the class's key (Null when none is chosen).
  bool ValidarCadastro(int32_t vNumLeitor, const std::string& vLeitor, const Variant& vNumTurma);

 private:
  TRuleQuery query_;
};
