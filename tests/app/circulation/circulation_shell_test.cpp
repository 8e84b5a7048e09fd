// Through the program's main window, typed as a librarian would: a loan of two items by number,
// the deletion of one of its lines, and the payment of the fine of the other, returned late.
// Every circulation action opens its screen.
#define APP_CORE_HELPER_PATH ""  // the fixture's second workstation is not used here

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/circulation/circulation_screens.h"
#include "app/circulation/form200_loan_by_item_number.h"
#include "app/circulation/form204_loan_deletion.h"
#include "app/circulation/form230_returns.h"
#include "app/circulation/form250_reservation_entry.h"
#include "app/circulation/form265_fines_to_pay.h"
#include "app/core/action_table.h"
#include "app/core/main_actions.h"
#include "platform/data/client_dataset.h"
#include "platform/data/mem_table.h"
#include "platform/ui/edit.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/action_list.h"
#include "platform/ui/screen_tabs.h"
#include "tests/app/core/main_window_fixture.h"

namespace app_testing {
namespace {

using Rows = std::vector<std::string>;

// Drives the real main window with mouse and keyboard over a small library: one reader, one item
// type and six free items. The tests share the message service, which holds queued answers and the
// current day, and check the outcome in the tables through DM.
class CirculationShellTest : public MainWindowTest {
 protected:
  CirculationShellTest() {
    RegisterCirculationScreens(ScreenRegistry());
    qdb::TQDBDatabase& database = *Module().Database1;
    // A limit of three leaves room for the two items that the first test lends together.
    Exec(database, "Update T03_CONF Set T03_LimiteItensEmpr = 3, T03_ImpRecibo = False");
    // The 7 days decide the due dates expected below: a loan of 15/03 falls due on 22/03.
    Exec(database, "Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ('LIVRO', 7)");
    Exec(database, "Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('ANA', False)");
    // Items 1 to 6 get the T09_Tombo values 101 to 106, so the two numberings never coincide and a
    // screen that confused them would be noticed.
    for (int i = 1; i <= 6; ++i)
      Exec(database, "Insert Into T09_ACER (T09_Titulo, T09_Tombo, T09_NumTipoItem, "
                     "T09_Emprestado, T09_Reservado, T09_NaoEmprestar) Values ('TITULO " +
                         std::to_string(i) + "', " + std::to_string(100 + i) +
                         ", 1, False, False, False)");
  }
  // Hides the base's Column, hence the qualified call, and fixes the database to the program's
  // own.
  Rows Column(const std::string& sql) { return MainWindowTest::Column(*DM->Database1, sql); }
  // Opens the action's screen and answers it.
  TForm* Open(TForm000& window, const std::string& action) {
    // Fits only actions that open a tab. The fines dialog holds Execute until it closes, so the
    // tests run that action themselves.
    window.Actions().Find(action)->Execute();
    return window.AdvOfficeMDITabSet1->CurrentScreen();
  }
  // Types the text where the focus is, then Enter.
  static void Type(const std::string& text) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, QString::fromStdString(text));
    // The focus is read again, as typing may have moved it. A failed assertion above leaves only
    // this function, not the test that called it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  }
};

TEST_F(CirculationShellTest, ALoanItsLineDeletedAndALateFinePaid) {
  TForm000& window = Start();
  DM->vProgramaAberto = true;
  // Qt reports a focus widget only while a window of the application is active, and Type depends
  // on it.
  QApplication::setActiveWindow(&window);

  auto* loan = dynamic_cast<TForm200*>(Open(window, "MOV_EmprestimoNumero_Inc"));
  ASSERT_NE(loan, nullptr);
  QTest::mouseClick(loan->T04_NUMLEITOR, Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(loan->T04_NUMLEITOR));
  Type("1");
  ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(loan->T09_NUMACERVO));
  EXPECT_EQ(loan->frNome->Text(), "ANA");
  // Enter after the first item must bring the focus back to the item field, since the next call
  // types wherever the focus is.
  Type("5");
  Type("6");
  EXPECT_EQ(loan->MemTable1->RecordCount(), 2);
  // Answers are queued before the click, because the message appears while the click is still
  // being handled. The check of PendingAnswers at the end shows that none was left over.
  service->Answer(mrOk);
  QTest::mouseClick(loan->BotaoOK, Qt::LeftButton);
  EXPECT_EQ(service->Texts().back(), "Empréstimo realizado com sucesso.\rNúmero do empréstimo: 1");
  EXPECT_EQ(Column("Select T13_NumLeitor From T13_MOVM Where T13_Data = '2024-03-15'"),
            Rows{"1"});
  EXPECT_EQ(Column("Select T11_NumAcervo From T11_MOVI Where T11_NumEmprestimo = 1 and "
                   "T11_Previsao = '2024-03-22' Order By T11_NumAcervo"),
            (Rows{"5", "6"}));
  EXPECT_EQ(Column("Select T09_NumAcervo From T09_ACER Where T09_Emprestado = True"),
            (Rows{"5", "6"}));

