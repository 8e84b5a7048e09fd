// The main window's parts: actions with their buttons and menu entries, the ribbon, the tabbed
// screen area, the overlay and the style list.
#include <QAbstractScrollArea>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/action_list.h"
#include "platform/ui/form.h"
#include "platform/ui/main_window.h"
#include "platform/ui/overlay.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/screen_tabs.h"
#include "platform/ui/style_manager.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using MainWindowPartsTest = UiTest;

// One action stands behind both a menu entry and a linked push button, so its enabled state has to
// reach every control made from it. The counter in the handler shows that each control runs the
// action while it is enabled, and that none does once it is disabled.
TEST_F(MainWindowPartsTest, DisabledActionDisablesItsButtonsAndMenuEntries) {
  TActionList actions;
  int runs = 0;
  TAction& include = actions.Add("CAD_Autores_Inc", "1 Cadastros", "Inclusão de Autores");
  include.OnExecute = [&] { ++runs; };
  // The reference to the first action is still used after this second Add, so the list has to keep
  // its actions in place as it grows.
  TAction& about = actions.Add("SIS_Sobre", "9 Sistema", "Sobre ...");
  TRibbon ribbon;
  QWidget* page = ribbon.AddPage("Principal");
  TRibbonGroup* group = ribbon.AddGroup(page, "Cadastros");
  // The null pointer in the list asks for a separator, which takes a place of its own among the
  // menu's actions: the include entry is 0, the separator 1, the about entry 2.
  QToolButton* menu_button = group->AddMenu("mpAutores", "Autores", {&include, nullptr, &about});
  QToolButton* action_button = group->AddAction("MenuBotaoSobre", about);
  QPushButton plain;
  LinkButtonToAction(plain, include);

  // Asserted rather than expected, since the lines below index into these entries.
  ASSERT_EQ(menu_button->menu()->actions().size(), 3);
  EXPECT_TRUE(menu_button->menu()->actions()[1]->isSeparator());
  EXPECT_EQ(plain.text().toStdString(), "Inclusão de Autores");
  EXPECT_EQ(action_button->text().toStdString(), "Sobre ...");
  EXPECT_EQ(ribbon.FindButton("mpAutores"), menu_button);

  // One run from the menu entry and one from the linked button bring the count from 0 to 2.
  menu_button->menu()->actions()[0]->trigger();
  plain.click();
  EXPECT_EQ(runs, 2);

  // The lookup hands back the very action added above, so disabling it here also disables the menu
  // entry and the plain button. The result is used without a null check, so the caption has to
  // match the one given to Add.
  actions.FindByCaption("Inclusão de Autores")->SetEnabled(false);
  about.SetEnabled(false);
  EXPECT_FALSE(menu_button->menu()->actions()[0]->isEnabled());
  EXPECT_FALSE(plain.isEnabled());
  EXPECT_FALSE(action_button->isEnabled());
  // All three ways to the handler are tried while the action is disabled: the menu entry, the
  // linked button and Execute itself, which reports the refusal by returning false. The count has
  // to stay at 2.
  menu_button->menu()->actions()[0]->trigger();
  plain.click();
  EXPECT_FALSE(include.Execute());
  EXPECT_EQ(runs, 2);
  // Captions are matched exactly.
  EXPECT_EQ(actions.FindByCaption("inclusão de autores"), nullptr);
}

TEST_F(MainWindowPartsTest, RibbonButtonsShowPicturesOnlyAndLoseTheirArrow) {
  TRibbon ribbon;
  QWidget* principal = ribbon.AddPage("Principal");
  ribbon.AddPage("Relatórios");
  TRibbonGroup* group = ribbon.AddGroup(principal, "Atualiza");
  QToolButton* button = group->AddButton("MenuBotaoSair", "Sair", "Encerra a execução do programa.",
                                         [] {});
  // With only the picture left on the button, the hint is what still tells the user its purpose,
  // so the tooltip is checked along with the style.
  SetPictureOnly(*button, true);
  HideMenuArrow(*button);
  EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
  EXPECT_EQ(button->toolTip().toStdString(), "Encerra a execução do programa.");
  // Pages are found by their caption. "Relatórios" was added second, hence index 1; a caption that
  // no page has is answered with false.
  EXPECT_TRUE(ribbon.SetActivePage("Relatórios"));
  EXPECT_EQ(ribbon.currentIndex(), 1);
  EXPECT_FALSE(ribbon.SetActivePage("Nenhuma"));
}

