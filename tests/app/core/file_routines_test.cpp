// The file routines on scratch folders: listings and deletions by mask whatever the letter case,
// the copy into a folder with its two failures reported through the message service, and the
// desktop shortcut with HOME on a scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/core/file_routines.h"
#include "app/core/program_folder.h"
#include "platform/rtl/string_list.h"
#include "platform/ui/scripted_message_service.h"
#include "tests/engine/storage/storage_test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs the file routines on real files in two scratch folders, one set as the program folder and
// the other standing for any place outside it. A test makes its files with Touch, calls a routine,
// then inspects the disk directly or through Read, and the scripted message service for the
// dialogs. The program folder, the message service, the current folder and the environment belong
// to the whole process: the fixture sets the first two for each test, and tests that need the
// others change them themselves.
void Touch(const std::string& path, const std::string& text = "x") {
  // Opening the stream truncates the file, so a second Touch on the same path replaces its text.
  std::ofstream(path) << text;
}

// A file that cannot be opened reads as "", the same as an empty one, so comparisons should expect
// some text.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder is listed in no fixed order, so names are sorted before comparing. The order is by
// byte: "." comes before capitals, and capitals before small letters.
std::vector<std::string> Sorted(const TStringList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
  std::sort(names.begin(), names.end());
  return names;
}

class FileRoutinesTest : public ::testing::Test {
 protected:
  FileRoutinesTest() {
    auto scripted = std::make_unique<TScriptedMessageService>();
    // A plain pointer kept for the tests; ownership goes to the message service slot on the next
    // line.
    service = scripted.get();
    previous_ = SetMessageService(std::move(scripted));
    SetProgramFolder(program_.Path());
  }
  ~FileRoutinesTest() override {
    // A dialog that no test answer was queued for fails the test here, before the earlier service
    // is put back.
    EXPECT_TRUE(service->Unexpected().empty());
    SetMessageService(std::move(previous_));
  }

  qdb::TScratchFolder program_;
  qdb::TScratchFolder other_;
  TScriptedMessageService* service;

 private:
  std::unique_ptr<TMessageService> previous_;
};

TEST_F(FileRoutinesTest, ListingsMatchWhateverTheCaseAndIncludeHiddenFiles) {
  const std::string folder = program_.Path();
  Touch(folder + "T01_USUA.DAT");
  Touch(folder + "t05_auto.dat");
  Touch(folder + "T05_AUTO.IDX");
  Touch(folder + ".oculto");
  fs::create_directory(folder + "Backup");

  TStringList list;
  // Four files: the hidden one counts, the Backup folder does not.
  EXPECT_EQ(ListFolderFiles(folder, list), 4);
  const std::vector<std::string> all = {".oculto", "T01_USUA.DAT", "T05_AUTO.IDX",
                                        "t05_auto.dat"};
  EXPECT_EQ(Sorted(list), all);
  // The same folder named without its trailing delimiter, or with "\".
  EXPECT_EQ(ListFolderFiles(folder.substr(0, folder.size() - 1), list), 4);
  // Four names again and not eight, so each call replaces the list's content.
  EXPECT_EQ(Sorted(list), all);
  EXPECT_EQ(ListFolderFiles(folder + "*.dat", list), 2);
  EXPECT_EQ(Sorted(list), (std::vector<std::string>{"T01_USUA.DAT", "t05_auto.dat"}));
  // Finds T05_AUTO.IDX and also t05_auto.dat, as the name is compared without regard to case just
  // like the extension.
  EXPECT_EQ(ListFolderFiles(folder + "T05_AUTO.*", list), 2);
  EXPECT_EQ(ListFolderFiles(folder + "nada*", list), 0);

  EXPECT_TRUE(IsExistingFile(folder + "T01_USUA.DAT"));
  EXPECT_FALSE(IsExistingFile(folder + "Backup"));
  EXPECT_TRUE(IsExistingFolder(folder + "Backup"));
  EXPECT_FALSE(IsExistingFolder(folder + "T01_USUA.DAT"));
}

TEST_F(FileRoutinesTest, ApagaArquivosDeletesInTheProgramFolderOnlyWhereverTheCurrentFolderIs) {
  const std::string program = program_.Path();
  const std::string other = other_.Path();
  // Both folders get the same names, so a deletion in the wrong one shows up in the checks at the
  // end.
  for (const std::string& folder : {program, other}) {
    Touch(folder + "T01_USUA.DBK");
    Touch(folder + "t09_acer.ibk");
    Touch(folder + "T09_ACER.DAT");
  }
  Touch(program + "T03_CONF.IUP");  // only in the program folder
  Touch(program + ".T04.DBK");      // hidden
  const fs::path saved = fs::current_path();
  // With the other folder current, a routine that resolved the mask against the current folder
  // would delete there.
  fs::current_path(other);

  for (const char* mask : {"T*.DBK", "T*.IBK", "T*.DUP", "T*.IUP"}) ApagaArquivos(mask);
  // A mask that names a folder still deletes in the program folder only.
  Touch(program + "T16_TURM.DUP");
  // The folder part of the mask is dropped: T16_TURM.DUP goes from the program folder although the
  // mask names the other one.
  ApagaArquivos(other + "T*.DUP");
  // Restored before the checks, so that the process does not stay in a scratch folder.
  fs::current_path(saved);

  EXPECT_FALSE(fs::exists(program + "T01_USUA.DBK"));
  EXPECT_FALSE(fs::exists(program + "t09_acer.ibk"));
  EXPECT_FALSE(fs::exists(program + "T03_CONF.IUP"));
  EXPECT_FALSE(fs::exists(program + "T16_TURM.DUP"));
  EXPECT_TRUE(fs::exists(program + "T09_ACER.DAT"));
  EXPECT_TRUE(fs::exists(program + ".T04.DBK"));
  for (const char* kept : {"T01_USUA.DBK", "t09_acer.ibk", "T09_ACER.DAT"})
    EXPECT_TRUE(fs::exists(other + kept)) << kept;
}

