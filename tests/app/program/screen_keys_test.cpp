// The keys of the program's screens as a librarian types them, in the main window on the test's
// X server: in a drop-down list the arrows choose and the focus stays (Tab then goes on to the
// next field), and Enter on a focused button presses it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/circulation/form265_fines_to_pay.h"
#include "app/core/action_table.h"
#include "app/core/data_module.h"
#include "app/core/main_actions.h"
#include "app/registers/form161_copy_count.h"
#include "components/qdb_database.h"
#include "platform/data/client_dataset.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/key_bursts.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/screen_tabs.h"
#include "platform/ui/x_server_time.h"
#include "tests/app/program/program_screens_fixture.h"
#include "tests/app/program/server_paced_keys.h"

namespace app_testing {
namespace {

class ScreenKeysTest : public ProgramScreensTest {
 protected:
  // One row in each list a register chooses from.
  static void FillTheLists() {
    for (const char* row :
         {"Insert Into T16_TURM (T16_Turma) Values ('5A')",
          "Insert Into T06_EDIT (T06_Editora) Values ('ATICA')",
          "Insert Into T07_CLAS (T07_Classificacao) Values ('ROMANCE')",
          "Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ('LIVRO', 7)",
          "Insert Into T14_IDIO (T14_Idioma) Values ('PORTUGUES')",
          "Insert Into T05_AUTO (T05_Autor) Values ('MACHADO DE ASSIS')"})
      Exec(*DM->Database1, row);
  }
  static QWidget* Focus() { return QApplication::focusWidget(); }
  // A modal window gets the keyboard once the X server made it active.
  static bool Activated(QWidget* modal) {
    modal->activateWindow();
    return QTest::qWaitFor([modal] { return QApplication::activeWindow() == modal; }, 60000);
  }
  static void Press(int key) { QTest::keyClick(Focus(), static_cast<Qt::Key>(key)); }
  static int Count(const std::string& table) {
    return std::stoi(Column(*DM->Database1, "Select Count(*) From " + table).at(0));
  }
  // Enter from the focus on until it stands on `button` (a bounded walk).
  static bool EnterUntil(QWidget* button) {
    for (int i = 0; i < 80 && Focus() != button; ++i) Press(Qt::Key_Return);
    return Focus() == button;
  }
  TForm* Open(TForm000& window, const std::string& action) {
    window.Actions().Find(action)->Execute();
    QApplication::processEvents();
    return window.AdvOfficeMDITabSet1->CurrentScreen();
  }
};

// Shows the page of every page control of `screen` that holds `control`.
void ShowPageOf(QWidget& screen, QWidget* control) {
  for (QTabWidget* pages : screen.findChildren<QTabWidget*>())
    for (int i = 0; i < pages->count(); ++i)
      if (pages->widget(i)->isAncestorOf(control)) pages->setCurrentIndex(i);
  QApplication::processEvents();
}

TEST_F(ScreenKeysTest, DownInEveryDropDownListOfTheRegistersChoosesAndTheFocusStays) {
  TForm000& window = StartProgram();
  FillTheLists();
  int lists = 0;
  for (const TActionEntry& entry : ActionTable()) {
    const std::string name = entry.name;
    // The inclusions: their record is open for typing from the start.
    if (entry.opening != TOpening::Tab || name.size() < 4 ||
        name.compare(name.size() - 4, 4, "_Inc") != 0 ||
        (name.rfind("CAD_", 0) != 0 && name.rfind("FER_CadastraUsuario", 0) != 0))
      continue;
    TForm* screen = Open(window, name);
    ASSERT_NE(screen, nullptr) << name;
    for (QComboBox* combo : screen->findChildren<QComboBox*>()) {
      ShowPageOf(*screen, combo);
      const bool down = combo->currentIndex() + 1 < combo->count();
      if (!combo->isVisible() || !combo->isEnabled() || (!down && combo->currentIndex() <= 0))
        continue;
      const std::string what =
          std::string(entry.caption) + " / " + combo->objectName().toStdString();
      SCOPED_TRACE(what);
      ++lists;
      combo->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      ASSERT_EQ(Focus(), combo);
      const QString before = combo->currentText();
      Press(down ? Qt::Key_Down : Qt::Key_Up);
      EXPECT_NE(combo->currentText(), before);
      EXPECT_EQ(Focus(), combo);
    }
    window.AdvOfficeMDITabSet1->CloseAll();
    QApplication::processEvents();
  }
  EXPECT_GE(lists, 8);

  // Sexo chosen with the arrows, then Tab: the birth date comes next, as on any other field.
  TForm* readers = Open(window, "CAD_Leitores_Inc");
  auto* sex = readers->findChild<QComboBox*>("T04_SEXO2");
  ASSERT_NE(sex, nullptr);
  ShowPageOf(*readers, sex);
  sex->setFocus(Qt::TabFocusReason);
  Press(Qt::Key_Down);
  Press(Qt::Key_Down);
  EXPECT_EQ(sex->currentText().toStdString(), "F");
  Press(Qt::Key_Up);
  EXPECT_EQ(sex->currentText().toStdString(), "M");
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focus(), readers->findChild<QWidget*>("T04_DATANASC"));
  window.AdvOfficeMDITabSet1->CloseAll();
  QApplication::processEvents();

