// The boxes a librarian's key raises as work ends or a screen opens (the maintenance screens',
// the login's, a refused menu choice's), with more keys typed right behind that key, as a scanner
// or a typist racing ahead types them: the box stays through the burst and takes the key pressed
// after a pause; the work the first key started runs once. The real executable with its real
// dialogs under Xvfb at 1024 x 768.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>

#include "app/maintenance/form015_backup.h"
#include "app/maintenance/form016_restore.h"
#include "app/maintenance/form040_reorganisation.h"
#include "app/maintenance/form045_delete_loans.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/key_bursts.h"
#include "tests/app/core/workstation_process.h"
#include "tests/app/program/librarian_day_fixture.h"
#include "tests/app/program/window_map_watch.h"

namespace program_testing {
namespace {

constexpr const char* kBoxTitle = "Atenção";
constexpr const char* kBackupTitle = "Realiza Cópia de Segurança (Backup)";
constexpr const char* kRestoreTitle = "Restaura Cópia de Segurança (Restore)";
constexpr const char* kReorganiseTitle = "Reordena Arquivos";
constexpr const char* kLoginTitle = "Acesso ao Sistema";
constexpr const char* kDeleteLoansTitle =
    "Apaga todas as reservas e todos os empréstimos cadastrados";

using TPacedKeys = std::vector<std::pair<uint32_t, uint32_t>>;

class MaintenanceBoxKeysTest;

// What a case does around the burst: `start` brings the program to where the trigger is to be
// typed and says what is typed before the burst (the trigger last); the boxes come one after the
// other, each answered after a pause by its key of `answers`; `end` checks what became of the
// work and ends the program.
struct TBoxCase {
  const char* name;
  std::function<std::unique_ptr<Process>(MaintenanceBoxKeysTest&, TPacedKeys&)> start;
  std::vector<uint32_t> answers;
  std::function<void(MaintenanceBoxKeysTest&, Process&, TServerPacedKeys&)> end;
};

const uint32_t kBurstPaces[] = {5, 15, 100};

class MaintenanceBoxKeysTest : public LibrarianDayTest,
                               public ::testing::WithParamInterface<const char*> {
 protected:
  // A library with a reader, an item, a class and a user, kept aside for each run to start from,
  // and a backup of it, copia.bkp, taken before the reader DEPOIS came.
  void SetUp() override {
    LibrarianDayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TFolderData data(root_ / "data2");
    data.Exec("Insert Into T16_TURM (T16_Turma) Values ('5A')");
    data.Exec("Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ('LIVRO', 7)");
    data.Exec("Insert Into T09_ACER (T09_Titulo, T09_Tombo, T09_NumTipoItem, T09_Emprestado, "
              "T09_Reservado, T09_NaoEmprestar) Values ('TITULO', 101, 1, False, False, False)");
    data.Exec("Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('ANTES', False)");
    ASSERT_TRUE(data.Backup(root_ / "copia.bkp"));
    data.Exec("Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('DEPOIS', False)");
    data.Exec("Insert Into T01_USUA (T01_Usuario, T01_Senha) Values ('ANA', '12')");
    data.Exec("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (1, '2026-01-01')");
    data.Exec("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao) "
              "Values (1, 1, '2099-01-08')");
  }
  // The program's folder made anew from the library kept aside, its day's backup made already
  // (so that the day's first activation raises no box of its own).
  void FreshLibrary() {
    fs::remove_all(root_ / "data1");
    fs::copy(root_ / "data2", root_ / "data1", fs::copy_options::recursive);
    fs::create_directories(DaysBackup().parent_path());
    // A few bytes no backup is.
    std::ofstream(DaysBackup()) << "antigo";
  }

  fs::path DaysBackup() const {
    return root_ / "data1" / "Backup" / NomeArquivoBackup(Today());
  }
  std::vector<std::string> Loans() {
    TFolderData data(root_ / "data1");
    return data.Column("Select Count(*) From T11_MOVI");
  }
  std::vector<std::string> Readers() {
    TFolderData data(root_ / "data1");
    return data.Column("Select T04_Leitor From T04_LEIT Order By T04_Leitor");
  }

  // The program with its real dialogs, at its main window.
  std::unique_ptr<Process> Start(const std::string& name) {
    FreshLibrary();
    output_ = root_ / (name + ".txt");
    switches_ = {"PRADIMO_SCRIPTED_DIALOGS=0"};
    keyboard_.clear();
    return StartToMainWindow("data1", output_);
  }
  // The program on a folder that asks who logs in, at its login dialog, which has the keyboard.
  std::unique_ptr<Process> StartToLogin(const std::string& name) {
    FreshLibrary();
    {
      TFolderData data(root_ / "data1");
      data.Exec("Update T03_CONF Set T03_PedeSenha = True");
    }
    output_ = root_ / (name + ".txt");
    switches_ = {"PRADIMO_SCRIPTED_DIALOGS=0"};
    keyboard_.clear();
    auto program = Program("data1", output_);
    EXPECT_TRUE(WaitFor([&] { return HasTitle(kLoginTitle, true); }, 60)) << ReadFile(output_);
    X(FocusOn(WindowId(kLoginTitle, true)));
    return program;
  }

  // Opens a maintenance screen from its ribbon button on "Ferramentas".
  void OpenScreen(const std::string& button, const std::string& title) {
    Click(kMainTitle, RibbonPoint("Ferramentas", ""));
    Click(kMainTitle, RibbonPoint("Ferramentas", button));
    ASSERT_TRUE(WaitFor([&] { return HasTitle(title, true); }, 60)) << ReadFile(output_);
  }
  // Gives the keyboard to the OK button of the screen titled `title` (laid out here by `make`)
  // without pressing it: the mouse goes down on the button and comes up off it, as a hand that
  // thought better of the click.
  template <typename Make>
  void FocusOk(const std::string& title, Make make) {
    QSize size;
    const QPoint ok = PointIn(make, "BotaoOK", &size);
    const QRect screen = Geometry(WindowId(title, true));
    ASSERT_EQ(screen.size(), size) << "the screen is laid out here as on the X server";
    X(FocusOn(WindowId(title, true)));
    const QPoint on = screen.topLeft() + ok, off = screen.topLeft() + QPoint(8, 8);
    X("xdotool mousemove --sync " + std::to_string(on.x()) + " " + std::to_string(on.y()) +
      " mousedown 1 mousemove --sync " + std::to_string(off.x()) + " " +
      std::to_string(off.y()) + " mouseup 1");
    ASSERT_FALSE(HasTitle(kBoxTitle, true)) << "the screen's OK ran";
  }

  // Answers the box `id` with `key` pressed after a pause, knowing it by its window: a box that
  // comes up as soon as this one went is a box of its own, not this one staying.
  bool Answer(TServerPacedKeys& keys, const std::string& id, uint32_t key) const {
    return WaitFor(
        [&] {
          if (!Shows(id)) return true;
          keys.Type({key}, 0, 2 * kBurstGapMs);
          return WaitFor([&] { return !Shows(id); }, 10);
        },
        120);
  }
  // Whether the window `id` is on the screen.
  bool Shows(const std::string& id) const {
    for (const auto& [window, title] : Windows(true))
      if (window == id) return true;
    return false;
  }

  static std::vector<TBoxCase> Cases();
  // Typed as a person who reads the screen types: after a pause.
  static TPacedKeys Unhurried(const std::vector<uint32_t>& keys) {
    TPacedKeys paced;
    for (uint32_t key : keys) paced.emplace_back(key, 2 * kBurstGapMs);
    return paced;
  }
  // The keys of a name, from where the dialog put the caret: End, a BackSpace for each letter
  // of `old` (a digit of a burst left there survives them and spoils the name), then `name`.
  static TPacedKeys Retyped(const std::string& old, const std::string& name) {
    TPacedKeys typed{{kXKeyEnd, 2 * kBurstGapMs}};
    for (size_t i = 0; i < old.size(); ++i) typed.emplace_back(kXKeyBackSpace, 30);
    for (char c : name) typed.emplace_back(static_cast<uint32_t>(c), 30);
    return typed;
  }
  // Ends the program with "Sair" of the ribbon's first page.
  void Sair(Process& program) {
    Click(kMainTitle, RibbonPoint("Principal", ""));
    EXPECT_EQ(LibrarianDayTest::Sair(program), 0) << ReadFile(output_);
  }
  // Closes a maintenance screen with Escape after a pause, then ends the program.
  void CloseAndSair(const std::string& title, Process& program, TServerPacedKeys& keys) {
    ASSERT_TRUE(keys.TypeEach(Unhurried({kXKeyEscape})));
    ASSERT_TRUE(WaitFor([&] { return !HasTitle(title, true); }, 60)) << "the screen stays";
    Sair(program);
  }
  // The login's refusal answered, the keyboard is in the name again: the right user and password
  // log in, and the main window comes; then the program ends.
  void LogInAndSair(const std::string& typed_name, Process& program, TServerPacedKeys& keys) {
    TPacedKeys typed = Retyped(typed_name, "ana");
    typed.insert(typed.end(), {{kXKeyTab, 30}, {'1', 30}, {'2', 30}, {kXKeyReturn, 30}});
    ASSERT_TRUE(keys.TypeEach(typed));
    ASSERT_TRUE(WaitFor([&] { return !HasTitle(kLoginTitle, true); }, 60))
        << "the right user did not log in\n" << ReadFile(output_);
    EXPECT_FALSE(WaitFor([&] { return HasTitle(kBoxTitle, true); }, 2))
        << "the right user was refused\n" << ReadFile(output_);
    Sair(program);
  }

  fs::path output_;
  // Another workstation on the program's folder, while one is needed.
  std::unique_ptr<app_testing::TWorkstationProcess> other_;
};

std::vector<TBoxCase> MaintenanceBoxKeysTest::Cases() {
  const auto login = [](const std::string& name, const std::string& password) {
    return [name, password](MaintenanceBoxKeysTest& test, TPacedKeys& typed) {
      auto program = test.StartToLogin("login");
      for (char c : name) typed.emplace_back(static_cast<uint32_t>(c), 30);
      typed.emplace_back(kXKeyTab, 30);
      for (char c : password) typed.emplace_back(static_cast<uint32_t>(c), 30);
      typed.emplace_back(kXKeyReturn, 30);
      return program;
    };
  };
  return {
      // The screen's OK on today's backup: asked whether to make it again (Sim, after a pause),
      // then told it was made.
      {"backup_again",
       [](MaintenanceBoxKeysTest& test, TPacedKeys& typed) {
         auto program = test.Start("backup");
         test.OpenScreen("MenuBotaoBackup", kBackupTitle);
         test.FocusOk(kBackupTitle, [] { return std::make_unique<TForm015>(); });
         typed.emplace_back(kXKeyReturn, 2 * kBurstGapMs);
         return program;
       },
       {kXKeyReturn, kXKeyReturn},
       [](MaintenanceBoxKeysTest& test, Process& program, TServerPacedKeys& keys) {
         EXPECT_GT(fs::file_size(test.DaysBackup()), 100u) << "the backup was not made again";
         test.CloseAndSair(kBackupTitle, program, keys);
       }},
      // The screen's OK on a backup that is not there.
      {"restore_no_file",
       [](MaintenanceBoxKeysTest& test, TPacedKeys& typed) {
         auto program = test.Start("restore_no_file");
         test.OpenScreen("MenuBotaoRestore", kRestoreTitle);
         test.FocusOk(kRestoreTitle, [] { return std::make_unique<TForm016>(); });
         typed.emplace_back(kXKeyReturn, 2 * kBurstGapMs);
         return program;
       },
       {kXKeyReturn},
       [](MaintenanceBoxKeysTest& test, Process& program, TServerPacedKeys& keys) {
         test.CloseAndSair(kRestoreTitle, program, keys);
         EXPECT_EQ(test.Readers(), (std::vector<std::string>{"ANTES", "DEPOIS"}));
       }},
      // A restore that runs: told it was made, then that the program ends, which it does.
      {"restore",
       [](MaintenanceBoxKeysTest& test, TPacedKeys& typed) {
         auto program = test.Start("restore");
         test.OpenScreen("MenuBotaoRestore", kRestoreTitle);
         QSize size;
         const QPoint name = PointIn([] { return std::make_unique<TForm016>(); }, "frOrigem",
                                     &size, QPoint(20, 10));
         test.Click(kRestoreTitle, name);
         test.Type(kRestoreTitle, (test.root_ / "copia.bkp").string());
         test.FocusOk(kRestoreTitle, [] { return std::make_unique<TForm016>(); });
         typed.emplace_back(kXKeyReturn, 2 * kBurstGapMs);
         return program;
       },
       {kXKeyReturn, kXKeyReturn},
       [](MaintenanceBoxKeysTest& test, Process& program, TServerPacedKeys&) {
         EXPECT_EQ(program.Wait(60), 0) << "the program stays open after its restore\n"
                                        << ReadFile(test.output_);
         EXPECT_EQ(test.Readers(), std::vector<std::string>{"ANTES"});
       }},
      // A reorganisation that finds a table in use on another workstation and says so once.
      {"reorganisation",
       [](MaintenanceBoxKeysTest& test, TPacedKeys& typed) {
         auto program = test.Start("reorganisation");
         test.other_ = std::make_unique<app_testing::TWorkstationProcess>(
             APP_CORE_HELPER_PATH, (test.root_ / "data1").string() + "/");
         EXPECT_EQ(test.other_->Answer(), "ready");
         EXPECT_EQ(test.other_->Ask("lock T16_TURM"), "ok");
         test.OpenScreen("MenuBotaoReordena", kReorganiseTitle);
         test.FocusOk(kReorganiseTitle, [] { return std::make_unique<TForm040>(); });
         typed.emplace_back(kXKeyReturn, 2 * kBurstGapMs);
         return program;
       },
       {kXKeyReturn},
       [](MaintenanceBoxKeysTest& test, Process& program, TServerPacedKeys& keys) {
         test.CloseAndSair(kReorganiseTitle, program, keys);
         EXPECT_EQ(test.other_->Ask("unlock"), "ok");
         test.other_.reset();
         EXPECT_EQ(test.Readers(), (std::vector<std::string>{"ANTES", "DEPOIS"}));
       }},
      // The screen that deletes every loan, its OK pressed: asked to confirm, and answered Não
      // with Escape after a pause; every loan stays.
      {"delete_loans",
       [](MaintenanceBoxKeysTest& test, TPacedKeys& typed) {
         auto program = test.Start("delete_loans");
         test.Click(kMainTitle, RibbonPoint("Ferramentas", ""));
         test.Open("Ferramentas", "MenuBotaoDiversos", 1);
         EXPECT_TRUE(test.WaitFor([&] { return test.HasTitle(kDeleteLoansTitle, true); }, 60))
             << ReadFile(test.output_);
         test.FocusOk(kDeleteLoansTitle, [] { return std::make_unique<TForm045>(); });
         typed.emplace_back(kXKeyReturn, 2 * kBurstGapMs);
         return program;
       },
       {kXKeyEscape},
       [](MaintenanceBoxKeysTest& test, Process& program, TServerPacedKeys& keys) {
         test.CloseAndSair(kDeleteLoansTitle, program, keys);
         EXPECT_EQ(test.Loans(), std::vector<std::string>{"1"}) << "the loans were deleted";
       }},
      // A password that is not the user's, and a user that is not there: refused in a box, then
      // the right ones typed into the name and the password log in.
      {"wrong_password", login("ana", "13"), {kXKeyReturn},
       [](MaintenanceBoxKeysTest& test, Process& program, TServerPacedKeys& keys) {
         test.LogInAndSair("ana", program, keys);
       }},
      {"unknown_user", login("ze", "12"), {kXKeyReturn},
       [](MaintenanceBoxKeysTest& test, Process& program, TServerPacedKeys& keys) {
         test.LogInAndSair("ze", program, keys);
       }},
      // "Alteração de Senha" chosen from its menu by keys with nobody logged in: refused in a box
      // raised as the choice is made, with no screen under it.
      {"password_screen_refused",
       [](MaintenanceBoxKeysTest& test, TPacedKeys& typed) {
         auto program = test.Start("password_screen");
         test.Click(kMainTitle, RibbonPoint("Ferramentas", ""));
         const int before = test.VisibleWindows();
         test.Click(kMainTitle, RibbonPoint("Ferramentas", "mpUsuarios"));
         EXPECT_TRUE(test.WaitFor([&] { return test.VisibleWindows() > before; }, 30)) << "no menu";
         typed.insert(typed.end(), {{kXKeyDown, 30}, {kXKeyReturn, 30}});
         return program;
       },
       {kXKeyReturn},
       [](MaintenanceBoxKeysTest& test, Process& program, TServerPacedKeys&) {
         test.Sair(program);
       }},
  };
}

// Each box raised by a key with a burst of digits and Enter typed right behind it: the box comes
// up, still stands once the burst is over, and goes with a key pressed after a pause; no box is
// answered by the burst, none comes twice, and the work behind each ends as its answers ask.
TEST_P(MaintenanceBoxKeysTest, ABoxRaisedByAKeyStandsThroughTheBurstBehindIt) {
  int cases = 0;
  for (const TBoxCase& box_case : Cases()) {
    if (std::string(box_case.name) != GetParam()) continue;
    ++cases;
    for (const uint32_t pace : kBurstPaces) {
      const std::string name = std::string(box_case.name) + "_" + std::to_string(pace);
      SCOPED_TRACE(name);
      TPacedKeys typed;
      auto program = box_case.start(*this, typed);
      ASSERT_FALSE(HasFatalFailure());
      TServerPacedKeys keys(display_);
      ASSERT_TRUE(keys.Ready());
      TWindowMapWatch boxes(display_);
      ASSERT_TRUE(boxes.Ready());
      typed.insert(typed.end(), {{'1', pace}, {'1', pace}, {kXKeyReturn, pace}});
      ASSERT_TRUE(keys.TypeEach(typed));
      ASSERT_TRUE(boxes.WaitForWindow(60)) << "no box\n" << ReadFile(output_);
      std::string id;
      ASSERT_TRUE(WaitFor([&] { return !(id = WindowId(kBoxTitle, true)).empty(); }, 60))
          << "the box went unseen: the burst answered it\n" << ReadFile(output_);
      EXPECT_FALSE(WaitFor([&] { return !Shows(id); }, 3)) << "the burst answered the box";
      Screenshot(name);
      const int count = static_cast<int>(box_case.answers.size());
      for (int answered = 0; answered < count; ++answered) {
        if (answered > 0) {
          ASSERT_TRUE(WaitFor([&] { return !(id = WindowId(kBoxTitle, true)).empty(); }, 60))
              << "box " << answered + 1 << " did not come\n" << ReadFile(output_);
        }
        ASSERT_TRUE(Answer(keys, id, box_case.answers[answered])) << "the box stays";
      }
      EXPECT_FALSE(WaitFor([&] { return HasTitle(kBoxTitle, true); }, 2))
          << "a box more: the work ran again\n" << ReadFile(output_);
      EXPECT_EQ(boxes.Mapped(), count) << "a box went away unanswered, or came twice";
      box_case.end(*this, *program, keys);
      ASSERT_FALSE(HasFatalFailure()) << ReadFile(output_);
    }
  }
  EXPECT_EQ(cases, 1) << "no case named " << GetParam();
}

// The reorganisation's OK double-clicked, and Fechar clicked right behind, as an impatient hand
// does while the run goes on (a table held by another workstation keeps a box for its end): the
// run goes once, its one box is answered, and the screen stays with what it found.
TEST_F(MaintenanceBoxKeysTest, ClicksWhileTheReorganisationRunsNeitherRunItAgainNorCloseIt) {
  auto program = Start("reorganisation_clicks");
  other_ = std::make_unique<app_testing::TWorkstationProcess>(
      APP_CORE_HELPER_PATH, (root_ / "data1").string() + "/");
  EXPECT_EQ(other_->Answer(), "ready");
  EXPECT_EQ(other_->Ask("lock T16_TURM"), "ok");
  OpenScreen("MenuBotaoReordena", kReorganiseTitle);
  ASSERT_FALSE(HasFatalFailure());
  QSize size;
  const QPoint ok = PointIn([] { return std::make_unique<TForm040>(); }, "BotaoOK", &size);
  const QPoint close = PointIn([] { return std::make_unique<TForm040>(); }, "BotaoFechar");
  const QRect screen = Geometry(WindowId(kReorganiseTitle, true));
  ASSERT_EQ(screen.size(), size) << "the screen is laid out here as on the X server";
  TWindowMapWatch boxes(display_);
  ASSERT_TRUE(boxes.Ready());
  const QPoint on_ok = screen.topLeft() + ok, on_close = screen.topLeft() + close;
  X("xdotool mousemove --sync " + std::to_string(on_ok.x()) + " " + std::to_string(on_ok.y()) +
    " click --repeat 2 --delay 40 1 mousemove --sync " + std::to_string(on_close.x()) + " " +
    std::to_string(on_close.y()) + " click 1");
  std::string id;
  ASSERT_TRUE(WaitFor([&] { return !(id = WindowId(kBoxTitle, true)).empty(); }, 60))
      << "no box\n" << ReadFile(output_);
  TServerPacedKeys keys(display_);
  ASSERT_TRUE(keys.Ready());
  // A box of a second run, come up inside the first run's, takes no key at all.
  ASSERT_TRUE(WaitFor(
      [&] {
        if (!Shows(id)) return true;
        keys.Type({kXKeyReturn}, 0, 2 * kBurstGapMs);
        return WaitFor([&] { return !Shows(id); }, 10);
      },
      60))
      << "the box takes no key: it stands inside a second run";
  EXPECT_FALSE(WaitFor([&] { return HasTitle(kBoxTitle, true); }, 3))
      << "a box more: the run ran again\n" << ReadFile(output_);
  EXPECT_EQ(boxes.Mapped(), 1) << "the run ran again";
  EXPECT_TRUE(HasTitle(kReorganiseTitle, true)) << "the screen closed under its run";
  Screenshot("reorganisation_clicks");
  if (HasTitle(kReorganiseTitle, true)) CloseAndSair(kReorganiseTitle, *program, keys);
  EXPECT_EQ(other_->Ask("unlock"), "ok");
  other_.reset();
}

INSTANTIATE_TEST_SUITE_P(Boxes, MaintenanceBoxKeysTest,
                         ::testing::Values("backup_again", "restore_no_file", "restore",
                                           "reorganisation", "delete_loans", "wrong_password",
                                           "unknown_user", "password_screen_refused"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace program_testing
