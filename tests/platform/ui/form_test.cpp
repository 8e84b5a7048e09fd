// Forms: activation around dialogs, focus events, the modal level, key preview, Enter-as-Tab,
// ShowModal and closing.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <utility>

#include "platform/rtl/application_exception.h"
#include "platform/ui/edit.h"
#include "platform/ui/enter_as_tab.h"
#include "platform/ui/form.h"
#include "platform/ui/main_window.h"
#include "platform/ui/ui_errors.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

// A form with three edits, shown and active, counting its activations and the edits' exits.
class FormTest : public UiTest {
 protected:
  FormTest() {
    form = std::make_unique<TForm>();
    auto* layout = new QVBoxLayout(form.get());
    for (TEdit*& edit : edits) {
      edit = new TEdit(form.get());
      layout->addWidget(edit);
    }
    for (int i = 0; i < 3; ++i) edits[i]->OnExit = [this, i] { exits.push_back(i); };
    form->OnActivate = [this] { ++activations; };
    ShowActive(*form);
    form->Activate();
    edits[0]->setFocus();
    activations = 0;
  }

  std::unique_ptr<TForm> form;
  TEdit* edits[3];
  std::vector<int> exits;
  int activations = 0;
};

TEST_F(FormTest, ActivatesAgainWhenADialogOverItCloses) {
  service->Answer(mrOk);
  MessageDlg("Aviso", mtInformation, {mbOK});
  EXPECT_EQ(activations, 1);
  EXPECT_TRUE(form->Active());

  TForm dialog;
  int dialog_activations = 0;
  dialog.OnActivate = [&] {
    ++dialog_activations;
    dialog.SetModalResult(mrOk);
  };
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_EQ(dialog_activations, 1);
  EXPECT_EQ(activations, 2);
}