TEST_F(MainWindowPartsTest, AButtonLooksLikeTheOthersOnceWhatItOpenedIsDone) {
  TActionList actions;
  TAction& include = actions.Add("CAD_Autores_Inc", "1 Cadastros", "Inclusão de Autores");
  TAction& about = actions.Add("SIS_Sobre", "9 Sistema", "Sobre ...");
  TRibbon ribbon;
  QWidget* page = ribbon.AddPage("Principal");
  TRibbonGroup* group = ribbon.AddGroup(page, "Cadastros");
  QToolButton* menu_button = group->AddMenu("mpAutores", "Autores", {&include});
  QToolButton* action_button = group->AddAction("MenuBotaoSobre", about);
  QToolButton* own_button = group->AddButton("MenuBotaoSair", "Sair", "", [] {});
  ribbon.resize(600, 140);
  ribbon.show();
  // The pointer pressed each button and then went on (to the menu's entry, into the screen or
  // dialog opened), while what the button opened kept the news from it.
  QCursor::setPos(ribbon.mapToGlobal(QPoint(590, 130)));
  QCoreApplication::processEvents();
  // QStyleOption sets State_MouseOver from the widget's under-mouse attribute, so this asks
  // whether the button would be painted as lit.
  const auto hovered = [](QToolButton* button) {
    QStyleOptionToolButton look;
    look.initFrom(button);
    return (look.state & QStyle::State_MouseOver) != 0;
  };
  // Setting the attribute by hand leaves the buttons as a missed leave event would: marked as
  // hovered although the pointer is elsewhere.
  for (QToolButton* button : {menu_button, action_button, own_button})
    button->setAttribute(Qt::WA_UnderMouse, true);
  // The menu is never really opened. Its closing signal is emitted by hand, and the other two
  // buttons are clicked, so each kind of button gets the event that ends what it opened.
  emit menu_button->menu()->aboutToHide();
  include.trigger();
  action_button->click();
  own_button->click();
  // Anything the clicks queued has to run before the look is read.
  QCoreApplication::processEvents();
  for (QToolButton* button : {menu_button, action_button, own_button})
    EXPECT_FALSE(hovered(button)) << button->objectName().toStdString();

  // A button the pointer is still over stays lit, as any button under the pointer is.
  QCursor::setPos(own_button->mapToGlobal(own_button->rect().center()));
  // The mark is set again because the steps above cleared it. This time the pointer really is over
  // the button, so the same click must leave it lit.
  own_button->setAttribute(Qt::WA_UnderMouse, true);
  own_button->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(hovered(own_button));
}

