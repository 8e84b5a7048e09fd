// The reader register: the check's order and its duplicate question, the inclusion's transaction
// and the number it tells, the lists' filters, deletion and its undo, the CPF and e-mail checks
// that never block a save, and the photo's copy into the program folder.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <filesystem>
#include <fstream>

#include "app/registers/form100_reader_inclusion.h"
#include "app/registers/form102_reader_alteration.h"
#include "app/registers/form104_reader_deletion.h"
#include "app/registers/form106_reader_consultation.h"
#include "app/registers/reader_lists.h"
#include "components/qdb_engine_instance.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/image_box.h"
#include "platform/ui/page_control.h"
#include "tests/app/registers/registers_test_support.h"

namespace registers_testing {
namespace {

class ReadersTest : public RegistersTest {
 protected:
  // Starts from no readers and a single class, so the tests can rely on reader numbers that begin
  // at 1.
  ReadersTest() {
    Exec("Delete From T04_LEIT");
    Exec("Delete From T16_TURM");
    Exec("Insert Into T16_TURM (T16_Turma) Values ('5A')");
    // The class number is read back from the table, not assumed to be 1.
    turma = std::stoi(Column("Select T16_NumTurma From T16_TURM").at(0));
  }

  // Readers 1 .. count, named by `name` (number -> name).
  void Readers(int count, const std::function<std::string(int)>& name) {
    // Rows go in one by one into an emptied table, so reader i gets number i, and the tests use
    // that number directly.
    for (int i = 1; i <= count; ++i)
      Exec("Insert Into T04_LEIT (T04_Leitor, T04_NumTurma, T04_Desativado) Values ('" +
           LiteralSQL(name(i)) + "', " + std::to_string(turma) + ", False)");
  }

  // Shows a screen without a modal loop and calls FormActivate by hand, so a test can drive it
  // through direct calls.
  template <typename Screen>
  std::unique_ptr<Screen> Make() {
    auto screen = CreateForm<Screen>();
    screen->resize(1100, 720);
    screen->show();
    screen->FormActivate();
    return screen;
  }

  // Types a reader into the inclusion's row.
  static void Type(TForm100& screen, const std::string& name, bool withClass, int turma) {
    screen.ClientDS1->FieldByName("T04_Leitor")->SetAsString(name);
    // Without the class the field stays unset, which is what the missing-class check needs.
    if (withClass) screen.ClientDS1->FieldByName("T04_NumTurma")->SetAsInteger(turma);
  }

  int turma = 0;
};

// The last letter runs from B to U and repeats after 20: 1 gives C, 19 gives U, 20 gives B. The
// names hold no digit and none contains "ANA", so they stay out of the way of the filters and of
// the duplicate check.
std::string Generic(int i) {
  return "PESSOA " + std::string(1, static_cast<char>('B' + (i % 20)));
}

TEST_F(ReadersTest, InclusionChecksInOrderAsksAboutTheSameNameAndTellsTheNumber) {
  // ANA SILVA is number 42, which the question shows padded to six digits, and the next reader
  // becomes 43.
  Readers(42, [](int i) { return i == 42 ? std::string("ANA SILVA") : Generic(i); });
  // Cleared first, so that finding it set later proves the save did it.
  ClearFlag("T03_AtualizaLeitor");
  auto screen = Make<TForm100>();
  EXPECT_EQ(screen->ClientDS1->FieldByName("T04_DataCadastro")->AsDateTime(), TestToday());

  // A name of spaces counts as missing. The class is missing too, but only the name is told: the
  // first failing check ends the save.
  Type(*screen, "   ", false, turma);
  service->Answer(mrOk);
  screen->BotaoOKClick();
  // The name is already taken, yet only the class is asked for, so the duplicate question comes
  // after both required fields.
  Type(*screen, "ANA SILVA", false, turma);
  service->Answer(mrOk);
  screen->BotaoOKClick();
  Type(*screen, "ANA SILVA", true, turma);
  // No stops the save before anything is written, and the update flag stays clear.
  service->Answer(mrNo);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), (std::vector<std::string>{
                        "O nome da Leitor precisa ser informado.", "A turma precisa ser informada.",
                        "Um leitor com este nome já foi cadastrado \ranteriormente com o número "
                        "000042\rDeseja prosseguir com o cadastramento ?"}));
  EXPECT_FALSE(Flag("T03_AtualizaLeitor"));
  // Answers are used in order: Yes to the duplicate question, then OK to the success notice.
  service->Answer(mrYes).Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said().back(), "Inclusão efetuada com sucesso.\rEste leitor recebeu o número: 43");
  EXPECT_EQ(Column("Select T04_Leitor From T04_LEIT Where T04_NumLeitor = 43"),
            std::vector<std::string>{"ANA SILVA"});
  EXPECT_EQ(Column("Select T04_DataCadastro From T04_LEIT Where T04_NumLeitor = 43"),
            std::vector<std::string>{"15/03/2024"});
  EXPECT_TRUE(Flag("T03_AtualizaLeitor"));
  EXPECT_EQ(screen->ClientDS1->State(), dsInsert) << "a blank row is ready";
  EXPECT_EQ(screen->ClientDS1->FieldByName("T04_Leitor")->AsString(), "");
}

