// The loan rules driven directly on a bootstrapped scratch folder, with today fixed at 15/03/2024.
#include "app/circulation/loan_checker.h"

#include <QWidget>
#include <functional>
#include <stdexcept>

#include "app/core/program_rules.h"
#include "components/qdb_engine.h"
#include "components/qdb_engine_instance.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "platform/data/mem_table.h"
#include "tests/app/circulation/circulation_test_support.h"

namespace {

using circulation_testing::CirculationTest;
using circulation_testing::Rows;
using circulation_testing::TestToday;

// Adds to the common fixture the in-memory item list that GravaEmprestimo saves from. The tests
// fill it through Enter and read it back through Listed, to see which items a refused save kept.
class LoanCheckerTest : public CirculationTest {
 protected:
  LoanCheckerTest() {
    list.FieldDefs().Add("MEM_NumAcervo", ftInteger);
    list.FieldDefs().Add("MEM_Titulo", ftString, 50);
    list.FieldDefs().Add("MEM_Previsao", ftDate);
    list.FieldDefs().Add("MEM_Tombo", ftInteger);
    list.Open();
  }

  // Fills just the item number and a due date one week after the fixed today; title and accession
  // number stay unset, and the saves below succeed without them.
  void Enter(int item) {
    list.Append();
    list.FieldByName("MEM_NumAcervo")->SetAsInteger(item);
    list.FieldByName("MEM_Previsao")->SetAsDateTime(EncodeDate(2024, 3, 22));
    list.Post();
  }
  // Holds copies of the results, because the rules object that produced them ends with Check.
  struct Gate {
    bool ok;
    std::string message;
    int foco;
    int total;
  };
  // Runs the reader gate on a new rules object. The total starts at -1 so that a gate that stopped
  // before counting can be told from one that counted zero open lines.
  static Gate Check(int reader) {
    TContrT13_MOVM rules(ProgramRules());
    std::string nome, foto = "kept.jpg";
    int32_t total = -1;
    const bool ok = rules.ValidarLeitor(reader, nome, foto, total);
    EXPECT_EQ(foto, "kept.jpg") << "a blank photo leaves the caller's text";
    return {ok, rules.MSG_Mensagem, rules.MSG_Foco, total};
  }
  // Walks the list from the first row and leaves the cursor at the end, so the current row is lost
  // to the caller.
  Rows Listed() {
    Rows items;
    for (list.First(); !list.Eof(); list.Next())
      items.push_back(list.FieldByName("MEM_NumAcervo")->AsString());
    return items;
  }
  TMemTable list;
};

TEST_F(LoanCheckerTest, MissingDeletedAndDeactivatedReadersAreRefusedAlike) {
  const int deleted = Reader("APAGADO", "False", "'2024-01-01'");
  const int off = Reader("DESLIGADO", "True");
  // Reader 99 was never created. All three cases share one message, so the user cannot tell a
  // deleted reader from a deactivated or unknown one.
  for (int reader : {deleted, off, 99}) {
    const Gate gate = Check(reader);
    EXPECT_FALSE(gate.ok);
    EXPECT_EQ(gate.message, "O leitor não existe ou está desativado. Escolha um outro.");
    EXPECT_EQ(gate.foco, 1);
    EXPECT_EQ(gate.total, -1) << "nothing counted for a reader not found";
  }
}

TEST_F(LoanCheckerTest, OpenLinesAtTheLimitOrANullLimitRefuseTheReader) {
  const int ana = Reader("ANA");
  Items(4);
  Line(ana, 1, "'2024-03-20'");
  Line(ana, 2, "'2024-03-20'");
  Line(ana, 3, "'2024-03-20'", "'2024-03-10'");           // returned
  Line(ana, 4, "'2024-03-20'", "Null", "0", "Null", "'2024-03-02'");  // deleted
  Gate gate = Check(ana);
  EXPECT_TRUE(gate.ok) << gate.message;
  // Four lines exist but two count, since the returned and the deleted one are no longer open.
  // With the limit of 3 there is still room for one more.
  EXPECT_EQ(gate.total, 2);
  EXPECT_EQ(gate.foco, 0);

  // The third open line reaches the limit, and reaching it is enough to refuse: 3 open against 3
  // allowed.
  Line(ana, 3, "'2024-03-20'");
  gate = Check(ana);
  EXPECT_FALSE(gate.ok);
  EXPECT_EQ(gate.message, "ANA já atingiu o limite de empréstimos em aberto.");
  EXPECT_EQ(gate.foco, 1);
  EXPECT_EQ(gate.total, 3);

  // A configuration without a limit lends nothing rather than everything.
  Exec("Update T03_CONF Set T03_LimiteItensEmpr = Null");
  // BIA has no lines at all, so the refusal with a total of 0 can come from nothing but the
  // missing limit.
  const Gate none = Check(Reader("BIA"));
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.message, "BIA já atingiu o limite de empréstimos em aberto.");
  EXPECT_EQ(none.total, 0);
}

