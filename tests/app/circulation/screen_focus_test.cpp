// The keyboard on the register and circulation screens, opened through the program's main window
// as a librarian opens them: each opens with the focus in its first field, so what is typed at
// once lands there; Tab goes through the fields top to bottom before the buttons and never
// leaves the screen for the ribbon or the tabs around it.
#define APP_CORE_HELPER_PATH ""  // the fixture's second workstation is not used here

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTabBar>
#include <QTest>

#include "app/circulation/circulation_screens.h"
#include "app/circulation/form200_loan_by_item_number.h"
#include "app/circulation/form210_loan_by_accession.h"
#include "app/core/main_actions.h"
#include "app/registers/register_screens.h"
#include "platform/data/mem_table.h"
#include "platform/ui/action_list.h"
#include "platform/ui/qt_message_service.h"
#include "platform/ui/edit.h"
#include "platform/ui/page_control.h"
#include "platform/ui/screen_tabs.h"
#include "tests/app/core/main_window_fixture.h"
#include "tests/platform/ui/ui_fixture.h"

namespace app_testing {
namespace {

using Names = std::vector<std::string>;

class ScreenFocusTest : public MainWindowTest {
 protected:
  ScreenFocusTest() {
    RegisterRegisterScreens(ScreenRegistry());
    RegisterCirculationScreens(ScreenRegistry());
    qdb::TQDBDatabase& database = *Module().Database1;
    Exec(database, "Update T03_CONF Set T03_LimiteItensEmpr = 3, T03_ImpRecibo = False");
    Exec(database, "Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ('LIVRO', 7)");
    Exec(database, "Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('ANA', False)");
    for (int i = 1; i <= 2; ++i)
      Exec(database,
           "Insert Into T09_ACER (T09_Titulo, T09_Tombo, T09_NumTipoItem, "
           "T09_Emprestado, T09_Reservado, T09_NaoEmprestar) Values ('TITULO " +
               std::to_string(i) + "', " + std::to_string(100 + i) + ", 1, False, False, False)");
  }
  TForm000& Begin() {
    TForm000& window = Start();
    DM->vProgramaAberto = true;
    QApplication::setActiveWindow(&window);
    return window;
  }
  static TForm* Open(TForm000& window, const std::string& action) {
    window.Actions().Find(action)->Execute();
    return window.AdvOfficeMDITabSet1->CurrentScreen();
  }
  // The control that holds the focus, by name: the focused widget or the named control it is
  // part of (the edit inside a spin edit); "main window" when the focus is outside the screen.
  static std::string Focused(const TForm* screen) {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) return "nothing";
    bool inside = false;
    for (QWidget* w = focus; w != nullptr; w = w->parentWidget()) inside = inside || w == screen;
    if (!inside)
      return "main window: " + focus->objectName().toStdString() + " " +
             focus->metaObject()->className();
    for (QWidget* w = focus; w != nullptr; w = w->parentWidget()) {
      const std::string name = w->objectName().toStdString();
      if (!name.empty() && name.rfind("qt_", 0) != 0) return name;
    }
    return focus->metaObject()->className();
  }
  // The focus's round from where it is: `count` presses of Tab, the control after each.
  static Names TabChain(const TForm* screen, int count) {
    Names names;
    for (int i = 0; i < count; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      names.push_back(Focused(screen));
    }
    return names;
  }
};

struct FirstField {
  const char* action;
  const char* control;
};

TEST_F(ScreenFocusTest, EveryScreenOpensWithTheFocusInItsFirstField) {
  const FirstField cases[] = {
      {"CAD_Leitores_Inc", "frNome"},
      {"CAD_Leitores_Alt", "frFiltro"},
      {"CAD_Leitores_Exc", "frFiltro"},
      {"CAD_Leitores_Con", "frFiltro"},
      {"CAD_Leitores_Des", "frFiltro"},
      {"CAD_TipoItem_Inc", "frNome"},
      {"CAD_TipoItem_Alt", "frFiltro"},
      {"CAD_TipoItem_Exc", "frFiltro"},
      {"CAD_TipoItem_Con", "frFiltro"},
      {"CAD_Autores_Inc", "frNome"},
      {"CAD_Autores_Alt", "frFiltro"},
      {"CAD_Autores_Exc", "frFiltro"},
      {"CAD_Autores_Con", "frFiltro"},
      {"CAD_Editoras_Inc", "frNome"},
      {"CAD_Editoras_Alt", "frFiltro"},
      {"CAD_Editoras_Exc", "frFiltro"},
      {"CAD_Editoras_Con", "frFiltro"},
      {"CAD_ClassificLiteraria_Inc", "frNome"},
      {"CAD_ClassificLiteraria_Alt", "frFiltro"},
      {"CAD_ClassificLiteraria_Exc", "frFiltro"},
      {"CAD_ClassificLiteraria_Con", "frFiltro"},
      {"CAD_Idiomas_Inc", "frNome"},
      {"CAD_Idiomas_Alt", "frFiltro"},
      {"CAD_Idiomas_Exc", "frFiltro"},
      {"CAD_Idiomas_Con", "frFiltro"},
      {"CAD_Acervo_Inc", "frNome"},
      {"CAD_Acervo_Alt", "frFiltro"},
      {"CAD_Acervo_Exc", "frFiltro"},
      {"CAD_Acervo_Des", "frFiltro"},
      {"CAD_Turmas_Inc", "frNome"},
      {"CAD_Turmas_Alt", "frFiltro"},
      {"CAD_Turmas_Exc", "frFiltro"},
      {"CAD_Turmas_Con", "frFiltro"},
      {"MOV_ConsultaAcervo", "frFiltro"},
      {"MOV_EmprestimoNumero_Inc", "T04_NUMLEITOR"},
      {"MOV_EmprestimoTombo_Inc", "T04_NUMLEITOR"},
      {"MOV_EmprestimoNome_Inc", "T04_NUMLEITOR"},
      {"MOV_Emprestimo_Exc", "frFiltro"},
      {"MOV_Emprestimo_Con", "frFiltro"},
      {"MOV_DevolucaoNumero", "frNumAcervo"},
      {"MOV_DevolucaoTombo", "frNumAcervo"},
      {"MOV_DevolucaoNome", "frFiltro"},
      {"MOV_DevolucaoCon", "frFiltro"},
      {"MOV_RenovacaoNumero", "frNumAcervo"},
      {"MOV_RenovacaoTombo", "frNumAcervo"},
      {"MOV_RenovacaoNome", "frFiltro"},
      {"MOV_ReservaNumero", "T15_NUMLEITOR"},
      {"MOV_ReservaTombo", "T15_NUMLEITOR"},
      {"MOV_ReservaNome", "T04_NUMLEITOR"},
      {"MOV_Reserva_Exc", "frFiltro"},
      {"MOV_Reserva_Con", "frFiltro"},
      {"MOV_ConsultarMultasPagas", "frFiltro"},
      {"FER_CadastraUsuario_Inc", "frNome"},
      {"FER_CadastraUsuario_Alt", "frFiltro"},
      {"FER_CadastraUsuario_Exc", "frFiltro"},
  };
  TForm000& window = Begin();
  for (const FirstField& c : cases) {
    SCOPED_TRACE(c.action);
    const TForm* screen = Open(window, c.action);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(Focused(screen), c.control);
    // A screen's only page has no caption: no blank button stands over it.
    if (auto* pages = screen->findChild<TPageControl*>()) {
      int captioned = 0;
      for (int i = 0; i < pages->count(); ++i)
        captioned += pages->isTabVisible(i) && !pages->tabText(i).isEmpty() ? 1 : 0;
      EXPECT_EQ(pages->tabBar()->isVisible(), captioned > 0);
    }
    window.AdvOfficeMDITabSet1->CloseAll();
  }
}

TEST_F(ScreenFocusTest, WhatIsTypedAtOnceLandsInTheFirstFieldAndNoSpacePressesAButton) {
  TForm000& window = Begin();
  const TForm* screen = Open(window, "CAD_Editoras_Inc");
  QTest::keyClicks(QApplication::focusWidget(), "A B");
  EXPECT_EQ(Focused(screen), "frNome");
  EXPECT_EQ(Column(*DM->Database1, "Select T06_Editora From T06_EDIT"), Names{});
  EXPECT_EQ(screen->findChild<TDBEdit*>("frNome")->Text(), "A B");
}

// A real message box takes the keyboard while it shows; once it closes, the keyboard is in the
// field the message is about, on the active window, where the librarian sees it drawn.
TEST_F(ScreenFocusTest, WhenARealMessageBoxClosesTheFocusIsInTheFieldItNames) {
  TForm000& window = Begin();
  const TForm* screen = Open(window, "CAD_Editoras_Inc");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(Focused(screen), "T06_LOCALIZACAO");

  std::unique_ptr<TMessageService> scripted = SetMessageService(std::make_unique<TQtMessageService>());
  std::string shown;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    shown = box->text().toStdString();
    box->buttons().front()->click();
  });
  screen->findChild<QAbstractButton*>("BotaoOK")->click();
  SetMessageService(std::move(scripted));

  EXPECT_NE(shown, "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Focused(screen) == "frNome"; })) << Focused(screen);
  EXPECT_TRUE(window.isActiveWindow());
  EXPECT_TRUE(screen->findChild<QWidget*>("frNome")->hasFocus());
}

