#include "app/circulation/loan_checker.h"

#include <exception>
#include <initializer_list>
#include <vector>

#include "app/core/data_module.h"
#include "app/core/shared_routines.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/qdb_table.h"
#include "platform/data/client_dataset.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/ui/message_service.h"

namespace {

const char kProsseguir[] = "Deseja prosseguir com o empréstimo ?";

// Closes the shared query and gives it the statement's lines.
qdb::TQDBQuery& Statement(std::initializer_list<const char*> lines) {
  qdb::TQDBQuery& query = *DM->Query0;
  query.Close();
  query.SQL().Clear();
  for (const char* line : lines) query.SQL().Add(line);
  return query;
}

// Rolls back what the loan or the payment wrote; a rollback that fails leaves the first error
// as the one reported.
void Desfaz() {
  try {
    if (DM->Database1->InTransaction()) DM->Database1->Rollback();
  } catch (const std::exception&) {
  }
}

// The flag update of an item changed no row: another workstation lent it in the meantime.
struct TItemJaEmprestado {
  int32_t NumAcervo;
};

}  // namespace

int32_t TContrT13_MOVM::LimiteItens() {
  qdb::TQDBTable& config = *DM->T03_Config;
  const bool abriu = !config.Active();
  if (abriu) config.Open();
  TField* limite = config.FieldByName("T03_LimiteItensEmpr");
  const int32_t valor = limite->IsNull() ? 0 : limite->AsInteger();
  if (abriu) config.Close();
  return valor;
}

int32_t TContrT13_MOVM::AbreItensEmAberto(int32_t vNumLeitor) {
  qdb::TQDBQuery& query = Statement({"Select T11_Previsao From T13_MOVM ,T11_MOVI ", "Where ",
                                     "T11_Devolucao is Null   and ", "T11_Exclusao  is Null   and ",
                                     "T13_NumLeitor     = :P0 and ",
                                     "T13_NumEmprestimo = T11_NumEmprestimo "});
  query.Params().Items(0)->SetAsInteger(vNumLeitor);
  query.Open();
  int32_t total = 0;
  for (query.First(); !query.Eof(); query.Next()) ++total;
  query.First();
  return total;
}

bool TContrT13_MOVM::ValidarLeitor(int32_t vNumLeitor, std::string& vNome, std::string& vFoto,
                                   int32_t& vTotalReg) {
  const int32_t limite = LimiteItens();

  qdb::TQDBQuery& query =
      Statement({"Select T04_Leitor, T04_Foto from T04_LEIT ", "Where ",
                 "T04_Exclusao is null   and ", "T04_Desativado = False and ",
                 "T04_NumLeitor  = :P0       "});
  query.Params().Items(0)->SetAsInteger(vNumLeitor);
  query.Open();
  if (query.Eof()) {
    MSG_Mensagem = "O leitor não existe ou está desativado. Escolha um outro.";
    MSG_Foco = kFocoRecusaLeitor;
    return false;
  }
  vNome = query.FieldByName("T04_Leitor")->DisplayText();
  if (!AllTrim(query.FieldByName("T04_Foto")->AsString()).empty())
    vFoto = query.FieldByName("T04_Foto")->DisplayText();

  vTotalReg = AbreItensEmAberto(vNumLeitor);
  if (vTotalReg >= limite) {
    MSG_Mensagem = vNome + " já atingiu o limite de empréstimos em aberto.";
    MSG_Foco = kFocoRecusaLeitor;
    return false;
  }

  if (DM->vMsgEmAtraso && vTotalReg > 0) {
    const TDateTime hoje = ServiceToday();
    for (qdb::TQDBQuery& linhas = *DM->Query0; !linhas.Eof(); linhas.Next()) {
      TField* previsao = linhas.FieldByName("T11_Previsao");
      if (!previsao->IsNull() && hoje > DateOf(previsao->AsDateTime())) {
        MSG_Mensagem = vNome + " possui empréstimo em ATRASO.\r" + kProsseguir;
        MSG_Foco = kFocoPerguntaLeitor;
        return false;
      }
    }
  }

  qdb::TQDBQuery& multas = Statement(
      {"Select T11_Multa              ", "From T13_MOVM, T11_MOVI       ", "Where ",
       "T11_Exclusao  is     Null and ", "T11_Devolucao is not Null and ",
       "T11_PgtoMulta is     Null and ", "T11_Multa         > 0     and ",
       "T13_NumEmprestimo = T11_NumEmprestimo and ", "T13_NumLeitor     = :p0       "});
  multas.Params().Items(0)->SetAsInteger(vNumLeitor);
  multas.Open();
  if (multas.Eof()) return true;
  MSG_Mensagem = vNome + " possui multas pendentes.\r" + kProsseguir;
  MSG_Foco = kFocoPerguntaLeitor;
  return false;
}

