// The checks a field makes as the focus leaves it, met by a click on the screen's "Fechar", by a
// page turned away from the field, by a click on what takes no focus and by keys typed ahead,
// with real message boxes: the librarian's mouse and keyboard as the window system hands them
// over, a release while the press is still being handled and keys that reach a box they were not
// typed for.
#define APP_CORE_HELPER_PATH ""  // the fixture's second workstation is not used here

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "app/circulation/circulation_screens.h"
#include "app/circulation/form200_loan_by_item_number.h"
#include "app/core/main_actions.h"
#include "app/registers/register_screens.h"
#include "app/registers/register_template_base.h"
#include "platform/data/client_dataset.h"
#include "platform/data/mem_table.h"
#include "platform/ui/action_list.h"
#include "platform/ui/edit.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/page_control.h"
#include "platform/ui/qt_message_service.h"
#include "platform/ui/screen_tabs.h"
#include "tests/app/core/main_window_fixture.h"
#include "tests/platform/ui/ui_fixture.h"

namespace app_testing {
namespace {

using Rows = std::vector<std::string>;

// Real boxes on the test's fixed day.
class TBoxesOnTestDay : public TQtMessageService {
 public:
  TDateTime Now() override { return TestToday() + 0.5; }
};

class ExitCheckTest : public MainWindowTest {
 protected:
  ExitCheckTest() {
    RegisterRegisterScreens(ScreenRegistry());
    RegisterCirculationScreens(ScreenRegistry());
    qdb::TQDBDatabase& database = *Module().Database1;
    Exec(database, "Update T03_CONF Set T03_LimiteItensEmpr = 3, T03_ImpRecibo = False");
    Exec(database, "Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ('LIVRO', 7)");
    for (const char* reader : {"ANA", "BETO"})
      Exec(database, std::string("Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('") +
                         reader + "', False)");
    for (int i = 1; i <= 2; ++i)
      Exec(database,
           "Insert Into T09_ACER (T09_Titulo, T09_Tombo, T09_NumTipoItem, T09_Emprestado, "
           "T09_Reservado, T09_NaoEmprestar) Values ('TITULO " + std::to_string(i) + "', " +
               std::to_string(100 + i) + ", 1, False, False, False)");
    // BETO has item 2, due on the test's day: neither late nor renewed too soon.
    Exec(database, "Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (2, '2024-03-01')");
    Exec(database,
         "Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao) "
         "Values (1, 2, '2024-03-15')");
    Exec(database, "Update T09_ACER Set T09_Emprestado = True Where T09_NumAcervo = 2");
  }
  ~ExitCheckTest() override {
    if (real_) SetMessageService(std::move(scripted_));
  }

