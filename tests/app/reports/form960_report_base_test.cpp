// The report base form on a small screen of the common pattern (a period and the authors' list):
// the buttons, the period check, the page set-up from the configuration, the preview's place,
// the configuration table held by another workstation and the spreadsheet export.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>

#include "app/core/form000_main_window.h"
#include "app/reports/form960_report_base.h"
#include "app/reports/register_list_sql.h"
#include "app/reports/report_elements.h"
#include "components/qdb_database.h"
#include "platform/data/client_dataset.h"
#include "platform/ui/date_edit.h"
#include "tests/app/reports/report_fixture.h"

namespace report_testing {
namespace {

// Puts the report form through its buttons with a minimal report: two dates as filter and one
// author field in the detail band. Validacao gates the work, checking the period first and loading
// the authors only after that, and the recorded previews and prints show whether a document came
// out. Tests that care about closing run the screen modally through WhileShown; the others call
// the button handlers directly. The form takes its settings from dm(), so a test sets them before
// the step that reads them.
class TPeriodScreen : public TForm960 {
 public:
  TPeriodScreen() {
    frData1 = new TDBDateEdit(Filtros);
    frData2 = new TDBDateEdit(Filtros);
    // Adding the edits to the layout also gives them a Qt parent that deletes them, which is why
    // the members are plain pointers.
    FiltrosLayout->addWidget(frData1);
    FiltrosLayout->addWidget(frData2);
    // Starts with a valid period, so tests that are not about dates pass the check without
    // touching the edits.
    frData1->SetDate(EncodeDate(2024, 3, 1));
    frData2->SetDate(EncodeDate(2024, 3, 15));
    AddField(Detail(), "T05_Autor", {0, 0.5, 100, 4.5});
  }
  // The && stops at a bad period, so Load does not run and the rows of an earlier run stay in the
  // dataset.
  bool Validacao() override {
    return PeriodoValido(frData1, frData2) && Load(Form310Sql(), "Autores não encontrados.");
  }
  // This text serves three places checked below: the document's title, the bold line in the page
  // header and the first text of the spreadsheet.
  std::string Titulo() const override { return "Relação dos autores"; }
  TDBDateEdit* frData1;
  TDBDateEdit* frData2;
};

class ReportBaseTest : public ReportFixture {
 protected:
  // Shows the screen modally, runs `during` once it shows, and answers whether the screen was
  // still open a second later (it is closed then, if it was). A screen that closes itself ends
  // the modal loop first, and the check never runs.
  bool WhileShown(TForm960& screen, const std::function<void()>& during) {
    // Stays false when the screen closes by itself, since the timer that could set it then has no
    // event loop left to fire in.
    bool open_after = false;
    QTimer check;
    check.setSingleShot(true);
    QObject::connect(&check, &QTimer::timeout, [&] {
      open_after = screen.isVisible();
      // Closing ends ShowModal; without it a screen that stays open would block the test for good.
      if (open_after) screen.Close();
    });
    // Queued before the modal loop exists, so it runs as soon as that loop starts turning.
    // ShowModal blocks until the screen closes, which keeps the captured references valid.
    QTimer::singleShot(0, &screen, [&] {
      during();
      // The second is counted from the end of the action, not from the showing of the screen.
      check.start(1000);
    });
    screen.ShowModal();
    return open_after;
  }
};

TEST_F(ReportBaseTest, EscClosesWithoutGeneratingPrintClosesAndPreviewDoesNot) {
  {
    // Each block makes its own screen, because WhileShown leaves the one it was given closed.
    auto screen = CreateForm<TPeriodScreen>();
    EXPECT_FALSE(WhileShown(*screen, [&] {
      QTest::keyClick(screen->BotaoVisualiza, Qt::Key_Escape);
    }));
  }
  {
    auto screen = CreateForm<TPeriodScreen>();
    // Esc must work from a filter field as well as from a button, whichever has the focus.
    EXPECT_FALSE(WhileShown(*screen, [&] { QTest::keyClick(screen->frData1, Qt::Key_Escape); }));
  }
  EXPECT_TRUE(Output().previews.empty());
  {
    auto screen = CreateForm<TPeriodScreen>();
    EXPECT_TRUE(WhileShown(*screen, [&] { screen->BotaoVisualiza->click(); }));
  }
  EXPECT_EQ(Output().previews.size(), 1u);
  {
    auto screen = CreateForm<TPeriodScreen>();
    EXPECT_FALSE(WhileShown(*screen, [&] { screen->BotaoImprime->click(); }));
  }
  EXPECT_EQ(Output().prints.size(), 1u);
  // Still the one preview from the block before: printing goes straight out and does not record a
  // preview too.
  EXPECT_EQ(Output().previews.size(), 1u);
}

TEST_F(ReportBaseTest, APeriodCheckThatFailsGeneratesNothingAndKeepsTheRows) {
  auto screen = CreateForm<TPeriodScreen>();
  // This first run loads the rows that the refused runs below must leave alone.
  screen->BotaoVisualizaClick();
  ASSERT_EQ(Output().previews.size(), 1u);
  const int rows = screen->ClientDS1->RecordCount();
  EXPECT_EQ(rows, 3);  // the deleted author is not listed

  struct Case {
    TDateTime start, end;
    const char* message;
  } cases[] = {{0, EncodeDate(2024, 3, 15), "A data inicial precisa ser informada."},
               {EncodeDate(2024, 3, 1), 0, "A data final precisa ser informada."},
               {EncodeDate(2024, 3, 16), EncodeDate(2024, 3, 15),
                "A data final tem que ser posterior à inicial."}};
  for (const Case& c : cases) {
    // A zero stands for an empty date and is entered with Clear instead of SetDate.
    c.start ? screen->frData1->SetDate(c.start) : screen->frData1->Clear();
    c.end ? screen->frData2->SetDate(c.end) : screen->frData2->Clear();
    service->Answer(mrOk);
    screen->BotaoVisualizaClick();
    EXPECT_EQ(service->Texts().back(), c.message);
    // An unchanged row count shows that the refusal came before any reload.
    EXPECT_EQ(screen->ClientDS1->RecordCount(), rows);
  }
  EXPECT_EQ(Output().previews.size(), 1u);
  // Equal dates pass.
  screen->frData1->SetDate(EncodeDate(2024, 3, 15));
  screen->frData2->SetDate(EncodeDate(2024, 3, 15));
  screen->BotaoVisualizaClick();
  EXPECT_EQ(Output().previews.size(), 2u);
}

TEST_F(ReportBaseTest, PageSetUpHeaderAndFooterFollowTheConfiguration) {
  // The margin is changed before the screen is created, so the form sees it whenever it reads its
  // settings.
  dm().vMargemSuperior = 20;
  auto screen = CreateForm<TPeriodScreen>();
  screen->BotaoVisualizaClick();
  ASSERT_EQ(Output().previews.size(), 1u);
  const TReportDocument& document = Output().previews[0];
  EXPECT_EQ(document.title, "Relação dos autores");
  ASSERT_EQ(document.PageCount(), 1);
  const TReportPage& page = document.pages[0];
  EXPECT_EQ(page.width_mm, 210);
  EXPECT_EQ(page.height_mm, 297);
  // The header's thick top line sits on the top margin; the text starts at the left margin.
  EXPECT_NEAR(page.items.front().box.top, 20, 1e-6);
  EXPECT_NEAR(page.items.front().box.left, 12, 1e-6);
  // Each text must appear exactly once: missing fails, and so does a header or footer printed
  // twice.
  for (const char* text : {"Biblioteca Escola Modelo", "Pradimo 1.0", "Relação dos autores",
                           "15/03/2024", "Página 1 de 1", "Rua das Flores, 100 - Campinas/SP"})
    EXPECT_EQ(document.FindTexts(0, text).size(), 1u) << text;
  EXPECT_TRUE(document.FindTexts(0, "Relação dos autores").front()->font.bold);
  // The footer stands on the bottom margin of 15 mm.
  EXPECT_LE(document.FindTexts(0, "Rua das Flores, 100 - Campinas/SP").front()->box.Bottom(),
            297 - 15 + 1e-6);
}

TEST_F(ReportBaseTest, ThePreviewOpensOverTheMainWindowOrMaximised) {
  auto main_window = std::make_unique<TForm000>();
  Form000 = main_window.get();
  // The geometry is set to particular values so that the comparison at the end cannot succeed by a
  // default size.
  main_window->setGeometry(40, 30, 900, 600);
  auto screen = CreateForm<TPeriodScreen>();
  screen->BotaoVisualizaClick();
  // The same screen previews twice, and only this flag changes in between: off gives no geometry,
  // on gives the main window's.
  dm().vCheckRelat = true;
  screen->BotaoVisualizaClick();
  // Reset before the assertions, because a failing ASSERT returns at once and would leave the
  // global pointing at a destroyed window. The window itself lives on to the end of the test.
  Form000 = nullptr;
  ASSERT_EQ(Output().options.size(), 2u);
  EXPECT_FALSE(Output().options[0].geometry.has_value());
  ASSERT_TRUE(Output().options[1].geometry.has_value());
  EXPECT_EQ(*Output().options[1].geometry, main_window->geometry());
}

TEST_F(ReportBaseTest, AConfigurationHeldByAnotherWorkstationClosesTheScreen) {
  qdb::test_support::TChildProcess other(APP_REPORTS_HELPER_PATH, {Folder()});
  std::string line;
  // The helper reports once it holds the table. Going on before that line arrives would let the
  // screen open the table first, so the test waits up to 20 seconds for it.
  ASSERT_EQ(other.ReadLine(line, std::chrono::seconds(20)),
            qdb::test_support::TChildProcess::TLineEnd::Newline);
  ASSERT_EQ(line, "held");
  // Queued before the screen exists, so the reply is ready however early the message comes.
  service->Answer(mrOk);
  auto screen = CreateForm<TPeriodScreen>();
  // Nothing is done while the screen shows; a false result means that it closed on its own.
  EXPECT_FALSE(WhileShown(*screen, [] {}));
  ASSERT_FALSE(service->Texts().empty());
  EXPECT_EQ(service->Texts().back(),
            "Não foi possível acessar os arquivos de dados. Tente novamente.");
  EXPECT_TRUE(Output().previews.empty());
}

TEST_F(ReportBaseTest, ExportIsRefusedBesideAnXlsTwinAndWritesTheRows) {
  auto screen = CreateForm<TPeriodScreen>();
  screen->BotaoVisualizaClick();
  std::ofstream(Folder() + "/rel.xls") << "x";
  // The chosen name has no extension, yet the export must notice the existing file of the same
  // name with .xls added.
  service->AnswerFile(Folder() + "/rel");
  service->Answer(mrOk);
  screen->BotaoExcelClick();
  // Two things were shown by this click: the file choice, second from the end, and then the
  // refusal.
  EXPECT_EQ(service->Shown()[service->Shown().size() - 2].text, "Gravar em formato XLS");
  EXPECT_EQ(service->Texts().back(), "Já existe um arquivo com este nome. Operação cancelada.");
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/rel"));

  // A cancelled choice does nothing.
  service->AnswerFile(std::nullopt);
  screen->BotaoExcelClick();

  const std::string name = Folder() + "/autores.xls";
  service->AnswerFile(name);
  service->Answer(mrOk);
  screen->BotaoExcelClick();
  EXPECT_EQ(service->Texts().back(),
            "Arquivo gerado com sucesso.\rQuando for o caso, será necessário formatar as "
            "colunas\rnuméricas que sejam data para o formato numérico de data.");
  ASSERT_TRUE(std::filesystem::exists(name));
  std::string strings;
  // The exported file is a zip package in spite of its .xls name, and its texts are kept in this
  // part. The unzip program must be available where the test runs.
  FILE* pipe = popen(("unzip -p '" + name + "' xl/sharedStrings.xml").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) strings.append(buffer, n);
  pclose(pipe);
  // The title comes first, then the field name as column heading, then the authors by name.
  EXPECT_TRUE(InOrder(strings, {"Relação dos autores", "T05_Autor", "Clarice Lispector",
                                "Jorge Amado", "Machado de Assis"}))
      << strings;
  // This means something only because the check above has shown that the texts were really read;
  // an empty string would pass it as well.
  EXPECT_EQ(strings.find("Autor Excluído"), std::string::npos);
}

}  // namespace
}  // namespace report_testing
