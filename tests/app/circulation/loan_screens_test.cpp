// The three loan screens, offscreen, with the scripted message service and today at 15/03/2024:
// the reader's allowance and questions, the item checks in their order, due dates, reservations
// over the loan's period, the list against the allowance at the save, and the receipt offer.
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "app/circulation/form200_loan_by_item_number.h"
#include "app/circulation/form210_loan_by_accession.h"
#include "app/circulation/form220_loan_by_name.h"
#include "app/core/screen_registry.h"
#include "app/registers/form101_reader_picker.h"
#include "platform/data/mem_table.h"
#include "platform/rtl/date_text.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/edit.h"
#include "platform/ui/image_box.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/number_edits.h"
#include "tests/app/circulation/circulation_test_support.h"

namespace circulation_testing {
namespace {

// Plays a librarian's steps on the loan screens and compares the messages, the entry list and the
// stored rows. A test seeds items, readers and open lines, opens a screen and enters a reader,
// which sets vLimiteItensEmpr; items then gather in MemTable1 until BotaoOK writes them as one
// loan. On the two number screens leaving the item field enters the item, while TForm220 waits for
// BotaoSelecionaItem. Replies must be queued on the service before the step that asks, and Said()
// answers the messages given since its last call.
const char kNaoExiste[] = "O leitor não existe ou está desativado. Escolha um outro.";

class LoanScreensTest : public CirculationTest {
 protected:
  // The receipt test registers a factory that holds a reference to a local vector, so the registry
  // must be emptied before another test can call it.
  ~LoanScreensTest() override { ScreenRegistry().Clear(); }