  // Reader 3, "MULTADO", whose returned loan left a fine unpaid.
  void AddReaderWithAPendingFine() {
    qdb::TQDBDatabase& database = *Module().Database1;
    Exec(database, "Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('MULTADO', False)");
    Exec(database, "Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (3, '2024-03-01')");
    Exec(database,
         "Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao, T11_Devolucao, "
         "T11_Multa) Values (2, 1, '2024-03-05', '2024-03-06', 1.5)");
  }
  TForm000& Begin() {
    TForm000& window = Start();
    DM->vProgramaAberto = true;
    QApplication::setActiveWindow(&window);
    scripted_ = SetMessageService(std::make_unique<TBoxesOnTestDay>());
    real_ = true;
    return window;
  }
  static TForm* Open(TForm000& window, const std::string& action) {
    window.Actions().Find(action)->Execute();
    return window.AdvOfficeMDITabSet1->CurrentScreen();
  }
  // What is written anywhere a screen could write.
  Rows Written() {
    qdb::TQDBDatabase& database = *DM->Database1;
    Rows rows;
    for (const char* count :
         {"Select Count(*) From T04_LEIT", "Select Count(*) From T09_ACER",
          "Select Count(*) From T13_MOVM", "Select Count(*) From T11_MOVI",
          "Select Count(*) From T11_MOVI Where T11_Devolucao is Not Null",
          "Select Count(*) From T09_ACER Where T09_Emprestado = True",
          "Select Count(*) From T15_RESE"})
      rows.push_back(Column(database, count).at(0));
    return rows;
  }
  // The focus to `field`, its page of the screen brought up first.
  static bool FocusOnItsPage(TForm& screen, QWidget* field) {
    for (TPageControl* pages : screen.findChildren<TPageControl*>())
      for (int i = 0; i < pages->count(); ++i)
        if (pages->widget(i)->isAncestorOf(field)) pages->SetActivePage(pages->widget(i));
    return screen.FocusControl(field);
  }
  // Opens the action's screen, types `before` where its focus starts, and puts the focus in the
  // field of that name, its page brought up first.
  static void OpenOnField(TForm000& window, const std::string& action, const std::string& before,
                          const char* name, QPointer<TForm>& screen, QWidget*& field) {
    screen = Open(window, action);
    ASSERT_NE(screen, nullptr);
    Type(before);
    field = screen->findChild<QWidget*>(name);
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(FocusOnItsPage(*screen, field));
  }
  // Closes every screen, its questions answered by the scripted service.
  void CloseAllScreens(TForm000& window) {
    SetMessageService(std::move(scripted_));
    real_ = false;
    window.AdvOfficeMDITabSet1->CloseAll();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    scripted_ = SetMessageService(std::make_unique<TBoxesOnTestDay>());
    real_ = true;
  }
  // Types `keys` where the focus is, key by key ("\t" is Tab), as the keyboard does.
  static void Type(const std::string& keys) {
    for (char key : keys) QTest::keyClick(QApplication::focusWidget(), key);
  }
  // The name of the control with the focus (the edit inside a spin edit gives the spin edit's).
  static std::string Focused() {
    for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
      const std::string name = w->objectName().toStdString();
      if (!name.empty() && name.rfind("qt_", 0) != 0) return name;
    }
    return "nothing";
  }
  // A click of the mouse on `button` as the window system delivers it when the press makes the
  // program busy: the release is there before the press is done with, and reaches the program
  // at its first look at its events.
  // `area` (the whole widget when empty) is where in it the click lands.
  static void Click(QWidget* button, QRect area = {}) {
    QWindow* window = button->window()->windowHandle();
    const QPoint at =
        button->mapTo(button->window(), (area.isNull() ? button->rect() : area).center());
    QTimer::singleShot(0, [window, at] { QTest::mouseRelease(window, Qt::LeftButton, {}, at); });
    QTest::mousePress(window, Qt::LeftButton, {}, at);
  }

  // Answers each message box by `press` once it shows, again until it goes (a key pressed as the
  // box was still being shown was dropped), and notes each box's text once in `said`; one told
  // again and again is let go after a few, `field` emptied so that its check ends.
  static void AnswerBoxes(QTimer& timer, std::vector<std::string>& said, QWidget* field,
                          std::function<void(QMessageBox&)> press) {
    QObject::connect(&timer, &QTimer::timeout, [&said, field, press = std::move(press)] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      if (!box->property("counted").toBool()) {
        box->setProperty("counted", true);
        said.push_back(box->text().toStdString());
        if (said.size() >= 4)
          if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->clear();
      }
      press(*box);
    });
    timer.start(5);
  }

  std::unique_ptr<TMessageService> scripted_;
  bool real_ = false;
};

struct ExitCase {
  const char* action;
  const char* before;   // typed into the first field first
  const char* field;    // the field checked as the focus leaves it
  const char* typed;    // into that field
  const char* message;  // a part of what its check says
  const char* answer;   // the button that answers
  bool keeps;           // the check refuses the value: the field keeps the focus
  bool again;           // and refuses what the field holds afterwards as well
};

