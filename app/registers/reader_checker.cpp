#include "app/registers/reader_checker.h"

#include <exception>

#include "app/core/data_module.h"
#include "app/core/shared_routines.h"
#include "app/registers/simple_register_descriptor.h"
#include "components/qdb_query.h"

bool TContrT04_LEIT::ValidarCadastro(int32_t vNumLeitor, const std::string& vLeitor,
                                     const Variant& vNumTurma) {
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
    qdb::TQDBQuery& query = *DM->Query1;
    query.Close();
    query.SQL().Clear();
    query.SQL().Add("Select T04_NumLeitor ");
    query.SQL().Add("From T04_LEIT ");
    query.SQL().Add("Where ");
    query.SQL().Add("T04_Exclusao is null and ");
    query.SQL().Add("T04_Leitor = :p00        ");
    if (vNumLeitor > 0) {
      query.SQL().Add("and T04_NumLeitor <> :p01");
      query.ParamByName("p01")->SetAsInteger(vNumLeitor);
    }
    query.ParamByName("p00")->SetAsString(vLeitor);
    query.Open();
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
