/*
 * Holds the rules for lending items and paying fines, with the SQL they run. Builder functions
 * return parameterised statements, and the class methods run them through the one query_, so
 * values must be read from a result before the next statement opens. Checks and writes answer with
 * a bool plus MSG_Mensagem, and some set MSG_Foco to say where the screen should go or that a
 * question is to be asked. ValidarLeitor and ValidarAcervo serve the typing of a loan;
 * GravaEmprestimo repeats the limit and lent checks on current data before it writes.
 */
#include "app/circulation/loan_checker.h"

#include <exception>
#include <vector>

#include "app/core/shared_routines.h"
#include "app/core/write_failure_message.h"
#include "app/registers/rules_data.h"
#include "components/qdb_query.h"
#include "components/qdb_table.h"
#include "components/transaction_guard.h"
#include "platform/data/client_dataset.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace {

const char kProsseguir[] = "Deseja prosseguir com o empréstimo ?";

// The flag update of an item changed no row: another workstation lent it in the meantime.
struct TItemJaEmprestado {
  int32_t NumAcervo;
};

// A deleted or deactivated reader gives no row, the same as an unknown number, hence the joint
// message in ValidarLeitor.
TReportSql LeitorAtivo(int32_t vNumLeitor) {
  TReportSql sql;
  sql.Add({"Select T04_Leitor, T04_Foto from T04_LEIT ", "Where ", "T04_Exclusao is null   and ",
           "T04_Desativado = False and ", "T04_NumLeitor  = :P0       "});
  return sql.Integer("P0", vNumLeitor);
}

// One row per item still out, not per loan, so the number of rows can be held against the item
// limit.
TReportSql LinhasEmAberto(int32_t vNumLeitor) {
  TReportSql sql;
  sql.Add({"Select T11_Previsao From T13_MOVM ,T11_MOVI ", "Where ", "T11_Devolucao is Null   and ",
           "T11_Exclusao  is Null   and ", "T13_NumLeitor     = :P0 and ",
           "T13_NumEmprestimo = T11_NumEmprestimo "});
  return sql.Integer("P0", vNumLeitor);
}

// A fine is pending once the item is back, the amount is above zero and no payment date is set; an
// overdue item not yet returned is left to the date check in ValidarLeitor.
TReportSql MultasPendentes(int32_t vNumLeitor) {
  TReportSql sql;
  sql.Add({"Select T11_Multa              ", "From T13_MOVM, T11_MOVI       ", "Where ",
           "T11_Exclusao  is     Null and ", "T11_Devolucao is not Null and ",
           "T11_PgtoMulta is     Null and ", "T11_Multa         > 0     and ",
           "T13_NumEmprestimo = T11_NumEmprestimo and ", "T13_NumLeitor     = :p0       "});
  return sql.Integer("p0", vNumLeitor);
}

// By accession number when vTombo is above 0, else by item number.
TReportSql ItemLiberado(int32_t vNumAcervo, int32_t vTombo) {
  TReportSql sql;
  // The join to T08_TIPO supplies the loan days, and an item whose type has no row there is not
  // found at all.
  sql.Add({"Select T09_Emprestado, T09_Reservado,   ", "       T09_Titulo    , T09_SubTitulo,   ",
           "       T08_QtdDias   , T09_NaoEmprestar,", "       T09_Exemplar  , T09_Volume      ,",
           "       T09_Edicao    , T09_Local       ,", "       T09_AnoEdicao2, T09_NumAcervo    ",
           "from   T09_ACER, T08_TIPO    ", "Where ", "T09_Exclusao is null     and ",
           "T09_Baixa    is null     and ", "T09_NumTipoItem = T08_NumTipoItem  and  "});
  if (vTombo > 0) return sql.Add("T09_Tombo     = :P0 ").Integer("P0", vTombo);
  return sql.Add("T09_NumAcervo = :P0 ").Integer("P0", vNumAcervo);
}