  // The window is made active before FormActivate because the helpers below work through keyboard
  // focus, which Qt gives to widgets of the active window.
  template <typename Screen>
  std::unique_ptr<Screen> Open() {
    auto screen = CreateForm<Screen>();
    screen->resize(1100, 720);
    screen->show();
    screen->activateWindow();
    QApplication::setActiveWindow(screen.get());
    screen->FormActivate();
    return screen;
  }
  // Types into a field and leaves it for the next one, as Enter does: the form tells the
  // field it was left.
  static void Focus(TForm& screen, QWidget* field) {
    QApplication::setActiveWindow(&screen);
    screen.FocusControl(field);
  }
  // The checks run when a field is left, so a field that never had the focus would skip them
  // unnoticed. The assertion ends this helper alone; the test that called it goes on.
  static void Leave(TForm& screen, QWidget* field, QWidget* next) {
    ASSERT_TRUE(field->hasFocus()) << field->objectName().toStdString();
    screen.FocusControl(next);
  }
  // Takes the common base of the number screens, so the same helper serves TForm200 and TForm210.
  static void TypeReader(TLoanByNumber& screen, int reader) {
    Focus(screen, screen.T04_NUMLEITOR);
    screen.T04_NUMLEITOR->SetText(std::to_string(reader));
    Leave(screen, screen.T04_NUMLEITOR, screen.CampoItem);
  }
  // Moving on to BotaoOK gives it the focus without clicking it: the item is entered, the loan is
  // not saved.
  static void TypeItem(TLoanByNumber& screen, int item) {
    Focus(screen, screen.CampoItem);
    screen.CampoItem->SetText(std::to_string(item));
    Leave(screen, screen.CampoItem, screen.BotaoOK);
  }
  // The combo is set by its key, the reader's number, not by the name it displays.
  static void ChooseReader(TForm220& screen, int reader) {
    Focus(screen, screen.T04_NUMLEITOR);
    screen.T04_NUMLEITOR->SetKeyValue(Variant(reader));
    Leave(screen, screen.T04_NUMLEITOR, screen.T09_NUMACERVO);
  }
  // Leaving the combo fills in the due date but does not list the item; the test still has to
  // click BotaoSelecionaItem.
  static void ChooseItem(TForm220& screen, int item) {
    Focus(screen, screen.T09_NUMACERVO);
    screen.T09_NUMACERVO->SetKeyValue(Variant(item));
    Leave(screen, screen.T09_NUMACERVO, screen.BotaoSelecionaItem);
  }
  // The entry list: "item due-date" per row.
  static Rows Listed(TLoanInclusion& screen) {
    Rows rows;
    TMemTable& list = *screen.MemTable1;
    for (list.First(); !list.Eof(); list.Next())
      rows.push_back(list.FieldByName("MEM_NumAcervo")->AsString() + " " +
                     FormatDateTime("dd/mm", list.FieldByName("MEM_Previsao")->AsDateTime()));
    return rows;
  }
};

TEST_F(LoanScreensTest, TheAllowanceTakesTwoItemsAfterOneOpenLineAndNoReaderIsRefused) {
  Items(4);
  const int ana = Reader("ANA");
  // One open line leaves two of the three items a reader may hold: 3 - 1 = 2.
  Line(ana, 4, "'2024-03-20'");
  auto screen = Open<TForm200>();

  service->Answer(mrOk);
  TypeReader(*screen, 0);
  EXPECT_EQ(Said(), Rows{kNaoExiste});
  EXPECT_EQ(screen->T04_NUMLEITOR->Text(), "0");

  TypeReader(*screen, ana);
  EXPECT_EQ(screen->frNome->Text(), "ANA");
  EXPECT_EQ(screen->vLimiteItensEmpr, 2);
  TypeItem(*screen, 1);
  EXPECT_EQ(screen->T09_TITULO->Text(), "") << "cleared for the next item";
  EXPECT_EQ(screen->T09_EXEMPLAR->Text(), "1") << "the item's data stays on show";
  EXPECT_EQ(screen->CampoItem->Text(), "0");
  // An empty due date lets the next item receive its own, here seven days after the loan: 15/03 +
  // 7 = 22/03.
  EXPECT_TRUE(screen->T11_PREVISAO->IsNull());
  TypeItem(*screen, 2);
  service->Answer(mrOk);
  TypeItem(*screen, 3);
  EXPECT_EQ(Said(), Rows{"Foi atingido o limite de itens por nota de empréstimo."});
  EXPECT_EQ(Listed(*screen), (Rows{"1 22/03", "2 22/03"}));
  EXPECT_EQ(screen->CampoItem->Text(), "0");

  // "Exclui Item" drops the current row, and nothing once the list is empty.
  screen->BotaoExcluiLivroSelecionadoClick();
  screen->BotaoExcluiLivroSelecionadoClick();
  screen->BotaoExcluiLivroSelecionadoClick();
  EXPECT_TRUE(Listed(*screen).empty());
  // The loan and the line are the ones seeded above; entering and dropping items stored nothing.
  EXPECT_EQ(Written(), (Rows{"1", "1", "0"}));
}

TEST_F(LoanScreensTest, TheOverdueQuestionGoesOnWithYesAndClearsTheReaderWithNo) {
  Items(2);
  DM->vMsgEmAtraso = true;
  const int late = Reader("ATRASADO");
  // Due on 14/03 with today at 15/03, so the line is one day late.
  Line(late, 2, "'2024-03-14'");
  auto screen = Open<TForm200>();
  const std::string question =
      "ATRASADO possui empréstimo em ATRASO.\rDeseja prosseguir com o empréstimo ?";

  service->Answer(mrNo);
  TypeReader(*screen, late);
  EXPECT_EQ(Said(), Rows{question});
  EXPECT_EQ(screen->T04_NUMLEITOR->Text(), "0");
  EXPECT_EQ(screen->frNome->Text(), "");

  service->Answer(mrYes);
  TypeReader(*screen, late);
  EXPECT_EQ(Said(), Rows{question});
  EXPECT_EQ(screen->frNome->Text(), "ATRASADO");
  // The late line counts as an open one, so Yes still leaves 3 - 1 = 2 items.
  EXPECT_EQ(screen->vLimiteItensEmpr, 2);
  EXPECT_EQ(screen->ActiveControl(), screen->CampoItem);
  TypeItem(*screen, 1);
  EXPECT_EQ(Listed(*screen), Rows{"1 22/03"});
}

TEST_F(LoanScreensTest, ItemEntryKeepsATypedDueDateAndRefusesBadDatesAndDuplicates) {
  Items(3);
  Exec("Update T09_ACER Set T09_NaoEmprestar = True Where T09_NumAcervo = 3");
  auto screen = Open<TForm200>();
  TypeReader(*screen, Reader("BIA"));

  // Differs from the 22/03 the screen would fill in by itself, so the list shows which date won.
  screen->T11_PREVISAO->SetDate(EncodeDate(2024, 3, 20));
  TypeItem(*screen, 1);
  EXPECT_EQ(Listed(*screen), Rows{"1 20/03"}) << "a date typed first stays";

  screen->T11_PREVISAO->SetDate(EncodeDate(2024, 3, 14));
  service->Answer(mrOk);
  TypeItem(*screen, 2);
  EXPECT_EQ(Said(), Rows{"A data da devolução não pode ser anterior a data do empréstimo."});
  // The focus goes to the field to be corrected. The item was not listed, so it is typed again
  // below.
  EXPECT_EQ(screen->ActiveControl(), screen->T11_PREVISAO);

  screen->T11_PREVISAO->SetDate(EncodeDate(2024, 3, 15));
  TypeItem(*screen, 2);
  EXPECT_EQ(Listed(*screen), (Rows{"1 20/03", "2 15/03"})) << "due on the loan day is accepted";

  // Two refusals follow, each with its own box: item 1 is already listed, and item 3 is marked as
  // not for loan.
  service->Answer(mrOk).Answer(mrOk);
  TypeItem(*screen, 1);
  TypeItem(*screen, 3);
  EXPECT_EQ(Said(), (Rows{"Este item já se encontra na lista de empréstimos para este "
                          "leitor.\rEscolha um outro item.",
                          "Este item do acervo não está disponível para empréstimo. Escolha um "
                          "outro."}));
  EXPECT_EQ(screen->CampoItem->Text(), "0");
  EXPECT_EQ(Listed(*screen).size(), 2u);
}

TEST_F(LoanScreensTest, AnotherReadersReservationBlocksOnlyALoanPeriodThatOverlapsIt) {
  Items(1);
  const int ana = Reader("ANA");
  // The reservation runs from 10/03 to 12/03, and the loan tried first from 09/03 to 13/03.
  // Neither end of the loan falls within the reservation, so a check of the loan's two dates alone
  // would let it pass.
  Reservation(Reader("OUTRA"), 1, "'2024-03-10'", "'2024-03-12'");
  service->SetNow(EncodeDate(2024, 3, 9) + 0.5);
  auto screen = Open<TForm200>();
  TypeReader(*screen, ana);
  screen->T11_PREVISAO->SetDate(EncodeDate(2024, 3, 13));
  service->Answer(mrOk);
  TypeItem(*screen, 1);
  EXPECT_EQ(Said(), Rows{"Já existe uma reserva deste item do acervo para a data informada."})
      << "the reservation lies wholly inside 09/03 .. 13/03";
  EXPECT_TRUE(Listed(*screen).empty());

  // From 13/03 on the reservation is over, so the same item can be lent to the same reader.
  service->SetNow(EncodeDate(2024, 3, 13) + 0.5);
  service->Answer(mrYes);
  // Cancelling starts a blank loan, which is why the reader is typed again.
  screen->BotaoCancelaClick();
  EXPECT_EQ(Said(), Rows{"Confirma o cancelamento da inclusão ?"});
  TypeReader(*screen, ana);
  screen->T11_PREVISAO->SetDate(EncodeDate(2024, 3, 20));
  TypeItem(*screen, 1);
  EXPECT_EQ(Listed(*screen), Rows{"1 20/03"});
}

TEST_F(LoanScreensTest, ABlankLoanLeftOpenOvernightLendsOnTheDayItIsFilledIn) {
  Items(2);
  const int ana = Reader("ANA");
  auto screen = Open<TForm200>();
  // The tab stays open past midnight; the next morning's loan is the 16th's, as are its due
  // dates, and so is the blank loan that follows it.
  service->SetNow(EncodeDate(2024, 3, 16) + 0.4);
  TypeReader(*screen, ana);
  TypeItem(*screen, 1);
  // Counted from the new day: 16/03 + 7 = 23/03. Counted from the day the tab was opened it would
  // be 22/03.
  EXPECT_EQ(Listed(*screen), Rows{"1 23/03"});
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Column("Select T13_Data From T13_MOVM"), Rows{"16/03/2024"});

