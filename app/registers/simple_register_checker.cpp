#include "app/registers/simple_register_checker.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <exception>

#include "app/core/data_module.h"
#include "app/core/shared_routines.h"
#include "components/qdb_query.h"

std::string MaiusculasLocais(const std::string& text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  unicode.toUpper(icu::Locale("pt", "BR"));
  std::string upper;
  unicode.toUTF8String(upper);
  return upper;
}

bool TContrSimpleRegister::ValidarCadastro(int32_t vNumero, const std::string& vTexto) {
  MSG_Foco = kFocoDescricao;
  if (AllTrim(vTexto).empty()) {
    MSG_Mensagem = registro_.MsgVazio;
    return false;
  }
  try {
    qdb::TQDBQuery& query = *DM->Query1;
    query.Close();
    query.SQL().Clear();
    query.SQL().Add(std::string("Select ") + registro_.Chave + " ");
    query.SQL().Add(std::string("From ") + registro_.Tabela + " ");
    query.SQL().Add("Where ");
    query.SQL().Add(std::string(registro_.Exclusao) + " is null and ");
    query.SQL().Add(registro_.Comparacao);
    if (vNumero > 0) {
      query.SQL().Add(registro_.LinhaAlteracao);
      query.ParamByName("p01")->SetAsInteger(vNumero);
    }
    query.ParamByName("p00")->SetAsString(registro_.ComparaMaiusculas ? MaiusculasLocais(vTexto)
                                                                      : vTexto);
    query.Open();
    if (!query.Eof()) {
      MSG_Mensagem = registro_.MsgDuplicado;
      return false;
    }
    return true;
  } catch (const std::exception& error) {
    MSG_Mensagem = std::string(kErroAcessoBanco) + error.what();
    return false;
  }
}