TReportSql ItemEmprestado(int32_t vNumAcervo) {
  TReportSql sql;
  sql.Add({"Select T09_Emprestado from T09_ACER     ", "Where ", "T09_NumAcervo  = :P0 "});
  return sql.Integer("P0", vNumAcervo);
}

TReportSql CabecalhoDoEmprestimo(int32_t vNumLeitor, TDateTime vData) {
  TReportSql sql;
  // T13_NumEmprestimo is left out because the table numbers the loan itself; LastAutoInc reads the
  // number back afterwards.
  sql.Add({"Insert into T13_MOVM", "(  T13_NumLeitor,  T13_Data )", "Values ",
           "( :T13_NumLeitor, :T13_Data )"});
  return sql.Date("T13_Data", DateOf(vData)).Integer("T13_NumLeitor", vNumLeitor);
}

// LastAutoInc picks up the number of the header just inserted, so this must follow
// CabecalhoDoEmprestimo with no other header in between.
TReportSql LinhaDoEmprestimo(int32_t vNumAcervo, TDateTime vPrevisao) {
  TReportSql sql;
  sql.Add({"Insert into T11_MOVI ", "( T11_NumEmprestimo, T11_NumAcervo, T11_Previsao )",
           "Values ", "(LastAutoInc( 'T13_MOVM' ) ,", ":T11_NumAcervo ,", ":T11_Previsao  )"});
  return sql.Integer("T11_NumAcervo", vNumAcervo).Date("T11_Previsao", DateOf(vPrevisao));
}

// The flag is taken only from an item still free, so two workstations that both passed the
// re-check cannot both lend it.
TReportSql MarcaEmprestado(int32_t vNumAcervo) {
  TReportSql sql;
  sql.Add({"Update T09_ACER ", "Set   ", "T09_Emprestado = True , ", "T09_Reservado  = False  ",
           "Where ", "T09_NumAcervo  = :P0    ",
           "and (T09_Emprestado = False or T09_Emprestado is Null)"});
  return sql.Integer("P0", vNumAcervo);
}

TReportSql UltimoEmprestimo() {
  TReportSql sql;
  return sql.Add({"Select LastAutoInc( 'T13_MOVM' ) as qUltimoValor from T13_MOVM ", "Top 1"});
}

TReportSql PagamentoDaMulta(int32_t vNumEmprestimo, int32_t vNumAcervo, TDateTime vHoje) {
  TReportSql sql;
  sql.Add({"Update T11_MOVI ", "Set   ", "T11_PgtoMulta     = :p00  ", "Where ",
           "T11_NumEmprestimo = :p01 and ", "T11_NumAcervo     = :p02     "});
  return sql.Date("p00", vHoje).Integer("p01", vNumEmprestimo).Integer("p02", vNumAcervo);
}

}  // namespace

TContrT13_MOVM::TContrT13_MOVM(TRulesData& data) : data_(data), query_(data.RulesDatabase()) {}

int32_t TContrT13_MOVM::LimiteItens(TRulesData& data) {
  qdb::TQDBTable& config = data.RulesConfiguration();
  // The configuration table may already be in use elsewhere, so it is closed again only if this
  // call opened it.
  const bool abriu = !config.Active();
  if (abriu) config.Open();
  TField* limite = config.FieldByName("T03_LimiteItensEmpr");
  // An unset limit counts as 0, and ValidarLeitor then refuses every reader it finds, as 0 open
  // items already reach it.
  const int32_t valor = limite->IsNull() ? 0 : limite->AsInteger();
  if (abriu) config.Close();
  return valor;
}

