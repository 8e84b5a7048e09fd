// The loan deletion and the loan query: the period list with its filters (a quote typed is
// harmless), the lines of the chosen loan, and the deletion of a line with its item's flag in the
// table and in the data module's cache, as one write.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <stdexcept>

#include "app/circulation/form204_loan_deletion.h"
#include "app/circulation/form206_loan_query.h"
#include "components/qdb_engine.h"
#include "components/qdb_engine_instance.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "tests/app/circulation/circulation_test_support.h"

namespace circulation_testing {
namespace {

// Checks the SQL text built for a period of loans, then drives the query and deletion screens
// against a seeded database. The fixture stores four loans around 01/03 to 15/03/2024; a test
// opens a screen, runs its filter and reads ClientDS1 for the loans and ClientDS2 for the lines of
// the current loan. Moving in ClientDS1 therefore changes what Lines answers, and a deletion acts
// on the row ClientDS2 stands on. Answers to the message boxes have to be queued on the service
// before the click that asks.
TEST(LoanListingSql, ThePeriodIsGluedToTheFilterAndAQuoteIsDoubled) {
  // Distinct brings a loan of several lines down to one row, and the join on lines with a Null
  // T11_Exclusao drops a loan whose lines are all deleted. The runs of spaces matter, since whole
  // strings are compared.
  const std::string head =
      "Select distinct T13_NUMEMPRESTIMO, T13_Data, T04_NumLeitor, T04_Leitor From T13_MOVM, "
      "T04_LEIT, T11_MOVI Where T13_NumLeitor     = T04_NumLeitor     and T11_Exclusao     is "
      "Null              and T13_NumEmprestimo = T11_NumEmprestimo and T13_Data >= '2024-03-01' "
      "and T13_Data <= '2024-03-15'";
  const std::string tail = " order by T13_Data Desc, T13_NumEmprestimo Desc";
  // A filter that trims to a positive number searches by reader number, so " 7 " gives = 7. Other
  // text goes into a Like on the name, "0" included, and blanks add no condition.
  const struct {
    std::string filtro, condicao;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"123", "and T04_NumLeitor = 123"},
      {" 7 ", "and T04_NumLeitor = 7"},
      {"0", "and Upper(T04_Leitor) like '%0%'"},
      {"ANA", "and Upper(T04_Leitor) like '%ANA%'"},
      {"D'AVILA", "and Upper(T04_Leitor) like '%D''AVILA%'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SQLNotasDoPeriodo(EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 15), c.filtro),
              head + c.condicao + tail)
        << c.filtro;
}

// Of the two loans inside the period, `first` has an open, a returned and a deleted line, and
// `last` a single open one. The other two are dated one day before and one day after the period
// and must stay out of the list.
class LoanListingTest : public CirculationTest {
 protected:
  LoanListingTest() {
    Items(6);
    ana = Reader("ANA");
    avila = Reader("BIA D'AVILA");
    // Loans on the period's ends and just outside it.
    first = Line(ana, 2, "'2024-03-08'", "Null", "0", "Null", "Null", "'2024-03-01'");
    AddLine(first, 1, "'2024-03-08'", "'2024-03-05'");
    AddLine(first, 3, "'2024-03-08'", "Null", "0", "Null", "'2024-03-04'");
    last = Line(avila, 4, "'2024-03-22'", "Null", "0", "Null", "Null", "'2024-03-15'");
    Line(ana, 5, "'2024-03-07'", "Null", "0", "Null", "Null", "'2024-02-29'");
    Line(ana, 6, "'2024-03-23'", "Null", "0", "Null", "Null", "'2024-03-16'");
    // Items 1 and 3 are left out because their lines are returned and deleted; the flag goes with
    // an open line.
    Exec("Update T09_ACER Set T09_Emprestado = True Where T09_NumAcervo in (2, 4, 5, 6)");
  }
  static Rows Loans(TLoanListing& screen) { return Values(*screen.ClientDS1, "T13_NumEmprestimo"); }
  static Rows Lines(TLoanListing& screen) { return Values(*screen.ClientDS2, "T09_NumAcervo"); }
  static bool Lent(int item) {
    return Column("Select T09_Emprestado From T09_ACER Where T09_NumAcervo = " +
                  std::to_string(item)) == Rows{"True"};
  }

