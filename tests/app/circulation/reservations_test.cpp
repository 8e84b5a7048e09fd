// The reservation screens, offscreen, with the scripted message service and today at 15/03/2024:
// the entry's defaults and save, the reader's and item's look-ups, a refused save, and the list
// with its deletion.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <stdexcept>

#include "app/circulation/form250_reservation_entry.h"
#include "app/circulation/form256_reservation_lists.h"
#include "app/circulation/loan_inclusion_base.h"
#include "components/qdb_engine.h"
#include "components/qdb_engine_instance.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/radio_group.h"
#include "tests/app/circulation/circulation_test_support.h"

namespace circulation_testing {
namespace {

// These tests drive the three reservation entry screens and the list, then read T15_RESE to see
// what was stored. A reader and an item are entered first, each looked up as it is typed, and
// BotaoOKClick then checks the row, writes it and starts a new one. A refusal moves the focus to
// the field at fault and keeps what was entered. The expected answers must be queued before the
// step that shows the message.
const char kSucesso[] = "Inclusão efetuada com sucesso.";

// The second argument picks the item (true) or the reader (false). Digits, even after a blank,
// compare the number; other text is searched in upper case with its quotes doubled; an empty
// filter adds no condition.
TEST(ReservationListSql, TheFilterIsOnTheReaderOrTheItem) {
  const std::string head =
      "Select T15_NumReserva, T15_Validade1, T15_Data     ,        T15_NumAcervo , T15_Validade2, "
      "T15_Exclusao , T15_NumLeitor,       T09_NumAcervo , T09_Titulo   , T04_NumLeitor, "
      "T04_Leitor    From T15_RESE, T04_LEIT, T09_ACER  Where    T15_NumLeitor  = T04_NumLeitor "
      "and T15_NumAcervo  = T09_NumAcervo and T15_Exclusao  is Null          and T15_Utilizou   = "
      "False ";
  const std::string tail = " Order By T15_Validade2, T09_Titulo ";
  EXPECT_EQ(SQLReservas("", true), head + tail);
  EXPECT_EQ(SQLReservas("7", true), head + "and T09_NumAcervo = 7" + tail);
  EXPECT_EQ(SQLReservas("O'NEIL", true), head + "and Upper(T09_Titulo) like '%O''NEIL%'" + tail);
  EXPECT_EQ(SQLReservas(" 3", false), head + "and T04_NumLeitor = 3" + tail);
  EXPECT_EQ(SQLReservas("ANA", false), head + "and Upper(T04_Leitor) like '%ANA%'" + tail);
}

class ReservationsTest : public CirculationTest {
 protected:
  ReservationsTest() {
    Items(3);
    reader = Reader("ANA");
    other = Reader("BRUNO");
  }

  // Supplies the two fixed numbers so that a test names only the screen. The call is qualified
  // because this template hides the one of the base class.
  template <typename Screen>
  static std::unique_ptr<Screen> Open() {
    return CirculationTest::Open<Screen>(1000, 640);
  }
  // Returns two counts as text: every reservation, and those unused with the default dates, 15/03
  // to 30/03. One row saved with other dates would give 1 and 0, so the pair 1 and 1 checks both
  // the number of rows and their content.
  static Rows Saved() {
    return {Column("Select Count(*) From T15_RESE").at(0),
            Column("Select Count(*) From T15_RESE Where T15_Utilizou = False and "
                   "T15_Data = '2024-03-15' and T15_Validade1 = '2024-03-15' and "
                   "T15_Validade2 = '2024-03-30'")
                .at(0)};
  }

  // The numbers the database gave the two readers, set in the constructor.
  int reader = 0, other = 0;
};

TEST_F(ReservationsTest, TheDefaultsSaveAReservationOfALentItemThatIsListedAndDeleted) {
  // Item 2 is marked as lent to show that a reservation does not need a free item.
  Exec("Update T09_ACER Set T09_Emprestado = True Where T09_NumAcervo = 2");
  auto screen = Open<TForm250>();
  // The period ends 15 days after today: 15/03 plus 15 is 30/03, the date Saved() looks for.
  EXPECT_EQ(screen->T15_VALIDADE2->Date(), TestToday() + 15);
  Type(*screen, screen->T15_NUMLEITOR, reader, screen->CampoItem);
  EXPECT_EQ(screen->T04_LEITOR->Text(), "ANA");
  Type(*screen, screen->CampoItem, 2, screen->BotaoOK);
  EXPECT_EQ(screen->T09_TITULO->Text(), "TITULO 2") << "a lent item is accepted";
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), Rows{kSucesso});
  EXPECT_EQ(Saved(), (Rows{"1", "1"}));
  EXPECT_TRUE(Flag("T03_AtualizaAcervo"));
  EXPECT_EQ(screen->T15_NUMLEITOR->Text(), "0") << "a new reservation starts";
  EXPECT_EQ(screen->T09_TITULO->Text(), "");

