// The checkers of the six small registers: a descriptive text may be saved when it is not blank
// and no other live row of its table holds the same text (the row being altered does not count;
// spaces around the text count in the comparison, not in the blank test; authors compare in
// capitals, the others exactly). The check runs on DM->Query1, which it leaves open.
//
// A screen makes a checker for one check and frees it. MSG_Mensagem holds the reason of a
// refusal; MSG_Foco is always 1 (the descriptive field).
#pragma once

#include <cstdint>
#include <string>

#include "app/registers/simple_register_descriptor.h"

class TContrSimpleRegister {
 public:
  explicit TContrSimpleRegister(const TSimpleRegister& registro) : registro_(registro) {}
  virtual ~TContrSimpleRegister() = default;

  std::string MSG_Mensagem;
  int32_t MSG_Foco = 0;
  // MSG_Foco's one code: the descriptive field.
  static constexpr int32_t kFocoDescricao = 1;

  // vNumero: 0 for a new row, else the key of the row being altered; vTexto as typed.
  bool ValidarCadastro(int32_t vNumero, const std::string& vTexto);

 private:
  const TSimpleRegister& registro_;
};

class TContrT08_TIPO : public TContrSimpleRegister {
 public:
  TContrT08_TIPO() : TContrSimpleRegister(kTiposDeItens) {}
};
class TContrT05_AUTO : public TContrSimpleRegister {
 public:
  TContrT05_AUTO() : TContrSimpleRegister(kAutores) {}
};
class TContrT06_EDIT : public TContrSimpleRegister {
 public:
  TContrT06_EDIT() : TContrSimpleRegister(kEditoras) {}
};
class TContrT07_CLAS : public TContrSimpleRegister {
 public:
  TContrT07_CLAS() : TContrSimpleRegister(kClassificacoes) {}
};
class TContrT14_IDIO : public TContrSimpleRegister {
 public:
  TContrT14_IDIO() : TContrSimpleRegister(kIdiomas) {}
};
class TContrT16_TURM : public TContrSimpleRegister {
 public:
  TContrT16_TURM() : TContrSimpleRegister(kTurmas) {}
};

// The text in capitals by the Portuguese rules of the case-mapping library.
std::string MaiusculasLocais(const std::string& text);