// A check that shows a message as a click on "Fechar" takes the focus from its field: the screen
// is not closed under it, and the click does nothing once the check showed its message. A second
// click is checked again where the field still holds a refused value, and closes the screen where
// it does not; nothing is written either way.
TEST_F(ExitCheckTest, AClickOnFecharAfterARefusedValueLeavesTheScreenWhole) {
  const ExitCase cases[] = {
      {"MOV_EmprestimoNumero_Inc", "", "T04_NUMLEITOR", "", "O leitor não existe", "OK", true,
       true},
      {"MOV_EmprestimoTombo_Inc", "", "T04_NUMLEITOR", "77", "O leitor não existe", "OK", true,
       true},
      {"MOV_EmprestimoNumero_Inc", "1\t", "T09_NUMACERVO", "99", "não existe", "OK", true, false},
      {"MOV_EmprestimoTombo_Inc", "1\t", "T09_TOMBO", "99", "não existe", "OK", true, false},
      {"MOV_ReservaNumero", "", "T15_NUMLEITOR", "77", "O leitor não existe", "OK", true, false},
      {"MOV_ReservaNumero", "1\t", "T15_NUMACERVO", "99", "O item não existe", "OK", true, false},
      {"MOV_DevolucaoNumero", "", "frNumAcervo", "2", "Confirma a devolução", "&Não", true, false},
      {"MOV_RenovacaoNumero", "", "frNumAcervo", "2", "Confirma a renovação", "&Não", true, false},
      {"CAD_Leitores_Inc", "", "T04_INTERNET", "x", "e-mail informado não é válido", "OK", true,
       true},
      {"CAD_Leitores_Inc", "", "T04_CPF", "123", "O CPF informado não é válido", "&Não", true,
       true},
      // A photo that cannot be shown is told and kept: the focus goes on.
      {"CAD_Acervo_Inc", "", "T09_FOTO", "nada.jpg", "Não foi possível exibir", "OK", false,
       false},
  };
  TForm000& window = Begin();
  const Rows before = Written();
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.field);
    QPointer<TForm> screen;
    QWidget* field = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenOnField(window, c.action, c.before, c.field, screen, field));
    Type(c.typed);
    ASSERT_EQ(Focused(), c.field);
    auto* fechar = screen->findChild<QAbstractButton*>("BotaoFechar");
    ASSERT_NE(fechar, nullptr);
    // The button is brought into the tab's view, as the librarian scrolls to it.
    for (QWidget* w = screen; w != nullptr; w = w->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(fechar);
    ASSERT_FALSE(fechar->visibleRegion().isEmpty());

    for (int click = 1; click <= 2; ++click) {
      SCOPED_TRACE("click " + std::to_string(click));
      // Each message is answered once it shows; a click that shows none leaves nothing waiting.
      std::string said;
      QTimer answer;
      QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        said += box->text().toStdString() + "|";
        for (QAbstractButton* b : box->buttons())
          if (b->text().toStdString() == c.answer) b->click();
      });
      answer.start(5);
      Click(fechar);
      answer.stop();
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      if (click == 2 && !c.again) {
        EXPECT_EQ(said, "");
        EXPECT_EQ(screen, nullptr) << "the second click, with nothing to refuse, closes";
        break;
      }
      EXPECT_NE(said.find(c.message), std::string::npos) << said;
      ASSERT_NE(screen, nullptr) << "the screen closed under its check";
      EXPECT_TRUE(screen->isVisible());
      if (c.keeps) {
        EXPECT_EQ(Focused(), c.field);
      }
    }
    EXPECT_EQ(Written(), before);
    CloseAllScreens(window);
  }
}

// How a message box is answered.
enum class Answer { kClick, kEnter, kEscape };

struct RefusalCase {
  const char* action;
  const char* before;   // typed into the first field first
  const char* field;    // the checked field
  const char* typed;    // a value its check refuses
  const char* message;  // a part of what the check says
  const char* button;   // the button that keeps the focus in the field
  std::vector<Answer> answers;  // the ways of answering that keep it there
  int on_fechar;        // messages a click on "Fechar" then shows: 0 (and it closes) or 1
};