bool TContrT13_MOVM::ValidarAcervo(int32_t& vNumAcervo, int32_t vTombo) {
  vArray[kQtdDias] = Variant(0);
  qdb::TQDBQuery& query = Statement(
      {"Select T09_Emprestado, T09_Reservado,   ", "       T09_Titulo    , T09_SubTitulo,   ",
       "       T08_QtdDias   , T09_NaoEmprestar,", "       T09_Exemplar  , T09_Volume      ,",
       "       T09_Edicao    , T09_Local       ,", "       T09_AnoEdicao2, T09_NumAcervo    ",
       "from   T09_ACER, T08_TIPO    ", "Where ", "T09_Exclusao is null     and ",
       "T09_Baixa    is null     and ", "T09_NumTipoItem = T08_NumTipoItem  and  "});
  if (vTombo > 0) {
    query.SQL().Add("T09_Tombo     = :P0 ");
    query.Params().Items(0)->SetAsInteger(vTombo);
  } else {
    query.SQL().Add("T09_NumAcervo = :P0 ");
    query.Params().Items(0)->SetAsInteger(vNumAcervo);
  }
  query.Open();
  if (query.Eof()) {
    MSG_Mensagem = "O item do acervo não existe ou está desativado. Escolha um outro.";
    return false;
  }
  if (query.FieldByName("T09_NaoEmprestar")->AsBoolean()) {
    MSG_Mensagem = "Este item do acervo não está disponível para empréstimo. Escolha um outro.";
    return false;
  }
  vNumAcervo = query.FieldByName("T09_NumAcervo")->AsInteger();
  const char* textos[] = {"T09_Titulo", "T09_SubTitulo", "T09_Exemplar",  "T09_Volume",
                          "T09_Edicao", "T09_Local",     "T09_AnoEdicao2"};
  for (int i = kTitulo; i <= kAnoEdicao; ++i)
    vArray[i] = Variant(query.FieldByName(textos[i])->DisplayText());
  vArray[kQtdDias] = Variant(query.FieldByName("T08_QtdDias")->AsInteger());
  if (query.FieldByName("T09_Emprestado")->AsBoolean()) {
    MSG_Mensagem = "O item já se encontra emprestado. Escolha um outro.";
    return false;
  }
  if (query.FieldByName("T09_Reservado")->AsBoolean()) {
    MSG_Mensagem = "O item já se encontra reservado. Escolha um outro.";
    return false;
  }
  return true;
}

void TContrT13_MOVM::ItemEmprestadoNoutroComputador(TDataSet& vMemTable, int32_t vNumAcervo) {
  MSG_Mensagem = "O item " + StrZero(6, 0, vNumAcervo) +
                 " acaba de se emprestado em um outro computador da rede. \r"
                 "Este item será excluído da sua seleção e você deverá escolher um outro item.";
  try {
    vMemTable.Delete();
  } catch (const std::exception&) {
  }
  MSG_Foco = kFocoItem;
}