  // A class registered by keyboard, then the reader's Turma reached from the name by Tab, as a
  // librarian does: Down chooses a class there and the focus stays; Shift+Tab goes back to the
  // name. The item's title goes on to its subtitle the same way.
  TForm* classes = Open(window, "CAD_Turmas_Inc");
  ASSERT_NE(classes, nullptr);
  QTest::keyClicks(Focus(), "6A");
  auto* ok = classes->findChild<QPushButton*>("BotaoOK");
  ASSERT_TRUE(EnterUntil(ok));
  Press(Qt::Key_Return);
  ASSERT_EQ(Column(*DM->Database1, "Select T16_Turma From T16_TURM Where T16_Turma = '6A'"),
            std::vector<std::string>{"6A"});
  window.AdvOfficeMDITabSet1->CloseAll();
  QApplication::processEvents();
  struct TNext {
    const char* action;
    const char* next;  // after the first field
  };
  for (const TNext& c :
       {TNext{"CAD_Leitores_Inc", "T16_NUMTURMA"}, TNext{"CAD_Acervo_Inc", "T09_SUBTITULO"}}) {
    SCOPED_TRACE(c.action);
    TForm* screen = Open(window, c.action);
    ASSERT_NE(screen, nullptr);
    QWidget* first = Focus();
    ASSERT_EQ(first, screen->findChild<QWidget*>("frNome"));
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focus(), screen->findChild<QWidget*>(c.next));
    Press(Qt::Key_Backtab);
    EXPECT_EQ(Focus(), first);
    window.AdvOfficeMDITabSet1->CloseAll();
    QApplication::processEvents();
  }
  readers = Open(window, "CAD_Leitores_Inc");
  auto* turma = readers->findChild<TDBLookupCombo*>("T16_NUMTURMA");
  ASSERT_NE(turma, nullptr);
  Press(Qt::Key_Tab);
  Press(Qt::Key_Down);
  EXPECT_EQ(Focus(), turma);
  EXPECT_EQ(turma->DisplayText(), "5A");
  Press(Qt::Key_Down);
  EXPECT_EQ(Focus(), turma);
  EXPECT_EQ(turma->DisplayText(), "6A");
  window.AdvOfficeMDITabSet1->CloseAll();
}

// Enter walks a register's fields to OK and presses it there; on Filtrar it lists the fines.
TEST_F(ScreenKeysTest, EnterOnAFocusedButtonPressesIt) {
  TForm000& window = StartProgram();
  FillTheLists();
  struct TCase {
    const char* action;
    const char* typed;
    const char* table;
  };
  for (const TCase& c : {TCase{"CAD_Turmas_Inc", "6B", "T16_TURM"},
                         TCase{"CAD_Autores_Inc", "CLARICE LISPECTOR", "T05_AUTO"},
                         TCase{"CAD_Leitores_Inc", "ANA CLARA SOUZA", "T04_LEIT"}}) {
    SCOPED_TRACE(c.action);
    const int before = Count(c.table);
    TForm* screen = Open(window, c.action);
    ASSERT_NE(screen, nullptr);
    QTest::keyClicks(Focus(), c.typed);
    if (auto* turma = screen->findChild<TDBLookupCombo*>("T16_NUMTURMA")) {
      turma->setFocus(Qt::TabFocusReason);
      Press(Qt::Key_Down);
    }
    auto* ok = screen->findChild<QPushButton*>("BotaoOK");
    ASSERT_NE(ok, nullptr);
    ASSERT_TRUE(EnterUntil(ok));
    Press(Qt::Key_Return);
    EXPECT_EQ(Count(c.table), before + 1);
    window.AdvOfficeMDITabSet1->CloseAll();
    QApplication::processEvents();
  }

  // An unpaid fine of a returned loan, listed by Enter on Filtrar.
  Exec(*DM->Database1, "Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('BEATRIZ', "
                       "False)");
  Exec(*DM->Database1, "Insert Into T09_ACER (T09_Titulo, T09_NumTipoItem, T09_Emprestado, "
                       "T09_Reservado, T09_NaoEmprestar) Values ('O CORTICO', 1, False, False, "
                       "False)");
  Exec(*DM->Database1, "Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (1, "
                       "'2024-03-01')");
  Exec(*DM->Database1, "Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao, "
                       "T11_Devolucao, T11_Multa) Values (1, 1, '2024-03-05', '2024-03-08', 1.5)");
  int listed = -1;
  WhileModal([&] { window.Actions().Find("MOV_GerenciarMultasApagar")->Execute(); },
             [&](QWidget* modal) {
               auto* fines = dynamic_cast<TForm265*>(modal);
               ASSERT_NE(fines, nullptr);
               ASSERT_TRUE(Activated(fines));
               fines->BotaoFiltrar->setFocus(Qt::TabFocusReason);
               Press(Qt::Key_Return);
               listed = fines->DBGrid1->isVisible() ? fines->ClientDS1->RecordCount() : 0;
             });
  EXPECT_EQ(listed, 1);
}

