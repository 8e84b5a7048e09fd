// The register templates on small test screens over the item types: column sorting, the record
// counter, the chosen row, the "no row" messages, the filter, the step after an action, the way
// back from the second page, a list that fails, and the keys.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <utility>
#include <vector>

#include "app/registers/form940_inclusion_template.h"
#include "app/registers/form942_alteration_template.h"
#include "app/registers/form944_list_action_template.h"
#include "app/registers/form946_consultation_template.h"
#include "app/registers/list_sorting.h"
#include "platform/data/fields_numeric.h"
#include "platform/data/fields_string.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/page_control.h"
#include "tests/app/registers/registers_test_support.h"

namespace registers_testing {
namespace {

// The item types listed the way every register list does it, from a table the test may change.
template <typename Template>
class TypesList : public Template {
 public:
  // BotaoFiltrarClick reads this name at each run, so a test can change it between runs;
  // AListThatCannotOpenGivesTheReadErrorMessage sets a table that does not exist to make the open
  // fail.
  std::string table = "T08_TIPO";
  // The base class depends on the template parameter, so inherited members are found through
  // this->; a bare frFiltro would not compile.
  TypesList() { this->frFiltro->SetText(""); }
  // Runs the template's own step first, then builds the statement and shows the grid if AbreLista
  // reports success. With the filter LIV the statement ends in "is Null and T08_TipoItem like
  // '%LIV%' Order By T08_TipoItem ". The filter goes in through FiltroSQL, so that a quote typed
  // by the user does not end the literal.
  void BotaoFiltrarClick() override {
    Template::BotaoFiltrarClick();
    std::string sql = "Select * From " + table + " Where T08_Exclusao is Null ";
    if (!this->FiltroVazio()) sql += "and T08_TipoItem like '%" + this->FiltroSQL() + "%'";
    sql += " Order By T08_TipoItem ";
    if (this->AbreLista(sql, "T08_NumTipoItem")) this->MostraGrade();
  }
};

// Fills in just the field name, which is what the title click tests need to tell one column from
// another.
TColumn Col(const std::string& field) {
  TColumn column;
  column.field_name = field;
  return column;
}

class TemplatesTest : public RegistersTest {
 protected:
  // The rows go in as LIVRO, REVISTA, DVD, which is neither the order by name (DVD, LIVRO,
  // REVISTA) nor the order by days (REVISTA 3, DVD 5, LIVRO 7). A list that kept the order of
  // insertion would therefore fail the order checks.
  TemplatesTest() {
    for (const char* row : {"('LIVRO', 7)", "('REVISTA', 3)", "('DVD', 5)"})
      Exec(std::string("Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ") + row);
  }
  // The screen is really shown, because a child of a hidden window reports isVisible() as false
  // and the grid checks would then prove nothing. FormActivate is called by hand after that.
  template <typename Screen>
  std::unique_ptr<Screen> Open() {
    auto screen = CreateForm<Screen>();
    screen->resize(900, 600);
    screen->show();
    screen->FormActivate();
    return screen;
  }
  static std::vector<std::string> Names(TClientDataSet& list) { return Values(list, "T08_TipoItem"); }
};

TEST_F(TemplatesTest, TitleClicksSortFlipAndResumeAndAFilterRunRestoresTheStatementOrder) {
  auto screen = Open<TypesList<TForm942>>();
  screen->BotaoFiltrarClick();
  TClientDataSet& list = *screen->ClientDS1;
  const std::vector<std::string> byName{"DVD", "LIVRO", "REVISTA"};
  const std::vector<std::string> daysUp{"REVISTA", "DVD", "LIVRO"};
  const std::vector<std::string> daysDown{"LIVRO", "DVD", "REVISTA"};
  const std::vector<std::string> nameDown{"REVISTA", "LIVRO", "DVD"};
  EXPECT_EQ(Names(list), byName);

  auto click = [&](const char* field) { screen->DBGrid1TitleClick(Col(field)); };
  struct Step {
    const char* field;
    std::vector<std::string> order;
  };
  // The first click on a column sorts it upwards and a repeated click flips it. Coming back to a
  // column resumes its last direction: click 7 returns to the days, left downwards by click 4, and
  // click 8 returns to the name, left downwards by click 6.
  const std::vector<Step> steps{{"T08_QtdDias", daysUp},   {"T08_QtdDias", daysDown},
                                {"T08_QtdDias", daysUp},   {"T08_QtdDias", daysDown},
                                {"T08_TipoItem", byName},  {"T08_TipoItem", nameDown},
                                {"T08_QtdDias", daysDown}, {"T08_TipoItem", nameDown}};
  for (size_t i = 0; i < steps.size(); ++i) {
    click(steps[i].field);
    EXPECT_EQ(Names(list), steps[i].order) << "click " << i + 1;
    EXPECT_EQ(list.RecNo(), 1) << "a sort moves to the first row";
  }
  // The last click left the names downwards, so finding them upwards here shows that the new run
  // really dropped the sort.
  screen->BotaoFiltrarClick();
  EXPECT_EQ(list.IndexName(), "");
  EXPECT_EQ(Names(list), byName);
}

TEST_F(TemplatesTest, ACalculatedColumnTitleChangesNothing) {
  auto screen = Open<TypesList<TForm942>>();
  TClientDataSet& list = *screen->ClientDS1;
  // The statement's own columns are declared as fields beside the calculated one, before the list
  // opens; the text column also needs its size.
  for (const char* name : {"T08_NumTipoItem", "T08_TipoItem", "T08_QtdDias"}) {
    TField* field = std::string(name) == "T08_TipoItem" ? static_cast<TField*>(new TStringField(&list))
                                                        : new TIntegerField(&list);
    field->SetFieldName(name);
    if (std::string(name) == "T08_TipoItem") field->SetSize(40);
    field->SetDataSet(&list);
  }
  auto* twice = new TIntegerField(&list);
  twice->SetFieldName("Dobro");
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(&list);
  // The negated days give LIVRO -7, DVD -5, REVISTA -3. Sorting on them would put LIVRO first, so
  // a sort done by mistake would differ from the name order expected below.
  list.OnCalcFields = [](TDataSet* ds) {
    ds->FieldByName("Dobro")->SetAsInteger(-ds->FieldByName("T08_QtdDias")->AsInteger());
  };
  screen->BotaoFiltrarClick();
  // The cursor leaves row 1 on purpose: a sort moves to the first row, so RecNo() 2 after the
  // click shows that none took place.
  list.Next();
  screen->DBGrid1TitleClick(Col("Dobro"));
  EXPECT_EQ(list.IndexName(), "");
  EXPECT_EQ(Names(list), (std::vector<std::string>{"DVD", "LIVRO", "REVISTA"}));
  EXPECT_EQ(list.RecNo(), 2) << "the row stays where it was";
}

TEST_F(TemplatesTest, CounterShowsTheRowAndIsEmptyOnAnEmptyList) {
  auto screen = Open<TypesList<TForm942>>();
  screen->frFiltro->SetText("LIV");
  screen->BotaoFiltrarClick();
  EXPECT_EQ(screen->LabelReg->text().toStdString(), "1 de 1");
  screen->frFiltro->SetText("NADA");
  screen->BotaoFiltrarClick();
  EXPECT_EQ(screen->LabelReg->text().toStdString(), "");
  EXPECT_FALSE(screen->DBGrid1->isVisible());
  EXPECT_EQ(screen->frAviso->text().toStdString(), kSemInformacoes);
  // Filtering again with an empty text brings the three rows back. Last() then moves the cursor
  // without any button, so the label has to follow the dataset itself.
  screen->frFiltro->SetText("");
  screen->BotaoFiltrarClick();
  screen->ClientDS1->Last();
  EXPECT_EQ(screen->LabelReg->text().toStdString(), "3 de 3");
}

TEST_F(TemplatesTest, BlankFilterListsEveryLiveRowAndAQuoteIsHarmless) {
  // A date in T08_Exclusao takes DVD out of the lists, whose statement asks for a null there.
  Exec("Update T08_TIPO Set T08_Exclusao = '2024-01-01' Where T08_TipoItem = 'DVD'");
  Exec("Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ('D''AVILA', 2)");
  auto screen = Open<TypesList<TForm942>>();
  // Blanks alone must count as no filter; taken literally they would search for three spaces in a
  // row, which none of these names contains.
  screen->frFiltro->SetText("   ");
  screen->BotaoFiltrarClick();
  EXPECT_EQ(Names(*screen->ClientDS1), (std::vector<std::string>{"D'AVILA", "LIVRO", "REVISTA"}));
  screen->frFiltro->SetText("D'AV");
  screen->BotaoFiltrarClick();
  EXPECT_EQ(Names(*screen->ClientDS1), (std::vector<std::string>{"D'AVILA"}));
  EXPECT_EQ(LiteralSQL("ABC"), "ABC");
  // Each quote is doubled on its own, including neighbours: the three quotes of D'A'' become six.
  EXPECT_EQ(LiteralSQL("D'A''"), "D''A''''");
}

TEST_F(TemplatesTest, NoRowChosenGivesEachTemplatesMessageAndFocusesTheFilter) {
  auto alteration = Open<TypesList<TForm942>>();
  auto list = Open<TypesList<TForm944>>();
  auto consultation = Open<TypesList<TForm946>>();
  // Answers are queued before the dialogs appear, one for each of the three messages. The
  // fixture's destructor fails the test if an answer is left over or a dialog found none.
  for (int i = 0; i < 3; ++i) service->Answer(mrOk);
  // No filter has run on these screens, so there is no row to act on.
  alteration->BotaoAlteraClick();
  list->BotaoExcluiClick();
  consultation->BotaoDetalhaConsultaClick();
  EXPECT_EQ(Said(), (std::vector<std::string>{"Não há registro selecionado para ser alterado.",
                                              "Não há registro selecionado para ser excluído.",
                                              "Não há registro selecionado para ser consultado."}));
  EXPECT_FALSE(list->vExclui);
  EXPECT_FALSE(alteration->PageControl1->PageVisible(alteration->TabSheet2));
}

TEST_F(TemplatesTest, DownPastTheLastRowStillChoosesTheLastRow) {
  auto screen = Open<TypesList<TForm942>>();
  screen->BotaoFiltrarClick();
  // The list starts on DVD; two presses reach REVISTA and the third tries to go beyond it. That
  // last try is what sets Eof, while REVISTA stays the current row.
  Key(screen->DBGrid1->View(), Qt::Key_Down);
  Key(screen->DBGrid1->View(), Qt::Key_Down);
  Key(screen->DBGrid1->View(), Qt::Key_Down);
  ASSERT_TRUE(screen->ClientDS1->Eof());
  screen->BotaoAlteraClick();
  EXPECT_EQ(screen->PageControl1->ActivePage(), screen->TabSheet2);
  EXPECT_EQ(screen->ClientDS1->FieldByName("T08_TipoItem")->AsString(), "REVISTA");
  EXPECT_EQ(screen->ClientDS1->State(), dsEdit);
}

TEST_F(TemplatesTest, LeavingTheSecondPageByItsTabRestoresTheValuesAndTheRow) {
  auto screen = Open<TypesList<TForm942>>();
  // Binds the second page's edit to the name column, so the page works on a real field of the row.
  screen->frNome->SetDataField("T08_TipoItem");
  screen->BotaoFiltrarClick();
  screen->ClientDS1->Next();
  screen->BotaoAlteraClick();
  screen->ClientDS1->FieldByName("T08_TipoItem")->SetAsString("MUDADO");
  // Changing the current page stands for a click on the first tab, without the cancel button. The
  // unposted MUDADO must be given up, and a ChangeCount of 0 shows that no change is left waiting
  // in the dataset.
  screen->PageControl1->setCurrentWidget(screen->TabSheet1);
  EXPECT_FALSE(screen->PageControl1->PageVisible(screen->TabSheet2));
  EXPECT_EQ(screen->ClientDS1->State(), dsBrowse);
  EXPECT_EQ(screen->ClientDS1->FieldByName("T08_TipoItem")->AsString(), "LIVRO");
  EXPECT_EQ(screen->ClientDS1->ChangeCount(), 0);

  // The list returns to the opened row even when it moved meanwhile.
  screen->BotaoAlteraClick();
  // Cancelling by hand and moving to REVISTA puts the cursor away from the opened row, so the way
  // back has to find LIVRO again rather than stay put.
  screen->ClientDS1->Cancel();
  screen->ClientDS1->Last();
  screen->PageControl1->setCurrentWidget(screen->TabSheet1);
  EXPECT_EQ(screen->ClientDS1->FieldByName("T08_TipoItem")->AsString(), "LIVRO");

  // The navigation keeps editing on the second page and the cancel button leaves it.
  screen->BotaoAlteraClick();
  // The cursor is on LIVRO, the second of three rows, so one step forward gives REVISTA and the
  // counter 3 de 3.
  screen->BotaoProximoClick();
  EXPECT_EQ(screen->ClientDS1->FieldByName("T08_TipoItem")->AsString(), "REVISTA");
  EXPECT_EQ(screen->LabelReg->text().toStdString(), "3 de 3");
  screen->BotaoCancelaClick();
  EXPECT_EQ(screen->PageControl1->ActivePage(), screen->TabSheet1);
}

// The row's page is hidden while the list is up: Ctrl+Tab and the wheel on the tabs never show it
// (with no row opened for it); with a row opened, they turn back to the list as its tab does,
// except the wheel down, past the last page, which leaves the row up.
template <typename Screen>
void RowPageStaysHiddenFromTheTabKeys(Screen& screen, const std::function<void()>& open_row) {
  // Key clicks below go to QApplication::focusWidget(), which is null while no window of the
  // program is active, so the test waits for activation first.
  screen.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
  screen.BotaoFiltrarClick();
  TPageControl& pages = *screen.PageControl1;
  QTabBar& tabs = *pages.tabBar();
  // Sends the wheel straight to the tab bar, aimed at the middle of the current tab. A positive
  // delta is the wheel turned up and 120 is one notch.
  const auto wheel = [&](int delta) {
    const QPointF at = tabs.tabRect(pages.currentIndex()).center();
    QWheelEvent event(at, tabs.mapToGlobal(at), {}, {0, delta}, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&tabs, &event);
  };
  // The key goes to whatever holds the focus, as a user's would, and not directly to the page
  // control.
  const auto key = [](Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  };
  struct Turn {
    const char* name;
    std::function<void()> turn;
    bool back;  // from the row to the list
  };
  // Shift+Tab reaches Qt widgets as Key_Backtab, so the backward turn sends that key and not
  // Key_Tab with Shift.
  const Turn turns[] = {
      {"Ctrl+Tab", [&] { key(Qt::Key_Tab, Qt::ControlModifier); }, true},
      {"Ctrl+Shift+Tab",
       [&] { key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier); }, true},
      {"wheel down", [&] { wheel(-120); }, false},
      {"wheel up", [&] { wheel(120); }, true},
  };
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.name);
    // The round before may have left the focus on a widget of the other page, so each round starts
    // again from the filter.
    screen.frFiltro->setFocus();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    t.turn();
    EXPECT_EQ(pages.ActivePage(), screen.TabSheet1);
    EXPECT_FALSE(pages.PageVisible(screen.TabSheet2));
    EXPECT_FALSE(screen.TabSheet2->isVisible());
    EXPECT_EQ(screen.ClientDS1->State(), dsBrowse);