  auto list = Open<TForm256>();
  list->BotaoFiltrarClick();
  EXPECT_EQ(Values(*list->ClientDS1, "T04_Leitor"), Rows{"ANA"});
  service->Answer(mrYes);
  list->BotaoExcluiClick();
  EXPECT_EQ(Said(), Rows{"Confirma a exclusão ?"});
  // Deleting only writes today's date in T15_Exclusao. The row stays in the table, and the list
  // drops it because it asks for rows where that field is null.
  EXPECT_EQ(Column("Select T15_Exclusao From T15_RESE"), Rows{"15/03/2024"});
  EXPECT_TRUE(list->DBGrid1->isHidden());
  EXPECT_EQ(list->frAviso->text().toStdString(), kSemInformacoes);
}

TEST_F(ReservationsTest, TheLookUpsRefuseAndClearAndTheCheckPlacesTheFocus) {
  // The open loan is what raises the question for this reader. The other reader has none, so his
  // entry below needs no answer.
  Line(reader, 3, "'2024-03-20'");
  auto screen = Open<TForm252>();
  service->Answer(mrNo);
  Type(*screen, screen->T15_NUMLEITOR, reader, screen->CampoItem);
  EXPECT_EQ(Said(),
            Rows{"Este leitor possui empréstimo em aberto. Deseja prosseguir com a reserva ?"});
  // Answering no clears the reader, so a reservation cannot go on with the one just declined.
  EXPECT_EQ(screen->T15_NUMLEITOR->Text(), "0");

  Type(*screen, screen->T15_NUMLEITOR, other, screen->CampoItem);
  Type(*screen, screen->CampoItem, 1001, screen->BotaoOK);
  EXPECT_EQ(screen->vNumAcervo, 1);
  service->Answer(mrOk);
  // An unknown number must also clear the item found before it. If vNumAcervo kept 1, the OK below
  // would reserve item 1 while the field showed 9999.
  Type(*screen, screen->CampoItem, 9999, screen->BotaoOK);
  EXPECT_EQ(Said(), Rows{"O item não existe ou está desativado. Escolha um outro."});
  EXPECT_EQ(screen->vNumAcervo, 0);
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), Rows{"O item do acervo precisa ser informado."});
  EXPECT_TRUE(screen->CampoItem->hasFocus());

  Type(*screen, screen->CampoItem, 1001, screen->BotaoOK);
  // Yesterday, 14/03, is the only wrong value left, so the check gets as far as the date and puts
  // the focus there.
  screen->T15_DATA->SetDate(TestToday() - 1);
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), Rows{"Não é possível realizar agendamento com data retroativa."});
  EXPECT_TRUE(screen->T15_DATA->hasFocus());
  EXPECT_EQ(Saved()[0], "0");
}

TEST_F(ReservationsTest, ARefusedWriteSavesNothingAndKeepsTheRow) {
  auto screen = Open<TForm250>();
  Type(*screen, screen->T15_NUMLEITOR, reader, screen->CampoItem);
  Type(*screen, screen->CampoItem, 1, screen->BotaoOK);
  qdb::TQDBEngineInstance& engine = qdb::GetEngineComponent()->Instance();
  engine.BeforeInsertTrigger = [](qdb::TQDBEngineInstance*, qdb::TQDBSession*, qdb::TQDBDatabase*,
                                  const std::string& table, qdb::TQDBRecord*) {
    // Only inserts into T15_RESE fail, so other tables can still be written during the save.
    if (table == "T15_RESE") throw std::runtime_error("disco cheio");
  };
  service->Answer(mrOk);
  screen->BotaoOKClick();
  // Taken off before the second try, which has to succeed, and because the engine is shared with
  // the other tests.
  engine.BeforeInsertTrigger = nullptr;
  EXPECT_EQ(Said(), Rows{"Ocorreu um erro na gravação dos dados. Tente novamente."});
  EXPECT_EQ(Saved()[0], "0");
  // The flag must not be raised for a save that did not happen.
  EXPECT_FALSE(Flag("T03_AtualizaAcervo"));
  EXPECT_EQ(screen->T04_LEITOR->Text(), "ANA") << "the row stays for another try";
  // Nothing is typed again, so this save succeeds only if the refused row kept its reader, item
  // and dates.
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), Rows{kSucesso});
  EXPECT_EQ(Saved(), (Rows{"1", "1"}));
}

TEST_F(ReservationsTest, ByNameTheCombosWriteTheRowAndAMissingChoiceIsRefused) {
  auto screen = Open<TForm254>();
  // The item combo must have its list as soon as the screen opens, since nothing is typed to fill
  // it.
  EXPECT_GT(screen->T09_NUMACERVO->ListCount(), 0);
  // Only the reader is chosen, so the check stops at the item. The reader is not set again
  // afterwards, and the second save shows that the refusal kept him.
  screen->T04_NUMLEITOR->SetKeyValue(Variant(reader));
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), Rows{"O item do acervo precisa ser informado."});
  EXPECT_TRUE(screen->T09_NUMACERVO->hasFocus());
  screen->T09_NUMACERVO->SetKeyValue(Variant(3));
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), Rows{kSucesso});
  EXPECT_EQ(Saved(), (Rows{"1", "1"}));
  EXPECT_EQ(Column("Select T15_NumAcervo From T15_RESE"), Rows{"3"});
  EXPECT_EQ(ChaveDoCombo(*screen->T04_NUMLEITOR), 0) << "a new reservation starts";
}

}  // namespace
}  // namespace circulation_testing