  service->SetNow(EncodeDate(2024, 3, 17) + 0.4);
  // Stands for coming back to the tab; no reader or item is entered before the date is checked.
  screen->FormActivate();
  EXPECT_EQ(FormatDateTime("dd/mm", screen->ClientDS1->FieldByName("T13_Data")->AsDateTime()),
            "17/03")
      << "the date on show follows the day when the tab comes back";
}

TEST_F(LoanScreensTest, ByAccessionNumberTheListKeepsBothNumbers) {
  Items(3);
  auto screen = Open<TForm210>();
  TypeReader(*screen, Reader("CAIO"));
  // The accession numbers here are the item number plus 1000, so 1002 is item 2 and the two cannot
  // be mistaken for each other.
  TypeItem(*screen, 1002);
  service->Answer(mrOk);
  TypeItem(*screen, 2);
  EXPECT_EQ(Said(), Rows{"O item do acervo não existe ou está desativado. Escolha um outro."})
      << "2 is no accession number";
  TMemTable& list = *screen->MemTable1;
  ASSERT_EQ(list.RecordCount(), 1);
  list.First();
  EXPECT_EQ(list.FieldByName("MEM_NumAcervo")->AsInteger(), 2);
  EXPECT_EQ(list.FieldByName("MEM_Tombo")->AsInteger(), 1002);
  // The item number found for the last entry is reset, so the refused one leaves nothing behind.
  EXPECT_EQ(screen->vNumAcervo, 0);

  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), Rows{"Empréstimo realizado com sucesso.\rNúmero do empréstimo: 1"});
  // The stored line carries the item number 2, not the accession number 1002 that was typed.
  EXPECT_EQ(Column("Select T11_NumAcervo From T11_MOVI"), Rows{"2"});
}