bool TContrT13_MOVM::GravaEmprestimo(TDataSet& vMemTable, int32_t vNumLeitor, TDateTime vData,
                                     int32_t& vNumEmprestimo) {
  if (vNumLeitor == 0) {
    MSG_Mensagem = "O nome do leitor precisa ser informado.";
    MSG_Foco = kFocoLeitor;
    return false;
  }
  if (vMemTable.IsEmpty()) {
    MSG_Mensagem = "É necessário informar ao menos um item para ser emprestado.";
    MSG_Foco = kFocoItem;
    return false;
  }
  // The list was gathered against the allowance of the reader shown when the items were
  // entered; the reader may have changed since, or borrowed elsewhere.
  if (vMemTable.RecordCount() > LimiteItens() - AbreItensEmAberto(vNumLeitor)) {
    MSG_Mensagem = "Foi atingido o limite de itens por nota de empréstimo.";
    MSG_Foco = kFocoItem;
    return false;
  }

  for (vMemTable.First(); !vMemTable.Eof(); vMemTable.Next()) {
    const int32_t item = vMemTable.FieldByName("MEM_NumAcervo")->AsInteger();
    qdb::TQDBQuery& query = Statement(
        {"Select T09_Emprestado from T09_ACER     ", "Where ", "T09_NumAcervo  = :P0 "});
    query.Params().Items(0)->SetAsInteger(item);
    query.Open();
    if (!query.Eof() && query.FieldByName("T09_Emprestado")->AsBoolean()) {
      ItemEmprestadoNoutroComputador(vMemTable, item);
      return false;
    }
  }

  std::vector<int32_t> emprestados;
  DM->Database1->StartTransaction();
  try {
    qdb::TQDBQuery& cabecalho = Statement({"Insert into T13_MOVM", "(  T13_NumLeitor,  T13_Data )",
                                           "Values ", "( :T13_NumLeitor, :T13_Data )"});
    cabecalho.ParamByName("T13_Data")->SetAsDate(DateOf(vData));
    cabecalho.ParamByName("T13_NumLeitor")->SetAsInteger(vNumLeitor);
    cabecalho.ExecSQL();

    for (vMemTable.First(); !vMemTable.Eof(); vMemTable.Next()) {
      const int32_t item = vMemTable.FieldByName("MEM_NumAcervo")->AsInteger();
      qdb::TQDBQuery& linha = Statement(
          {"Insert into T11_MOVI ", "( T11_NumEmprestimo, T11_NumAcervo, T11_Previsao )",
           "Values ", "(LastAutoInc( 'T13_MOVM' ) ,", ":T11_NumAcervo ,", ":T11_Previsao  )"});
      linha.ParamByName("T11_NumAcervo")->SetAsInteger(item);
      linha.ParamByName("T11_Previsao")
          ->SetAsDate(DateOf(vMemTable.FieldByName("MEM_Previsao")->AsDateTime()));
      linha.ExecSQL();

      // The flag is taken only from an item still free, so two workstations that both passed
      // the re-check above cannot both lend it.
      qdb::TQDBQuery& flag = Statement({"Update T09_ACER ", "Set   ", "T09_Emprestado = True , ",
                                        "T09_Reservado  = False  ", "Where ",
                                        "T09_NumAcervo  = :P0    ",
                                        "and (T09_Emprestado = False or T09_Emprestado is Null)"});
      flag.Params().Items(0)->SetAsInteger(item);
      flag.ExecSQL();
      if (flag.RowsAffected() == 0) throw TItemJaEmprestado{item};
      emprestados.push_back(item);
    }

    qdb::TQDBQuery& numero = Statement(
        {"Select LastAutoInc( 'T13_MOVM' ) as qUltimoValor from T13_MOVM ", "Top 1"});
    numero.Open();
    vNumEmprestimo = numero.FieldByName("qUltimoValor")->AsInteger();
    DM->Database1->Commit(true);
  } catch (const TItemJaEmprestado& lent) {
    Desfaz();
    ItemEmprestadoNoutroComputador(vMemTable, lent.NumAcervo);
    return false;
  } catch (const std::exception&) {
    Desfaz();
    MSG_Mensagem = "Ocorreu um erro na gravação dos dados. Tente novamente.";
    return false;
  }

  // The cached item list is patched only once the loan is in the tables; a cache that cannot
  // be patched is reloaded on the flag set below.
  TClientDataSet* cache = DM->ClientDSlook3;
  if (cache && cache->Active()) {
    for (int32_t item : emprestados) {
      try {
        if (cache->Locate("T09_NumAcervo", Variant(item), {})) {
          cache->Edit();
          cache->FieldByName("T09_Emprestado")->SetAsBoolean(true);
          cache->Post();
        }
      } catch (const std::exception&) {
        if (cache->State() != dsBrowse) cache->Cancel();
      }
    }
  }
  MSG_Mensagem = "Empréstimo realizado com sucesso.\rNúmero do empréstimo: " +
                 std::to_string(vNumEmprestimo);
  DM->AtualizaFlagBancoDados("AtualizaAcervo", true);
  return true;
}

bool TContrT13_MOVM::PagarMulta(int32_t vNumEmprestimo, int32_t vNumAcervo) {
  DM->Database1->StartTransaction();
  try {
    qdb::TQDBQuery& query =
        Statement({"Update T11_MOVI ", "Set   ", "T11_PgtoMulta     = :p00  ", "Where ",
                   "T11_NumEmprestimo = :p01 and ", "T11_NumAcervo     = :p02     "});
    query.Params().Items(0)->SetAsDate(ServiceToday());
    query.Params().Items(1)->SetAsInteger(vNumEmprestimo);
    query.Params().Items(2)->SetAsInteger(vNumAcervo);
    query.ExecSQL();
    DM->Database1->Commit(true);
  } catch (const std::exception& error) {
    Desfaz();
    MSG_Mensagem =
        std::string("Ocorreu um erro na gravação do registro no banco de dados.\r") + error.what();
    return false;
  }
  MSG_Mensagem = "Pagamento da multa realizada com sucesso.";
  return true;
}