TEST_F(FormTest, ADialogTakingTheFocusIsNoExit) {
  service->Answer([] {
    // A real window takes the focus while the "dialog" shows.
    QDialog other;
    QLineEdit line(&other);
    other.show();
    other.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
    line.setFocus();
    EXPECT_TRUE(line.hasFocus());
    return mrOk;
  });
  MessageDlg("Aviso", mtInformation, {mbOK});
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  edits[0]->setFocus();
  EXPECT_TRUE(exits.empty());
  EXPECT_EQ(form->ActiveControl(), edits[0]);
  edits[1]->setFocus();
  EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(FormTest, AControlThatTakesTheFocusBackOnLeavingIsLeftAgainNextTime) {
  // The first edit refuses what it holds once: it sends the focus back to itself.
  bool refuse = true;
  edits[0]->OnExit = [&] {
    exits.push_back(0);
    if (std::exchange(refuse, false)) form->FocusControl(edits[0]);
  };
  edits[1]->setFocus();
  EXPECT_TRUE(edits[0]->hasFocus());
  EXPECT_EQ(form->ActiveControl(), edits[0]);
  edits[1]->setFocus();
  EXPECT_EQ(exits, (std::vector<int>{0, 0})) << "left again once refocused";
  EXPECT_EQ(form->ActiveControl(), edits[1]);
  edits[2]->setFocus();
  EXPECT_EQ(exits, (std::vector<int>{0, 0, 1}));
}

TEST_F(FormTest, NestedDialogsBeginTheModalLevelOnce) {
  std::vector<std::string> events;
  ApplicationModalEvents().OnModalBegin = [&] { events.push_back("begin"); };
  ApplicationModalEvents().OnModalEnd = [&] { events.push_back("end"); };
  service->Answer([&] {
    EXPECT_EQ(ModalLevel(), 2);
    service->Answer(mrYes);
    EXPECT_EQ(MessageDlg("Dentro", mtConfirmation, {mbYes, mbNo}), mrYes);
    return mrOk;
  });
  TForm dialog;
  bool asked = false;
  // The dialog is activated again when the message over it closes: ask once.
  dialog.OnActivate = [&] {
    EXPECT_EQ(ModalLevel(), 1);
    if (std::exchange(asked, true)) return;
    MessageDlg("Fora", mtInformation, {mbOK});
    dialog.SetModalResult(mrCancel);
  };
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_EQ(events, (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(ModalLevel(), 0);
}

TEST_F(FormTest, KeyPreviewSeesKeysFirstAndMaySwallowThem) {
  std::vector<int> keys;
  form->SetKeyPreview(true);
  form->OnKeyDown = [&](int& key, Qt::KeyboardModifiers) {
    keys.push_back(key);
    if (key == Qt::Key_X) key = 0;
  };
  edits[0]->clear();
  QTest::keyClicks(edits[0], "axb");
  EXPECT_EQ(edits[0]->Text(), "ab");
  EXPECT_EQ(keys, (std::vector<int>{Qt::Key_A, Qt::Key_X, Qt::Key_B}));
}

TEST_F(FormTest, EnterAsTabMovesOnAndCanBeSwitchedOff) {
  TEnterAsTab enter_as_tab(*form);
  QTest::keyClick(edits[0], Qt::Key_Return);
  EXPECT_TRUE(edits[1]->hasFocus());
  EXPECT_EQ(exits, std::vector<int>{0});
  QTest::keyClick(edits[1], Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_TRUE(edits[0]->hasFocus());
  enter_as_tab.SetEnabled(false);
  QTest::keyClick(edits[0], Qt::Key_Return);
  EXPECT_TRUE(edits[0]->hasFocus());
  // A form's handler that swallows Enter wins over Enter-as-Tab.
  enter_as_tab.SetEnabled(true);
  form->SetKeyPreview(true);
  form->OnKeyDown = [](int& key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_Return) key = 0;
  };
  QTest::keyClick(edits[0], Qt::Key_Return);
  EXPECT_TRUE(edits[0]->hasFocus());
}

TEST_F(FormTest, FocusingAHiddenOrDisabledControlDoesNothing) {
  edits[2]->hide();
  EXPECT_FALSE(form->FocusControl(edits[2]));
  EXPECT_TRUE(edits[0]->hasFocus());
  edits[1]->setEnabled(false);
  EXPECT_FALSE(form->FocusControl(edits[1]));
  form->SelectNext(edits[0]);
  EXPECT_TRUE(edits[0]->hasFocus());  // nothing else can take it
  EXPECT_TRUE(exits.empty());
}

TEST_F(FormTest, CloseQueryAndCloseAction) {
  bool allow = false;
  TCloseAction action = caHide;
  form->OnCloseQuery = [&](bool& can_close) { can_close = allow; };
  form->OnClose = [&](TCloseAction& a) { a = action; };
  EXPECT_FALSE(form->Close());
  EXPECT_TRUE(form->isVisible());
  allow = true;
  action = caNone;
  EXPECT_FALSE(form->Close());
  EXPECT_TRUE(form->isVisible());
  action = caHide;
  EXPECT_TRUE(form->Close());
  EXPECT_FALSE(form->isVisible());
}

TEST_F(FormTest, CloseActionFreeReleasesTheForm) {
  auto* screen = new TForm;
  QPointer<TForm> watch(screen);
  screen->OnClose = [](TCloseAction& a) { a = caFree; };
  screen->show();
  EXPECT_TRUE(screen->Close());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
}

// A press on a button that closes the form takes the focus from the first edit and runs its
// check; the release reaches the program at its first look at its events, which is while the
// check shows its message when it shows one (as the window system delivers a click to a busy
// program). The click acts only when the check let the focus go without a message; a close
// asked for during the check waits for its end and is dropped when the check kept the focus.
TEST_F(FormTest, AClickThatTakesTheFocusFromACheckedControlActsOnlyWhenTheCheckLetsItGo) {
  struct Case {
    const char* name;
    bool message;          // the check tells something
    bool keep;             // and sends the focus back
    bool close_meanwhile;  // a close is asked for while it tells
    int clicks;
    int closes;
  };
  const Case cases[] = {
      {"silent, let go", false, false, false, 1, 1},
      {"told, kept", true, true, false, 0, 0},
      {"told, let go", true, false, false, 0, 0},
      {"told, kept, closed meanwhile", true, true, true, 0, 0},
      {"told, let go, closed meanwhile", true, false, true, 0, 1},
  };
  auto* button = new QPushButton("Fechar", form.get());
  form->layout()->addWidget(button);
  button->show();
  form->layout()->activate();
  int clicks = 0;
  int closes = 0;
  QObject::connect(button, &QPushButton::clicked, [&] {
    ++clicks;
    form->Close();
  });
  // Counted, and kept open for the next case.
  form->OnClose = [&](TCloseAction& action) {
    ++closes;
    action = caNone;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clicks = closes = 0;
    edits[0]->setFocus();
    ASSERT_EQ(form->ActiveControl(), edits[0]);
    edits[0]->OnExit = [&] {
      if (c.message) {
        service->Answer([&] {
          QCoreApplication::processEvents();
          if (c.close_meanwhile) form->Close();
          return mrOk;
        });
        MessageDlg("Aviso", mtError, {mbOK});
      }
      if (c.keep) form->FocusControl(edits[0]);
    };
    QWindow* window = form->windowHandle();
    const QPoint at = button->mapTo(form.get(), button->rect().center());
    QTimer::singleShot(0, [window, at] { QTest::mouseRelease(window, Qt::LeftButton, {}, at); });
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_EQ(closes, c.closes);
    EXPECT_EQ(edits[0]->hasFocus(), c.keep);
    EXPECT_FALSE(button->isDown()) << "a button left down takes the next click's release";
  }
}

TEST_F(FormTest, ModalFormClosesThroughItsCloseQuery) {
  TForm dialog;
  int queries = 0;
  dialog.OnCloseQuery = [&](bool& can_close) { can_close = ++queries > 1; };
  QTimer::singleShot(0, [&] { dialog.SetModalResult(mrOk); });
  QTimer::singleShot(10, [&] { dialog.SetModalResult(mrYes); });
  EXPECT_EQ(dialog.ShowModal(), mrYes);
  EXPECT_EQ(queries, 2);
  EXPECT_FALSE(dialog.isVisible());
  dialog.show();
  EXPECT_THROW(dialog.ShowModal(), EInvalidOperation);
}

TEST_F(FormTest, AlphaBlending) {
  form->SetAlphaBlendValue(128);
  EXPECT_DOUBLE_EQ(form->windowOpacity(), 1.0);
  form->SetAlphaBlend(true);
  EXPECT_NEAR(form->windowOpacity(), 128 / 255.0, 0.01);
  form->SetAlphaBlend(false);
  EXPECT_DOUBLE_EQ(form->windowOpacity(), 1.0);
}

}  // namespace

namespace {

TEST_F(FormTest, ScreenInsideAFormPreviewsBeforeTheFormAroundIt) {
  auto* screen = new TForm(form.get());
  auto* edit = new TEdit(screen);
  form->layout()->addWidget(screen);
  screen->show();
  edit->setFocus();
  std::vector<std::string> order;
  form->SetKeyPreview(true);
  screen->SetKeyPreview(true);
  form->OnKeyDown = [&](int& key, Qt::KeyboardModifiers) {
    order.push_back("main");
    if (key == Qt::Key_Delete) key = 0;
  };
  screen->OnKeyDown = [&](int& key, Qt::KeyboardModifiers) {
    order.push_back("screen");
    if (key == Qt::Key_Escape) key = 0;
  };
  QTest::keyClick(edit, Qt::Key_Escape);
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_EQ(order, (std::vector<std::string>{"screen", "screen", "main"}));
}

TEST_F(FormTest, AnExceptionInOnCreateIsShownAndTheFormIsStillMade) {
  struct Failing : TForm {
    Failing() {
      OnCreate = [] { throw std::runtime_error("sem configuração"); };
    }
  };
  InstallMessageServiceExceptionHandler();
  auto made = CreateForm<Failing>();
  SetApplicationExceptionHandler(nullptr);
  EXPECT_NE(made, nullptr);
  ASSERT_EQ(service->Shown().size(), 1u);
  EXPECT_EQ(service->Shown()[0].text, "sem configuração");
  service->TakeUnexpected();
}

}  // namespace

namespace {

TEST_F(FormTest, PostedCloseWaitsForTheEventsBeingHandled) {
  int closes = 0;
  form->OnClose = [&](TCloseAction&) { ++closes; };
  form->PostClose();
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(form->isVisible());
  QCoreApplication::processEvents();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(FormTest, DialogIsCentredOnTheMainWindow) {
  form->setGeometry(100, 100, 600, 400);
  SetMainWindow(form.get());
  TForm dialog;
  dialog.resize(200, 100);
  dialog.SetPosition(poMainFormCenter);
  QPoint centre;
  dialog.OnActivate = [&] {
    centre = dialog.frameGeometry().center();
    dialog.SetModalResult(mrOk);
  };
  dialog.ShowModal();
  // Within the few pixels a frame adds once the window shows.
  EXPECT_LE((centre - form->frameGeometry().center()).manhattanLength(), 10);
  SetMainWindow(nullptr);
}

}  // namespace
