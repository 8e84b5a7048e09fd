/*
 * Tests a reader's name and class before touching the database, then looks for another reader of
 * the same name. The first test that fails ends the check and leaves its text and code in
 * MSG_Mensagem and MSG_Foco for the caller.
 */
#include "app/registers/reader_checker.h"

#include <exception>

#include "app/core/shared_routines.h"
#include "app/registers/rules_data.h"
#include "app/registers/simple_register_descriptor.h"
#include "components/qdb_query.h"

TContrT04_LEIT::TContrT04_LEIT(TRulesData& data) : query_(data.RulesDatabase()) {}

bool TContrT04_LEIT::ValidarCadastro(int32_t vNumLeitor, const std::string& vLeitor,
                                     const Variant& vNumTurma) {
  // Only the code is reset here; MSG_Mensagem can still hold an older text after a true answer, so
  // read it only after false.
  MSG_Foco = 0;
  if (AllTrim(vLeitor).empty()) {
    MSG_Mensagem = "O nome da Leitor precisa ser informado.";
    MSG_Foco = kFocoNome;
    return false;
  }
  if (vNumTurma.IsNull()) {
    MSG_Mensagem = "A turma precisa ser informada.";
    MSG_Foco = kFocoTurma;
    return false;
  }
  try {
    TReportSql sql;
    sql.Add({"Select T04_NumLeitor ", "From T04_LEIT ", "Where ", "T04_Exclusao is null and ",
             "T04_Leitor = :p00        "})
        .Text("p00", vLeitor);
    // When reader 12 is altered, the query leaves out number 12, or the reader would match its own
    // row. A new reader passes 0 and needs no exclusion.
    if (vNumLeitor > 0) sql.Add("and T04_NumLeitor <> :p01").Integer("p01", vNumLeitor);
    qdb::TQDBQuery& query = query_.Open(sql);
    if (!query.Eof()) {
      MSG_Mensagem = "Um leitor com este nome já foi cadastrado \ranteriormente com o número " +
                     StrZero(6, 0, query.FieldByName("T04_NumLeitor")->AsInteger()) + "\r" +
                     "Deseja prosseguir com o cadastramento ?";
      MSG_Foco = kMesmoNome;
      return false;
    }
  } catch (const std::exception& error) {
    MSG_Mensagem = std::string(kErroAcessoBanco) + error.what();
    MSG_Foco = 0;
    return false;
  }
  return true;
}