TEST_F(LoanCheckerTest, OverdueIsAskedOnlyWithTheWarningOnAndBeforeTheFines) {
  Items(3);
  const int late = Reader("ATRASADO");
  Line(late, 1, "'2024-03-14'");  // due yesterday
  const int fined = Reader("MULTADO");
  Line(fined, 2, "'2024-03-01'", "'2024-03-05'", "1.5");
  const int both = Reader("AMBOS");
  Line(both, 3, "'2024-03-10'");
  Line(both, 2, "'2024-03-01'", "'2024-03-05'", "2");
  const std::string overdue = " possui empréstimo em ATRASO.\rDeseja prosseguir com o empréstimo ?";
  const std::string fines = " possui multas pendentes.\rDeseja prosseguir com o empréstimo ?";

  // With the warning off, an overdue loan alone lets the reader through, and AMBOS, who has both
  // problems, is asked about the fines.
  DM->vMsgEmAtraso = false;
  EXPECT_TRUE(Check(late).ok);
  EXPECT_EQ(Check(fined).message, "MULTADO" + fines);
  EXPECT_EQ(Check(both).message, "AMBOS" + fines);

  DM->vMsgEmAtraso = true;
  // With the warning on, the overdue question hides the fines question for the same reader: the
  // gate stops at the first thing it finds and returns one message.
  const Gate gate = Check(both);
  EXPECT_FALSE(gate.ok);
  EXPECT_EQ(gate.message, "AMBOS" + overdue);
  // A question comes back as a refusal with focus 2, while the outright refusals tested above give
  // focus 1.
  EXPECT_EQ(gate.foco, 2);
  EXPECT_EQ(Check(late).message, "ATRASADO" + overdue);
  const Gate fine = Check(fined);
  EXPECT_EQ(fine.message, "MULTADO" + fines);
  EXPECT_EQ(fine.foco, 2);
}

// Each line misses one condition for a pending fine: the first has no amount, the second has a
// payment date, the third is deleted. All are returned, so the open total is 0 as well.
TEST_F(LoanCheckerTest, FinesOfZeroPaidOrOnDeletedLinesRaiseNoQuestion) {
  Items(1);
  const int reader = Reader("CAIO");
  Line(reader, 1, "'2024-03-01'", "'2024-03-05'", "0");
  Line(reader, 1, "'2024-03-01'", "'2024-03-05'", "3", "'2024-03-06'");
  Line(reader, 1, "'2024-03-01'", "'2024-03-05'", "3", "Null", "'2024-03-06'");
  const Gate gate = Check(reader);
  EXPECT_TRUE(gate.ok) << gate.message;
  EXPECT_EQ(gate.total, 0);
}