// The caption under a group's one button is that button's too: a click on it runs the button's
// handler or action, or drops its menu down; a press that leaves the caption before its release
// is no click, and the caption of a group of several buttons belongs to none of them.
TEST_F(MainWindowPartsTest, TheCaptionOfAOneButtonGroupClicksItsButton) {
  TActionList actions;
  TAction& update = actions.Add("SIS_Atualiza", "9 Sistema", "Atualização de Versão");
  TAction& skin = actions.Add("SIS_Skin", "9 Sistema", "Aparência do Programa");
  int updates = 0, exits = 0, authors = 0;
  update.OnExecute = [&] { ++updates; };
  TRibbon ribbon;
  QWidget* page = ribbon.AddPage("Principal");
  TRibbonGroup* registers = ribbon.AddGroup(page, "Cadastros");
  // Both buttons of this group count in the same variable, so a caption click that reached either
  // of them would show.
  registers->AddButton("mpAutores", "Autores", "", [&] { ++authors; });
  registers->AddButton("mpLeitores", "Leitores", "", [&] { ++authors; });
  TRibbonGroup* updating = ribbon.AddGroup(page, "Atualiza");
  // The three groups with one button cover the three ways a button is made: from an action here,
  // then from a menu, then from a handler of its own.
  SetPictureOnly(*updating->AddAction("MenuBotaoAtualiza", update), true);
  TRibbonGroup* various = ribbon.AddGroup(page, "Diversos");
  QToolButton* menu_button = various->AddMenu("MenuBotaoDiversos", "Diversos", {&skin});
  SetPictureOnly(*menu_button, true);
  TRibbonGroup* leave = ribbon.AddGroup(page, "Sair");
  SetPictureOnly(*leave->AddButton("MenuBotaoSair", "Sair", "", [&] { ++exits; }), true);
  ribbon.resize(700, 140);
  ShowActive(ribbon);
  const auto caption = [](TRibbonGroup* group) {
    return group->findChild<QLabel*>("RibbonGroupCaption");
  };

  QTest::mouseClick(caption(leave), Qt::LeftButton, {}, caption(leave)->rect().center());
  EXPECT_EQ(exits, 1);
  QTest::mouseClick(caption(updating), Qt::LeftButton, {}, caption(updating)->rect().center());
  EXPECT_EQ(updates, 1);
  bool dropped = false;
  // Queued before the click, because a menu dropped down can hold the click in its own event loop
  // until it closes. The timer runs inside that loop, notes whether this menu is the open popup,
  // and closes it so that the test can go on.
  QTimer::singleShot(0, [&] {
    dropped = QApplication::activePopupWidget() == menu_button->menu();
    menu_button->menu()->close();
  });
  QTest::mouseClick(caption(various), Qt::LeftButton, {}, caption(various)->rect().center());
  EXPECT_TRUE(dropped);

  QLabel* word = caption(leave);
  QTest::mousePress(word, Qt::LeftButton, {}, word->rect().center());
  // The release lies 20 pixels beyond the caption's lower right corner, so the press is abandoned
  // and the count of exits stays at the 1 left by the earlier click.
  QTest::mouseRelease(word, Qt::LeftButton, {}, word->rect().bottomRight() + QPoint(20, 20));
  EXPECT_EQ(exits, 1);
  QTest::mouseClick(caption(registers), Qt::LeftButton, {}, caption(registers)->rect().center());
  EXPECT_EQ(authors, 0);
}

// A screen taller than its tab scrolls to the control that takes the focus, however it came.
TEST_F(MainWindowPartsTest, TheControlTakingTheFocusInATallScreenIsScrolledIntoView) {
  TForm main;
  auto* tabs = new TScreenTabs(&main);
  main.resize(400, 300);
  // No layout places the tabs in the form, so they are given its size by hand.
  tabs->resize(400, 300);
  ShowActive(main);
  std::vector<QWidget*> fields;
  // The factory fills the list of fields as it runs. The pointers are only borrowed: the fields
  // belong to the screen, which the tabs keep open for the rest of the test.
  TForm* screen = tabs->Open("Inclusão de Leitores", [&] {
    auto made = std::make_unique<TForm>();
    auto* column = new QVBoxLayout(made.get());
    for (int i = 0; i < 12; ++i) {
      auto* field = new QPushButton(QString::number(i), made.get());
      // Twelve fields at least 60 high need 720 pixels or more, well over the 300 of the window,
      // so the screen has to scroll.
      field->setMinimumHeight(60);
      column->addWidget(field);
      fields.push_back(field);
    }
    return made;
  });
  QCoreApplication::processEvents();
  // The tab's own widget is a scroll area around the screen, not the screen itself.
  auto* frame = qobject_cast<QAbstractScrollArea*>(tabs->currentWidget());
  ASSERT_NE(frame, nullptr);
  ASSERT_GT(screen->height(), frame->viewport()->height());
  // The field's rectangle is moved into the viewport's coordinates and has to lie wholly inside,
  // so a field cut off at an edge does not count as seen.
  const auto seen = [&](QWidget* field) {
    const QRect where(field->mapTo(frame->viewport(), QPoint(0, 0)), field->size());
    return frame->viewport()->rect().contains(where);
  };
  // Bottom, top, then middle, so that the screen has to scroll both down and up. The order
  // matters: the loop below goes on from field 6, where this one leaves the focus.
  for (int i : {11, 0, 6}) {
    SCOPED_TRACE(i);
    fields[i]->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(seen(fields[i]));
  }
  for (int i = 7; i < 12; ++i) {
    // Each call moves the focus one field on from the one that has it, so field 7 follows 6, and
    // so on to 11.
    screen->SelectNext(QApplication::focusWidget(), true);
    EXPECT_TRUE(fields[i]->hasFocus());
    EXPECT_TRUE(seen(fields[i])) << i;
  }
}

