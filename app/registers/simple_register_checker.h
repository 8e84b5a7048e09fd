// The checkers of the six small registers: a descriptive text may be saved when it is not blank
// and no other live row of its table holds the same text (the row being altered does not count;
// spaces around the text count in the comparison, not in the blank test; authors compare in
// capitals, the others exactly). The check runs on a query of the checker's own.
//
// A screen makes a checker for one check and frees it. MSG_Mensagem holds the reason of a
// refusal; MSG_Foco is always 1 (the descriptive field).
#pragma once

#include <cstdint>
#include <string>

#include "app/registers/rule_query.h"
#include "app/registers/simple_register_descriptor.h"

class TRulesData;

class TContrSimpleRegister {
 public:
  TContrSimpleRegister(TRulesData& data, const TSimpleRegister& registro);
  virtual ~TContrSimpleRegister() = default;

  std::string MSG_Mensagem;
  int32_t MSG_Foco = 0;
  // MSG_Foco's one code: the descriptive field.
  static constexpr int32_t kFocoDescricao = 1;

  // vNumero: 0 for a new row, else the key of the row being altered; vTexto as typed.
  bool ValidarCadastro(int32_t vNumero, const std::string& vTexto);

 private:
  const TSimpleRegister& registro_;
  TRuleQuery query_;
};

class TContrT08_TIPO : public TContrSimpleRegister {
 public:
  explicit TContrT08_TIPO(TRulesData& data) : TContrSimpleRegister(data, kTiposDeItens) {}
};
class TContrT05_AUTO : public TContrSimpleRegister {
 public:
  explicit TContrT05_AUTO(TRulesData& data) : TContrSimpleRegister(data, kAutores) {}
};
class TContrT06_EDIT : public TContrSimpleRegister {
 public:
  explicit TContrT06_EDIT(TRulesData& data) : TContrSimpleRegister(data, kEditoras) {}
};
class TContrT07_CLAS : public TContrSimpleRegister {
 public:
  explicit TContrT07_CLAS(TRulesData& data) : TContrSimpleRegister(data, kClassificacoes) {}
};
class TContrT14_IDIO : public TContrSimpleRegister {
 public:
  explicit TContrT14_IDIO(TRulesData& data) : TContrSimpleRegister(data, kIdiomas) {}
};
class TContrT16_TURM : public TContrSimpleRegister {
 public:
  explicit TContrT16_TURM(TRulesData& data) : TContrSimpleRegister(data, kTurmas) {}
};

// The text in capitals by the Portuguese rules of the case-mapping library.
std::string MaiusculasLocais(const std::string& text);

// The duplicate check's statement: the live rows of the register holding vTexto (in capitals for
// the authors), the row vNumero aside when it is above 0.
TReportSql VerificaDuplicado(const TSimpleRegister& registro, int32_t vNumero,
                             const std::string& vTexto);
