// The keys of a question about a reader's overdue loan, as the program comes to read them late or
// with a part of them gone elsewhere: the real executable under Xvfb at 1024 x 768, the keys
// typed by the X server at its own pace.
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "app/maintenance/form015_backup.h"
#include "platform/ui/key_bursts.h"
#include "tests/app/core/program_fixture.h"
#include "tests/app/program/server_paced_keys.h"

namespace program_testing {
namespace {

class QuestionKeysTest : public ProgramTest {
 protected:
  QuestionKeysTest() : ProgramTest("1024x768") {}

  // The program on a library whose one reader has an overdue loan, at "Inclusão de Empréstimos -
  // Por Número" with the keyboard.
  std::unique_ptr<Process> StartAtLoans(const fs::path& output) {
    {
      TFolderData data(root_ / "data1");
      data.Exec("Update T03_CONF Set T03_ImpRecibo = False, T03_MsgEmAtraso = True");
      data.Exec("Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ('LIVRO', 7)");
      data.Exec("Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('ANA', False)");
      data.Exec("Insert Into T09_ACER (T09_Titulo, T09_Tombo, T09_NumTipoItem, T09_Emprestado, "
                "T09_Reservado, T09_NaoEmprestar) Values ('TITULO 1', 101, 1, True, False, False)");
      // ANA has had item 1 since 2020: her loan is late whatever the day.
      data.Exec("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (1, '2020-01-01')");
      data.Exec("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao) "
                "Values (1, 1, '2020-01-08')");
    }
    // Today's backup is there already: the first activation shows nothing.
    fs::create_directories(root_ / "data1" / "Backup");
    std::ofstream(root_ / "data1" / "Backup" / NomeArquivoBackup(Today()));
    switches_ = {"PRADIMO_SCRIPTED_DIALOGS=0"};
    auto program = StartToMainWindow("data1", output);
    X(FocusOn(WindowId(kMainTitle, true)));
    Click(kMainTitle, RibbonPoint("Principal", "mpEmprestimos"));
    EXPECT_TRUE(WaitFor([&] { return VisibleWindows() > 1; }, 30)) << "no menu of loans";
    X("xdotool key --delay 30 Down Return");
    EXPECT_TRUE(WaitFor([&] { return VisibleWindows() == 1; }, 30)) << "the menu stays";
    return program;
  }
  // Ends the program with "Sair"; its exit status.
  int Sair(Process& program) {
    Click(kMainTitle, RibbonPoint("Principal", "MenuBotaoSair"));
    return program.Wait(60);
  }
  // The program's windows on the screen (its main window, menus, boxes).
  int VisibleWindows() const {
    const std::string ids = SearchWindows("--onlyvisible --classname pradimo");
    return static_cast<int>(std::count(ids.begin(), ids.end(), '\n'));
  }
};

// A reader with an overdue loan, her card read into "Inclusão de Empréstimos - Por Número" and
// the scanner going on with one long stream of digits and an Enter, a key every 15 ms; the
// program is held once the question about the loan shows, so that it takes in the rest of the
// stream, far more keys than a burst is kept for, at once. None of them answers the question:
// the key pressed after a pause does (N refuses the reader), and no loan is made.
TEST_F(QuestionKeysTest, AStreamTakenInAtOnceNeverAnswersAQuestion) {
  const fs::path output = root_ / "stream.txt";
  auto program = StartAtLoans(output);
  TServerPacedKeys keys(display_);
  ASSERT_TRUE(keys.Ready());
  // The card, then some 4 seconds of the stream: the question comes up early in it.
  std::vector<uint32_t> stream{'1', kXKeyReturn};
  stream.insert(stream.end(), 300, '1');
  stream.push_back(kXKeyReturn);
  bool typed = false;
  std::thread scanner([&] { typed = keys.Type(stream, 15); });
  const bool asked = WaitFor([&] { return HasTitle("Atenção", true); }, 60);
  if (asked) kill(program->Pid(), SIGSTOP);
  scanner.join();
  if (asked) kill(program->Pid(), SIGCONT);
  ASSERT_TRUE(typed);
  ASSERT_TRUE(asked) << ReadFile(output);
  // Nothing but a key pressed after a pause closes the question: a while with none typed is
  // time enough for the stream to have answered it.
  EXPECT_FALSE(WaitFor([&] { return !HasTitle("Atenção", true); }, 5))
      << "the stream answered the question";

  const bool refused = WaitFor(
      [&] {
        if (!HasTitle("Atenção", true)) return true;
        keys.Type({'n'}, 0, 2 * kBurstGapMs);
        return WaitFor([&] { return !HasTitle("Atenção", true); }, 10);
      },
      120);
  ASSERT_TRUE(refused) << "the question stays";
  Screenshot("scanner_stream_after");
  EXPECT_EQ(Sair(*program), 0) << ReadFile(output);
  TFolderData data(root_ / "data1");
  EXPECT_EQ(data.Column("Select Count(*) From T13_MOVM"), std::vector<std::string>{"1"});
  EXPECT_EQ(data.Column("Select Count(*) From T11_MOVI"), std::vector<std::string>{"1"});
}

// A key pressed in the program and let go once the keyboard was elsewhere (another program's
// window given it as the key was down, here no window at all): its release never reaches the
// program. That key is pressed anew later, not held: the first press of it after a question
// showed answers the question.
TEST_F(QuestionKeysTest, AKeyLetGoElsewhereAnswersTheNextQuestionAtItsFirstPress) {
  const fs::path output = root_ / "elsewhere.txt";
  auto program = StartAtLoans(output);
  X("xdotool keydown n");
  {
    xcb_connection_t* connection = xcb_connect(display_.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_NONE, XCB_NONE, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
  }
  X("xdotool keyup n");
  keyboard_.clear();
  Keys(kMainTitle, "ctrl+a 1 Return");
  ASSERT_TRUE(WaitFor([&] { return HasTitle("Atenção", true); }, 60)) << ReadFile(output);
  TServerPacedKeys keys(display_);
  ASSERT_TRUE(keys.Ready());
  // Pressed once, long enough after the box is on the screen for the program to know it is.
  ASSERT_TRUE(keys.Type({'n'}, 0, 10 * kBurstGapMs));
  EXPECT_TRUE(WaitFor([&] { return !HasTitle("Atenção", true); }, 30)) << "the question stays";
  if (HasTitle("Atenção", true)) keys.Type({kXKeyEscape}, 0, 2 * kBurstGapMs);
  EXPECT_EQ(Sair(*program), 0) << ReadFile(output);
  TFolderData data(root_ / "data1");
  EXPECT_EQ(data.Column("Select Count(*) From T13_MOVM"), std::vector<std::string>{"1"});
}

// The question answered by keys a button acts on once they are let go (Space, the focus moved
// with Tab first): the release of a key whose press the box took reaches the button too, and the
// question goes with the button's answer, the first time it is pressed.
TEST_F(QuestionKeysTest, AButtonTakesTheReleaseOfAKeyPressedForIt) {
  const std::vector<uint32_t> answers[] = {{' '}, {kXKeyTab, ' '}};
  for (const std::vector<uint32_t>& answer : answers) {
    SCOPED_TRACE(answer.size() == 1 ? "Space" : "Tab, Space");
    fs::remove_all(root_ / "data1");
    fs::create_directories(root_ / "data1");
    const fs::path output = root_ / "release.txt";
    auto program = StartAtLoans(output);
    Keys(kMainTitle, "ctrl+a 1 Return");
    ASSERT_TRUE(WaitFor([&] { return HasTitle("Atenção", true); }, 60)) << ReadFile(output);
    TServerPacedKeys keys(display_);
    ASSERT_TRUE(keys.Ready());
    // A person's keys, long enough after the box is on the screen for the program to know it is.
    ASSERT_TRUE(keys.Type(answer, 100, 10 * kBurstGapMs));
    EXPECT_TRUE(WaitFor([&] { return !HasTitle("Atenção", true); }, 30)) << "the question stays";
    // Unanswered, it is refused (a button held down by a lost release is let go first), so that
    // the program can end.
    for (int i = 0; i < 2 && HasTitle("Atenção", true); ++i)
      keys.Type({kXKeyEscape}, 0, 2 * kBurstGapMs);
    Screenshot(std::string("question_released_") + (answer.size() == 1 ? "space" : "tab_space"));
    EXPECT_EQ(Sair(*program), 0) << ReadFile(output);
  }
}

}  // namespace
}  // namespace program_testing