  auto* deletion = dynamic_cast<TForm204*>(Open(window, "MOV_Emprestimo_Exc"));
  ASSERT_NE(deletion, nullptr);
  QTest::mouseClick(deletion->BotaoFiltrar, Qt::LeftButton);
  // The delete button works on the current line, so item 6 must be found first; the assertion
  // stops the test before another line is deleted.
  ASSERT_TRUE(deletion->ClientDS2->Locate("T09_NumAcervo", Variant(6), {}));
  service->Answer(mrYes);
  QTest::mouseClick(deletion->BotaoExclui, Qt::LeftButton);
  // A deleted line stays in the table and is stamped with the day; its item becomes free while
  // item 5 stays on loan.
  EXPECT_EQ(Column("Select T11_NumAcervo From T11_MOVI Where T11_Exclusao = '2024-03-15'"),
            Rows{"6"});
  EXPECT_EQ(Column("Select T09_NumAcervo From T09_ACER Where T09_Emprestado = True"), Rows{"5"});

  // The return is written straight into the table: 25/03 is three days after the due date of
  // 22/03, and the fine of 1.5 is given, not worked out by the program.
  MainWindowTest::Exec(*DM->Database1,
                       "Update T11_MOVI Set T11_Devolucao = '2024-03-25', T11_Multa = 1.5 "
                       "Where T11_NumAcervo = 5");
  bool paid = false;
  // The fines screen is a dialog, so Execute below returns only once it closes. The timer is
  // therefore set first and fires inside the dialog's event loop. An assertion that fails in the
  // lambda leaves only the lambda, so `paid`, set last, tells whether it ran through.
  QTimer::singleShot(0, [this, &paid] {
    auto* fines = dynamic_cast<TForm265*>(TForm::ActiveForm());
    ASSERT_NE(fines, nullptr);
    QTest::mouseClick(fines->BotaoFiltrar, Qt::LeftButton);
    // Yes confirms the payment and OK closes the message that follows; the answers are used in
    // this order.
    service->Answer(mrYes).Answer(mrOk);
    QTest::mouseClick(fines->BotaoOK, Qt::LeftButton);
    paid = true;
  });
  window.Actions().Find("MOV_GerenciarMultasApagar")->Execute();
  EXPECT_TRUE(paid);
  // The payment carries the service's day, still 15/03, although the return was dated 25/03.
  EXPECT_EQ(Column("Select T11_PgtoMulta From T11_MOVI Where T11_NumAcervo = 5"),
            Rows{"15/03/2024"});
  EXPECT_EQ(service->PendingAnswers(), 0u);
}