TEST_F(LoanScreensTest, ByNameTheChecksComeInTheirOrder) {
  Items(7);
  const int ana = Reader("ANA");
  Exec("Update T09_ACER Set T09_Reservado = True Where T09_NumAcervo = 3");
  // From 18/03 to 19/03, inside the loan's 15/03 to 22/03. Item 4 has no reserved flag set here,
  // unlike item 3, so the two reach different messages.
  Reservation(Reader("OUTRA"), 4, "'2024-03-18'", "'2024-03-19'");
  Line(ana, 7, "'2024-03-30'");
  auto screen = Open<TForm220>();
  // Item 2 was lent on another tab of this workstation after the combo was bound.
  ASSERT_TRUE(DM->ClientDSlook3->Locate("T09_NumAcervo", Variant(2), {}));
  // Just the cached row changes and the table still has item 2 as free, so the refusal below has
  // to come from the cache.
  DM->ClientDSlook3->Edit();
  DM->ClientDSlook3->FieldByName("T09_Emprestado")->SetAsBoolean(true);
  DM->ClientDSlook3->Post();
  // With filtering off the dataset hides no row, so item 2 stays in it whatever its new flag would
  // do under a filter.
  DM->ClientDSlook3->SetFiltered(false);

  struct Step {
    int reader, item;
    TDateTime due;  // 0: empty; -1: as the item's exit set it
    std::string said;
  };
  // The steps build on each other and cannot be reordered. Item 1 is refused for its dates, then
  // accepted, then refused as a duplicate; item 5 fills the allowance of 3 - 1 = 2, and item 6
  // meets the limit.
  const Step steps[] = {
      {0, 1, -1, "O nome do leitor precisa ser informado."},
      {ana, 0, -1, "O item do acervo precisa ser informado."},
      {ana, 1, 0, "A data da devolução precisa ser informada."},
      {ana, 1, EncodeDate(2024, 3, 14),
       "A data da devolução não pode ser anterior a data do empréstimo."},
      {ana, 2, -1, "O item já se encontra emprestado. Escolha um outro."},
      {ana, 3, -1, "O item se encontra reservado. Escolha um outro."},
      {ana, 4, -1, "Já existe uma reserva deste livro para o período informado."},
      {ana, 1, -1, ""},
      {ana, 1, -1,
       "Este item já se encontra na lista de empréstimos para este leitor.\rEscolha um outro "
       "item."},
      {ana, 5, -1, ""},
      {ana, 6, -1, "Foi atingido o limite de itens por nota de empréstimo."},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.said);
    if (step.reader > 0) ChooseReader(*screen, step.reader);
    else screen->T04_NUMLEITOR->SetKeyValue(Variant(0));
    // Choosing the item writes its own due date, so the step's date has to be set after it or it
    // would be lost.
    ChooseItem(*screen, step.item);
    if (step.due == 0) screen->T11_PREVISAO->Clear();
    else if (step.due > 0) screen->T11_PREVISAO->SetDate(step.due);
    if (!step.said.empty()) service->Answer(mrOk);
    screen->BotaoSelecionaItemClick();
    EXPECT_EQ(Said(), step.said.empty() ? Rows{} : Rows{step.said});
  }
  EXPECT_EQ(Listed(*screen), (Rows{"1 22/03", "5 22/03"}));
  EXPECT_EQ(screen->T09_NUMACERVO->KeyValue().AsInteger(), 6) << "a refused entry keeps the choice";
}

