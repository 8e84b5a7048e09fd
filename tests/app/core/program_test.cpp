// The real program under a virtual X server: started on an empty folder it makes its tables and
// shows its main window; a second copy says so and ends without touching its own folder. Every
// way out (Sair, the end of a restore) ends the process with status 0 and lets the next start
// run.
#include <QLineEdit>
#include <QPushButton>

#include "app/maintenance/form016_restore.h"
#include "tests/app/core/program_fixture.h"

namespace program_testing {
namespace {

constexpr const char* kRestoreTitle = "Restaura Cópia de Segurança (Restore)";

TEST_F(ProgramTest, FirstCopyMakesItsTablesAndShowsItsWindowASecondOneEndsAtOnce) {
  // The first copy names its folder relative to where it starts.
  auto first = StartToMainWindow("data1", root_ / "first.txt");
  EXPECT_FALSE(HasTitle("Apresentação", true));
  EXPECT_EQ(TableCount(root_ / "data1"), 16);
  EXPECT_EQ(ReadFile(root_ / "first.txt"), "");  // no dialog on a first start

  auto second = Program(root_ / "data2", root_ / "second.txt");
  EXPECT_EQ(second->Wait(20), 0);
  EXPECT_EQ(ReadFile(root_ / "second.txt"),
            "dialog: Este programa já está sendo executado no seu computador.\\rVeja na sua "
            "barra de tarefas.\n");
  EXPECT_TRUE(fs::is_empty(root_ / "data2"));
  EXPECT_FALSE(first->Done());
}

TEST_F(ProgramTest, SairEndsTheProcessAndTheNextStartRuns) {
  const QPoint sair = RibbonPoint("Principal", "MenuBotaoSair");
  for (const char* run : {"first.txt", "second.txt"}) {
    auto program = StartToMainWindow("data1", root_ / run);
    Click(kMainTitle, sair);
    EXPECT_EQ(program->Wait(30), 0) << run << " still runs after Sair";
    EXPECT_EQ(ReadFile(root_ / run).find("Este programa já está sendo executado"),
              std::string::npos)
        << "the next start is not refused";
  }
}

TEST_F(ProgramTest, AFinishedRestoreEndsTheProcessAndTheNextStartSeesTheRestoredTables) {
  {
    // The tables are made on the first connection to the empty folder.
    TFolderData data(root_ / "data1");
    data.Exec("Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('ANTES', False)");
    ASSERT_TRUE(data.Backup(root_ / "copia.bkp"));
    data.Exec("Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('DEPOIS', False)");
  }

  auto program = StartToMainWindow("data1", root_ / "restore.txt");
  Click(kMainTitle, RibbonPoint("Ferramentas", ""));
  Click(kMainTitle, RibbonPoint("Ferramentas", "MenuBotaoRestore"));
  ASSERT_TRUE(WaitFor([&] { return HasTitle(kRestoreTitle, true); }, 30));
  QSize size;
  auto dialog = [] { return std::make_unique<TForm016>(); };
  const QPoint name = PointIn(dialog, "frOrigem", &size, QPoint(20, 10));
  const QPoint ok = PointIn(dialog, "BotaoOK");
  EXPECT_EQ(Geometry(WindowId(kRestoreTitle, true)).size(), size)
      << "the dialog is laid out here as on the X server";
  Click(kRestoreTitle, name);
  Keys(kRestoreTitle, "ctrl+a");
  Type(kRestoreTitle, (root_ / "copia.bkp").string());
  Screenshot("restore_dialog");
  Click(kRestoreTitle, ok);
  EXPECT_TRUE(WaitForDialog(root_ / "restore.txt",
                            "O programa será fechado e você deverá entrar novamente no Pradimo."))
      << ReadFile(root_ / "restore.txt");
  EXPECT_EQ(program->Wait(30), 0) << "the program stays open after its restore";
  EXPECT_NE(
      ReadFile(root_ / "restore.txt")
          .find("dialog: O backup dos dados foi restaurado com sucesso.\n"
                "dialog: O programa será fechado e você deverá entrar novamente no Pradimo.\n"),
      std::string::npos);

  {
    TFolderData data(root_ / "data1");
    EXPECT_EQ(data.Column("Select T04_Leitor From T04_LEIT"), std::vector<std::string>{"ANTES"});
  }
  auto next = StartToMainWindow("data1", root_ / "next.txt");
  EXPECT_EQ(ReadFile(root_ / "next.txt").find("Este programa já está sendo executado"),
            std::string::npos);
  Click(kMainTitle, RibbonPoint("Principal", "MenuBotaoSair"));
  EXPECT_EQ(next->Wait(30), 0);
}

}  // namespace
}  // namespace program_testing