// The count of copies: Enter in the count is OK, and so is Enter on OK.
TEST_F(ScreenKeysTest, EnterInTheCopyCountOrOnItsOkKeepsTheCount) {
  StartProgram();
  for (const bool on_ok : {false, true}) {
    SCOPED_TRACE(on_ok ? "Enter on OK" : "Enter in the count");
    int count = -1;
    WhileModal([&] { count = TForm161::PedeQuantidade(); },
               [&](QWidget* modal) {
                 auto* dialog = dynamic_cast<TForm161*>(modal);
                 ASSERT_NE(dialog, nullptr);
                 ASSERT_TRUE(Activated(dialog));
                 dialog->frQtd->setFocus(Qt::TabFocusReason);
                 dialog->frQtd->selectAll();
                 QTest::keyClicks(dialog->frQtd, "4");
                 if (on_ok) dialog->BotaoOK->setFocus(Qt::TabFocusReason);
                 Press(Qt::Key_Return);
                 EXPECT_NE(dialog->ModalResult(), mrNone) << "the dialog stays";
               });
    EXPECT_EQ(count, 4);
  }
}

// The copy count comes up at a click on its check box while a scanner's read meant for the screen
// is on its way, a key every 5, 15 or 100 ms, begun as the dialog is made or just after it shows:
// none of the read's keys is the count nor its Enter. The count typed after a pause is.
TEST_F(ScreenKeysTest, AScanOnItsWayNeverGivesTheCopyCount) {
  using program_testing::TServerPacedKeys;
  StartProgram();
  TServerPacedKeys answer(XDisplayName());
  ASSERT_TRUE(answer.Ready());
  for (const uint32_t pace : {5u, 15u, 100u}) {
    for (const bool after_shown : {false, true}) {
      SCOPED_TRACE("a key every " + std::to_string(pace) + " ms, begun " +
                   (after_shown ? "as the dialog shows" : "as it is made"));
      std::atomic<bool> scanned = false;
      std::thread scanner;
      const auto scan = [&](uint32_t first_pause) {
        scanner = std::thread([&scanned, pace, first_pause] {
          TServerPacedKeys keys(XDisplayName());
          keys.Type({'5', '5', program_testing::kXKeyReturn}, pace, first_pause);
          scanned = true;
        });
      };
      // Earlier than the dialog's moment, by the server's clock.
      const std::optional<uint32_t> before = XServerTime();
      ASSERT_TRUE(before);
      if (!after_shown) scan(0);
      bool stayed = false;
      bool judged = false;
      QTimer watch;
      QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<TForm161*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        if (!scanner.joinable()) scan(50);
        if (!scanned) return;
        watch.stop();
        // The scan's first key, the one that could pass for a key pressed after a pause, came
        // less than a burst's gap after the dialog showed; a test that woke up too late on a
        // busy machine typed a scan the librarian could have seen the dialog before: not judged.
        const std::optional<uint32_t> typed = XServerTime();
        judged = typed && StampedBefore(*typed - 2 * pace, *before + kBurstGapMs);
        // What the server typed is in and handled: the dialog still asks, its count untouched.
        QTest::qWait(2 * kBurstGapMs);
        stayed = dialog->isVisible() && dialog->frQtd->Value() == 1;
        using namespace program_testing;
        ASSERT_TRUE(
            answer.Type({kXKeyEnd, kXKeyBackSpace, '3', kXKeyReturn}, 100, 2 * kBurstGapMs));
      });
      watch.start(5);
      // A dialog that takes no key at all is the test's failure, not a wait without end.
      bool stuck = false;
      QTimer bound;
      bound.setSingleShot(true);
      QObject::connect(&bound, &QTimer::timeout, [&] {
        if (auto* dialog = dynamic_cast<TForm161*>(QApplication::activeModalWidget())) {
          stuck = true;
          dialog->SetModalResult(mrCancel);
        }
      });
      bound.start(60000);
      const int count = TForm161::PedeQuantidade();
      watch.stop();
      bound.stop();
      if (scanner.joinable()) scanner.join();
      EXPECT_FALSE(stuck) << "the count typed after a pause was refused";
      if (!judged) {
        std::cout << "[ NOTE     ] a scan typed too late to judge\n";
        continue;
      }
      EXPECT_TRUE(stayed) << "the scan answered the dialog";
      EXPECT_EQ(count, 3);
    }
  }
}

}  // namespace
}  // namespace app_testing