TEST_F(LoanScreensTest, ByNameTheDueDateFollowsTheItemAndTheAllowanceIsFreshAtEachCheck) {
  Items(3);
  const int ana = Reader("ANA");
  Line(ana, 3, "'2024-03-30'");
  auto screen = Open<TForm220>();
  ChooseReader(*screen, ana);
  EXPECT_EQ(screen->vLimiteItensEmpr, 2);
  // A second check of the same reader must start again from the full allowance; taking the open
  // line off the last result would give 1.
  ChooseReader(*screen, ana);
  EXPECT_EQ(screen->vLimiteItensEmpr, 2) << "the same allowance twice";

  screen->T11_PREVISAO->SetDate(EncodeDate(2024, 3, 20));
  ChooseItem(*screen, 1);
  // The reverse of the number screens, where a date typed before the item is kept.
  EXPECT_EQ(screen->T11_PREVISAO->Date(), EncodeDate(2024, 3, 22)) << "replaced by the item's";
  EXPECT_EQ(screen->T09_EXEMPLAR->Text(), "1");
  screen->BotaoSelecionaItemClick();
  ChooseItem(*screen, 2);
  screen->BotaoSelecionaItemClick();
  EXPECT_EQ(Listed(*screen), (Rows{"1 22/03", "2 22/03"}));

  // Another workstation lends item 2 after the combo was bound: the save finds it.
  Exec("Update T09_ACER Set T09_Emprestado = True Where T09_NumAcervo = 2");
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), Rows{"O item 000002 acaba de se emprestado em um outro computador da rede. "
                         "\rEste item será excluído da sua seleção e você deverá escolher um "
                         "outro item."});
  EXPECT_EQ(Listed(*screen), Rows{"1 22/03"});
  // The loan and the line are those seeded for item 3, and the one lent item is the update above:
  // the save wrote nothing, not even for item 1, which was still free.
  EXPECT_EQ(Written(), (Rows{"1", "1", "1"}));
  EXPECT_EQ(screen->T04_NUMLEITOR->KeyValue().AsInteger(), ana) << "the reader is kept";
}

TEST_F(LoanScreensTest, AListEnteredForOneReaderIsRefusedForAReaderWithLessAllowance) {
  Items(5);
  const int a = Reader("A");
  const int b = Reader("B");
  Line(b, 4, "'2024-03-30'");
  // Gives B a second open line. B's loan is the one just stored, so it has the highest number.
  AddLine(std::stoi(Column("Select Max(T13_NumEmprestimo) From T13_MOVM").at(0)), 5,
          "'2024-03-30'");
  auto screen = Open<TForm200>();
  TypeReader(*screen, a);
  for (int item : {1, 2, 3}) TypeItem(*screen, item);
  // Changing the reader leaves the list as it is, so three items now stand against an allowance of
  // 3 - 2 = 1.
  TypeReader(*screen, b);
  EXPECT_EQ(screen->vLimiteItensEmpr, 1);
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), Rows{"Foi atingido o limite de itens por nota de empréstimo."});
  EXPECT_EQ(Written(), (Rows{"1", "2", "0"}));
  EXPECT_EQ(Listed(*screen).size(), 3u) << "the list is kept for a correction";
}