TEST_F(ReadersTest, AFailureInsideTheTransactionRollsBackWithTheOriginalTextAndNoNumber) {
  ClearFlag("T03_AtualizaLeitor");
  auto screen = Make<TForm100>();
  qdb::TQDBEngineInstance& engine = qdb::GetEngineComponent()->Instance();
  // The trigger belongs to the shared engine and would fire for later inserts as well, so it is
  // removed right after the save. It runs after the reader's insert, so there is a row to roll
  // back.
  engine.AfterInsertTrigger = [](qdb::TQDBEngineInstance*, qdb::TQDBSession*, qdb::TQDBDatabase*,
                                 const std::string& table, qdb::TQDBRecord*) {
    if (table == "T04_LEIT") throw std::runtime_error("gatilho recusou o leitor");
  };
  Type(*screen, "BRUNO", true, turma);
  service->Answer(mrOk);
  screen->BotaoOKClick();
  engine.AfterInsertTrigger = nullptr;
  const auto said = Said();
  // A single message means that no success notice and no number followed the error.
  ASSERT_EQ(said.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(said[0].rfind("Ocorreu um erro na gravação dos dados. \rMensagem de erro original: ", 0),
            0u);
  EXPECT_NE(said[0].find("gatilho recusou o leitor"), std::string::npos) << said[0];
  EXPECT_TRUE(Column("Select T04_Leitor From T04_LEIT").empty());
  EXPECT_FALSE(Flag("T03_AtualizaLeitor"));
  EXPECT_FALSE(DM->Database1->InTransaction());
}

TEST_F(ReadersTest, ListFiltersReadANumberFromTheTrimmedTextElseSearchNames) {
  // Names with a digit or a quote sit at known numbers, so each filter below has one possible
  // answer.
  Readers(20, [](int i) {
    if (i == 3) return std::string("ANA SILVA");
    if (i == 5) return std::string("BEA 0");
    if (i == 7) return std::string("CAIO A1");
    if (i == 9) return std::string("D'AVILA");
    return Generic(i);
  });
  auto screen = Make<TForm102>();
  struct Case {
    const char* filter;
    std::vector<std::string> numbers;
  };
  // Spaces around a number are ignored, so "17 " finds reader 17. "0" is not taken as a number and
  // is searched in the names, where it finds "BEA 0", reader 5. "A1" is likewise a name search.
  // "99" is read as a number that no reader has, so the list is empty.
  for (const Case& c : {Case{"17", {"17"}}, Case{"17 ", {"17"}}, Case{" 5", {"5"}},
                        Case{"0", {"5"}}, Case{"ANA", {"3"}}, Case{"A1", {"7"}},
                        Case{"D'AV", {"9"}}, Case{"99", {}}}) {
    SCOPED_TRACE(c.filter);
    screen->frFiltro->SetText(c.filter);
    screen->BotaoFiltrarClick();
    // An empty result has no rows to compare: the grid is hidden and the notice shown in its
    // place.
    if (c.numbers.empty()) {
      EXPECT_TRUE(screen->DBGrid1->isHidden());
      EXPECT_EQ(screen->frAviso->text().toStdString(), kSemInformacoes);
      continue;
    }
    EXPECT_EQ(Values(*screen->ClientDS1, "T04_NumLeitor"), c.numbers);
  }
  // A filter of spaces trims to nothing and lists all 20 readers.
  screen->frFiltro->SetText("   ");
  screen->BotaoFiltrarClick();
  EXPECT_EQ(screen->ClientDS1->RecordCount(), 20);
  // Zero stands for "not a number". Text with a trailing letter gives it, and so does 99999999999,
  // which is above 2147483647, the largest 32-bit integer.
  EXPECT_EQ(NumeroDoFiltro("12A"), 0);
  EXPECT_EQ(NumeroDoFiltro("99999999999"), 0);
}

TEST_F(ReadersTest, DeletionIsRefusedWithAnOpenLoanLineAndAllowedOnceReturnedThenUndone) {
  Readers(2, [](int i) { return i == 1 ? std::string("ANA") : std::string("BIA"); });
  Exec("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (1, '2024-03-01')");
  // The line has a due date but no return date, and that is what makes the loan open.
  Exec("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao) Values (" +
       Column("Select T13_NumEmprestimo From T13_MOVM").at(0) + ", 1, '2024-03-08')");
  auto screen = Make<TForm104>();
  screen->frFiltro->SetText("ANA");
  screen->BotaoFiltrarClick();
  service->Answer(mrOk);
  screen->BotaoExcluiClick();
  EXPECT_EQ(Said(), std::vector<std::string>{"Existem livros emprestados para este leitor.\r\rPor "
                                             "este motivo a exclusão não pode ser realizada."});
  // An empty text is how a null date reads: the refused deletion left the reader as it was.
  EXPECT_EQ(Column("Select T04_Exclusao From T04_LEIT Where T04_NumLeitor = 1"),
            std::vector<std::string>{""});

  // A return date on the line closes the loan. The same screen can then delete the reader without
  // a new search.
  Exec("Update T11_MOVI Set T11_Devolucao = '2024-03-05'");
  ClearFlag("T03_AtualizaLeitor");
  service->Answer(mrYes);
  screen->BotaoExcluiClick();
  EXPECT_EQ(Said(), std::vector<std::string>{"Confirma a exclusão ?"});
  // Deletion only dates the row. The reader stays in the table, which is what makes the undo
  // possible.
  EXPECT_EQ(Column("Select T04_Exclusao From T04_LEIT Where T04_NumLeitor = 1"),
            std::vector<std::string>{"15/03/2024"});
  EXPECT_TRUE(Flag("T03_AtualizaLeitor"));
  EXPECT_TRUE(screen->DBGrid1->isHidden()) << "the only row left: the list is filtered again";

  // Cleared again so that the undo has to set the flag itself.
  ClearFlag("T03_AtualizaLeitor");
  auto undo = Make<TForm108>();
  undo->BotaoFiltrarClick();
  // This screen lists only deleted readers: BIA, who is live, does not appear.
  EXPECT_EQ(Values(*undo->ClientDS1, "T04_Leitor"), std::vector<std::string>{"ANA"});
  service->Answer(mrYes);
  undo->BotaoExcluiClick();
  EXPECT_EQ(Said(), std::vector<std::string>{"Confirma a reintegração do leitor ?"});
  // The undo empties the deletion date.
  EXPECT_EQ(Column("Select T04_Exclusao From T04_LEIT Where T04_NumLeitor = 1"),
            std::vector<std::string>{""});
  EXPECT_TRUE(Flag("T03_AtualizaLeitor"));
}

TEST_F(ReadersTest, CpfAndEmailOnlyWarnAndTheReaderStillSaves) {
  auto screen = Make<TForm100>();
  TReaderFields& campos = *screen->Campos;
  struct Case {
    const char* cpf;
    bool asks;
  };
  // An empty CPF is not checked. For 529.982.247 the weighted sums 295 and 347, times 10 modulo
  // 11, give the check digits 2 and 5, so -25 passes and -24 does not. 111.111.111-11 satisfies
  // the same sums and is still questioned, because all its digits are equal. A letter in place of
  // a digit is questioned too.
  for (const Case& c : {Case{"", false}, Case{"529.982.247-25", false},
                        Case{"111.111.111-11", true}, Case{"529.982.247-2A", true},
                        Case{"529.982.247-24", true}}) {
    SCOPED_TRACE(c.cpf);
    campos.T04_CPF->SetText(c.cpf);
    if (c.asks) service->Answer(mrNo);
    campos.T04_CPFExit();
    // Said hands over the messages since its last call, so each case counts only its own.
    EXPECT_EQ(Said().size(), c.asks ? 1u : 0u);
  }
  campos.T04_INTERNET->SetText("ana@b.com");
  service->Answer(mrOk);
  campos.T04_INTERNETExit();
  EXPECT_EQ(Said(), std::vector<std::string>{"O endereço de e-mail informado não é válido."});
  // The warning leaves the address page in front.
  EXPECT_EQ(campos.PageControl2->ActivePage(), campos.TabEndereco);
  campos.T04_INTERNET->SetText("ana@escola.com");
  campos.T04_INTERNETExit();

  Type(*screen, "CARLA", true, turma);
  // The values go straight into the row, past the exit handlers. A single OK is queued, for the
  // success notice: the save itself does not ask about the CPF or the e-mail.
  screen->ClientDS1->FieldByName("T04_CPF")->SetAsString("111.111.111-11");
  screen->ClientDS1->FieldByName("T04_Internet")->SetAsString("ana@b.com");
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said().back(), "Inclusão efetuada com sucesso.\rEste leitor recebeu o número: 1");
  EXPECT_EQ(Column("Select T04_CPF From T04_LEIT"), std::vector<std::string>{"111.111.111-11"});
}