// A check's message is told once per attempt to leave its field, however the librarian answers
// it: as the box closes, the screen takes the activation back and its handler focuses the
// screen's first field, which is no attempt to leave. The focus is back in the field, and a click
// on "Fechar" then refuses once more (the value is still refused) or closes the screen.
TEST_F(ExitCheckTest, ARefusedValueIsToldOnceHoweverItsBoxIsAnswered) {
  const std::vector<Answer> ok{Answer::kClick, Answer::kEnter, Answer::kEscape};
  const std::vector<Answer> no{Answer::kClick, Answer::kEscape};
  const RefusalCase cases[] = {
      {"CAD_Leitores_Inc", "", "T04_DATANASC", "31022014", "não é uma data válida", "OK", ok, 1},
      {"CAD_Acervo_Inc", "", "T09_AQUISICAO", "31022014", "não é uma data válida", "OK", ok, 1},
      {"CAD_Acervo_Inc", "", "T09_PAGINAS", "1-2", "não é um número válido", "OK", ok, 1},
      {"CAD_Leitores_Inc", "", "T04_CPF", "123", "O CPF informado não é válido", "&Não", no, 1},
      {"CAD_Leitores_Inc", "", "T04_INTERNET", "x", "e-mail informado não é válido", "OK", ok, 1},
      {"MOV_EmprestimoNumero_Inc", "", "T04_NUMLEITOR", "77", "O leitor não existe", "OK", ok, 1},
      {"MOV_EmprestimoNumero_Inc", "1\t", "T09_NUMACERVO", "99", "não existe", "OK", ok, 0},
  };
  TForm000& window = Begin();
  const Rows before = Written();
  for (const RefusalCase& c : cases) {
    for (Answer how : c.answers) {
      SCOPED_TRACE(std::string(c.action) + " " + c.field + " answer " +
                   std::to_string(static_cast<int>(how)));
      QPointer<TForm> screen;
      QWidget* field = nullptr;
      ASSERT_NO_FATAL_FAILURE(OpenOnField(window, c.action, c.before, c.field, screen, field));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
      Type(c.typed);
      ASSERT_EQ(Focused(), c.field);

      std::vector<std::string> said;
      QTimer answer;
      AnswerBoxes(answer, said, field, [&](QMessageBox& box) {
        if (how == Answer::kEnter || how == Answer::kEscape) {
          QTest::keyClick(&box, how == Answer::kEnter ? Qt::Key_Return : Qt::Key_Escape);
          return;
        }
        for (QAbstractButton* b : box.buttons())
          if (b->text().toStdString() == c.button)
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
      });
      Type("\t");
      ASSERT_EQ(said.size(), 1u) << (said.empty() ? "" : said.front());
      EXPECT_NE(said.front().find(c.message), std::string::npos) << said.front();
      EXPECT_EQ(Focused(), c.field);

      said.clear();
      auto* fechar = screen->findChild<QAbstractButton*>("BotaoFechar");
      ASSERT_NE(fechar, nullptr);
      for (QWidget* w = screen; w != nullptr; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(fechar);
      Click(fechar);
      answer.stop();
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_EQ(static_cast<int>(said.size()), c.on_fechar);
      EXPECT_EQ(screen == nullptr, c.on_fechar == 0);
      if (screen != nullptr) {
        EXPECT_EQ(Focused(), c.field);
      }
      CloseAllScreens(window);
    }
  }
  EXPECT_EQ(Written(), before);
}

// A scanner types the item's number and its Enter at once after the reader's Tab: they were on
// their way before the question about the reader's fine stood on the screen, and do not answer
// it.
TEST_F(ExitCheckTest, KeysTypedBeforeAQuestionShowsDoNotAnswerIt) {
  AddReaderWithAPendingFine();
  TForm000& window = Begin();
  const Rows before = Written();
  auto* screen = dynamic_cast<TForm200*>(Open(window, "MOV_EmprestimoNumero_Inc"));
  ASSERT_NE(screen, nullptr);
  Type("3");

  // As the question is being shown, and before it is on the screen, the item's number and its
  // Enter arrive; the window system hands keys to the window that has the focus when they are
  // handled, which is the question's by then.
  std::string asked;
  bool open_after_the_keys = false;
  QTimer answer;
  class TOnShow : public QObject {
   public:
    std::function<void(QMessageBox*)> shown;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Show)
        if (auto* box = qobject_cast<QMessageBox*>(watched); box != nullptr && shown)
          std::exchange(shown, nullptr)(box);
      return false;
    }
  } on_show;
  on_show.shown = [&](QMessageBox* box) {
    asked = box->text().toStdString();
    const QPointer<QMessageBox> question(box);
    QTimer::singleShot(0, [&, question] {
      if (!question) return;
      for (Qt::Key key : {Qt::Key_1, Qt::Key_Return}) QTest::keyClick(question->windowHandle(), key);
      // Whoever is still asked once the keys are in answers No.
      QObject::connect(&answer, &QTimer::timeout, [&, question] {
        if (!question || !question->isVisible()) return;
        answer.stop();
        open_after_the_keys = true;
        for (QAbstractButton* b : question->buttons())
          if (b->text() == QString::fromUtf8("&Não")) b->click();
      });
      answer.start(5);
    });
  };
  qApp->installEventFilter(&on_show);
  Type("\t");
  qApp->removeEventFilter(&on_show);
  answer.stop();

  EXPECT_EQ(asked, "MULTADO possui multas pendentes.\nDeseja prosseguir com o empréstimo ?");
  EXPECT_TRUE(open_after_the_keys) << "the keys answered the question";
  EXPECT_EQ(screen->T04_NUMLEITOR->Value(), 0);
  EXPECT_EQ(screen->frNome->Text(), "");
  EXPECT_EQ(Focused(), "T04_NUMLEITOR");
  EXPECT_EQ(screen->MemTable1->RecordCount(), 0);
  EXPECT_EQ(Written(), before);
}