TEST_F(LoanScreensTest, TheReceiptIsOfferedOnlyWhenReceiptsAreOn) {
  Items(3);
  const int reader = Reader("DORA");
  std::vector<int> shown;
  ScreenRegistry().RegisterNamedScreen("TForm385", [&shown](int loan, int line) {
    shown.push_back(loan * 100 + line);
    auto stub = std::make_unique<TForm>();
    TForm* form = stub.get();
    // The zero timer closes the form from the event loop, once OnShow has returned, so the test
    // does not wait for a user. With the form as its context, the timer does not fire if the form
    // is gone.
    stub->OnShow = [form] { QTimer::singleShot(0, form, [form] { form->Close(); }); };
    return stub;
  });
  auto screen = Open<TForm200>();

  DM->vEmiteRecibo = false;
  TypeReader(*screen, reader);
  TypeItem(*screen, 1);
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), Rows{"Empréstimo realizado com sucesso.\rNúmero do empréstimo: 1"});
  EXPECT_TRUE(Listed(*screen).empty()) << "a new loan starts";
  EXPECT_EQ(screen->T04_NUMLEITOR->Text(), "0");

  DM->vEmiteRecibo = true;
  for (int answer : {mrYes, mrNo}) {
    TypeReader(*screen, reader);
    // Item 1 is lent by now and item 2 will be after the first pass, so each pass needs an item of
    // its own.
    TypeItem(*screen, answer == mrYes ? 2 : 3);
    service->Answer(answer);
    screen->BotaoOKClick();
    const std::string n = answer == mrYes ? "2" : "3";
    EXPECT_EQ(Said(), Rows{"Empréstimo " + n + " realizado com sucesso.\r\rDeseja imprimir o "
                           "recibo ?"});
  }
  EXPECT_EQ(shown, std::vector<int>{200}) << "loan 2, every line; nothing for No";
  // Three loans of one item each: answering No skips the receipt and not the loan.
  EXPECT_EQ(Written(), (Rows{"3", "3", "3"}));
}

TEST_F(LoanScreensTest, TheReaderPickedByNameIsCheckedOnLeavingTheNumber) {
  Reader("ANA");
  const int bia = Reader("BIA", "True");
  auto screen = Open<TForm200>();
  // Queued before the click because the picker opens and closes during it; the timer fires while
  // the picker is the active form and works it.
  QTimer::singleShot(0, [] {
    auto* picker = dynamic_cast<TForm101*>(TForm::ActiveForm());
    ASSERT_NE(picker, nullptr);
    picker->frNome->SetText("BIA");
    picker->BotaoFiltrarClick();
    picker->BotaoOKClick();
  });
  screen->BotaoConsultaLeitorClick();
  EXPECT_EQ(screen->T04_NUMLEITOR->Text(), std::to_string(bia));
  EXPECT_EQ(screen->frNome->Text(), "BIA");
  // The picker was the active window, so the loan screen is made active again before its focus is
  // relied on.
  QApplication::setActiveWindow(screen.get());
  EXPECT_EQ(screen->ActiveControl(), static_cast<QWidget*>(screen->T04_NUMLEITOR));
  service->Answer(mrOk);
  // Picking a reader shows the name without the check; leaving the number field is what runs it.
  Leave(*screen, screen->T04_NUMLEITOR, screen->CampoItem);
  EXPECT_EQ(Said(), Rows{kNaoExiste}) << "a deactivated reader picked is still refused";
  EXPECT_EQ(screen->frNome->Text(), "");
}

TEST_F(LoanScreensTest, TheReadersPhotoShowsWhenItCanBeReadAndFailsSilently) {
  std::filesystem::create_directories(Folder() + "/FotoLeitor");
  QImage picture(40, 50, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  ASSERT_TRUE(picture.save(QString::fromStdString(Folder() + "/FotoLeitor/ana.jpg"), "JPG"));
  // The stored path belongs to another machine's drive, while the picture lies in FotoLeitor under
  // the test's folder. The screen has to find it there.
  const int ana = Reader("ANA", "False", "Null", "C:\\Escola\\FotoLeitor\\ana.jpg");
  // No such file is created, so the photo fails to load while the reader is still accepted.
  const int bia = Reader("BIA", "False", "Null", "FotoLeitor/sumiu.jpg");
  auto screen = Open<TForm200>();
  TypeReader(*screen, ana);
  EXPECT_TRUE(screen->Image1->isVisible());
  EXPECT_FALSE(screen->Image1->Empty());
  // Ana's photo is on show at this point, so the second reader also proves that it is taken away.
  TypeReader(*screen, bia);
  EXPECT_FALSE(screen->Image1->isVisible()) << "a photo that cannot be read is not shown";
  EXPECT_EQ(screen->frNome->Text(), "BIA");
}

}  // namespace
}  // namespace circulation_testing
