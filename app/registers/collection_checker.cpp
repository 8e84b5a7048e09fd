/*
 * Decides whether an item may be saved from the values handed in and, once these pass, from up to
 * two searches of T09_ACER. The first test that fails ends the check: its text goes to
 * MSG_Mensagem, its code to MSG_Foco, and false comes back. ItensVivos writes the part both
 * searches share, and OutroItem completes the statement and runs it.
 */
#include "app/registers/collection_checker.h"

#include <exception>

#include "app/core/shared_routines.h"
#include "app/registers/rules_data.h"
#include "app/registers/simple_register_descriptor.h"
#include "components/qdb_query.h"

TContrT09_ACER::TContrT09_ACER(TRulesData& data) : query_(data.RulesDatabase()) {}

// Appends its own condition after the caller's, so the statement handed in must already end in a
// complete condition. Altering item 12 adds "T09_NumAcervo <> 12", without which the item would be
// found as its own duplicate; a new item (0) has no row to leave out.
int32_t TContrT09_ACER::OutroItem(int32_t vNumAcervo, TReportSql sql) {
  if (vNumAcervo > 0) sql.Add("and T09_NumAcervo <> :p01").Integer("p01", vNumAcervo);
  qdb::TQDBQuery& query = query_.Open(sql);
  return query.Eof() ? 0 : query.FieldByName("T09_NumAcervo")->AsInteger();
}

namespace {

// Rows with T09_Exclusao filled are left out, so the number or title of such an item can be used
// again without a question.
TReportSql ItensVivos(const char* linha) {
  TReportSql sql;
  return sql.Add({"Select T09_NumAcervo ", "From T09_ACER ", "Where ", "T09_Exclusao is null and "})
      .Add(linha);
}

}  // namespace

bool TContrT09_ACER::ValidarCadastro(int32_t vNumAcervo, int32_t vTombo,
                                     const std::string& vTitulo, const std::string& vData,
                                     const Variant& vNumEditora, const Variant& vNumClassif,
                                     const Variant& vNumTipo, const Variant& vNumIdioma) {
  // MSG_Mensagem is not cleared here: after a true result it may still hold the text of an earlier
  // refusal.
  MSG_Foco = 0;
  const auto recusa = [this](const char* mensagem, int32_t foco) {
    MSG_Mensagem = mensagem;
    MSG_Foco = foco;
    return false;
  };
  if (AllTrim(vTitulo).empty())
    return recusa("O título do acervo precisa ser informado.", kFocoTitulo);
  if (vNumEditora.IsNull()) return recusa("A editora precisa ser informada.", kFocoEditora);
  if (vNumClassif.IsNull())
    return recusa("A classificação literária precisa ser informada.", kFocoClassificacao);
  if (vNumTipo.IsNull()) return recusa("O tipo de item precisa ser informado.", kFocoTipoItem);
  if (vNumIdioma.IsNull()) return recusa("O idioma precisa ser informado.", kFocoIdioma);
  // Compared with the ten characters of the blank date mask, so a change of the edit's mask must
  // be made here too.
  if (vData == "  /  /    ")
    return recusa("A data da aquisição precisa ser informada.", kFocoAquisicao);
  try {
    // Items without an accession number share the 0, so 0 is not searched for.
    if (vTombo > 0) {
      const int32_t outro = OutroItem(
          vNumAcervo, ItensVivos("T09_Tombo = :p00         ").Integer("p00", vTombo));
      if (outro != 0) {
        MSG_Mensagem = "O número de tombo já foi cadastrado anteriormente \rcom o item do acervo "
                       "número " +
                       StrZero(6, 0, outro) + "\r" + "Deseja prosseguir com o cadastramento ?";
        MSG_Foco = kMesmoTombo;
        return false;
      }
    }
    // The title is searched for as typed, although the blank test above trims it.
    const int32_t outro = OutroItem(
        vNumAcervo, ItensVivos("T09_Titulo = :p00        ").Text("p00", vTitulo));
    if (outro != 0) {
      MSG_Mensagem = "Um título com este nome já foi cadastrado \ranteriormente com o número " +
                     StrZero(6, 0, outro) + "\r" + "Deseja prosseguir com o cadastramento ?";
      MSG_Foco = kMesmoTitulo;
      return false;
    }
  } catch (const std::exception& error) {
    MSG_Mensagem = std::string(kErroAcessoBanco) + error.what();
    MSG_Foco = 0;
    return false;
  }
  return true;
}
