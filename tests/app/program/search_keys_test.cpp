// The search fields of the program's screens as a librarian uses them, in the main window on the
// test's X server: criteria typed and Enter give the list Filtrar gives, and a list made by other
// criteria never stays under the ones typed since.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "app/circulation/form265_fines_to_pay.h"
#include "app/core/action_table.h"
#include "app/core/data_module.h"
#include "app/core/main_actions.h"
#include "app/registers/collection_search.h"
#include "app/registers/form101_reader_picker.h"
#include "app/registers/form166_collection_consultation.h"
#include "app/registers/register_list_base.h"
#include "components/qdb_database.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/radio_group.h"
#include "platform/ui/screen_tabs.h"
#include "tests/app/program/program_screens_fixture.h"

namespace app_testing {
namespace {

// What a list screen shows: whether a list stands (its dataset open) and is shown, its rows by
// their first column, and the notice above it.
struct TListState {
  bool open = false;
  bool shown = false;
  std::vector<std::string> rows;
  std::string notice;
  bool operator==(const TListState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TListState& state) {
  out << (state.open ? "open" : "closed") << (state.shown ? " shown [" : " hidden [");
  for (const std::string& row : state.rows) out << row << ";";
  return out << "] \"" << state.notice << "\"";
}

TListState StateOf(TClientDataSet& list, QWidget& grid, const QLabel* notice) {
  TListState state;
  state.open = list.Active();
  state.shown = grid.isVisible();
  if (state.open) {
    for (list.First(); !list.Eof(); list.Next())
      state.rows.push_back(list.Fields()[0]->AsString());
    list.First();
  }
  if (notice != nullptr) state.notice = notice->text().toStdString();
  return state;
}

class SearchKeysTest : public ProgramScreensTest {
 public:
  // Types `text` into a filter, over what it held.
  static void TypeInto(QLineEdit& field, const char* text) {
    field.setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    field.selectAll();
    QTest::keyClick(&field, Qt::Key_Delete);
    // A Latin-1 letter's key code is its capital's code point.
    for (const QChar c : QString::fromUtf8(text))
      QTest::sendKeyEvent(QTest::Click, &field, static_cast<Qt::Key>(c.toUpper().unicode()),
                          QString(c), Qt::NoModifier);
  }