// Follows item 5 through one history, each step resting on the one before: lent on 15/03, returned
// late on 23/03, its fine paid, reserved by the second reader and then refused to the first.
TEST_F(CirculationShellTest, ALateReturnItsFinePaidAndAReservationThatBlocksTheNextLoan) {
  TForm000& window = Start();
  DM->vProgramaAberto = true;
  DM->vMultaDia = 0.5;
  Exec(*DM->Database1, "Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('BIA', False)");
  QApplication::setActiveWindow(&window);

  auto* loan = dynamic_cast<TForm200*>(Open(window, "MOV_EmprestimoNumero_Inc"));
  ASSERT_NE(loan, nullptr);
  QTest::mouseClick(loan->T04_NUMLEITOR, Qt::LeftButton);
  Type("1");
  Type("5");
  service->Answer(mrOk);
  QTest::mouseClick(loan->BotaoOK, Qt::LeftButton);
  ASSERT_EQ(Column("Select T11_Previsao From T11_MOVI"), Rows{"22/03/2024"});

  // The librarian closes the loan tab; the next day after the due date comes.
  loan->Close();
  // Lets the events posted by the close run before another screen opens. `loan` is not used again
  // until it is assigned anew below.
  QApplication::processEvents();
  // 0.4 of a day is 09:36 in the morning. The due date was 22/03, so the delay is one day and the
  // hour must not add to it.
  service->SetNow(EncodeDate(2024, 3, 23) + 0.4);
  auto* returns = dynamic_cast<TForm230*>(Open(window, "MOV_DevolucaoNumero"));
  ASSERT_NE(returns, nullptr);
  QApplication::setActiveWindow(&window);
  QTest::mouseClick(returns->frNumAcervo, Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(returns->frNumAcervo));
  // Selects what the field already holds, so that the typed number replaces it instead of being
  // added to it.
  QTest::keyClick(returns->frNumAcervo, Qt::Key_A, Qt::ControlModifier);
  // Yes confirms the return; No puts off the payment, which leaves the fine open for the dialog
  // further on.
  service->Answer(mrYes).Answer(mrNo);
  Type("5");
  const Rows texts = service->Texts();
  ASSERT_GE(texts.size(), 2u);
  // The last two messages are compared: one day late at 0.5 a day makes R$ 0,50.
  EXPECT_EQ(texts[texts.size() - 2],
            "Atraso de 1 dias na devolução.\rA multa é de R$ 0,50\rConfirma a devolução ?");
  EXPECT_EQ(texts.back(), "Deseja efetuar o pagamento da multa agora ?");
  EXPECT_TRUE(returns->DBGrid1->isHidden()) << "ready for the next item";

  bool paid = false;
  QTimer::singleShot(0, [this, &paid] {
    auto* fines = dynamic_cast<TForm265*>(TForm::ActiveForm());
    ASSERT_NE(fines, nullptr);
    QTest::mouseClick(fines->BotaoFiltrar, Qt::LeftButton);
    service->Answer(mrYes).Answer(mrOk);
    QTest::mouseClick(fines->BotaoOK, Qt::LeftButton);
    paid = true;
  });
  window.Actions().Find("MOV_GerenciarMultasApagar")->Execute();
  EXPECT_TRUE(paid);
  EXPECT_EQ(Column("Select T11_Devolucao From T11_MOVI"), Rows{"23/03/2024"});
  EXPECT_EQ(Column("Select T11_Multa From T11_MOVI"), Rows{"0,5"});
  EXPECT_EQ(Column("Select T11_PgtoMulta From T11_MOVI"), Rows{"23/03/2024"});
  // With neither flag set the item is free again, so the reservation below does not meet a
  // leftover of the loan.
  EXPECT_EQ(Column("Select Count(*) From T09_ACER Where T09_NumAcervo = 5 and "
                   "(T09_Emprestado or T09_Reservado)"),
            Rows{"0"});

  auto* reservation = dynamic_cast<TForm250*>(Open(window, "MOV_ReservaNumero"));
  ASSERT_NE(reservation, nullptr);
  QApplication::setActiveWindow(&window);
  QTest::mouseClick(reservation->T15_NUMLEITOR, Qt::LeftButton);
  QTest::keyClick(reservation->T15_NUMLEITOR, Qt::Key_A, Qt::ControlModifier);
  Type("2");
  ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(reservation->CampoItem));
  QTest::keyClick(reservation->CampoItem, Qt::Key_A, Qt::ControlModifier);
  Type("5");
  QTest::mouseClick(reservation->T15_VALIDADE2, Qt::LeftButton);
  // Home puts the cursor at the start of the date; the eight digits are then typed without
  // separators and become 30/03/2024.
  QTest::keyClick(reservation->T15_VALIDADE2, Qt::Key_Home);
  QTest::keyClicks(reservation->T15_VALIDADE2, "30032024");
  QTest::keyClick(reservation->T15_VALIDADE2, Qt::Key_Return);
  service->Answer(mrOk);
  QTest::mouseClick(reservation->BotaoOK, Qt::LeftButton);
  EXPECT_EQ(service->Texts().back(), "Inclusão efetuada com sucesso.");
  // The first day of the reservation was not typed: it is the service's current day.
  EXPECT_EQ(Column("Select T15_Validade1 From T15_RESE"), Rows{"23/03/2024"});
  EXPECT_EQ(Column("Select T15_Validade2 From T15_RESE Where T15_NumLeitor = 2"),
            Rows{"30/03/2024"});

  loan = dynamic_cast<TForm200*>(Open(window, "MOV_EmprestimoNumero_Inc"));
  ASSERT_NE(loan, nullptr);
  QApplication::setActiveWindow(&window);
  QTest::mouseClick(loan->T04_NUMLEITOR, Qt::LeftButton);
  QTest::keyClick(loan->T04_NUMLEITOR, Qt::Key_A, Qt::ControlModifier);
  Type("1");
  QTest::keyClick(loan->T09_NUMACERVO, Qt::Key_A, Qt::ControlModifier);
  // The refusal comes as soon as Enter is pressed on the item, so its answer is queued before
  // typing. Reader 2 holds item 5 from 23/03 to 30/03 and the loan would start on 23/03, so no row
  // is added.
  service->Answer(mrOk);
  Type("5");
  EXPECT_EQ(service->Texts().back(),
            "Já existe uma reserva deste item do acervo para a data informada.");
  EXPECT_EQ(loan->MemTable1->RecordCount(), 0);
  EXPECT_EQ(service->PendingAnswers(), 0u);
}

