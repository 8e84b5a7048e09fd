// The deletion of all loans and reservations: the question, the three tables emptied in one
// transaction with the items' flags left alone, and the date noted in the settings file.
#include "app/maintenance/form045_delete_loans.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/program_folder.h"
#include "tests/app/maintenance/maintenance_fixture.h"
#include "tests/app/read_only_table_file.h"

namespace app_testing {
namespace {

// Each test starts from one item marked lent and reserved, with one loan, its line and one
// reservation. The answers for the boxes are queued before BotaoOKClick, which takes them as the
// boxes come up. The test then compares the return value, the last box's text, the three row
// counts and the settings file.
class DeleteLoansTest : public MaintenanceTest {
 protected:
  void SetUp() override {
    Run("Insert Into T09_ACER (T09_Titulo, T09_Emprestado, T09_Reservado) Values ('Iracema', "
        "TRUE, TRUE)");
    Run("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (1, '2024-03-10')");
    Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo) Values (1, 1)");
    Run("Insert Into T15_RESE (T15_NumLeitor, T15_NumAcervo) Values (2, 1)");
  }
  // The order is reservations, loan headers, loan lines. SetUp writes one row to each, so kFull is
  // three ones, and a table left out of the deletion would show as a "1" among the zeros.
  std::vector<std::string> Counts() {
    return {Values("Select Count(*) From T15_RESE")[0], Values("Select Count(*) From T13_MOVM")[0],
            Values("Select Count(*) From T11_MOVI")[0]};
  }
  std::string Ini() { return Contents(Folder() + "Quorvel8.ini"); }
  // Binary mode keeps the "\r\n" line ends as they are in the file, since the tests compare them
  // too.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const std::vector<std::string> kFull{"1", "1", "1"};
  const std::vector<std::string> kEmpty{"0", "0", "0"};
};

TEST_F(DeleteLoansTest, NoChangesNothing) {
  auto screen = CreateForm<TForm045>();
  service->Answer(mrNo);
  EXPECT_FALSE(screen->BotaoOKClick());
  EXPECT_EQ(service->Texts().back(), "Confirma a exclusão ?");
  EXPECT_EQ(Counts(), kFull);
  EXPECT_FALSE(Exists(Folder() + "Quorvel8.ini"));
}

TEST_F(DeleteLoansTest, YesEmptiesTheTablesKeepsTheFlagsAndNotesTheDate) {
  // The file starts without a [Zera] section, so the first deletion has to add it after a blank
  // line and leave [Outra] untouched.
  std::ofstream(Folder() + "Quorvel8.ini") << "[Outra]\r\nChave=valor\r\n";
  auto screen = CreateForm<TForm045>();
  service->Answer(mrYes).Answer(mrOk);
  ASSERT_TRUE(screen->BotaoOKClick());
  EXPECT_EQ(service->Texts().back(), "Operação realizada com sucesso.");
  EXPECT_EQ(Counts(), kEmpty);
  EXPECT_EQ(Values("Select T09_Emprestado From T09_ACER")[0], "True");
  EXPECT_EQ(Values("Select T09_Reservado From T09_ACER")[0], "True");
  EXPECT_EQ(Ini(),
            "[Outra]\r\nChave=valor\r\n\r\n[Zera]\r\nData=Emprestimos excluídos em 15/03/2024 "
            "12:00:00\r\n");

  // A second deletion, at exactly midnight, replaces the value; the date then stands alone.
  service->SetNow(TestToday() + 1);
  service->Answer(mrYes).Answer(mrOk);
  ASSERT_TRUE(screen->BotaoOKClick());
  EXPECT_EQ(Ini(),
            "[Outra]\r\nChave=valor\r\n\r\n[Zera]\r\nData=Emprestimos excluídos em "
            "16/03/2024\r\n");
}

TEST_F(DeleteLoansTest, AnotherWorkstationsTransactionMakesItFailWithNothingRemoved) {
  TWorkstation other(Folder());
  ASSERT_EQ(other.Answer(), "ready");
  ASSERT_EQ(other.Ask("start"), "ok");
  // The update is on the authors, not one of the three tables to empty, so it is the other
  // workstation's open transaction that stands in the way, not a change to the same rows.
  ASSERT_EQ(other.Ask("exec Update T05_AUTO Set T05_Autor = 'x' Where T05_NumAutor = 0"), "ok");
  auto screen = CreateForm<TForm045>();
  service->Answer(mrYes).Answer(mrOk);
  EXPECT_FALSE(screen->BotaoOKClick());
  EXPECT_EQ(service->Texts().back(),
            "Ocorreu um erro na exclusão dos lançamentos. Tente novamente.");
  EXPECT_FALSE(Exists(Folder() + "Quorvel8.ini"));
  ASSERT_EQ(other.Ask("rollback"), "ok");
  EXPECT_EQ(Counts(), kFull);
}

// A table file this workstation may not write fails every try alike: the user is told which.
TEST_F(DeleteLoansTest, ATableFileItMayNotWriteIsNamedWithNothingRemoved) {
  auto screen = CreateForm<TForm045>();
  service->Answer(mrYes).Answer(mrOk);
  {
    TReadOnlyTableFile file(Folder(), "T13_MOVM.DAT");
    EXPECT_FALSE(screen->BotaoOKClick());
    EXPECT_EQ(service->Texts().back(), file.Refused());
  }
  EXPECT_FALSE(Exists(Folder() + "Quorvel8.ini"));
  EXPECT_EQ(Counts(), kFull);
}

TEST(IniValueTest, KeepsOtherSectionsAndKeysAndReplacesTheKeyLetterCaseAside) {
  qdb::TScratchFolder folder;
  const std::string file = folder.Path() + "x.ini";
  // The input has bare "\n" ends, and its section and key are in lower case. The result has "\r\n"
  // throughout, keeps the header as [zera], but writes the key as given, so "data=velho" becomes
  // "Data=novo".
  std::ofstream(file) << "; nota\n[zera]\nOutra=1\ndata=velho\n\n[Fim]\nA=b\n";
  ASSERT_TRUE(GravaValorIni(file, "Zera", "Data", "novo"));
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "; nota\r\n[zera]\r\nOutra=1\r\nData=novo\r\n\r\n[Fim]\r\nA=b\r\n");
  // A key the section lacks goes after its last one, here at the end of the file.
  ASSERT_TRUE(GravaValorIni(file, "Fim", "C", "d"));
  std::ifstream again(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}),
            "; nota\r\n[zera]\r\nOutra=1\r\nData=novo\r\n\r\n[Fim]\r\nA=b\r\nC=d\r\n");
  // The folder "none" does not exist, so the file cannot be written and the function returns
  // false.
  EXPECT_FALSE(GravaValorIni(folder.Path() + "none/x.ini", "Zera", "Data", "v"));
}

}  // namespace
}  // namespace app_testing