    // The caller supplies this step because the two templates open a row with different buttons.
    open_row();
    ASSERT_EQ(pages.ActivePage(), screen.TabSheet2);
    t.turn();
    EXPECT_EQ(pages.ActivePage(), t.back ? screen.TabSheet1 : screen.TabSheet2);
    EXPECT_EQ(pages.PageVisible(screen.TabSheet2), !t.back);
    // The wheel down leaves the row open, so it is closed here; otherwise the next round would not
    // start from the list.
    if (!t.back) screen.BotaoCancelaClick();
    EXPECT_EQ(screen.ClientDS1->State(), dsBrowse);
  }
}

TEST_F(TemplatesTest, TheRowPageIsNeverShownByCtrlTabOrTheWheelWithoutItsRow) {
  {
    SCOPED_TRACE("alteration");
    auto screen = Open<TypesList<TForm942>>();
    RowPageStaysHiddenFromTheTabKeys(*screen, [&] { screen->BotaoAlteraClick(); });
  }
  {
    SCOPED_TRACE("consultation");
    auto screen = Open<TypesList<TForm946>>();
    RowPageStaysHiddenFromTheTabKeys(*screen, [&] { screen->BotaoDetalhaConsultaClick(); });
  }
}

TEST_F(TemplatesTest, AfterAnActionTheListIsFilteredAgainAtItsEndOrOnOneRowElseRefreshed) {
  auto screen = Open<TypesList<TForm944>>();
  screen->BotaoFiltrarClick();
  TClientDataSet& list = *screen->ClientDS1;
  // Puts the list in the order REVISTA 3, DVD 5, LIVRO 7, so one Next() reaches DVD.
  screen->DBGrid1TitleClick(Col("T08_QtdDias"));
  list.Next();  // DVD
  screen->BotaoExcluiClick();
  ASSERT_TRUE(screen->vExclui);
  // Changes the table without the list knowing. After the refresh LIVRO has 1 day and comes first,
  // which moves DVD from second to third; the cursor must still be on DVD.
  Exec("Update T08_TIPO Set T08_QtdDias = 1 Where T08_TipoItem = 'LIVRO'");
  screen->DepoisDaAcao(false, false);
  screen->PosicionaRegistroDBgrid();
  EXPECT_EQ(list.IndexName(), "T08_QtdDias") << "a refresh keeps the order";
  EXPECT_EQ(Names(list), (std::vector<std::string>{"LIVRO", "REVISTA", "DVD"}));
  EXPECT_EQ(list.FieldByName("T08_TipoItem")->AsString(), "DVD");
  screen->DepoisDaAcao(true, false);
  EXPECT_EQ(list.IndexName(), "") << "a new filter run drops the order";
  // The run before dropped the sort, so it is set again to give the second flag something to drop.
  screen->DBGrid1TitleClick(Col("T08_QtdDias"));
  screen->DepoisDaAcao(false, true);
  EXPECT_EQ(list.IndexName(), "");
}

