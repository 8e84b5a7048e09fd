// The register lists: their statements against the screens' texts and the fixture's rows, and
// the printed lists read back from PDF.
#include <QPushButton>

#include "app/core/screen_registry.h"
#include "app/reports/register_list_sql.h"
#include "app/reports/register_lists.h"
#include "app/reports/report_screens.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/radio_group.h"
#include "tests/app/reports/report_fixture.h"

namespace report_testing {
namespace {

using TextLines = std::vector<std::string>;

// The common start of the reader statements. The null test on T04_Exclusao drops deleted reader 8,
// and the join on the class drops reader 9, whose class 3 has no row. Lines are compared whole, so
// the trailing blanks count.
const TextLines kReaders = {"Select * From T04_LEIT, T16_TURM ", "Where ",
                        "T04_Exclusao is Null and    ", "T04_NumTurma = T16_NumTurma "};

// Takes the first list by value and extends that copy, so kReaders stays as it is for the next
// case.
TextLines With(TextLines lines, const TextLines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Printing goes through TListScreen, the base the list forms share, so one helper serves all of
// them.
class RegisterListTest : public ReportFixture {
 protected:
  // Previews the screen and writes its PDF and first page's picture; the PDF's text.
  std::string Print(TListScreen& screen, const std::string& name) {
    // Compares with the count before the click, so a test may print several times while earlier
    // previews stay in the list.
    const size_t before = Output().previews.size();
    screen.BotaoVisualizaClick();
    EXPECT_EQ(Output().previews.size(), before + 1);
    if (Output().previews.size() == before) return {};
    pdf_ = WritePdf(Output().previews.back(), name);
    RenderFirstPage(pdf_);
    return PdfText(pdf_);
  }
  // Path of the last PDF written, kept so that a test can count its pages after Print has returned
  // the text. A print that gives no preview leaves the earlier path in place.
  std::string pdf_;
};

// Checks each statement twice: line by line against the expected text, then by running it and
// comparing the first column. For Form300Sql the first number picks deactivated (0), active (1) or
// all (2), and the second the order: name, number or class. Active by name gives nine readers,
// since 7 is deactivated, 8 deleted and 9 without a class. Both publisher orders give 2 then 1, so
// only the Order By line tells those two cases apart.
TEST_F(RegisterListTest, StatementsAreTheScreensLinesAndFindTheLiveRows) {
  struct Case {
    const char* name;
    TReportSql sql;
    TextLines lines;
    TextLines first_column;  // of the rows, in order
  } cases[] = {
      {"readers active by name", Form300Sql(1, 0),
       With(kReaders, {"and T04_Desativado = False", "Order By T04_Leitor"}),
       {"1", "2", "3", "4", "5", "6", "10", "11", "12"}},
      {"readers deactivated by number", Form300Sql(0, 1),
       With(kReaders, {"and T04_Desativado = True ", "Order By T04_NumLeitor"}), {"7"}},
      {"readers all by class", Form300Sql(2, 2), With(kReaders, {"Order By T16_Turma"}), {}},
      {"sheet of every reader", Form305Sql(0, 0), With(kReaders, {"Order By T04_NumLeitor"}),
       {"1", "2", "3", "4", "5", "6", "7", "10", "11", "12"}},
      {"sheet of reader 7", Form305Sql(1, 7),
       With(kReaders, {"and T04_NumLeitor = :p00  ", "Order By T04_Leitor"}), {"7"}},
      {"sheet of deleted reader 8", Form305Sql(1, 8),
       With(kReaders, {"and T04_NumLeitor = :p00  ", "Order By T04_Leitor"}), {}},
      {"authors", Form310Sql(),
       {"Select * From T05_Auto     ", "Where T05_Exclusao is Null ", "Order By T05_Autor"},
       {"2", "3", "1"}},
      {"publishers by name", Form320Sql(0),
       {"Select * From T06_EDIT    ", "Where T06_Exclusao is Null", "Order By T06_Editora"},
       {"2", "1"}},
      {"publishers by place", Form320Sql(1),
       {"Select * From T06_EDIT    ", "Where T06_Exclusao is Null", "Order By T06_Localizacao"},
       {"2", "1"}},
      {"classifications", Form330Sql(),
       {"Select * From T07_Clas      ", "Where T07_Exclusao is Null  ",
        "Order By T07_Classificacao"},
       {"2", "1"}},
      {"item types", Form340Sql(),
       {"Select * From T08_Tipo    ", "Where T08_Exclusao is Null", "Order By T08_TipoItem"},
       {"1", "2"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.sql.lines, c.lines) << c.name;
    const auto rows = Rows(c.sql);
    // Ordering by class alone leaves the order within a class open, so only the count is compared:
    // 12 readers less 8 and 9 make 10. The name is turned into a std::string because comparing two
    // char pointers would compare addresses.
    if (std::string(c.name) == "readers all by class")
      EXPECT_EQ(rows.size(), 10u) << c.name;  // 8 deleted and 9 classless never
    else
      EXPECT_EQ(rows, c.first_column) << c.name;
  }
}

TEST_F(RegisterListTest, BirthdaysOfTheMonthByClassDayAndName) {
  const TReportSql sql = Form302Sql(2);
  // The 5 in the Order By is the position of a column in the Select, here qDia, so moving a column
  // would change the sort.
  EXPECT_EQ(sql.lines,
            (TextLines{"Select T04_Internet   , ", "       T04_Leitor     , ",
                   "       T04_NumLeitor  , ", "       T16_Turma      , ",
                   "Extract(Day from T04_DataNasc) as qDia ", "From T04_LEIT, T16_TURM ",
                   "Where ", "T04_Exclusao is Null        and ",
                   "T04_Desativado = False      and ", "T04_NumTurma = T16_NumTurma and ",
                   "Extract(Month from T04_DataNasc) = :p0 ",
                   "Order By T16_Turma, 5, T04_Leitor      "}));
  // The first selected column is the e-mail, hence these values. Reader 5 (class 1, day 3) comes
  // before reader 2 (class 2, day 20) because the class sorts first.
  EXPECT_EQ(Rows(sql), (TextLines{"leitor05@escola.br", "leitor02@escola.br"}));

  auto screen = CreateForm<TForm302>();
  screen->frMes->SetValue(2);
  const std::string text = Print(*screen, "form302_aniversariantes");
  EXPECT_TRUE(InOrder(text, {"Aniversariantes do mês 02", "1º ano A", "000005", "Leitor 05", "3",
                             "2º ano B", "000002", "Leitor 02", "20", "Total ...:", "2"}))
      << text;
  // A month nobody was born in.
  screen->frMes->SetValue(7);
  // The click is made directly, not through Print, which would fail when no new preview arrives.
  service->Answer(mrOk);
  screen->BotaoVisualizaClick();
  EXPECT_EQ(service->Texts().back(), "Não existem aniversariantes no mês informado.");
}

TEST_F(RegisterListTest, ReadersListTicksTheDeactivatedAndLeavesOutDeletedAndClassless) {
  auto screen = CreateForm<TForm300>();
  // The choices the form opens with are checked before one is changed, as the printed list depends
  // on both groups.
  EXPECT_EQ(screen->RadioGroup1->ItemIndex(), 1);
  EXPECT_EQ(screen->RadioGroup2->ItemIndex(), 0);
  // Choice 2 takes active and deactivated readers alike, so reader 7 appears and the total is 10
  // rather than 9.
  screen->RadioGroup2->SetItemIndex(2);
  const std::string text = Print(*screen, "form300_leitores");
  EXPECT_EQ(PdfPages(pdf_), 1);
  EXPECT_TRUE(InOrder(text, {"Relação dos leitores", "Número", "Nome do Leitor / E-mail",
                             "000001", "Leitor 01", "1º ano A", "leitor01@escola.br",
                             "000007", "Leitor 07", "Total ...:", "10"}))
      << text;
  EXPECT_EQ(text.find("Leitor 08"), std::string::npos);
  EXPECT_EQ(text.find("Leitor 09"), std::string::npos);
  // One ticked box, on reader 7's line.
  const TReportDocument& document = Output().previews.back();
  // Reader 7's name gives the height of the row. A ticked box must lie within 1 mm of it to count
  // as being on that line.
  const double line7 = document.FindTexts(0, "Leitor 07").front()->box.top;
  int ticked = 0;
  for (const TDrawItem& item : document.pages[0].items)
    if (item.kind == TDrawKind::kCheckBox && item.checked) {
      ++ticked;
      EXPECT_NEAR(item.box.top, line7, 1.0);
    }
  // The loop alone would pass with no ticked box at all, so the count is checked too.
  EXPECT_EQ(ticked, 1);
}

TEST_F(RegisterListTest, ReaderSheetPrintsOneBlockPerReaderAndTheChosenOne) {
  auto screen = CreateForm<TForm305>();
  // The picker's reader fills the number; a picker that closes empty leaves it.
  ReaderPicker() = [](QWidget*) { return std::optional<int32_t>(7); };
  screen->BotaoConsultaLeitorClick();
  EXPECT_EQ(screen->T04_NUMLEITOR->Value(), 7);
  // An empty optional stands for a picker closed without a choice. The number must stay 7, because
  // a field reset to 0 would print every reader's sheet.
  ReaderPicker() = [](QWidget*) { return std::optional<int32_t>(); };
  screen->BotaoConsultaLeitorClick();
  EXPECT_EQ(screen->T04_NUMLEITOR->Value(), 7);
  ReaderPicker() = [](QWidget*) { return std::optional<int32_t>(); };

  const std::string text = Print(*screen, "form305_ficha");
  EXPECT_TRUE(InOrder(text, {"Ficha do Leitor", "Nome ..........: Leitor 07",
                             "Número ........: 000007", "Turma .........: 1º ano A",
                             "Matrícula .....: M0007", "Data de Nasc. .: 07/05/2014",
                             "Cidade ........: Campinas", "Email .........: leitor07@escola.br"}))
      << text;
  EXPECT_EQ(text.find("Leitor 01"), std::string::npos);

  // Number 0 asks for all the sheets. Ten readers are neither deleted nor classless, and at two a
  // page they fill five pages.
  screen->T04_NUMLEITOR->SetValue(0);
  const std::string all = Print(*screen, "form305_fichas");
  EXPECT_EQ(PdfPages(pdf_), 5);  // two sheets a page
  EXPECT_EQ(all.find("Leitor 08"), std::string::npos);
  // The line break straight after the label shows an empty city, which readers 3 and 4 have.
  EXPECT_TRUE(InOrder(all, {"Leitor 01", "Leitor 02", "Leitor 03", "Cidade ........:\n",
                            "Leitor 12"}));

  // Reader 8 has a row but is deleted, so the statement finds nothing and the screen tells it
  // instead of previewing.
  screen->T04_NUMLEITOR->SetValue(8);
  service->Answer(mrOk);
  screen->BotaoVisualizaClick();
  EXPECT_EQ(service->Texts().back(), "Leitores não encontrados.");
}

TEST_F(RegisterListTest, SimpleRegisterListsCountTheirRows) {
  struct Case {
    // Each case owns its form, which stays alive until the end of the test.
    std::unique_ptr<TListScreen> screen;
    const char* name;
    TextLines in_order;
  };
  Case cases[] = {
      {CreateForm<TForm310>(), "form310_autores",
       {"Relação dos autores", "Nome do Autor", "Clarice Lispector", "Jorge Amado",
        "Machado de Assis", "Total ...:", "3"}},
      {CreateForm<TForm320>(), "form320_editoras",
       {"Relação das editoras", "Companhia das Letras", "Rio de Janeiro", "Editora Ática",
        "São Paulo", "Total ...:", "2"}},
      {CreateForm<TForm330>(), "form330_classificacoes",
       {"Relação das classificações literárias", "Poesia", "Romance", "Total ...:", "2"}},
      {CreateForm<TForm340>(), "form340_tipos",
       {"Relação dos tipos de itens", "Livro", "Revista", "Total ...:", "2"}},
  };
  // Taken by reference, since a case holding a unique_ptr cannot be copied.
  for (Case& c : cases) {
    const std::string text = Print(*c.screen, c.name);
    EXPECT_TRUE(InOrder(text, c.in_order)) << c.name;
    // Author 4 is deleted, so the name must be absent and the authors' total is 3, not 4.
    EXPECT_EQ(text.find("Autor Excluído"), std::string::npos);
  }
}

TEST_F(RegisterListTest, EveryListIsRegisteredUnderItsAction) {
  TScreenRegistry registry;
  RegisterReportScreens(registry);
  for (const char* action :
       {"REL4_Leitor", "REL4_AniversariantesMes", "REL4_FichaLeitor", "REL4_Autor",
        "REL4_Editora", "REL4_ClassificaoLiteraria", "REL4_TiposItens"}) {
    const TScreenMaker* maker = registry.Maker(action);
    // An ASSERT, because the next line calls through the pointer.
    ASSERT_NE(maker, nullptr) << action;
    // The form made here is a temporary that lives until the end of the statement, long enough for
    // the cast to look at its real type.
    EXPECT_NE(dynamic_cast<TListScreen*>((*maker)().get()), nullptr) << action;
  }
}

}  // namespace
}  // namespace report_testing
