/*
 * Decides whether a descriptive text may be saved: ValidarCadastro refuses a blank one, then opens
 * the statement VerificaDuplicado builds from the register's descriptor and refuses the text if a
 * row comes back.
 */
#include "app/registers/simple_register_checker.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <exception>

#include "app/core/shared_routines.h"
#include "app/registers/rules_data.h"
#include "components/qdb_query.h"

// Works on whole Unicode text, so "ação" becomes "AÇÃO"; a byte-by-byte conversion would miss the
// accented letters.
std::string MaiusculasLocais(const std::string& text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  unicode.toUpper(icu::Locale("pt", "BR"));
  std::string upper;
  unicode.toUTF8String(upper);
  return upper;
}

TReportSql VerificaDuplicado(const TSimpleRegister& registro, int32_t vNumero,
                             const std::string& vTexto) {
  TReportSql sql;
  sql.Add(std::string("Select ") + registro.Chave + " ")
      .Add(std::string("From ") + registro.Tabela + " ")
      .Add("Where ")
      .Add(std::string(registro.Exclusao) + " is null and ")
      .Add(registro.Comparacao)
      .Text("p00", registro.ComparaMaiusculas ? MaiusculasLocais(vTexto) : vTexto);
  // Altering author 7 adds "and T05_NumAutor <> :p01" with p01 = 7, so the row does not clash with
  // itself. For a new row, 0, both the line and its parameter are left out.
  if (vNumero > 0) sql.Add(registro.LinhaAlteracao).Integer("p01", vNumero);
  return sql;
}

TContrSimpleRegister::TContrSimpleRegister(TRulesData& data, const TSimpleRegister& registro)
    : registro_(registro), query_(data.RulesDatabase()) {}

bool TContrSimpleRegister::ValidarCadastro(int32_t vNumero, const std::string& vTexto) {
  MSG_Foco = kFocoDescricao;
  if (AllTrim(vTexto).empty()) {
    MSG_Mensagem = registro_.MsgVazio;
    return false;
  }
  // A query that fails also refuses the text, with the database's words in the message, so a text
  // that could not be checked is not accepted.
  try {
    qdb::TQDBQuery& query = query_.Open(VerificaDuplicado(registro_, vNumero, vTexto));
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