TEST_F(TemplatesTest, AListThatCannotOpenGivesTheReadErrorMessage) {
  auto screen = Open<TypesList<TForm944>>();
  screen->table = "T99_NADA";
  service->Answer(mrOk);
  screen->BotaoFiltrarClick();
  EXPECT_EQ(Said(), std::vector<std::string>{kErroLeitura});
  EXPECT_FALSE(screen->ClientDS1->Active());
  EXPECT_FALSE(screen->DBGrid1->isVisible());
}

TEST_F(TemplatesTest, KeysCtrlDelIsSwallowedEscClosesListsButNotTheInclusion) {
  auto screen = Open<TypesList<TForm944>>();
  screen->BotaoFiltrarClick();
  // The handler takes the key by reference and sets it to 0 to stop it from going further, so it
  // needs a variable.
  int key = Qt::Key_Delete;
  screen->DBGrid1KeyDown(key, Qt::ControlModifier);
  EXPECT_EQ(key, 0);
  EXPECT_FALSE(screen->vExclui) << "Ctrl+Del starts no action";
  EXPECT_EQ(screen->ClientDS1->RecordCount(), 3);

  for (int which = 0; which < 4; ++which) {
    TForm* form = nullptr;
    // The pointer is released because Esc is expected to make the list forms destroy themselves; a
    // unique_ptr would delete them a second time.
    if (which == 0) form = CreateForm<TForm940>().release();
    if (which == 1) form = CreateForm<TypesList<TForm942>>().release();
    if (which == 2) form = CreateForm<TypesList<TForm944>>().release();
    if (which == 3) form = CreateForm<TypesList<TForm946>>().release();
    // QPointer turns null when its object is destroyed, so it can tell a closed form from a living
    // one without touching freed memory.
    QPointer<TForm> alive(form);
    form->show();
    int esc = Qt::Key_Escape;
    form->OnKeyDown(esc, Qt::NoModifier);
    // A deferred deletion normally waits for the event loop, which does not run here, so it is
    // delivered by hand before the check.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(alive.isNull(), which != 0) << "template " << which;
    // Frees the inclusion, which survives Esc; for the forms already gone the pointer is null and
    // delete does nothing.
    delete alive.data();
  }
}

}  // namespace
}  // namespace registers_testing
