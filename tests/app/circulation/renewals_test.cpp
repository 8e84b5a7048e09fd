// The renewal screens, offscreen, with the scripted message service and today at 15/03/2024
// (loan days 7): the new due date, the refusals for a suspect computer date, a fine or a type
// without loan days, the receipt for the renewed line, and the list by name.
#include <stdexcept>

#include "app/circulation/form240_renewals.h"
#include "components/qdb_engine.h"
#include "components/qdb_engine_instance.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/radio_group.h"
#include "tests/app/circulation/open_line_test_support.h"

namespace circulation_testing {
namespace {

// These tests lend items with chosen due dates, queue the user's answers on the scripted service,
// type an item into a renewal screen, and then check the messages drawn and the date stored in
// T11_MOVI. Answers must be queued before the call that raises the question, because the dialog is
// answered inside that call. Each Said() covers only the messages since the one before it, so the
// steps of a test stay separate although they share one screen and one database.
const char kConfirma[] = "Confirma a renovação ?";

class RenewalsTest : public OpenLineTest {
 protected:
  // Reads the stored date instead of the grid, which may be hidden after a renewal. The at(0)
  // throws if the item has no line, so a missing row fails the test clearly.
  static std::string Due(int item) {
    return Column("Select T11_Previsao From T11_MOVI Where T11_NumAcervo = " +
                  std::to_string(item))
        .at(0);
  }
};

// The new date is 15/03 plus 7 days, 22/03. The three lines are due before it (18/03), after it
// (25/03) and exactly on it (22/03).
TEST_F(RenewalsTest, TheNewDueDateIsTodayPlusTheLoanDaysAndNeverEarlier) {
  Lend(reader, 1, "'2024-03-18'");
  Lend(reader, 2, "'2024-03-25'");
  Lend(reader, 3, "'2024-03-22'");
  auto screen = Open<TForm240>();
  EXPECT_TRUE(screen->DBGrid1->isHidden()) << "the activation lists nothing by number";

  service->Answer(mrYes);
  Type(*screen, "1");
  EXPECT_EQ(Said(), Rows{kConfirma});
  EXPECT_EQ(Due(1), "22/03/2024");
  EXPECT_EQ(screen->frNumAcervo->Value(), 0);
  EXPECT_TRUE(screen->DBGrid1->isHidden()) << "no receipt, no message: the list empties";

  // Item 2 is due on 25/03, later than 22/03, so the refusal comes in place of the confirmation
  // and a single OK is enough.
  service->Answer(mrOk);
  Type(*screen, "2");
  EXPECT_EQ(Said(), Rows{"A nova data de devolução está inferior à data atual de devolução.\r"
                         "Verifique se a data do computador está atualizada."});
  EXPECT_EQ(Due(2), "25/03/2024");

  service->Answer(mrYes);
  Type(*screen, "3");
  EXPECT_EQ(Said(), Rows{kConfirma}) << "the same date is accepted";
  // The days are counted from today and not from the stored date: a second renewal of item 1 gives
  // 22/03 again, not 29/03.
  service->Answer(mrYes);
  Type(*screen, "1");
  EXPECT_EQ(Said(), Rows{kConfirma}) << "renewed twice on one day";
  EXPECT_EQ(Due(1), "22/03/2024");

  service->Answer(mrNo);
  Type(*screen, "3");
  EXPECT_EQ(Said(), Rows{kConfirma});
  EXPECT_EQ(screen->frNumAcervo->Value(), 0);
  EXPECT_FALSE(Flag("T03_AtualizaAcervo")) << "no item changes";
}

// This screen takes the accession number, so 1001 is item 1 and 1002 is item 2. A line due on
// 14/03 is one day late, which costs 0,50.
TEST_F(RenewalsTest, AnOverdueLineWithAFineOrATypeWithoutDaysIsRefused) {
  Lend(reader, 1, "'2024-03-14'");
  auto screen = Open<TForm242>();
  service->Answer(mrOk);
  Type(*screen, "1001");
  EXPECT_EQ(Said(), Rows{"Existe um atraso de 1 dias na devolução.\rA multa é de R$ 0,50\r"
                         "Sendo assim, este item não poderá ter o prazo de devolução renovado.\r"
                         "Será necessário devolvê-lo e depois emprestá-lo novamente."});
  EXPECT_EQ(Due(1), "14/03/2024");

  // Being late is not what blocks the renewal, the fine is. With no fine per day the same overdue
  // line is renewed to 22/03.
  DM->vMultaDia = 0;
  service->Answer(mrYes);
  Type(*screen, "1001");
  EXPECT_EQ(Said(), Rows{kConfirma});
  EXPECT_EQ(Due(1), "22/03/2024");

  // The insert names no number for the type, and the update after it relies on the new row being
  // number 2.
  Exec("Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ('MAPA', Null)");
  Exec("Update T09_ACER Set T09_NumTipoItem = 2 Where T09_NumAcervo = 2");
  // Due on 20/03, the line is not overdue, so the refusal can come only from the type without
  // days.
  Lend(reader, 2, "'2024-03-20'");
  service->Answer(mrOk);
  Type(*screen, "1002");
  EXPECT_EQ(Said(),
            Rows{"O tipo deste item do acervo não possui a quantidade de dias para devolução."});
  EXPECT_EQ(Due(2), "20/03/2024");
}

TEST_F(RenewalsTest, TheReceiptIsForTheRenewedLineAndAFailureShowsTheMessage) {
  const int loan = Lend(reader, 1, "'2024-03-18'");
  DM->vEmiteRecibo = true;
  std::vector<int> shown;
  // The stub takes the place of the receipt screen and packs both arguments into one number, loan
  // times 100 plus line, so one comparison checks the two.
  ScreenRegistry().RegisterNamedScreen("TForm385", [&shown](int numero, int linha) {
    shown.push_back(numero * 100 + linha);
    return ClosingStub();
  });
  const std::string line = Column("Select T11_NumMovimento From T11_MOVI").at(0);
  auto screen = Open<TForm240>();
  service->Answer(mrYes).Answer(mrYes);
  Type(*screen, "1");
  EXPECT_EQ(Said(), (Rows{kConfirma, "Deseja imprimir o recibo de empréstimo ?"}));
  EXPECT_EQ(shown, std::vector<int>{loan * 100 + std::stoi(line)});

  // With receipts off, the second answer queued below goes to the error message and not to a
  // receipt question.
  DM->vEmiteRecibo = false;
  // The first renewal left 22/03, which a second one would write again. Going back to 18/03 makes
  // an undone write distinguishable from a kept one. It must run before the trigger is set, or
  // this update would fail too.
  Exec("Update T11_MOVI Set T11_Previsao = '2024-03-18'");
  qdb::TQDBEngineInstance& engine = qdb::GetEngineComponent()->Instance();
  engine.AfterUpdateTrigger = [](qdb::TQDBEngineInstance*, qdb::TQDBSession*, qdb::TQDBDatabase*,
                                 const std::string&, qdb::TQDBRecord*) {
    throw std::runtime_error("disco cheio");
  };
  service->Answer(mrYes).Answer(mrOk);
  Type(*screen, "1");
  // The engine is reached through a global component, so a trigger left in place would break later
  // updates, including those of other tests.
  engine.AfterUpdateTrigger = nullptr;
  EXPECT_EQ(Said(), (Rows{kConfirma,
                          "Ocorreu um erro na gravação do registro no banco de dados.\rQDB Engine "
                          "Error # 11314 An error occurred during a trigger on the table "
                          "'T11_MOVI' - disco cheio"}));
  EXPECT_EQ(Due(1), "18/03/2024");
  // The failed update must also end its transaction, or the next write would start inside it.
  EXPECT_FALSE(DM->Database1->InTransaction());
}

// The title is not raised to upper case here, so CASMU does not find 'Dom Casmurro', while CORT
// finds 'O CORTICO'. The return screen does find CASMU.
TEST_F(RenewalsTest, ByNameTheTitleIsComparedAsStoredAndTheListShowsTheNewDate) {
  Lend(reader, 1, "'2024-03-18'");
  Lend(other, 2, "'2024-03-19'");
  Exec("Update T09_ACER Set T09_Titulo = 'Dom Casmurro' Where T09_NumAcervo = 2");
  Exec("Update T09_ACER Set T09_Titulo = 'O CORTICO' Where T09_NumAcervo = 1");
  auto screen = Open<TForm244>();
  EXPECT_EQ(Values(*screen->ClientDS1, "T09_NumAcervo"), (Rows{"1", "2"}))
      << "the empty filter lists every open line";
  // Index 1 filters by item, so the digit 2 below means item 2 and not reader 2.
  screen->RadioGroup1->SetItemIndex(1);
  // The order matters: the last filter leaves item 2 alone on the list, and that is the line the
  // button then renews.
  for (const auto& [filter, items] :
       std::vector<std::pair<std::string, Rows>>{{"CORT", {"1"}}, {"CASMU", {}}, {"2", {"2"}}}) {
    screen->frFiltro->SetText(filter);
    // A filter that finds nothing hides the grid, and the rows are read only when it shows.
    screen->BotaoFiltrarClick();
    EXPECT_EQ(screen->DBGrid1->isVisible() ? Values(*screen->ClientDS1, "T09_NumAcervo") : Rows{},
              items)
        << filter;
  }
  service->Answer(mrYes);
  screen->BotaoExcluiClick();
  EXPECT_EQ(Said(), Rows{kConfirma});
  EXPECT_EQ(Values(*screen->ClientDS1, "T11_Previsao"), Rows{"22/03/2024"});
  EXPECT_EQ(screen->frFiltro->Text(), "2");
  screen->FormActivate();
  EXPECT_EQ(Values(*screen->ClientDS1, "T11_Previsao"), Rows{"22/03/2024"})
      << "a later activation refreshes cleanly";
  EXPECT_EQ(Due(2), "22/03/2024");
}

}  // namespace
}  // namespace circulation_testing
