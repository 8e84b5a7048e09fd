// Backup and restore: the round trip of all sixteen tables, the once-a-day automatic run, the
// questions and failures of a manual backup, and the restore's own checks.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/core/program_folder.h"
#include "app/core/screen_registry.h"
#include "app/maintenance/form015_backup.h"
#include "app/maintenance/form016_restore.h"
#include "app/maintenance/maintenance_screens.h"
#include "platform/ui/edit.h"
#include "platform/ui/file_controls.h"
#include "tests/app/maintenance/maintenance_fixture.h"

namespace app_testing {
namespace {

namespace fs = std::filesystem;

constexpr char kDaily[] = "b8QV-2024-03-15.bkp";  // the fixed "today"

// Every test here works on the fixture's program folder and its scripted message service. A reply
// must be queued with Answer before the click that raises the message, and Texts and Shown then
// tell what was displayed.
class BackupTest : public MaintenanceTest {
 protected:
  // Folder() ends with a slash, so names are appended to it directly, while the paths built here
  // need a slash of their own.
  std::string BackupFolder() { return Folder() + "Backup"; }
  std::string Alternate() { return Folder() + "alternativa"; }

  // The backup screen as made, its alternate folder pointed at the test's own.
  std::unique_ptr<TForm015> Screen() {
    // The order counts: the screen copies the module's alternate folder into frDestino3 when it is
    // made, so the module has to be set first. The folder itself is created here so that a copy
    // can land in it.
    fs::create_directories(Alternate());
    DM->vPastaAlternat = Alternate();
    return CreateForm<TForm015>();
  }

  // Gives the backup text, dates, a boolean and a fraction to carry, spread over six tables. The
  // literal 1s rely on automatic numbering starting at 1 in new tables: the loan, the item and the
  // reader are each the first of their table.
  void FillTables() {
    Run("Insert Into T05_AUTO (T05_Autor) Values ('Machado de Assis')");
    Run("Insert Into T05_AUTO (T05_Autor) Values ('Cecília Meireles')");
    Run("Insert Into T04_LEIT (T04_Leitor, T04_DataNasc) Values ('Ana', '2010-05-02')");
    Run("Insert Into T09_ACER (T09_Titulo, T09_Tombo, T09_Emprestado) Values ('Dom Casmurro', "
        "12, TRUE)");
    Run("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (1, '2024-03-10')");
    Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Multa) Values (1, 1, 2.5)");
    Run("Insert Into T15_RESE (T15_NumLeitor, T15_NumAcervo) Values (1, 1)");
  }