// A line without a due date is kept as an empty optional: it counts towards the limit but cannot
// be overdue.
std::vector<std::optional<TDateTime>> TContrT13_MOVM::ItensEmAberto(int32_t vNumLeitor) {
  qdb::TQDBQuery& query = query_.Open(LinhasEmAberto(vNumLeitor));
  std::vector<std::optional<TDateTime>> previsoes;
  TField* previsao = query.FieldByName("T11_Previsao");
  for (query.First(); !query.Eof(); query.Next()) {
    if (previsao->IsNull())
      previsoes.emplace_back();
    else
      previsoes.emplace_back(previsao->AsDateTime());
  }
  query.Close();
  return previsoes;
}

// Refusals come before questions, and the first overdue line found returns at once, so a reader
// with both overdue items and fines is asked about the overdue ones. vNome and vTotalReg are
// filled before either question, which lets the caller go on after a Yes; vFoto is left untouched
// when the stored photo text is blank.
bool TContrT13_MOVM::ValidarLeitor(int32_t vNumLeitor, std::string& vNome, std::string& vFoto,
                                   int32_t& vTotalReg) {
  const int32_t limite = LimiteItens(data_);

  qdb::TQDBQuery& query = query_.Open(LeitorAtivo(vNumLeitor));
  if (query.Eof()) {
    MSG_Mensagem = "O leitor não existe ou está desativado. Escolha um outro.";
    MSG_Foco = kFocoRecusaLeitor;
    return false;
  }
  vNome = query.FieldByName("T04_Leitor")->DisplayText();
  if (!AllTrim(query.FieldByName("T04_Foto")->AsString()).empty())
    vFoto = query.FieldByName("T04_Foto")->DisplayText();

  const std::vector<std::optional<TDateTime>> previsoes = ItensEmAberto(vNumLeitor);
  vTotalReg = static_cast<int32_t>(previsoes.size());
  if (vTotalReg >= limite) {
    MSG_Mensagem = vNome + " já atingiu o limite de empréstimos em aberto.";
    MSG_Foco = kFocoRecusaLeitor;
    return false;
  }

  if (data_.RulesOverdueWarning() && vTotalReg > 0) {
    const TDateTime hoje = data_.RulesToday();
    for (const std::optional<TDateTime>& previsao : previsoes) {
      // A due date of the 10th is overdue when today is the 11th; DateOf drops any time stored
      // with it.
      if (previsao && hoje > DateOf(*previsao)) {
        MSG_Mensagem = vNome + " possui empréstimo em ATRASO.\r" + kProsseguir;
        MSG_Foco = kFocoPerguntaLeitor;
        return false;
      }
    }
  }

  if (query_.Open(MultasPendentes(vNumLeitor)).Eof()) return true;
  MSG_Mensagem = vNome + " possui multas pendentes.\r" + kProsseguir;
  MSG_Foco = kFocoPerguntaLeitor;
  return false;
}