// The scanner's number and Enter already wait in the queue, for the item field that has the focus
// once the reader's Tab is handled, while the reader's check is still deciding to ask about the
// fine: the check's work waits on the question, so they reach neither the item field (whose
// Enter would lend the item before the question is answered) nor the question.
TEST_F(ExitCheckTest, KeysQueuedForTheNextFieldBeforeAQuestionReachNeitherIt) {
  AddReaderWithAPendingFine();
  TForm000& window = Begin();
  const Rows before = Written();
  auto* screen = dynamic_cast<TForm200*>(Open(window, "MOV_EmprestimoNumero_Inc"));
  ASSERT_NE(screen, nullptr);
  Type("3");

  QWidget* item = screen->T09_NUMACERVO->focusProxy() != nullptr
                      ? screen->T09_NUMACERVO->focusProxy()
                      : screen->T09_NUMACERVO;
  for (const auto& [key, text] : {std::pair{Qt::Key_1, QString("1")},
                                  std::pair{Qt::Key_Return, QString("\r")}}) {
    QCoreApplication::postEvent(item, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(item,
                                new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
  }
  std::string asked;
  class TAnswerNo : public QObject {
   public:
    std::string* asked = nullptr;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() != QEvent::Show) return false;
      auto* box = qobject_cast<QMessageBox*>(watched);
      if (box == nullptr || !asked->empty()) return false;
      *asked = box->text().toStdString();
      const QPointer<QMessageBox> question(box);
      QTimer::singleShot(0, [question] {
        if (!question) return;
        for (QAbstractButton* b : question->buttons())
          if (b->text() == QString::fromUtf8("&Não")) b->click();
      });
      return false;
    }
  } answer_no;
  answer_no.asked = &asked;
  qApp->installEventFilter(&answer_no);
  Type("\t");
  QApplication::sendPostedEvents();
  qApp->removeEventFilter(&answer_no);

  EXPECT_EQ(asked, "MULTADO possui multas pendentes.\nDeseja prosseguir com o empréstimo ?");
  EXPECT_EQ(screen->T09_NUMACERVO->Value(), 0) << "the queued number reached the item field";
  EXPECT_EQ(screen->MemTable1->RecordCount(), 0);
  EXPECT_EQ(Written(), before);
}

// How a page is turned.
enum class Turn { kClick, kWheel, kCtrlTab, kCtrlShiftTab, kProgram, kTabKey, kScreenTabs };

struct PageTurnCase {
  const char* action;
  bool alteration;      // the row is opened from the list first
  const char* field;    // the checked field, on the page turned from
  const char* typed;    // a value its check refuses
  const char* valid;    // and one it takes
  const char* message;  // a part of what the check says
  const char* button;   // the button that keeps the focus in the field
  const char* pages;    // the page control turned
  int to;               // the page turned to, by a click or the program
  Turn how;
};