struct Chain {
  const char* action;
  const char* typed;  // into the first field first
  Names round;        // after the first field, Tab by Tab, back to the first field
};

TEST_F(ScreenFocusTest, TabGoesThroughTheFieldsBeforeTheButtonsAndStaysInTheScreen) {
  const Chain chains[] = {
      {"CAD_Editoras_Inc",
       "",
       {"T06_LOCALIZACAO", "BotaoOK", "BotaoCancela", "BotaoFechar", "frNome"}},
      {"CAD_TipoItem_Inc", "", {"T08_QTDDIAS", "BotaoOK", "BotaoCancela", "BotaoFechar", "frNome"}},
      // A reader who may borrow, so leaving the field lets the focus go on.
      {"MOV_EmprestimoNumero_Inc",
       "1",
       {"T09_NUMACERVO", "BotaoExcluiLivroSelecionado", "BotaoOK", "BotaoCancela", "BotaoFechar",
        "T04_NUMLEITOR"}},
  };
  TForm000& window = Begin();
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain.action);
    const TForm* screen = Open(window, chain.action);
    QTest::keyClicks(QApplication::focusWidget(), chain.typed);
    EXPECT_EQ(TabChain(screen, static_cast<int>(chain.round.size())), chain.round);
    window.AdvOfficeMDITabSet1->CloseAll();
  }
}

TEST_F(ScreenFocusTest, EnterAfterAnItemNumberAddsTheItemOnBothLoanScreensThatTakeNumbers) {
  struct Loan {
    const char* action;
    const char* item;
  };
  TForm000& window = Begin();
  for (const Loan& loan :
       {Loan{"MOV_EmprestimoNumero_Inc", "1"}, Loan{"MOV_EmprestimoTombo_Inc", "101"}}) {
    SCOPED_TRACE(loan.action);
    auto* screen = dynamic_cast<TLoanInclusion*>(Open(window, loan.action));
    ASSERT_NE(screen, nullptr);
    QTest::keyClicks(QApplication::focusWidget(), "1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), loan.item);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(screen->MemTable1->RecordCount(), 1);
    window.AdvOfficeMDITabSet1->CloseAll();
  }
}

}  // namespace
}  // namespace app_testing
