// The return screens, offscreen, with the scripted message service and today at 15/03/2024: the
// questions with and without a fine, what a return writes, the lists by number, accession number
// and name, a failure inside the transaction, a receipt that fails after the commit, and a line
// returned meanwhile by another data module.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <stdexcept>

#include "app/circulation/form230_returns.h"
#include "app/circulation/form236_returns_query.h"
#include "platform/ui/date_edit.h"
#include "app/core/screen_registry.h"
#include "components/qdb_engine.h"
#include "components/qdb_engine_instance.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/error_log.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/radio_group.h"
#include "tests/app/circulation/open_line_test_support.h"
#include "tests/app/circulation/workstation.h"

namespace circulation_testing {
namespace {

// The return screens are driven as a user would: a line is lent, found by item number, accession
// number or name, and returned after one or two questions, with the stored rows read back
// afterwards. Two tests compare generated SQL without a screen, and another covers the query of
// past returns. The answers queued must match the questions in number and order, and a case with a
// fine needs one more for the payment. The later tests make a step fail, or let another
// workstation act in between, to check that a return is written whole or not at all.
const char kPagar[] = "Deseja efetuar o pagamento da multa agora ?";

// The searches by number and by accession number fall back to -1 when nothing was given, which
// keeps the statement valid but finds no line. The search by name does the opposite: a blank text
// adds no condition and lists every open line.
TEST(ReturnListSql, EachScreenFindsTheLineItsOwnWay) {
  const std::string um = kSQLDevolucaoPorNumero;
  const std::string dois = kSQLDevolucao;
  const std::string fim = " order by T11_Previsao, T09_Titulo";
  const TListaLinhas numero{kSQLDevolucaoPorNumero, true}, outros{kSQLDevolucao, true};
  // The item flag separates item from reader in the search by name. The other two searches filter
  // on the item even with the flag false.
  const struct {
    const TListaLinhas* lista;
    TBuscaLinha busca;
    const char* texto;
    bool item;
    std::string sql;
  } cases[] = {
      {&numero, TBuscaLinha::Numero, "0", false, um + "and T09_NumAcervo = -1" + fim},
      {&numero, TBuscaLinha::Numero, "5", false, um + "and T09_NumAcervo = 5" + fim},
      {&outros, TBuscaLinha::Tombo, "", false, dois + "and T09_Tombo = -1" + fim},
      {&outros, TBuscaLinha::Tombo, "1005", false, dois + "and T09_Tombo = 1005" + fim},
      {&outros, TBuscaLinha::Nome, "  ", true, dois + fim},
      {&outros, TBuscaLinha::Nome, " 7 ", true, dois + "and T09_NumAcervo = 7" + fim},
      {&outros, TBuscaLinha::Nome, "D'AGUA", true,
       dois + "and Upper(T09_Titulo) like '%D''AGUA%'" + fim},
      {&outros, TBuscaLinha::Nome, "12", false, dois + "and T04_NumLeitor = 12" + fim},
      {&outros, TBuscaLinha::Nome, "ANA", false, dois + "and Upper(T04_Leitor) like '%ANA%'" + fim},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SQLLinhasAbertas(*c.lista, c.busca, c.texto, c.item), c.sql) << c.texto;
}

TEST(ReturnsQuerySql, ThePeriodIsGluedToTheFilterWhichIsAlwaysThere) {
  // The head ends at the closing quote of the last date and the filter follows without a space.
  // This is still valid SQL, because the quote ends the literal.
  const std::string head =
      "Select distinct T13_NumEmprestimo, T11_Devolucao, T13_Data, T04_NumLeitor, T04_Leitor From "
      "T13_MOVM, T04_LEIT, T11_MOVI Where T13_NumLeitor     = T04_NumLeitor     and T11_Exclusao  "
      "   is Null              and T13_NumEmprestimo = T11_NumEmprestimo and T11_Devolucao >= "
      "'2024-03-01' and T11_Devolucao <= '2024-03-15'";
  const std::string tail = " order by T11_Devolucao Desc, T13_NumEmprestimo Desc";
  const TDateTime from = EncodeDate(2024, 3, 1), to = EncodeDate(2024, 3, 15);
  // An empty filter becomes like '%%', which matches any name, so the condition can stay in place.
  // Unlike the list of open lines, the name is not raised to upper case here.
  EXPECT_EQ(SQLDevolucoesDoPeriodo(from, to, ""), head + "and T04_Leitor like '%%'" + tail);
  EXPECT_EQ(SQLDevolucoesDoPeriodo(from, to, " 12"), head + "and T04_NumLeitor = 12" + tail);
  EXPECT_EQ(SQLDevolucoesDoPeriodo(from, to, "D'AVILA"),
            head + "and T04_Leitor like '%D''AVILA%'" + tail);
}

class ReturnsTest : public OpenLineTest {
 protected:
  // What Stored() gives for a line still out: no return date, no fine, no payment date, and two
  // flags that stay true until the item comes back.
  const Rows open_{"", "0", "", "True", "True"};
};

// Due on 15/03 and returned on 15/03 is zero days late, so the question shows the title instead of
// a fine, and 0 is stored.
TEST_F(ReturnsTest, ALineDueTodayIsReturnedWithoutAFine) {
  Lend(reader, 1, "'2024-03-15'");
  auto screen = Open<TForm230>();
  service->Answer(mrYes);
  Type(*screen, "1");
  EXPECT_EQ(Said(), Rows{"TITULO 1\rConfirma a devolução ?"});
  EXPECT_EQ(Stored(1), (Rows{"15/03/2024", "0", "", "False", "False"}));
  EXPECT_TRUE(Flag("T03_AtualizaAcervo"));
  EXPECT_EQ(screen->frNumAcervo->Value(), 0);
  EXPECT_TRUE(screen->DBGrid1->isHidden()) << "ready for the next item";
  EXPECT_EQ(screen->frAviso->text().toStdString(), "");
}

TEST_F(ReturnsTest, ALateLineAsksTheFineAndThePaymentAndNoChangesNothing) {
  // Three equal lines, each one day late at 0,50, so that each outcome has its own: item 3 is
  // declined, item 1 returned and paid, item 2 returned and left unpaid.
  Lend(reader, 1, "'2024-03-14'");
  Lend(reader, 2, "'2024-03-14'");
  Lend(reader, 3, "'2024-03-14'");
  const std::string late =
      "Atraso de 1 dias na devolução.\rA multa é de R$ 0,50\rConfirma a devolução ?";
  auto screen = Open<TForm230>();

  // One answer is enough: once the return is declined, the payment is not asked about.
  service->Answer(mrNo);
  Type(*screen, "3");
  EXPECT_EQ(Said(), Rows{late});
  EXPECT_EQ(Stored(3), open_);
  EXPECT_EQ(screen->frNumAcervo->Value(), 0);

  service->Answer(mrYes).Answer(mrYes);
  Type(*screen, "1");
  EXPECT_EQ(Said(), (Rows{late, kPagar}));
  EXPECT_EQ(Stored(1), (Rows{"15/03/2024", "0,5", "15/03/2024", "False", "False"}));

  // Declining the payment does not cancel the return. The fine is stored as for item 1, and only
  // the payment date stays empty.
  service->Answer(mrYes).Answer(mrNo);
  Type(*screen, "2");
  EXPECT_EQ(Said(), (Rows{late, kPagar}));
  EXPECT_EQ(Stored(2), (Rows{"15/03/2024", "0,5", "", "False", "False"}));

  // Item 4 is five days late, but with no fine per day it gets the plain question and stores 0.
  DM->vMultaDia = 0;
  Lend(reader, 4, "'2024-03-10'");
  service->Answer(mrYes);
  Type(*screen, "4");
  EXPECT_EQ(Said(), Rows{"TITULO 4\rConfirma a devolução ?"}) << "no fine per day, no fine";
  EXPECT_EQ(Stored(4), (Rows{"15/03/2024", "0", "", "False", "False"}));
}

TEST_F(ReturnsTest, ByNumberZeroListsNothingQuietlyAndAFreeItemShowsTheNotice) {
  Lend(reader, 1, "'2024-03-20'");
  auto screen = Open<TForm232>();
  // Zero counts as no item given, so the list is empty without a notice. A real number with no
  // open line, as below, does show one.
  Type(*screen, "0");
  EXPECT_TRUE(screen->DBGrid1->isHidden());
  EXPECT_EQ(screen->frAviso->text().toStdString(), "");
  Type(*screen, "1002");  // item 2, not lent
  EXPECT_TRUE(screen->DBGrid1->isHidden());
  EXPECT_EQ(screen->frAviso->text().toStdString(), kSemInformacoes);
  service->Answer(mrYes);
  Type(*screen, "1001");
  EXPECT_EQ(Said(), Rows{"TITULO 1\rConfirma a devolução ?"});
  EXPECT_EQ(Stored(1)[0], "15/03/2024");
}

TEST_F(ReturnsTest, ByNameTheFilterFindsDigitsAndLettersAndTheListShrinks) {
  Lend(reader, 1, "'2024-03-20'");
  Lend(reader, 2, "'2024-03-21'");
  Lend(other, 3, "'2024-03-22'");
  Exec("Update T09_ACER Set T09_Titulo = 'Dom Casmurro' Where T09_NumAcervo = 2");
  auto screen = Open<TForm234>();
  const struct {
    int choice;
    const char* filter;
    // Choice 1 searches the item and 0 the reader, so the same kind of digit means different
    // things: 3 is item 3, while 2 is reader BRUNO, who holds only item 3. CASMU finds 'Dom
    // Casmurro' because this screen compares titles in upper case.
    Rows items;
  } cases[] = {{1, "3", {"3"}},         {1, "CASMU", {"2"}},     {1, "", {"1", "2", "3"}},
               {0, "2", {"3"}},         {0, "AN", {"1", "2"}},   {0, "XYZ", {}}};
  for (const auto& c : cases) {
    screen->RadioGroup1->SetItemIndex(c.choice);
    screen->frFiltro->SetText(c.filter);
    screen->BotaoFiltrarClick();
    // The grid is hidden when nothing is found, so its rows are read only while it is visible.
    EXPECT_EQ(screen->DBGrid1->isVisible() ? Values(*screen->ClientDS1, "T09_NumAcervo") : Rows{},
              c.items)
        << c.choice << " " << c.filter;
  }
  screen->RadioGroup1->SetItemIndex(0);
  // The handler is called directly, and it is what changes the label to ask for a reader.
  screen->RadioGroup1Click();
  EXPECT_EQ(screen->Label1->text().toStdString(), "Filtro: Informe o número ou o nome do leitor");

  screen->frFiltro->SetText("ANA");
  screen->BotaoFiltrarClick();
  // ANA holds items 1 and 2. The first return takes the current row, item 1, and keeps the filter
  // because item 2 is still listed.
  service->Answer(mrYes);
  screen->BotaoExcluiClick();
  EXPECT_EQ(Said(), Rows{"Confirma a devolução ?"});
  EXPECT_EQ(Values(*screen->ClientDS1, "T09_NumAcervo"), Rows{"2"}) << "the returned line drops out";
  EXPECT_EQ(screen->frFiltro->Text(), "ANA");
  service->Answer(mrYes);
  // This return takes the last line that matches ANA. The screen then clears the filter instead of
  // showing an empty list, and BRUNO's item 3 appears.
  screen->BotaoExcluiClick();
  Said();
  EXPECT_EQ(screen->frFiltro->Text(), "") << "the last line gone, every open line is listed";
  EXPECT_EQ(Values(*screen->ClientDS1, "T09_NumAcervo"), Rows{"3"});
}

TEST_F(ReturnsTest, AListThatWillNotRefreshAfterAReturnIsReadAnewNotTrusted) {
  Lend(reader, 1, "'2024-03-20'");
  Lend(reader, 2, "'2024-03-21'");
  auto screen = Open<TForm234>();
  screen->RadioGroup1->SetItemIndex(0);
  screen->frFiltro->SetText("ANA");
  screen->BotaoFiltrarClick();
  // An assertion that stops the test, since the rest depends on item 1 being the current row and
  // item 2 the one left.
  ASSERT_EQ(Values(*screen->ClientDS1, "T09_NumAcervo"), (Rows{"1", "2"}));
  // Makes the refresh after the return fail although the return itself was written. The screen
  // must then run the query again, or item 1 would still look open and could be returned a second
  // time.
  screen->ClientDS1->BeforeRefresh = [](TDataSet*) { throw EDatabaseError("tabela travada"); };
  // Set up before the click so that it catches the line logged during it. The user sees no error:
  // only the confirmation is expected from Said().
  TLogRecorder log;
  service->Answer(mrYes);
  screen->BotaoExcluiClick();
  EXPECT_EQ(Said(), Rows{"Confirma a devolução ?"});
  EXPECT_EQ(Values(*screen->ClientDS1, "T09_NumAcervo"), Rows{"2"})
      << "the returned line is not left on the list";
  EXPECT_EQ(screen->frFiltro->Text(), "ANA");
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>{"Open loan lines: refreshing the list: tabela travada"});
}

// The first loan has lines returned on 05/03 and 12/03 and one still open. The other reader's loan
// came back on 10/03, which falls between the two.
TEST_F(ReturnsTest, TheQueryListsALoanOncePerReturnDayNewestFirst) {
  const int loan = Line(reader, 1, "'2024-03-01'", "'2024-03-05'");
  AddLine(loan, 2, "'2024-03-01'", "'2024-03-12'");
  AddLine(loan, 3, "'2024-03-01'");  // still open
  const int late = Line(other, 4, "'2024-03-01'", "'2024-03-10'");
  Line(other, 5, "'2024-02-01'", "'2024-02-20'");  // before the period
  auto screen = Open<TForm236>();
  // The period opens 14 days before today, on 01/03, so the return of 20/02 is outside it.
  EXPECT_EQ(screen->frData1->Date(), TestToday() - 14);
  screen->BotaoFiltrarClick();
  // Newest first gives 12/03, 10/03 and 05/03. The first loan appears twice because the return
  // date is part of each distinct row.
  EXPECT_EQ(Values(*screen->ClientDS1, "T13_NumEmprestimo"),
            (Rows{std::to_string(loan), std::to_string(late), std::to_string(loan)}));
  // The second list follows the current row, here the first loan, and shows its lines whatever
  // their return date, including the one still open.
  EXPECT_EQ(Values(*screen->ClientDS2, "T09_NumAcervo"), (Rows{"1", "2", "3"}))
      << "every live line of the loan";
  // Digits are taken as the reader's number, so only BRUNO's loans remain, and the period still
  // leaves out the one from February.
  screen->frFiltro->SetText(std::to_string(other));
  screen->BotaoFiltrarClick();
  EXPECT_EQ(Values(*screen->ClientDS1, "T11_Devolucao"), Rows{"10/03/2024"});
  EXPECT_EQ(Values(*screen->ClientDS2, "T09_NumAcervo"), Rows{"4"});
}

TEST_F(ReturnsTest, AFailureInsideTheTransactionLeavesBothTablesOnEveryScreen) {
  Lend(reader, 1, "'2024-03-20'");
  qdb::TQDBEngineInstance& engine = qdb::GetEngineComponent()->Instance();
  engine.AfterUpdateTrigger = [](qdb::TQDBEngineInstance*, qdb::TQDBSession*, qdb::TQDBDatabase*,
                                 const std::string& table, qdb::TQDBRecord*) {
    // The failure strikes on the item's row, so it shows whether the loan line is left returned
    // while the item is still marked as out.
    if (table == "T09_ACER") throw std::runtime_error("disco cheio");
  };
  const std::string failure =
      "Ocorreu um erro na gravação do registro no banco de dados.\rQDB Engine Error # 11314 An "
      "error occurred during a trigger on the table 'T09_ACER' - disco cheio";
  {
    // The three blocks all return the same item 1. The second and third can find it only because
    // the attempt before was fully undone.
    auto screen = Open<TForm230>();
    service->Answer(mrYes).Answer(mrOk);
    Type(*screen, "1");
    EXPECT_EQ(Said(), (Rows{"TITULO 1\rConfirma a devolução ?", failure}));
  }
  {
    auto screen = Open<TForm232>();
    service->Answer(mrYes).Answer(mrOk);
    Type(*screen, "1001");
    EXPECT_EQ(Said(), (Rows{"TITULO 1\rConfirma a devolução ?", failure}));
  }
  {
    auto screen = Open<TForm234>();
    // This screen returns the current row of its list, so the list has to be filled before the
    // button is used.
    screen->BotaoFiltrarClick();
    service->Answer(mrYes).Answer(mrOk);
    screen->BotaoExcluiClick();
    EXPECT_EQ(Said(), (Rows{"Confirma a devolução ?", failure}));
    EXPECT_EQ(Values(*screen->ClientDS1, "T09_NumAcervo"), Rows{"1"}) << "the list as it was";
  }
  // Removed before the final checks, because the engine is shared and the trigger would also fail
  // the updates of later tests.
  engine.AfterUpdateTrigger = nullptr;
  // Covers the line and the item together: no return date, no fine, and the flags still true after
  // three attempts.
  EXPECT_EQ(Stored(1), open_);
  EXPECT_FALSE(DM->Database1->InTransaction());
  EXPECT_FALSE(Flag("T03_AtualizaAcervo"));
}

TEST_F(ReturnsTest, TheReceiptComesAfterTheCommitAndItsFailureUndoesNothing) {
  const int loan = Lend(reader, 1, "'2024-03-20'");
  Lend(reader, 2, "'2024-03-20'");
  DM->vReciboDevol = true;
  std::vector<int> shown;
  // Stands in for the receipt screen. The number is recorded before the throw, so the second,
  // failing call is counted too.
  ScreenRegistry().RegisterNamedScreen("TForm387", [&shown](int numero, int) -> std::unique_ptr<TForm> {
    shown.push_back(numero);
    if (shown.size() == 2) throw std::runtime_error("sem impressora");
    return ClosingStub();
  });
  const std::string offer =
      "Deseja imprimir o recibo de devolução do empréstimo ?\r\rEscolhe NÃO se houver mais "
      "livros a serem devolvidos \rneste momento desse mesmo No. de empréstimo.";
  auto screen = Open<TForm230>();
  service->Answer(mrYes).Answer(mrYes);
  Type(*screen, "1");
  EXPECT_EQ(Said(), (Rows{"TITULO 1\rConfirma a devolução ?", offer}));
  // Only the two questions get an answer. An error message for the failed receipt would show up as
  // a third entry in Said().
  service->Answer(mrYes).Answer(mrYes);
  Type(*screen, "2");
  EXPECT_EQ(Said(), (Rows{"TITULO 2\rConfirma a devolução ?", offer}))
      << "a failing receipt reports no failure";
  // Each Lend opens a loan of its own, so the second receipt carries the next loan number.
  EXPECT_EQ(shown, (std::vector<int>{loan, loan + 1}));
  // The return was committed before the receipt was tried, so it stands although the printing
  // failed.
  EXPECT_EQ(Stored(2), (Rows{"15/03/2024", "0", "", "False", "False"}));
  EXPECT_TRUE(screen->DBGrid1->isHidden());
}

TEST_F(ReturnsTest, ALineReturnedByAnotherWorkstationWhileTheQuestionShowsIsNotReturnedTwice) {
  Lend(reader, 1, "'2024-03-14'");
  TWorkstation second(Folder());
  // The other workstation must report that it is ready before a command is sent to it, so the test
  // stops here if it does not.
  ASSERT_EQ(second.Answer(), "ready");
  auto screen = Open<TForm230>();
  std::string elsewhere;
  service
      ->Answer([&] {
        // Runs while the first question is on the screen. Waiting for the answer before saying yes
        // makes sure the other return is finished when this screen tries to write its own.
        second.Send("return 1");
        elsewhere = second.Answer();
        return mrYes;
      })
      .Answer(mrNo)
      .Answer(mrOk);
  Type(*screen, "1");
  EXPECT_EQ(elsewhere, "ok");
  EXPECT_EQ(Said().back(), kJaDevolvido);
  // This screen worked out a fine of 0,50, while the other workstation stored 0. The 0 shows that
  // the second attempt did not overwrite the first.
  EXPECT_EQ(Column("Select T11_Multa From T11_MOVI"), Rows{"0"}) << "the first return stands";
  EXPECT_EQ(Column("Select Count(*) From T11_MOVI Where T11_Devolucao is not Null"), Rows{"1"});
  EXPECT_EQ(Column("Select Count(*) From T09_ACER Where T09_Emprestado or T09_Reservado"),
            Rows{"0"});
  // The refused return must not leave its transaction open, since the next return uses the same
  // connection.
  EXPECT_FALSE(DM->Database1->InTransaction());

  // The other way round: this screen returns first, the other workstation finds nothing open.
  Lend(reader, 2, "'2024-03-20'");
  service->Answer(mrYes);
  Type(*screen, "2");
  Said();
  // Sent only after this screen has finished, so the answer no means that the other workstation
  // saw the committed return.
  second.Send("return 2");
  EXPECT_EQ(second.Answer(), "no");
}

}  // namespace
}  // namespace circulation_testing