TEST_F(MainWindowPartsTest, OneTabPerCaptionAndClosingFreesTheScreen) {
  TForm main;
  auto* tabs = new TScreenTabs(&main);
  main.resize(600, 400);
  tabs->resize(600, 400);
  ShowActive(main);
  int made = 0;
  int activations = 0;
  auto make = [&] {
    ++made;
    auto screen = std::make_unique<TForm>();
    screen->OnActivate = [&] { ++activations; };
    return screen;
  };
  TForm* first = tabs->Open("Inclusão de Leitores", make);
  TForm* other = tabs->Open("Consulta de Leitores", make);
  // A caption already open brings its tab forward and returns the screen it holds; the factory is
  // not called again, so only two screens are made.
  EXPECT_EQ(tabs->Open("Inclusão de Leitores", make), first);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->CurrentScreen(), first);
  EXPECT_EQ(TForm::ActiveForm(), first);
  EXPECT_EQ(activations, 3);  // opened, the other opened, this one again
  EXPECT_EQ(tabs->IndexOf("inclusão de leitores"), -1);

  // The guarded pointer turns null when its screen is destroyed, which tells a freed screen from
  // one merely taken off the tabs.
  QPointer<TForm> watch(other);
  EXPECT_TRUE(tabs->CloseTab(tabs->IndexOf("Consulta de Leitores")));
  // No event loop is running here to carry out a deferred delete, so such events are sent by hand
  // before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
  EXPECT_EQ(tabs->count(), 1);

  // A screen whose close query refuses keeps its tab.
  first->OnCloseQuery = [](bool& can_close) { can_close = false; };
  EXPECT_FALSE(tabs->CloseAll());
  EXPECT_EQ(tabs->count(), 1);
  EXPECT_EQ(tabs->tabBar()->tabButton(0, QTabBar::RightSide)->toolTip().toStdString(), "Fechar");
}

TEST_F(MainWindowPartsTest, ScreenThatCannotBeMadeLeavesNoTab) {
  TScreenTabs tabs;
  // The return type is spelled out because a body that only throws would be deduced as void, which
  // does not fit the factory Open expects.
  EXPECT_THROW(tabs.Open("Falha", []() -> std::unique_ptr<TForm> {
    throw std::runtime_error("sem tabela");
  }),
               std::runtime_error);
  EXPECT_EQ(tabs.count(), 0);
}

TEST_F(MainWindowPartsTest, OverlayCoversTheMainWindowWithoutTakingTheFocus) {
  TForm main;
  main.setGeometry(50, 60, 500, 300);
  SetMainWindow(&main);
  ShowActive(main);
  TOverlay overlay;
  ApplicationModalEvents().OnModalBegin = [&] { overlay.Display(); };
  ApplicationModalEvents().OnModalEnd = [&] { overlay.hide(); };
  bool shown_during = false;
  // The answer is a function, run while the dialog counts as shown. That is the moment to look at
  // the overlay, which is hidden again before MessageDlg returns.
  service->Answer([&] {
    shown_during = overlay.isVisible();
    return mrOk;
  });
  MessageDlg("Aviso", mtWarning, {mbOK});
  EXPECT_TRUE(shown_during);
  EXPECT_FALSE(overlay.isVisible());
  EXPECT_EQ(overlay.geometry(), main.frameGeometry());
  EXPECT_EQ(overlay.focusPolicy(), Qt::NoFocus);
  // The focus policy covers the widget and this flag covers its window, which the window system is
  // asked not to give the focus.
  EXPECT_TRUE(overlay.windowFlags() & Qt::WindowDoesNotAcceptFocus);
  // The form is local to this test, so it is withdrawn as the main window before it goes.
  SetMainWindow(nullptr);
}