TEST_F(CirculationShellTest, EveryCirculationActionOfTheIssueOpensItsScreen) {
  TForm000& window = Start();
  DM->vProgramaAberto = true;
  TScreenTabs& tabs = *window.AdvOfficeMDITabSet1;
  for (const char* name : {"MOV_EmprestimoNumero_Inc", "MOV_EmprestimoTombo_Inc",
                           "MOV_EmprestimoNome_Inc", "MOV_Emprestimo_Exc", "MOV_Emprestimo_Con",
                           "MOV_ConsultarMultasPagas", "MOV_DevolucaoNumero", "MOV_DevolucaoTombo",
                           "MOV_DevolucaoNome", "MOV_DevolucaoCon", "MOV_RenovacaoNumero",
                           "MOV_RenovacaoTombo", "MOV_RenovacaoNome", "MOV_ReservaNumero",
                           "MOV_ReservaTombo", "MOV_ReservaNome", "MOV_Reserva_Exc",
                           "MOV_Reserva_Con"}) {
    SCOPED_TRACE(name);
    // The action table supplies both expectations, the tab's caption and the screen's class name;
    // a name absent from the table would break the dereference.
    const TActionEntry& entry = *FindActionEntry(name);
    window.Actions().Find(name)->Execute();
    ASSERT_EQ(tabs.tabText(tabs.currentIndex()).toStdString(), entry.caption);
    TForm* screen = tabs.CurrentScreen();
    ASSERT_NE(screen, nullptr);
    // The name from typeid is in the compiler's own form, with the class name somewhere inside it,
    // so it is searched and not compared whole.
    EXPECT_NE(std::string(typeid(*screen).name()).find(entry.screen), std::string::npos);
  }
  bool shown = false;
  // This action is kept out of the loop because its dialog blocks: the timer must be waiting to
  // cancel it, or Execute would not return.
  QTimer::singleShot(0, [&shown] {
    auto* fines = dynamic_cast<TForm265*>(TForm::ActiveForm());
    shown = fines != nullptr;
    if (fines != nullptr) fines->BotaoCancelaClick();
  });
  window.Actions().Find("MOV_GerenciarMultasApagar")->Execute();
  EXPECT_TRUE(shown) << "the fines to pay open as a dialog";
}

}  // namespace
}  // namespace app_testing