TEST_F(LoanCheckerTest, TheItemGateRefusesInItsOrderAndFillsTheItemData) {
  Items(7);
  Exec("Update T09_ACER Set T09_Baixa = '2024-01-01' Where T09_NumAcervo = 2");
  Exec("Update T09_ACER Set T09_Exclusao = '2024-01-01' Where T09_NumAcervo = 3");
  Exec("Update T09_ACER Set T09_NumTipoItem = 99 Where T09_NumAcervo = 4");
  Exec("Update T09_ACER Set T09_NaoEmprestar = True Where T09_NumAcervo = 5");
  Exec("Update T09_ACER Set T09_Emprestado = True Where T09_NumAcervo = 6");
  Exec("Update T09_ACER Set T09_Reservado = True Where T09_NumAcervo = 7");
  const std::string missing = "O item do acervo não existe ou está desativado. Escolha um outro.";
  const struct {
    int item;
    std::string message;
    std::string title;  // vArray[0] afterwards
  } cases[] = {
      {99, missing, "ANTES"},
      {2, missing, "ANTES"},
      {3, missing, "ANTES"},
      {4, missing, "ANTES"},
      {5, "Este item do acervo não está disponível para empréstimo. Escolha um outro.", "ANTES"},
      {6, "O item já se encontra emprestado. Escolha um outro.", "TITULO 6"},
      {7, "O item já se encontra reservado. Escolha um outro.", "TITULO 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    TContrT13_MOVM rules(ProgramRules());
    // Known values are planted in two slots to show what the gate overwrites. Items 99 and 2 to 5
    // are refused before the title is filled, but slot 7 is still reset from 9 to 0. Items 6 and 7
    // are refused after the item data is loaded, so they show their own title and the value 7.
    rules.vArray[0] = Variant(std::string("ANTES"));
    rules.vArray[7] = Variant(9);
    int32_t item = c.item;
    EXPECT_FALSE(rules.ValidarAcervo(item, 0));
    EXPECT_EQ(rules.MSG_Mensagem, c.message);
    EXPECT_EQ(rules.MSG_Foco, 0);
    EXPECT_EQ(rules.vArray[0].AsString(), c.title);
    EXPECT_EQ(rules.vArray[7].AsInteger(), c.title == "ANTES" ? 0 : 7);
  }

  TContrT13_MOVM rules(ProgramRules());
  // The item number is passed by reference: it goes in as 0 with accession number 1001 and comes
  // back as 1, which the caller needs for the later steps.
  int32_t item = 0;
  ASSERT_TRUE(rules.ValidarAcervo(item, 1001)) << rules.MSG_Mensagem;
  EXPECT_EQ(item, 1) << "found by accession number, answered by item number";
  EXPECT_EQ(rules.vArray[0].AsString(), "TITULO 1");
  EXPECT_EQ(rules.vArray[2].AsString(), "1");
  EXPECT_EQ(rules.vArray[7].AsInteger(), 7);
}

TEST_F(LoanCheckerTest, ALoanOfThreeItemsIsOneHeaderThreeLinesAndTheFlags) {
  Items(4);
  // Item 3 starts reserved to show that lending it also clears the reservation. Item 4 is never
  // entered and serves as the control that must stay unlent.
  Exec("Update T09_ACER Set T09_Reservado = True Where T09_NumAcervo = 3");
  const int reader = Reader("DORA");
  // The lookup cache is loaded before the save. Its rows therefore start as not lent, and the
  // check at the end proves that the save updates the cache as well as the table.
  DM->PreencheDBlookupRX(nullptr, "T09_ACER", "");
  ClearFlag("T03_AtualizaAcervo");
  for (int item : {1, 2, 3}) Enter(item);

  TContrT13_MOVM rules(ProgramRules());
  int32_t number = 0;
  // The time of day in the loan date, 0.4 of a day, must not reach the comparison below, which
  // looks for the plain date 2024-03-15.
  ASSERT_TRUE(rules.GravaEmprestimo(list, reader, EncodeDate(2024, 3, 15) + 0.4, number))
      << rules.MSG_Mensagem;
  const std::string n = std::to_string(number);
  EXPECT_EQ(rules.MSG_Mensagem, "Empréstimo realizado com sucesso.\rNúmero do empréstimo: " + n);
  EXPECT_EQ(Column("Select T13_NumEmprestimo From T13_MOVM Where T13_NumLeitor = " +
                   std::to_string(reader) + " and T13_Data = '2024-03-15'"),
            Rows{n});
  EXPECT_EQ(Column("Select T11_NumAcervo From T11_MOVI Where T11_NumEmprestimo = " + n +
                   " and T11_Previsao = '2024-03-22' Order By T11_NumAcervo"),
            (Rows{"1", "2", "3"}));
  // Both flags are in the condition, so item 3 is listed only if its reservation was cleared.
  EXPECT_EQ(Column("Select T09_NumAcervo From T09_ACER Where T09_Emprestado = True and "
                   "T09_Reservado = False Order By T09_NumAcervo"),
            (Rows{"1", "2", "3"}));
  EXPECT_TRUE(Flag("T03_AtualizaAcervo"));
  EXPECT_FALSE(DM->Database1->InTransaction());
  TClientDataSet& cache = *DM->ClientDSlook3;
  for (int item : {1, 2, 3, 4}) {
    ASSERT_TRUE(cache.Locate("T09_NumAcervo", Variant(item), {}));
    EXPECT_EQ(cache.FieldByName("T09_Emprestado")->AsBoolean(), item != 4) << item;
  }
}

TEST_F(LoanCheckerTest, TheSaveRefusesNoReaderAnEmptyListAndAListBeyondTheAllowance) {
  Items(4);
  const int reader = Reader("EVA");
  // One open line uses up part of the limit of 3 before the save is tried; item 4 is kept out of
  // the list entered below.
  Line(reader, 4, "'2024-03-20'");
  TContrT13_MOVM rules(ProgramRules());
  int32_t number = 0;
  EXPECT_FALSE(rules.GravaEmprestimo(list, reader, TestToday(), number));
  EXPECT_EQ(rules.MSG_Mensagem, "É necessário informar ao menos um item para ser emprestado.");
  EXPECT_EQ(rules.MSG_Foco, 2);

  for (int item : {1, 2, 3}) Enter(item);
  TContrT13_MOVM none(ProgramRules());
  EXPECT_FALSE(none.GravaEmprestimo(list, 0, TestToday(), number));
  EXPECT_EQ(none.MSG_Mensagem, "O nome do leitor precisa ser informado.");
  EXPECT_EQ(none.MSG_Foco, 1);

  // Limit 3 with one line open leaves room for two items, not the three listed.
  TContrT13_MOVM over(ProgramRules());
  // The reader's open lines and the listed items are added together: 1 + 3 = 4, above the limit of
  // 3.
  EXPECT_FALSE(over.GravaEmprestimo(list, reader, TestToday(), number));
  EXPECT_EQ(over.MSG_Mensagem, "Foi atingido o limite de itens por nota de empréstimo.");
  EXPECT_EQ(over.MSG_Foco, 2);
  // The loan and the line counted here are the ones set up for item 4; the three refused saves
  // added nothing.
  EXPECT_EQ(Written(), (Rows{"1", "1", "0"}));
  EXPECT_EQ(list.RecordCount(), 3);
}

TEST_F(LoanCheckerTest, AnItemLentElsewhereIsRemovedFromTheListAndNothingIsWritten) {
  Items(6);
  const int reader = Reader("FABIO");
  ClearFlag("T03_AtualizaAcervo");
  // The message shows the item number padded with zeros to six digits.
  const std::string message =
      "O item 000005 acaba de se emprestado em um outro computador da rede. \rEste item será "
      "excluído da sua seleção e você deverá escolher um outro item.";

  // Lent before the save began: the re-check finds it.
  Enter(4);
  Enter(5);
  Exec("Update T09_ACER Set T09_Emprestado = True Where T09_NumAcervo = 5");
  TContrT13_MOVM before(ProgramRules());
  int32_t number = 0;
  EXPECT_FALSE(before.GravaEmprestimo(list, reader, TestToday(), number));
  EXPECT_EQ(before.MSG_Mensagem, message);
  EXPECT_EQ(before.MSG_Foco, 2);
  // Just the item in conflict leaves the list, so the user can choose a replacement and save the
  // rest.
  EXPECT_EQ(Listed(), Rows{"4"});
  EXPECT_EQ(Written(), (Rows{"0", "0", "1"}));

  // Lent after the re-check, just before the transaction: the flag update finds no free item.
  Exec("Update T09_ACER Set T09_Emprestado = False Where T09_NumAcervo = 5");
  // The list becomes 4, 5, 6, with the conflict in the middle, so the save meets an item that is
  // free before it reaches the one that is not.
  Enter(5);
  Enter(6);
  // The hook runs when the save opens its transaction, after the re-check has already found item 5
  // free. It is removed right after the call so that later transactions do not mark the item
  // again.
  DM->Database1->OnStartTransaction = [](qdb::TQDBDatabase*) {
    Exec("Update T09_ACER Set T09_Emprestado = True Where T09_NumAcervo = 5");
  };
  TContrT13_MOVM during(ProgramRules());
  EXPECT_FALSE(during.GravaEmprestimo(list, reader, TestToday(), number));
  DM->Database1->OnStartTransaction = nullptr;
  EXPECT_EQ(during.MSG_Mensagem, message);
  EXPECT_EQ(during.MSG_Foco, 2);
  EXPECT_EQ(Listed(), (Rows{"4", "6"}));
  // The single lent item is 5, marked by the hook. Item 4 is not lent, and no header or line
  // remains from the abandoned save.
  EXPECT_EQ(Written(), (Rows{"0", "0", "1"}));
  // The flag cleared at the start stays off, since a save that was undone changed nothing in the
  // collection for others to reload.
  EXPECT_FALSE(Flag("T03_AtualizaAcervo"));
  EXPECT_FALSE(DM->Database1->InTransaction());
}

TEST_F(LoanCheckerTest, AFailureOnTheSecondLineLeavesTablesAndCacheAsTheyWere) {
  Items(3);
  const int reader = Reader("GIL");
  DM->PreencheDBlookupRX(nullptr, "T09_ACER", "");
  ClearFlag("T03_AtualizaAcervo");
  for (int item : {1, 2, 3}) Enter(item);
  int lines = 0;
  qdb::TQDBEngineInstance& engine = qdb::GetEngineComponent()->Instance();
  engine.AfterInsertTrigger = [&lines](qdb::TQDBEngineInstance*, qdb::TQDBSession*,
                                       qdb::TQDBDatabase*, const std::string& table,
                                       qdb::TQDBRecord*) {
    // The first line goes in and the second throws, so a header and one line already exist inside
    // the transaction and have to be rolled back.
    if (table == "T11_MOVI" && ++lines == 2) throw std::runtime_error("disco cheio");
  };
  TContrT13_MOVM rules(ProgramRules());
  int32_t number = 0;
  const bool ok = rules.GravaEmprestimo(list, reader, TestToday(), number);
  // The trigger holds a reference to the local counter and would fire on later inserts too, so it
  // is removed before any check can end the test early.
  engine.AfterInsertTrigger = nullptr;
  EXPECT_FALSE(ok);
  EXPECT_EQ(rules.MSG_Mensagem, "Ocorreu um erro na gravação dos dados. Tente novamente.");
  EXPECT_EQ(rules.MSG_Foco, 0);
  EXPECT_EQ(Written(), (Rows{"0", "0", "0"}));
  EXPECT_FALSE(Flag("T03_AtualizaAcervo"));
  EXPECT_FALSE(DM->Database1->InTransaction());
  EXPECT_EQ(list.RecordCount(), 3) << "the list is kept for another try";
  TClientDataSet& cache = *DM->ClientDSlook3;
  // The cache must still show the items as free. If it were updated ahead of a successful commit,
  // it would disagree with the table after the rollback.
  for (int item : {1, 2, 3}) {
    ASSERT_TRUE(cache.Locate("T09_NumAcervo", Variant(item), {}));
    EXPECT_FALSE(cache.FieldByName("T09_Emprestado")->AsBoolean()) << item;
  }
}

// A file this workstation may not write fails every try alike: the user is told which file, in
// the engine's words; any other failure keeps the call to try again.
TEST_F(LoanCheckerTest, AFileRefusedByItsModeIsNamedOtherFailuresAskForAnotherTry) {
  Items(1);
  const int reader = Reader("IVO");
  Enter(1);
  const std::string again = "Ocorreu um erro na gravação dos dados. Tente novamente.";
  // Each case pairs a failure with the text the user should see. The access error shows the
  // engine's own message with the file name, while a write error from the same engine and a plain
  // exception both give the general text.
  const struct {
    std::function<void()> fail;
    std::string shown;
  } cases[] = {
      {[] { qdb::RaiseError(qdb::QDB_OSEACCES, {.TableName = "T11_MOVI.IDX"}); },
       "QDB Engine Error # 11013 Access denied to table or backup file 'T11_MOVI.IDX'"},
      {[] { qdb::RaiseError(qdb::QDB_WRITEERR, {.TableName = "T11_MOVI.DAT"}); }, again},
      {[] { throw std::runtime_error("disco cheio"); }, again},
  };
  qdb::TQDBEngineInstance& engine = qdb::GetEngineComponent()->Instance();
  for (const auto& failure : cases) {
    engine.AfterInsertTrigger = [&failure](qdb::TQDBEngineInstance*, qdb::TQDBSession*,
                                           qdb::TQDBDatabase*, const std::string& table,
                                           qdb::TQDBRecord*) {
      // The header goes to another table and is inserted normally, so the failure strikes with the
      // transaction already under way.
      if (table == "T11_MOVI") failure.fail();
    };
    TContrT13_MOVM rules(ProgramRules());
    int32_t number = 0;
    const bool ok = rules.GravaEmprestimo(list, reader, TestToday(), number);
    engine.AfterInsertTrigger = nullptr;
    EXPECT_FALSE(ok);
    EXPECT_EQ(rules.MSG_Mensagem, failure.shown);
    // Nothing stays written after a failure, which also lets the next case save the same list with
    // item 1 still free.
    EXPECT_EQ(Written(), (Rows{"0", "0", "0"}));
  }
}

TEST_F(LoanCheckerTest, AFinePaymentDatesEveryLineOfTheItemInThatLoan) {
  Items(2);
  const int reader = Reader("HUGO");
  Line(reader, 1, "'2024-03-01'", "'2024-03-05'", "2");
  const std::string loan = Column("Select Max(T13_NumEmprestimo) From T13_MOVM").at(0);
  // A second item with its own unpaid fine joins the same loan, to show that paying is limited to
  // the item named and does not settle the whole loan.
  Exec("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao, T11_Devolucao, "
       "T11_Multa) Values (" + loan + ", 2, '2024-03-01', '2024-03-05', 4)");
  TContrT13_MOVM rules(ProgramRules());
  // The payment is found by loan and item together, and the date written is the fixed today,
  // 2024-03-15.
  ASSERT_TRUE(rules.PagarMulta(std::stoi(loan), 1)) << rules.MSG_Mensagem;
  EXPECT_EQ(rules.MSG_Mensagem, "Pagamento da multa realizada com sucesso.");
  EXPECT_EQ(Column("Select T11_NumAcervo From T11_MOVI Where T11_PgtoMulta = '2024-03-15'"),
            Rows{"1"});
  // The line left without a payment date is item 2, with its fine of 4.
  EXPECT_EQ(Column("Select Count(*) From T11_MOVI Where T11_PgtoMulta is Null"), Rows{"1"});
}

}  // namespace