TEST_F(MainWindowPartsTest, StyleListAndUnknownNames) {
  // The order counts as well as the names, since the default style is given by its position: "Cyan
  // Night" is at index 4, counting from 0.
  const std::vector<std::string> expected = {
      "Padrão", "Aqua Graphite", "Aqua Light Slate", "Auric",          "Cyan Night",
      "Iceberg Classico", "Luna", "Silver",           "Slate Classico"};
  EXPECT_EQ(TStyleManager::StyleNames(), expected);
  EXPECT_EQ(TStyleManager::StyleNames()[TStyleManager::kDefaultPosition], "Cyan Night");
  ASSERT_TRUE(TStyleManager::SetStyle("Cyan Night"));
  EXPECT_EQ(TStyleManager::ActiveStyle(), "Cyan Night");
  // Kept to show that a refused style leaves the palette as it was, not only the active name.
  const QColor window = QApplication::palette().color(QPalette::Window);
  // The refusal shows a message, so its answer has to be queued before SetStyle is called. The
  // name tried differs from a real one only in its case.
  service->Answer(mrOk);
  EXPECT_FALSE(TStyleManager::SetStyle("cyan night"));
  EXPECT_EQ(service->Texts(), std::vector<std::string>{"O estilo \"cyan night\" não foi encontrado."});
  EXPECT_EQ(TStyleManager::ActiveStyle(), "Cyan Night");
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), window);
  // The style holds for the whole application, so the standard one is put back for the tests that
  // follow.
  ASSERT_TRUE(TStyleManager::SetStyle("Padrão"));
}

}  // namespace

namespace {

// The main window's look: a ribbon over the tabbed screen area, in the program's start style.
TEST_F(MainWindowPartsTest, MainWindowRendersToAPicture) {
  ASSERT_TRUE(TStyleManager::SetStyle("Cyan Night"));
  TForm main;
  main.resize(800, 360);
  auto* layout = new QVBoxLayout(&main);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* ribbon = new TRibbon(&main);
  TActionList actions;
  // The list holds pointers to the actions, with a null one for the separator before the last
  // entry.
  std::vector<TAction*> authors = {&actions.Add("CAD_Autores_Inc", "1 Cadastros", "Inclusão de Autores"),
                                   &actions.Add("CAD_Autores_Alt", "1 Cadastros", "Alteração de Autores"),
                                   nullptr,
                                   &actions.Add("CAD_Autores_Exc", "1 Cadastros", "Exclusão de Autores")};
  QWidget* principal = ribbon->AddPage("Principal");
  ribbon->AddPage("Relatórios");
  ribbon->AddPage("Ferramentas");
  TRibbonGroup* registers = ribbon->AddGroup(principal, "Cadastros");
  registers->AddMenu("mpAutores", "Autores", authors)->setIcon(
      main.style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  registers->AddMenu("mpLeitores", "Leitores", {})->setIcon(
      main.style()->standardIcon(QStyle::SP_DirHomeIcon));
  TRibbonGroup* leave = ribbon->AddGroup(principal, "Sair");
  QToolButton* exit = leave->AddButton("MenuBotaoSair", "Sair", "Encerra a execução do programa.", [] {});
  exit->setIcon(main.style()->standardIcon(QStyle::SP_DialogCloseButton));
  SetPictureOnly(*exit, true);
  auto* tabs = new TScreenTabs(&main);
  layout->addWidget(ribbon);
  // The stretch of 1 gives the tabs all the height the ribbon leaves over.
  layout->addWidget(tabs, 1);
  tabs->Open("Inclusão de Autores", [] { return std::make_unique<TForm>(); });
  tabs->Open("Consulta de Leitores", [] { return std::make_unique<TForm>(); });
  ShowActive(main);
  QImage picture(main.size(), QImage::Format_ARGB32);
  main.render(&picture);
  // Only the saving is checked; how the window looks is left to whoever opens the picture.
  EXPECT_TRUE(SaveSnapshot(picture, "main_window.png"));
  ASSERT_TRUE(TStyleManager::SetStyle("Padrão"));
}

}  // namespace