TEST_F(FileRoutinesTest, MudaParaPastaProgramaMakesItTheCurrentFolder) {
  const fs::path saved = fs::current_path();
  fs::current_path(other_.Path());
  MudaParaPastaPrograma();
  // Compares the folders themselves and not their spelling, so a trailing delimiter or a symbolic
  // link in the path makes no difference.
  EXPECT_TRUE(fs::equivalent(fs::current_path(), program_.Path()));
  fs::current_path(saved);
}

TEST_F(FileRoutinesTest, CopiaArquivoParaPastaCopiesOverAndReportsItsFailures) {
  const std::string photo = other_.Path() + "leitor.jpg";
  Touch(photo, "nova");
  // The folder does not exist yet; the first copy has to create it.
  const std::string folder = program_.Path() + "FotoLeitor/";
  // The folder is made; a second copy replaces the first.
  EXPECT_EQ(CopiaArquivoParaPasta(photo, folder), folder + "leitor.jpg");
  Touch(photo, "mais nova");
  EXPECT_EQ(CopiaArquivoParaPasta(photo, folder), folder + "leitor.jpg");
  EXPECT_EQ(Read(folder + "leitor.jpg"), "mais nova");
  // A source already in the folder, by either separator, is not copied onto itself.
  EXPECT_EQ(CopiaArquivoParaPasta(folder + "leitor.jpg", folder), folder + "leitor.jpg");
  // The "\" path has to be recognised as the same file, or the copy would have the file as both
  // source and target.
  EXPECT_EQ(CopiaArquivoParaPasta(program_.Path() + "FotoLeitor\\leitor.jpg", folder),
            folder + "leitor.jpg");
  EXPECT_EQ(Read(folder + "leitor.jpg"), "mais nova");
  // An empty source names the folder's entry without copying.
  EXPECT_EQ(CopiaArquivoParaPasta("", folder), folder);
  EXPECT_TRUE(service->Texts().empty());

  // Only the last level is made; a missing source fails the copy.
  service->Answer(mrOk).Answer(mrOk);
  // "a" does not exist, so "b" cannot be made inside it. The result is "" and the first queued
  // answer closes the dialog.
  EXPECT_EQ(CopiaArquivoParaPasta(photo, program_.Path() + "a/b/"), "");
  // Here the folder exists and the source does not, so the copy itself fails and gives the second
  // message.
  EXPECT_EQ(CopiaArquivoParaPasta(other_.Path() + "sumiu.jpg", folder), "");
  ASSERT_EQ(service->Texts().size(), 2u);
  EXPECT_EQ(service->Texts()[0],
            "Não foi possível criar a pasta de destino para gravar o arquivo.\rVerifique se você "
            "possui permissões para isso e tente novamente. ");
  EXPECT_EQ(service->Texts()[1],
            "Não foi possível copiar o arquivo. É possível que ele já exista.\rVerifique e tente "
            "novamente. ");
  EXPECT_EQ(service->Shown()[0].type, mtError);
  EXPECT_EQ(service->Shown()[1].buttons, TMsgDlgButtons{mbOK});
}

TEST_F(FileRoutinesTest, TheShortcutWrittenTwiceIsOneFile) {
  const char* savedHome = std::getenv("HOME");
  const std::string home = other_.Path();
  // Points the home folder at scratch space, so the shortcut does not land on the real desktop.
  // With XDG_CONFIG_HOME unset, the user's configuration folder is also looked for under this
  // HOME.
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  fs::create_directory(home + "Desktop");

  CriaAtalhoAreaTrabalho("Pradimo 8");
  CriaAtalhoAreaTrabalho("Pradimo 8");
  if (savedHome) setenv("HOME", savedHome, 1);

  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(home + "Desktop"))
    entries.push_back(entry.path().filename().string());
  // The second call overwrites the first one's file instead of adding another under a new name.
  ASSERT_EQ(entries, std::vector<std::string>{"Pradimo 8.desktop"});
  const std::string text = Read(home + "Desktop/Pradimo 8.desktop");
  EXPECT_NE(text.find("Name=Pradimo 8\n"), std::string::npos);
  // The program path is in quotes so that a path with spaces stays one word of the command.
  EXPECT_NE(text.find("Exec=\"" + ProgramFileName() + "\""), std::string::npos);
  EXPECT_NE(text.find("Path=" + ProgramFolder() + "\n"), std::string::npos);
}

}  // namespace