 protected:
  // Two readers, two items (one lent, with an accented author), an open loan, a returned one
  // with its fine unpaid, a reservation and a user: something for every list to find.
  static void FillTheLibrary() {
    for (const char* row : {
             "Insert Into T16_TURM (T16_Turma) Values ('5A')",
             "Insert Into T06_EDIT (T06_Editora) Values ('ATICA')",
             "Insert Into T07_CLAS (T07_Classificacao) Values ('ROMANCE')",
             "Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ('LIVRO', 7)",
             "Insert Into T14_IDIO (T14_Idioma) Values ('PORTUGUES')",
             "Insert Into T05_AUTO (T05_Autor) Values ('CECÍLIA MEIRELES')",
             "Insert Into T01_USUA (T01_Usuario, T01_Senha) Values ('ANA', 'SOL')",
             "Insert Into T04_LEIT (T04_Leitor, T04_NumTurma, T04_Desativado) Values "
             "('ANA CLARA', 1, False)",
             "Insert Into T04_LEIT (T04_Leitor, T04_NumTurma, T04_Desativado) Values "
             "('BEATRIZ', 1, False)",
             "Insert Into T09_ACER (T09_Titulo, T09_Tombo, T09_NumEditora, T09_NumClassific, "
             "T09_NumTipoItem, T09_NumIdioma, T09_Emprestado, T09_Reservado, T09_NaoEmprestar) "
             "Values ('DOM CASMURRO', 11, 1, 1, 1, 1, True, True, False)",
             "Insert Into T09_ACER (T09_Titulo, T09_Tombo, T09_NumEditora, T09_NumClassific, "
             "T09_NumTipoItem, T09_NumIdioma, T09_Emprestado, T09_Reservado, T09_NaoEmprestar) "
             "Values ('O CORTIÇO', 12, 1, 1, 1, 1, False, False, False)",
             "Insert Into T10_AUAC (T10_NumAcervo, T10_NumAutor) Values (2, 1)",
             "Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (1, '2024-03-12')",
             "Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao) Values "
             "(1, 1, '2024-03-19')",
             "Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (2, '2024-03-01')",
             "Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao, "
             "T11_Devolucao, T11_Multa) Values (2, 2, '2024-03-05', '2024-03-08', 1.5)",
             "Insert Into T15_RESE (T15_NumLeitor, T15_NumAcervo, T15_Data, T15_Validade1, "
             "T15_Validade2, T15_Utilizou) Values (2, 1, '2024-03-14', '2024-03-19', "
             "'2024-03-22', False)",
         })
      Exec(*DM->Database1, row);
  }
  static QWidget* Focus() { return QApplication::focusWidget(); }
  static bool Activated(QWidget* modal) {
    modal->activateWindow();
    return QTest::qWaitFor([modal] { return QApplication::activeWindow() == modal; }, 60000);
  }
  static void Press(Qt::Key key) { QTest::keyClick(Focus(), key); }
  TForm* Open(TForm000& window, const std::string& action) {
    window.Actions().Find(action)->Execute();
    QApplication::processEvents();
    return window.AdvOfficeMDITabSet1->CurrentScreen();
  }
};

// Every screen with a filter: a list made by Filtrar on a blank filter goes as soon as other
// criteria are typed; Enter in the filter then gives the list Filtrar gives for them.
TEST_F(SearchKeysTest, EnterInEveryFilterGivesTheListOfFiltrarAndTypingEmptiesAnOldList) {
  TForm000& window = StartProgram();
  FillTheLibrary();
  int screens = 0;
  for (const TActionEntry& entry : ActionTable()) {
    if (entry.opening != TOpening::Tab) continue;
    TForm* opened = Open(window, entry.name);
    auto* screen = dynamic_cast<TRegisterListTemplate*>(opened);
    if (screen == nullptr || !screen->frFiltro->isVisible() ||
        !screen->BotaoFiltrar->isVisible()) {
      window.AdvOfficeMDITabSet1->CloseAll();
      QApplication::processEvents();
      continue;
    }
    SCOPED_TRACE(entry.caption);
    ++screens;
    const auto state = [&] {
      return StateOf(*screen->ClientDS1, *screen->DBGrid1, screen->frAviso);
    };
    screen->frFiltro->SetText("");
    screen->BotaoFiltrar->click();
    QApplication::processEvents();
    const TListState blank = state();
    TypeInto(*screen->frFiltro, "ana");
    if (blank.shown) {
      EXPECT_FALSE(screen->ClientDS1->Active()) << "a list stands under criteria typed since";
      EXPECT_FALSE(screen->DBGrid1->isVisible());
    }
    ASSERT_EQ(Focus(), screen->frFiltro);
    Press(Qt::Key_Return);
    QApplication::processEvents();
    const TListState byEnter = state();
    screen->BotaoFiltrar->click();
    QApplication::processEvents();
    EXPECT_EQ(byEnter, state());
    EXPECT_TRUE(byEnter.open) << "Enter ran no search";
    window.AdvOfficeMDITabSet1->CloseAll();
    QApplication::processEvents();
  }
  EXPECT_GE(screens, 20);
}

// "Consulta Acervo": the lent copies listed, then Título chosen and DOM typed: the lent list goes
// at the choice; Enter lists what Filtrar lists. The other criteria of a list do the same: the
// author mode, the dates of the loan deletion.
TEST_F(SearchKeysTest, AChangedModeOrDateEmptiesTheListAndEnterListsTheNewOne) {
  TForm000& window = StartProgram();
  FillTheLibrary();
  auto* consulta = dynamic_cast<TForm166*>(Open(window, "MOV_ConsultaAcervo"));
  ASSERT_NE(consulta, nullptr);
  const auto state = [&] {
    return StateOf(*consulta->ClientDS1, *consulta->DBGrid1, consulta->frAviso);
  };
  consulta->Pesquisa->RadioGroup1->SetItemIndex(mpaEmprestados);
  consulta->Pesquisa->RadioGroup1Click();
  QApplication::processEvents();
  EXPECT_EQ(state().rows, std::vector<std::string>{"1"});
  consulta->Pesquisa->RadioGroup1->SetItemIndex(mpaTitulo);
  consulta->Pesquisa->RadioGroup1Click();
  QApplication::processEvents();
  EXPECT_FALSE(consulta->ClientDS1->Active());
  EXPECT_FALSE(consulta->DBGrid1->isVisible());
  TypeInto(*consulta->frFiltro, "O");
  Press(Qt::Key_Return);
  QApplication::processEvents();
  const TListState byEnter = state();
  EXPECT_EQ(byEnter.rows, (std::vector<std::string>{"1", "2"}));
  consulta->BotaoFiltrar->click();
  EXPECT_EQ(byEnter, state());

  // The author mode shows the current item's authors beside the list; they go with it.
  consulta->Pesquisa->RadioGroup1->SetItemIndex(mpaAutor);
  consulta->Pesquisa->RadioGroup1Click();
  TypeInto(*consulta->frFiltro, "cecília");
  Press(Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(state().rows, std::vector<std::string>{"2"});
  EXPECT_TRUE(consulta->Pesquisa->PanelGridConsulta->isVisible());
  TypeInto(*consulta->frFiltro, "X");
  EXPECT_FALSE(consulta->Pesquisa->PanelGridConsulta->isVisible());
  window.AdvOfficeMDITabSet1->CloseAll();
  QApplication::processEvents();

  // The loan deletion: its period is a criterion as its filter is.
  auto* exclusao = dynamic_cast<TRegisterListTemplate*>(Open(window, "MOV_Emprestimo_Exc"));
  ASSERT_NE(exclusao, nullptr);
  auto* inicio = exclusao->findChild<TDBDateEdit*>("frData1");
  ASSERT_NE(inicio, nullptr);
  exclusao->BotaoFiltrarClick();
  QApplication::processEvents();
  ASSERT_TRUE(exclusao->DBGrid1->isVisible());
  inicio->SetDate(TestToday() - 1);
  EXPECT_FALSE(exclusao->ClientDS1->Active());
  EXPECT_FALSE(exclusao->DBGrid1->isVisible());
  window.AdvOfficeMDITabSet1->CloseAll();
}

// What a dialog's search did: whether a list made by Filtrar went as the filter was typed over,
// and the lists Enter and then Filtrar gave.
struct TDialogSearch {
  bool emptied = false;
  TListState byEnter, byFiltrar;
};

// Filtrar on the dialog's blank filter, "bea" typed over it, Enter, then Filtrar again.
template <typename D>
void SearchIn(D& dialog, QLineEdit& filter, const QLabel* notice, TDialogSearch& search) {
  dialog.BotaoFiltrar->click();
  SearchKeysTest::TypeInto(filter, "bea");
  search.emptied = !dialog.ClientDS1->Active() && !dialog.DBGrid1->isVisible();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  search.byEnter = StateOf(*dialog.ClientDS1, *dialog.DBGrid1, notice);
  dialog.BotaoFiltrar->click();
  search.byFiltrar = StateOf(*dialog.ClientDS1, *dialog.DBGrid1, notice);
}

// The two dialogs with a search of their own: the reader picker and the fines to pay.
TEST_F(SearchKeysTest, EnterInTheFilterOfADialogGivesTheListOfFiltrar) {
  TForm000& window = StartProgram();
  FillTheLibrary();
  TDialogSearch picker, fines;
  WhileModal([&] { TForm101::EscolheLeitor(); },
             [&](QWidget* modal) {
               auto* dialog = dynamic_cast<TForm101*>(modal);
               ASSERT_NE(dialog, nullptr);
               ASSERT_TRUE(Activated(dialog));
               SearchIn(*dialog, *dialog->frNome, nullptr, picker);
             });
  EXPECT_TRUE(picker.emptied);
  EXPECT_EQ(picker.byEnter.rows, std::vector<std::string>{"2"});
  EXPECT_EQ(picker.byEnter, picker.byFiltrar);

  WhileModal([&] { window.Actions().Find("MOV_GerenciarMultasApagar")->Execute(); },
             [&](QWidget* modal) {
               auto* dialog = dynamic_cast<TForm265*>(modal);
               ASSERT_NE(dialog, nullptr);
               ASSERT_TRUE(Activated(dialog));
               SearchIn(*dialog, *dialog->frFiltro, dialog->frAviso, fines);
             });
  EXPECT_TRUE(fines.emptied);
  EXPECT_TRUE(fines.byEnter.shown);
  EXPECT_EQ(fines.byEnter, fines.byFiltrar);
}

}  // namespace
}  // namespace app_testing