// A page turned away from the field with the focus is an attempt to leave that field, however it
// is turned: a field whose check refuses its value says so once and keeps the focus, and its page
// stays up, in every page control of the screen. With a value the check takes, the same turn
// turns the page and the focus goes into the page turned to. The alteration screens turn back to
// their list by themselves when activated: the check's message closing is no activation, and the
// row being altered stays; the librarian back from another screen's tab is one, and its turn is
// refused as any other, told once, the row and its page kept.
TEST_F(ExitCheckTest, APageDoesNotTurnAwayFromARefusedValue) {
  qdb::TQDBDatabase& database = *Module().Database1;
  Exec(database, "Insert Into T16_TURM (T16_Turma) Values ('1A')");
  Exec(database, "Update T04_LEIT Set T04_NumTurma = 1");
  Exec(database, "Insert Into T06_EDIT (T06_Editora) Values ('EDITORA')");
  Exec(database, "Insert Into T07_CLAS (T07_Classificacao) Values ('CONTOS')");
  Exec(database, "Update T09_ACER Set T09_NumEditora = 1, T09_NumClassific = 1");
  const char* date = "não é uma data válida";
  const PageTurnCase cases[] = {
      {"CAD_Leitores_Inc", false, "T04_DATANASC", "31022014", "12052014", date, "OK",
       "PageControl2", 1, Turn::kClick},
      {"CAD_Leitores_Inc", false, "T04_DATANASC", "31022014", "12052014", date, "OK",
       "PageControl2", 2, Turn::kClick},
      {"CAD_Leitores_Inc", false, "T04_DATACADASTRO", "31022014", "12052014", date, "OK",
       "PageControl2", 1, Turn::kWheel},
      {"CAD_Leitores_Inc", false, "T04_DATANASC", "31022014", "12052014", date, "OK",
       "PageControl2", 1, Turn::kCtrlTab},
      {"CAD_Leitores_Inc", false, "T04_DATANASC", "31022014", "12052014", date, "OK",
       "PageControl2", 2, Turn::kCtrlShiftTab},
      {"CAD_Leitores_Inc", false, "T04_DATANASC", "31022014", "12052014", date, "OK",
       "PageControl2", 1, Turn::kProgram},
      {"CAD_Leitores_Inc", false, "T04_CPF", "123", "11144477735",
       "O CPF informado não é válido", "&Não", "PageControl2", 2, Turn::kClick},
      {"CAD_Leitores_Inc", false, "T04_INTERNET", "x", "ana@escola.br",
       "e-mail informado não é válido", "OK", "PageControl2", 0, Turn::kClick},
      {"CAD_Leitores_Inc", false, "T04_INTERNET", "x", "ana@escola.br",
       "e-mail informado não é válido", "OK", "PageControl2", 2, Turn::kCtrlTab},
      {"CAD_Acervo_Inc", false, "T09_AQUISICAO", "31022014", "12052014", date, "OK",
       "PageControl2", 1, Turn::kClick},
      {"CAD_Acervo_Inc", false, "T09_PAGINAS", "1-2", "12", "não é um número válido", "OK",
       "PageControl2", 3, Turn::kClick},
      {"CAD_Acervo_Inc", false, "T09_PAGINAS", "1-2", "12", "não é um número válido", "OK",
       "PageControl2", 1, Turn::kWheel},
      {"CAD_Leitores_Alt", true, "T04_DATANASC", "31022014", "12052014", date, "OK",
       "PageControl2", 1, Turn::kClick},
      {"CAD_Leitores_Alt", true, "T04_DATANASC", "31022014", "12052014", date, "OK",
       "PageControl1", 0, Turn::kClick},
      {"CAD_Leitores_Alt", true, "T04_INTERNET", "x", "ana@escola.br",
       "e-mail informado não é válido", "OK", "PageControl2", 0, Turn::kCtrlShiftTab},
      {"CAD_Leitores_Alt", true, "T04_DATANASC", "31022014", "12052014", date, "OK",
       "PageControl1", 0, Turn::kTabKey},
      {"CAD_Acervo_Alt", true, "T09_AQUISICAO", "31022014", "12052014", date, "OK",
       "PageControl1", 0, Turn::kClick},
      {"CAD_Acervo_Alt", true, "T09_PAGINAS", "1-2", "12", "não é um número válido", "OK",
       "PageControl2", 2, Turn::kClick},
      {"CAD_Acervo_Alt", true, "T09_AQUISICAO", "31022014", "12052014", date, "OK",
       "PageControl1", 0, Turn::kTabKey},
      // Another screen's tab and back: the alteration turns back to its list as it is activated
      // again, dropping the row being altered, once its fields let the focus go.
      {"CAD_Leitores_Alt", true, "T04_DATANASC", "31022014", "12052014", date, "OK",
       "PageControl1", 0, Turn::kScreenTabs},
      {"CAD_Acervo_Alt", true, "T09_PAGINAS", "1-2", "12", "não é um número válido", "OK",
       "PageControl1", 0, Turn::kScreenTabs},
  };
  TForm000& window = Begin();
  const Rows before = Written();
  for (const PageTurnCase& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.field + " " + c.pages + " turn " +
                 std::to_string(static_cast<int>(c.how)));
    QPointer<TForm> screen = Open(window, c.action);
    ASSERT_NE(screen, nullptr);
    if (c.alteration) {
      auto button = [&](const char* name) {
        auto* b = screen->findChild<QAbstractButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
      };
      button("BotaoFiltrar");
      button("BotaoAltera");
    }
    auto* field = screen->findChild<QLineEdit*>(c.field);
    auto* pages = screen->findChild<TPageControl*>(c.pages);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(pages, nullptr);
    ASSERT_TRUE(FocusOnItsPage(*screen, field));
    QTest::keyClick(field, Qt::Key_Home);
    Type(c.typed);
    ASSERT_EQ(Focused(), c.field);
    auto shown = [&] {
      std::vector<QWidget*> up;
      for (TPageControl* control : screen->findChildren<TPageControl*>())
        up.push_back(control->currentWidget());
      return up;
    };
    const std::vector<QWidget*> up = shown();
    QWidget* turned_from = pages->currentWidget();

    std::vector<std::string> said;
    QTimer answer;
    AnswerBoxes(answer, said, field, [&](QMessageBox& box) {
      for (QAbstractButton* b : box.buttons())
        if (b->text().toStdString() == c.button)
          QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    });
    bool turned = true;
    auto turn = [&] {
      QTabBar* tabs = pages->tabBar();
      switch (c.how) {
        case Turn::kClick:
          for (QWidget* w = tabs; w != nullptr; w = w->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(tabs);
          Click(tabs, tabs->tabRect(c.to));
          break;
        case Turn::kWheel: {
          const QPointF at = tabs->tabRect(pages->currentIndex()).center();
          QWheelEvent wheel(at, tabs->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, {},
                            Qt::NoScrollPhase, false);
          QApplication::sendEvent(tabs, &wheel);
          break;
        }
        case Turn::kCtrlTab:
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
          break;
        case Turn::kCtrlShiftTab:
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                          Qt::ControlModifier | Qt::ShiftModifier);
          break;
        case Turn::kProgram:
          turned = pages->SetActivePage(pages->widget(c.to));
          break;
        case Turn::kTabKey:
          Type("\t");
          break;
        case Turn::kScreenTabs: {
          TScreenTabs& screens = *window.AdvOfficeMDITabSet1;
          Open(window, "CAD_Autores_Inc");
          screens.setCurrentIndex(screens.IndexOfScreen(screen));
          break;
        }
      }
      QApplication::processEvents();
    };
    turn();
    EXPECT_EQ(said.size(), 1u);
    EXPECT_TRUE(!said.empty() && said.front().find(c.message) != std::string::npos)
        << (said.empty() ? "no message" : said.front());
    EXPECT_TRUE(shown() == up) << "a page turned under the refused value";
    EXPECT_EQ(Focused(), c.field);
    EXPECT_TRUE(field->isVisible());
    if (c.alteration) {
      EXPECT_EQ(dynamic_cast<TRegisterTemplate&>(*screen).ClientDS1->State(), dsEdit)
          << "the row being altered was dropped";
    }
    if (c.how == Turn::kProgram) {
      EXPECT_FALSE(turned);
    }

    // A value the check takes lets the same turn through.
    if (c.how == Turn::kScreenTabs) {
      ASSERT_EQ(window.AdvOfficeMDITabSet1->CurrentScreen(), screen);
    }
    said.clear();
    field->clear();
    QTest::keyClick(field, Qt::Key_Home);
    Type(c.valid);
    turn();
    answer.stop();
    EXPECT_TRUE(said.empty()) << (said.empty() ? "" : said.front());
    if (c.how != Turn::kTabKey) {
      EXPECT_NE(pages->currentWidget(), turned_from);
      if (c.how == Turn::kClick || c.how == Turn::kProgram) {
        EXPECT_EQ(pages->currentIndex(), c.to);
      }
      QWidget* focus = QApplication::focusWidget();
      EXPECT_TRUE(focus != nullptr && pages->currentWidget()->isAncestorOf(focus))
          << "the focus is not in the page turned to: " << Focused();
    }
    CloseAllScreens(window);
  }
  EXPECT_EQ(Written(), before);
}