  int ana = 0, avila = 0, first = 0, last = 0;
};

TEST_F(LoanListingTest, TheDefaultPeriodListsBothEndsAndTheFiltersNarrowIt) {
  auto screen = Open<TForm206>();
  EXPECT_EQ(screen->frData1->Date(), EncodeDate(2024, 3, 1));
  EXPECT_EQ(screen->frData2->Date(), EncodeDate(2024, 3, 15));
  EXPECT_TRUE(screen->DBGrid1->isHidden()) << "nothing before the first filter run";

  screen->BotaoFiltrarClick();
  // Newest first: the loan of 15/03 comes before that of 01/03, so the lines shown at the start
  // are those of `last`.
  EXPECT_EQ(Loans(*screen), (Rows{std::to_string(last), std::to_string(first)}));
  EXPECT_TRUE(screen->XDBGrid2->isVisible());
  EXPECT_EQ(Lines(*screen), Rows{"4"});

  // "NA" lies inside ANA and nowhere in BIA D'AVILA, which shows the name is searched in the
  // middle too.
  const struct {
    std::string filtro;
    Rows loans;
  } cases[] = {{std::to_string(ana), {std::to_string(first)}},
               {"D'AV", {std::to_string(last)}},
               {"NA", {std::to_string(first)}}};
  for (const auto& c : cases) {
    screen->frFiltro->SetText(c.filtro);
    screen->BotaoFiltrarClick();
    EXPECT_EQ(Loans(*screen), c.loans) << c.filtro;
  }
  screen->frFiltro->SetText("ZZZ");
  screen->BotaoFiltrarClick();
  EXPECT_TRUE(screen->DBGrid1->isHidden());
  EXPECT_TRUE(screen->XDBGrid2->isHidden());
  EXPECT_EQ(screen->frAviso->text().toStdString(),
            "Não há informações cadastradas que atendam ao filtro solicitado.");
}

TEST_F(LoanListingTest, TheLinesFollowTheChosenLoanInTitleOrderReturnedOnesIncluded) {
  // The titles run against the item numbers, so an order by number would give 1, 2 and fail.
  Exec("Update T09_ACER Set T09_Titulo = 'A PRIMEIRO' Where T09_NumAcervo = 2");
  Exec("Update T09_ACER Set T09_Titulo = 'B SEGUNDO' Where T09_NumAcervo = 1");
  auto screen = Open<TForm206>();
  screen->BotaoFiltrarClick();
  screen->ClientDS1->Next();
  EXPECT_EQ(Lines(*screen), (Rows{"2", "1"})) << "item 3's line is deleted";
  screen->ClientDS1->First();
  EXPECT_EQ(Lines(*screen), Rows{"4"});
  EXPECT_TRUE(screen->BotaoExclui->isHidden());
}

TEST_F(LoanListingTest, DeletingALineFreesAnOpenItemOnlyAndTheLastLineTakesTheLoanAway) {
  DM->PreencheDBlookupRX(nullptr, "T09_ACER", "");
  // Cleared first, so that the check after the deletions can tell whether one of them set it.
  ClearFlag("T03_AtualizaAcervo");
  auto screen = Open<TForm204>();
  screen->BotaoFiltrarClick();
  screen->ClientDS1->Next();  // the first loan: items 2 (open) and 1 (returned)

  // No returns to the loan chosen.
  service->Answer(mrNo);
  screen->BotaoExcluiClick();
  EXPECT_EQ(screen->ClientDS1->FieldByName("T13_NumEmprestimo")->AsInteger(), first);
  EXPECT_EQ(Lines(*screen).size(), 2u);

  // The returned line goes and leaves the item's flag alone (it may be out on a later loan).
  Exec("Update T09_ACER Set T09_Emprestado = True Where T09_NumAcervo = 1");
  // The deletion takes the current line, so the cursor has to stand on item 1 before the click.
  ASSERT_TRUE(screen->ClientDS2->Locate("T09_NumAcervo", Variant(1), {}));
  service->Answer(mrYes);
  screen->BotaoExcluiClick();
  // A deleted line stays in the table, stamped with the day of the deletion.
  EXPECT_EQ(Column("Select T11_Exclusao From T11_MOVI Where T11_NumAcervo = 1"), Rows{"15/03/2024"});
  EXPECT_TRUE(Lent(1));

  // The open line goes and frees its item, in the table and in the cache.
  ASSERT_TRUE(screen->ClientDS2->Locate("T09_NumAcervo", Variant(2), {}));
  service->Answer(mrYes);
  screen->BotaoExcluiClick();
  EXPECT_FALSE(Lent(2));
  ASSERT_TRUE(DM->ClientDSlook3->Locate("T09_NumAcervo", Variant(2), {}));
  EXPECT_FALSE(DM->ClientDSlook3->FieldByName("T09_Emprestado")->AsBoolean());
  EXPECT_FALSE(Flag("T03_AtualizaAcervo")) << "a deletion sets no lookup-cache flag";
  EXPECT_EQ(Loans(*screen), Rows{std::to_string(last)}) << "its last line gone, the loan goes";
  EXPECT_EQ(Column("Select Count(*) From T13_MOVM Where T13_NumEmprestimo = " +
                   std::to_string(first)),
            Rows{"1"})
      << "the header is kept";

  // The last loan of the period: the list shows the no-rows notice.
  service->Answer(mrYes);
  // The list now holds `last` alone, so this click deletes the line of item 4.
  screen->BotaoExcluiClick();
  EXPECT_TRUE(screen->DBGrid1->isHidden());
  EXPECT_FALSE(Lent(4));
}

TEST_F(LoanListingTest, AFailureFreeingTheItemKeepsTheLine) {
  auto screen = Open<TForm204>();
  screen->BotaoFiltrarClick();
  qdb::TQDBEngineInstance& engine = qdb::GetEngineComponent()->Instance();
  engine.BeforeUpdateTrigger = [](qdb::TQDBEngineInstance*, qdb::TQDBSession*, qdb::TQDBDatabase*,
                                  const std::string& table, qdb::TQDBRecord*) {
    // Refuses the item's update but not the line's, so a line still undeleted afterwards proves
    // that both belong to one transaction.
    if (table == "T09_ACER") throw std::runtime_error("disco cheio");
  };
  service->Answer(mrYes).Answer(mrOk);
  screen->BotaoExcluiClick();
  // The engine outlives the screen, and a trigger left in place would go on refusing updates of
  // T09_ACER.
  engine.BeforeUpdateTrigger = nullptr;
  EXPECT_EQ(Said(), (Rows{"Confirma a exclusão ?",
                          "Ocorreu um erro na exclusão do registro. Tente novamente."}));
  EXPECT_EQ(Column("Select Count(*) From T11_MOVI Where T11_NumAcervo = 4 and T11_Exclusao is "
                   "Null"),
            Rows{"1"});
  EXPECT_TRUE(Lent(4));
  EXPECT_EQ(Lines(*screen), Rows{"4"});
  EXPECT_TRUE(Values(*screen->ClientDS2, "T11_Exclusao") == Rows{""}) << "shown as it is";
  EXPECT_FALSE(DM->Database1->InTransaction());
}

}  // namespace
}  // namespace circulation_testing