TEST_F(ReadersTest, APhotoIsCopiedIntoTheProgramFolderAndAnUnreadableOneIsToldOnlyWhileEditing) {
  const std::string elsewhere = Folder() + "fora/";
  std::filesystem::create_directories(elsewhere);
  QImage picture(40, 40, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  ASSERT_TRUE(picture.save(QString::fromStdString(elsewhere + "ana.jpg"), "JPG"));
  // The name ends in .jpg but the content is text, so the file exists and yet cannot be shown.
  std::ofstream(elsewhere + "ruim.jpg") << "not a picture";

  auto screen = Make<TForm100>();
  TReaderFields& campos = *screen->Campos;
  service->AnswerFile(elsewhere + "ana.jpg");
  campos.BotaoLocalizaFotoClick();
  const std::string copy = PastaFotoLeitor() + "ana.jpg";
  EXPECT_TRUE(std::filesystem::exists(copy));
  // The row stores the full path of the copy, not the place the picture was chosen from.
  EXPECT_EQ(screen->ClientDS1->FieldByName("T04_Foto")->AsString(), copy);
  EXPECT_FALSE(campos.Image1->Empty());

  // The copy itself chosen again: nothing is copied.
  const auto stamp = std::filesystem::last_write_time(copy);
  service->AnswerFile(copy);
  campos.BotaoLocalizaFotoClick();
  EXPECT_EQ(std::filesystem::last_write_time(copy), stamp);
  EXPECT_EQ(screen->ClientDS1->FieldByName("T04_Foto")->AsString(), copy);

  service->AnswerFile(elsewhere + "ruim.jpg");
  service->Answer(mrOk);
  campos.BotaoLocalizaFotoClick();
  EXPECT_EQ(Said(), std::vector<std::string>{
                        "Não foi possível exibir a foto do leitor. É possível que o arquivo não "
                        "exista.\rou não esteja no formato válido(JPG). Verifique e tente novamente. "});
  // The unreadable photo was reported but not refused: the row still refers to it and is saved
  // that way.
  Type(*screen, "DORA", true, turma);
  service->Answer(mrOk);
  screen->BotaoOKClick();
  // Takes the save's notice off the list. The single message counted at the end then also shows
  // that the consultation said nothing.
  Said();

  // The consultation shows the stored photo by its file name and stays silent when it cannot.
  auto consulta = Make<TForm106>();
  consulta->BotaoFiltrarClick();
  consulta->BotaoDetalhaConsultaClick();
  EXPECT_EQ(consulta->Campos->frFoto->text().toStdString(), "ruim.jpg");
  EXPECT_TRUE(consulta->Campos->Image1->isHidden());
  // Both the backslash and the slash separate folders, so a path stored on either kind of system
  // gives the bare file name.
  EXPECT_EQ(NomeArquivoFoto("C:\\Quorvel8\\FotoLeitor\\ana.jpg"), "ana.jpg");
  EXPECT_EQ(NomeArquivoFoto("/srv/fotos/ana.jpg"), "ana.jpg");

  // The alteration tells it on its edit page.
  auto alteracao = Make<TForm102>();
  alteracao->BotaoFiltrarClick();
  alteracao->BotaoAlteraClick();
  // The screen opens on its list, and the photo message belongs to the edit page, so the test
  // makes sure that page is active.
  ASSERT_EQ(alteracao->PageControl1->ActivePage(), alteracao->TabSheet2);
  service->AnswerFile(elsewhere + "ruim.jpg");
  service->Answer(mrOk);
  alteracao->Campos->BotaoLocalizaFotoClick();
  EXPECT_EQ(Said().size(), 1u);
}

}  // namespace
}  // namespace registers_testing