  // Reads in binary so the bytes are compared unchanged. A file that cannot be opened reads as an
  // empty string.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(BackupTest, ScreenStartsOnTodaysFileAndTheConfiguredFolders) {
  auto screen = Screen();
  EXPECT_EQ(screen->frOrigem1->Text(), Folder() + "T*.dat");
  EXPECT_EQ(screen->frDestino1->Text(), Folder() + "Backup");
  EXPECT_EQ(screen->frArquivo->Text(), kDaily);
  EXPECT_EQ(screen->frDestino3->Text(), Alternate());
  // The name depends only on the date given, with month and day at two digits, so one day has one
  // file name.
  EXPECT_EQ(NomeArquivoBackup(EncodeDate(2018, 11, 22)), "b8QV-2018-11-22.bkp");
  screen->show();
  QApplication::processEvents();
  // The picture is only for a person to look at: it is saved when the variable names a folder and
  // nothing checks it. Showing the screen and processing events first lets it be laid out before
  // it is grabbed.
  if (const char* out = std::getenv("PRADIMO_RENDER_DIR"))
    screen->grab().save(QString::fromStdString(std::string(out) + "/form015.png"));
}

TEST_F(BackupTest, RestoreBringsBackEveryRowAsItWasAndEndsTheProgram) {
  FillTables();
  // This snapshot is taken before the backup and is what the restored tables must equal at the
  // end.
  const auto before = AllRows();
  service->Answer(mrOk);
  // The screen is a temporary, so it is freed at the end of this statement, before the restore
  // screen is made.
  ASSERT_TRUE(Screen()->BotaoOKClick());
  EXPECT_EQ(service->Texts().back(), "Backup realizado com sucesso.");
  const std::string kept = BackupFolder() + "/" + kDaily;
  ASSERT_TRUE(Exists(kept));
  EXPECT_TRUE(Exists(Alternate() + "/" + kDaily));
  EXPECT_FALSE(Exists(Folder() + kDaily));  // moved, not left in the program folder

  // Four different changes for the restore to undo: an altered row, a row in a table that was
  // empty at backup time, a deleted row and a changed configuration value. The insert shows that
  // restoring replaces a table's content instead of adding to it.
  Run("Update T05_AUTO Set T05_Autor = 'Outro' Where T05_NumAutor = 1");
  Run("Insert Into T14_IDIO (T14_Idioma) Values ('Inglês')");
  Run("Delete From T11_MOVI");
  Run("Update T03_CONF Set T03_MultaDia = 9");
  // Without a real difference here the final comparison would prove nothing.
  ASSERT_NE(AllRows(), before);

  auto restore = CreateForm<TForm016>();
  restore->frOrigem->SetText("\"" + kept + "\"");  // pasted with its quotes
  // Two messages follow, the success and the notice that the program will close, so two replies
  // are queued.
  service->Answer(mrOk).Answer(mrOk);
  ASSERT_TRUE(restore->BotaoOKClick());
  const auto texts = service->Texts();
  // The list still holds the backup's message, so the texts are counted from its end. The size is
  // asserted first because size() - 2 on a shorter list would wrap round to a huge index.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "O backup dos dados foi restaurado com sucesso.");
  EXPECT_EQ(texts.back(), "O programa será fechado e você deverá entrar novamente no Pradimo.");
  EXPECT_TRUE(TerminateRequested());
  restore->Close();  // reconnects
  EXPECT_EQ(AllRows(), before);
}

TEST_F(BackupTest, RestoreOfAMissingFileSaysSoAndTheProgramStays) {
  auto restore = CreateForm<TForm016>();
  restore->frOrigem->SetText(Folder() + "nenhum.bkp");
  service->Answer(mrOk);
  EXPECT_FALSE(restore->BotaoOKClick());
  EXPECT_EQ(service->Texts().back(),
            "Arquivo de origem do backup a ser restaurado não foi encontrado.");
  // The terminate request belongs to a successful restore only; a source file that is not found
  // must leave the program running.
  EXPECT_FALSE(TerminateRequested());
}

TEST_F(BackupTest, AutomaticBackupWaitsForTheLibrarysFirstData) {
  DM->vPastaAlternat = Alternate();
  fs::create_directories(Alternate());
  // The hook is registered in the program-wide registry, as at a real start, and is cleared at the
  // end so that it does not reach later tests.
  RegisterMaintenanceScreens(ScreenRegistry());
  // A folder just made: sixteen tables, the configuration row and nothing else.
  EXPECT_FALSE(BibliotecaTemDados(*DM));
  ScreenRegistry().RunStartHook(TStartHook::AutomaticBackup);  // no answer queued: none asked
  EXPECT_TRUE(service->Shown().empty());
  EXPECT_FALSE(Exists(BackupFolder() + "/" + kDaily));
  // The first reader is data worth keeping: the same day's next start backs it up.
  Run("Insert Into T04_LEIT (T04_Leitor) Values ('Ana')");
  // One reader is enough to count as data, although the configuration row alone was not.
  EXPECT_TRUE(BibliotecaTemDados(*DM));
  service->Answer(mrOk);
  ScreenRegistry().RunStartHook(TStartHook::AutomaticBackup);
  ASSERT_EQ(service->Shown().size(), 1u);
  EXPECT_TRUE(Exists(BackupFolder() + "/" + kDaily));
  ScreenRegistry().Clear();
}

TEST_F(BackupTest, AutomaticBackupRunsOnceADay) {
  DM->vPastaAlternat = Alternate();
  fs::create_directories(Alternate());
  RegisterMaintenanceScreens(ScreenRegistry());
  FillTables();
  service->Answer(mrOk);
  ASSERT_TRUE(ScreenRegistry().RunStartHook(TStartHook::AutomaticBackup));
  ASSERT_EQ(service->Shown().size(), 1u);
  // rfind with position 0 can only match at the very start, so this is a "starts with" check;
  // whatever follows the file name in the message is left unchecked.
  EXPECT_EQ(service->Texts().back().rfind("Backup diário realizado com sucesso.\r\r"
                                          "O nome do arquivo gerado foi b8QV-2024-03-15.bkp\r",
                                          0),
            0u);
  const std::string kept = BackupFolder() + "/" + kDaily;
  const auto written = fs::last_write_time(kept);
  const std::string copy = Contents(Alternate() + "/" + kDaily);

  // A new row makes the data differ from the kept file, so a second backup would have something
  // new to write. The unchanged file time, copy and message count show that the day's existing
  // file stopped it.
  Run("Insert Into T05_AUTO (T05_Autor) Values ('Jorge Amado')");
  ScreenRegistry().RunStartHook(TStartHook::AutomaticBackup);  // no answer queued: none asked
  EXPECT_EQ(service->Shown().size(), 1u);
  EXPECT_EQ(fs::last_write_time(kept), written);
  EXPECT_EQ(Contents(Alternate() + "/" + kDaily), copy);
  EXPECT_FALSE(Exists(Folder() + kDaily));
  ScreenRegistry().Clear();
}

TEST_F(BackupTest, ManualBackupOverAnExistingFileAsksAndNoKeepsIt) {
  // Opening a stream creates a file but not its folder, so the folder has to be there before the
  // old file is planted.
  fs::create_directories(BackupFolder());
  const std::string kept = BackupFolder() + "/" + kDaily;
  std::ofstream(kept) << "old";
  auto screen = Screen();
  service->Answer(mrNo);
  // Refusing the overwrite ends the whole run: the click answers false, the old bytes stay and the
  // alternate folder gets no copy either.
  EXPECT_FALSE(screen->BotaoOKClick());
  EXPECT_EQ(service->Shown().back().type, mtConfirmation);
  EXPECT_EQ(Contents(kept), "old");
  EXPECT_FALSE(Exists(Alternate() + "/" + kDaily));

  // The same screen can be used again after a refusal. Yes answers the overwrite question and OK
  // the message that follows it.
  service->Answer(mrYes).Answer(mrOk);
  EXPECT_TRUE(screen->BotaoOKClick());
  EXPECT_NE(Contents(kept), "old");
}

// Blank text counts as missing, as the first two cases show. In the third neither "um" nor
// "um/dois" exists: only a single missing level can be created, so the run must stop without
// leaving "um" behind.
TEST_F(BackupTest, MissingFieldsAndAFolderTwoLevelsDeepStopBeforeAnythingIsWritten) {
  struct Case {
    std::string folder, file, message;
  } cases[] = {
      {"  ", kDaily, "É necessário informar a pasta de destino para realizar o backup."},
      {BackupFolder(), " ", "É necessário informar o nome do arquivo de destino para realizar o "
                            "backup."},
      {Folder() + "um/dois", kDaily,
       "Não foi possível criar a pasta de destino para realizar o backup.\rVerifique se você "
       "possui permissões para isso e tente novamente. "},
  };
  for (const Case& c : cases) {
    // A new screen per case starts from the default values, so one case's texts do not carry over
    // to the next.
    auto screen = Screen();
    screen->frDestino1->SetText(c.folder);
    screen->frArquivo->SetText(c.file);
    service->Answer(mrOk);
    EXPECT_FALSE(screen->BotaoOKClick());
    EXPECT_EQ(service->Texts().back(), c.message);
  }
  EXPECT_FALSE(Exists(Folder() + "um"));
  EXPECT_FALSE(Exists(Folder() + kDaily));
  EXPECT_FALSE(Exists(Alternate() + "/" + kDaily));
}

TEST_F(BackupTest, AFailedBackupLeavesTheAlternateCopyAsItWas) {
  const std::string good = Alternate() + "/" + kDaily;
  auto screen = Screen();
  // Written after Screen(), which creates the alternate folder this file goes into.
  std::ofstream(good) << "good copy";
  // The engine cannot write its file where a folder of that name stands.
  fs::create_directory(Folder() + kDaily);
  service->Answer(mrOk);
  EXPECT_FALSE(screen->BotaoOKClick());
  EXPECT_EQ(service->Texts().back(), "Não foi possível realizar o backup dos dados.");
  // The alternate copy is touched only once a new backup exists, so a failed run must not cost the
  // user the last good one.
  EXPECT_EQ(Contents(good), "good copy");
  EXPECT_FALSE(Exists(BackupFolder() + "/" + kDaily));
}

TEST_F(BackupTest, AnEmptyAlternateFolderWritesNothingOutsideTheTwoFolders) {
  auto screen = Screen();
  // An empty folder joined to a slash and the file name would give "/b8QV-2024-03-15.bkp", a file
  // at the root of the disk; the checks below look there as well.
  screen->frDestino3->SetText("");
  const fs::path current = fs::current_path();
  fs::current_path(Alternate());  // a relative or rooted copy would land near here
  service->Answer(mrOk);
  EXPECT_TRUE(screen->BotaoOKClick());
  // The current folder belongs to the whole process, so it is put back before the checks. The
  // click above is tested with EXPECT, which lets the test reach this line even on failure.
  fs::current_path(current);
  EXPECT_TRUE(Exists(BackupFolder() + "/" + kDaily));
  EXPECT_TRUE(fs::is_empty(Alternate()));
  EXPECT_FALSE(Exists("/" + std::string(kDaily)));
  EXPECT_FALSE(Exists(Folder() + kDaily));
}

}  // namespace
}  // namespace app_testing