struct StillClickCase {
  const char* action;
  const char* field;    // the checked field
  const char* typed;    // a value its check refuses
  const char* message;  // a part of what the check says
  const char* label;    // the text of the label clicked; none: the row of the field's page tabs,
                        // right of the last tab
};

// A click on what takes no focus (a label, the bare row of a page control's tabs) is no attempt
// to leave the field with the focus: the focus stays there, unchecked, and nothing turns; the
// value is still checked when the field is left, once.
TEST_F(ExitCheckTest, AClickOnWhatTakesNoFocusLeavesTheFocusInTheField) {
  const StillClickCase cases[] = {
      {"CAD_Leitores_Inc", "T04_DATANASC", "31022014", "não é uma data válida", "Data de Nasc."},
      {"CAD_Leitores_Inc", "T04_CPF", "123", "O CPF informado não é válido", nullptr},
      {"CAD_Acervo_Inc", "T09_PAGINAS", "1-2", "não é um número válido", "Sub-título"},
      {"MOV_ReservaNumero", "T15_NUMLEITOR", "77", "O leitor não existe", "No. Leitor"},
  };
  TForm000& window = Begin();
  const Rows before = Written();
  for (const StillClickCase& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.field);
    QPointer<TForm> screen = Open(window, c.action);
    ASSERT_NE(screen, nullptr);
    auto* field = screen->findChild<QLineEdit*>(c.field);
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(FocusOnItsPage(*screen, field));
    QTest::keyClick(field, Qt::Key_Home);
    Type(c.typed);
    ASSERT_EQ(Focused(), c.field);

    std::vector<std::string> said;
    QTimer answer;
    // OK, or No to a question: the field keeps the focus.
    AnswerBoxes(answer, said, field, [](QMessageBox& box) {
      for (QAbstractButton* b : box.buttons())
        if (b->text() == "OK" || b->text() == QString::fromUtf8("&Não")) b->click();
    });
    if (c.label != nullptr) {
      QLabel* label = nullptr;
      for (QLabel* l : screen->findChildren<QLabel*>())
        if (l->text() == QString::fromUtf8(c.label) && l->isVisible()) label = l;
      ASSERT_NE(label, nullptr) << c.label;
      Click(label);
    } else {
      TPageControl* pages = nullptr;
      for (QWidget* w = field; w != nullptr && pages == nullptr; w = w->parentWidget())
        pages = dynamic_cast<TPageControl*>(w);
      ASSERT_NE(pages, nullptr);
      QWidget* current = pages->currentWidget();
      const QRect tabs = pages->tabBar()->geometry();
      Click(pages, QRect(pages->width() - 20, tabs.top(), 10, tabs.height()));
      EXPECT_EQ(pages->currentWidget(), current);
    }
    QApplication::processEvents();
    EXPECT_TRUE(said.empty()) << said.front();
    EXPECT_EQ(Focused(), c.field);

    Type("\t");
    answer.stop();
    EXPECT_EQ(said.size(), 1u);
    EXPECT_TRUE(!said.empty() && said.front().find(c.message) != std::string::npos)
        << (said.empty() ? "no message" : said.front());
    EXPECT_EQ(Focused(), c.field);
    CloseAllScreens(window);
  }
  EXPECT_EQ(Written(), before);
}

}  // namespace
}  // namespace app_testing
