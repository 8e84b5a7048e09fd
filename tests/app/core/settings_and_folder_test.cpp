// The program folder from the command line, the settings file of the program folder, and what
// the data module takes from both when it is made and connected.
#include <filesystem>
#include <fstream>

#include "app/core/settings_file.h"
#include "components/qdb_session.h"
#include "tests/app/core/app_core_test_support.h"

namespace app_testing {
namespace {

TEST(ProgramFolderTest, TheExecutablesFolderUnlessTheCommandLineNamesAnother) {
  std::string program = "app_core_tests";
  std::string option = "--folder";
  std::string folder = "/srv/Biblioteca\\Dados";
  std::string relative = "dados";
  std::string other = "--outro";
  char* plain[] = {program.data(), other.data()};
  InitProgramFolder(2, plain);
  const std::string executable = ProgramFileName();
  EXPECT_EQ(ProgramFolder(), executable.substr(0, executable.rfind('/') + 1));
  EXPECT_FALSE(ProgramFolderGiven());

  char* given[] = {program.data(), option.data(), folder.data()};
  InitProgramFolder(3, given);
  EXPECT_EQ(ProgramFolder(), "/srv/Biblioteca/Dados/");
  EXPECT_TRUE(ProgramFolderGiven());
  // A relative folder is taken from where the program starts, so it survives the move into it.
  char* named[] = {program.data(), option.data(), relative.data()};
  InitProgramFolder(3, named);
  EXPECT_EQ(ProgramFolder(), (std::filesystem::current_path() / "dados").string() + "/");
  // "--folder" with nothing after it names nothing.
  char* dangling[] = {program.data(), option.data()};
  InitProgramFolder(2, dangling);
  EXPECT_FALSE(ProgramFolderGiven());
}

using SettingsTest = AppCoreTest;

TEST_F(SettingsTest, MissingFileSectionOrKeyReadsEmpty) {
  EXPECT_EQ(ReadProgramSettings().Cliente, "");
  std::ofstream(Folder() + kSettingsFileName)
      << "\xEF\xBB\xBF; escrito pela instala\xC3\xA7\xC3\xA3o\r\n"
      << "[biblioteca]\r\n"
      << "  nome = Escola Estadual Jo\xC3\xA3o XXIII  \r\n"
      << "[Suporte]\n"
      << "# sem servidor de atualiza\xC3\xA7\xC3\xA3o\n"
      << "Email=suporte@exemplo.com.br\n"
      << "linha sem sinal de igual\n";
  const TProgramSettings settings = ReadProgramSettings();
  EXPECT_EQ(settings.Cliente, "Escola Estadual Jo\xC3\xA3o XXIII");
  EXPECT_EQ(settings.EmailSuporte, "suporte@exemplo.com.br");
  EXPECT_EQ(settings.ServidorAtualizacao, "");
  const TSettingsFile file(Folder() + kSettingsFileName);
  EXPECT_EQ(file.Value("BIBLIOTECA", "NOME"), settings.Cliente);
  EXPECT_EQ(file.Value("Suporte", "Nome"), "");
}

TEST_F(SettingsTest, TheModuleTakesTheLibrarysNameAndConnectsToTheFolder) {
  std::ofstream(Folder() + kSettingsFileName) << "[Biblioteca]\nNome=Biblioteca Municipal\n";
  TDM& dm = Module();
  EXPECT_EQ(dm.vCliente, "Biblioteca Municipal");
  EXPECT_TRUE(dm.Database1->Connected());
  EXPECT_EQ(dm.Database1->Directory() + "/", Folder());
  EXPECT_EQ(dm.Session1->PrivateDir(), Folder());
  EXPECT_TRUE(dm.Session1->ForceBufferFlush());
  EXPECT_TRUE(dm.Session1->AutoSessionName());
  // Every dataset of the module works in the module's own session.
  for (qdb::TQDBDBDataSet* dataset :
       std::initializer_list<qdb::TQDBDBDataSet*>{dm.T03_Config, dm.Query0, dm.Query1, dm.QueryR})
    EXPECT_EQ(dataset->SessionName(), dm.Session1->SessionName());
  TDM& second = Module();
  EXPECT_NE(second.Session1->SessionName(), dm.Session1->SessionName());
  EXPECT_EQ(second.Database1->SessionName(), second.Session1->SessionName());
}

}  // namespace
}  // namespace app_testing