// vNumAcervo is both input and result: a search by vTombo returns the item number through it. The
// texts and loan days are filled before the lent and reserved checks, so they are set even when
// one of those refuses.
bool TContrT13_MOVM::ValidarAcervo(int32_t& vNumAcervo, int32_t vTombo) {
  vArray[kQtdDias] = Variant(0);
  qdb::TQDBQuery& query = query_.Open(ItemLiberado(vNumAcervo, vTombo));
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
  // The loop index serves both arrays, so textos must keep the order of the constants from kTitulo
  // to kAnoEdicao; a swap would put one field's text under another's name.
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

// Deletes whatever row vMemTable stands on, so the caller must leave the cursor on the refused
// item. Both calls in GravaEmprestimo do, as neither loop has moved on when the item is refused.
void TContrT13_MOVM::ItemEmprestadoNoutroComputador(TDataSet& vMemTable, int32_t vNumAcervo) {
  MSG_Mensagem = "O item " + StrZero(6, 0, vNumAcervo) +
                 " acaba de se emprestado em um outro computador da rede. \r"
                 "Este item será excluído da sua seleção e você deverá escolher um outro item.";
  try {
    vMemTable.Delete();
  } catch (const std::exception& error) {
    // The message still tells the user to choose another item; the row left in the list is
    // refused again at the next save.
    data_.RulesLog("The item lent elsewhere stayed in the loan's list: " +
                   std::string(error.what()));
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
  const int32_t abertos = static_cast<int32_t>(ItensEmAberto(vNumLeitor).size());
  // With a limit of 5 and 2 items out, a list of 3 passes and one of 4 is refused.
  if (vMemTable.RecordCount() > LimiteItens(data_) - abertos) {
    MSG_Mensagem = "Foi atingido o limite de itens por nota de empréstimo.";
    MSG_Foco = kFocoItem;
    return false;
  }

  // Catches an item lent meanwhile before anything is written; MarcaEmprestado repeats the test
  // inside the transaction for the time in between.
  for (vMemTable.First(); !vMemTable.Eof(); vMemTable.Next()) {
    const int32_t item = vMemTable.FieldByName("MEM_NumAcervo")->AsInteger();
    qdb::TQDBQuery& query = query_.Open(ItemEmprestado(item));
    if (!query.Eof() && query.FieldByName("T09_Emprestado")->AsBoolean()) {
      ItemEmprestadoNoutroComputador(vMemTable, item);
      return false;
    }
  }

  std::vector<int32_t> emprestados;
  try {
    qdb::TTransactionGuard transaction(data_.RulesDatabase());
    // Header, lines and item flags are committed together; an exception on the way leaves the
    // block before Commit, so no loan is recorded with part of its items.
    query_.Exec(CabecalhoDoEmprestimo(vNumLeitor, vData));
    for (vMemTable.First(); !vMemTable.Eof(); vMemTable.Next()) {
      const int32_t item = vMemTable.FieldByName("MEM_NumAcervo")->AsInteger();
      query_.Exec(LinhaDoEmprestimo(item, vMemTable.FieldByName("MEM_Previsao")->AsDateTime()));
      if (query_.Exec(MarcaEmprestado(item)) == 0) throw TItemJaEmprestado{item};
      emprestados.push_back(item);
    }
    // Still the number of this loan's header, since LastAutoInc is asked by table and the line
    // inserts went to T11_MOVI.
    vNumEmprestimo = query_.Open(UltimoEmprestimo()).FieldByName("qUltimoValor")->AsInteger();
    transaction.Commit();
  } catch (const TItemJaEmprestado& lent) {
    ItemEmprestadoNoutroComputador(vMemTable, lent.NumAcervo);
    return false;
  } catch (const std::exception& error) {
    MSG_Mensagem =
        MensagemDeGravacao(error, "Ocorreu um erro na gravação dos dados. Tente novamente.");
    return false;
  }

  // The cached item list is patched only once the loan is in the tables; a cache that cannot
  // be patched is reloaded on the flag set below.
  TClientDataSet* cache = data_.RulesItemCache();
  if (cache && cache->Active()) {
    for (int32_t item : emprestados) {
      // Each item has its own try, so a failure on one does not stop the others, and Cancel brings
      // the cache out of a half-done edit.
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
  data_.RulesFlagChanged("AtualizaAcervo");
  return true;
}

// MSG_Mensagem is set on both paths, so the caller can show it whatever the result; success is
// reported after Commit has returned.
bool TContrT13_MOVM::PagarMulta(int32_t vNumEmprestimo, int32_t vNumAcervo) {
  try {
    qdb::TTransactionGuard transaction(data_.RulesDatabase());
    query_.Exec(PagamentoDaMulta(vNumEmprestimo, vNumAcervo, data_.RulesToday()));
    transaction.Commit();
  } catch (const std::exception& error) {
    MSG_Mensagem =
        std::string("Ocorreu um erro na gravação do registro no banco de dados.\r") + error.what();
    return false;
  }
  MSG_Mensagem = "Pagamento da multa realizada com sucesso.";
  return true;
}
