// The librarian's days through the real executable on the smallest screen it supports (Xvfb,
// 1024 x 768), driven from outside by keys as a person drives it: the screens are opened from the
// ribbon with the mouse, everything typed into them by keyboard alone. The program's "today" and
// its answers to questions come from its test-only switches; what it did is read from its tables
// once it has ended.
#include <signal.h>

#include <algorithm>

#include "app/maintenance/form015_backup.h"
#include "app/reports/register_lists.h"
#include "tests/app/program/librarian_day_fixture.h"

namespace program_testing {
namespace {

TEST_F(LibrarianDayTest, RegistersLoanLateReturnRenewalReservationAndAPrintedListThenSair) {
  const auto started = std::chrono::steady_clock::now();
  {
    // What a library has before its first item: a publisher, a classification, an item type of
    // 7 days and a language; a fine of 0,50 a day, and no receipts.
    TFolderData data(root_ / "data1");
    data.Exec("Update T03_CONF Set T03_ImpRecibo = False, T03_MultaDia = 0.5");
    data.Exec("Insert Into T06_EDIT (T06_Editora) Values ('ATICA')");
    data.Exec("Insert Into T07_CLAS (T07_Classificacao) Values ('ROMANCE')");
    data.Exec("Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ('LIVRO', 7)");
    data.Exec("Insert Into T14_IDIO (T14_Idioma) Values ('PORTUGUES')");
  }

  const fs::path monday = root_ / "monday.txt";
  auto program = StartOn("2026-03-02", monday);
  Screenshot("road_01_first_start");

  // The item: its title, then the three lists below it, each given its first row; from the last
  // back past the title to OK, the last of the screen's round.
  Open("Principal", "mpAcervo", 0);
  Type(kMainTitle, "O CORTICO");
  Keys(kMainTitle, Repeat("Tab", 13));  // to the publisher
  ChooseFirst();
  Keys(kMainTitle, "Tab");
  ChooseFirst();
  Keys(kMainTitle, "Tab");
  ChooseFirst();
  Screenshot("road_02_item");
  Keys(kMainTitle, Repeat("shift+Tab", 16 + 3) + " space");
  ASSERT_TRUE(WaitForDialog(
      monday, "Inclusão efetuada com sucesso.\\rEste item do acervo recebeu o número: 1"))
      << ReadFile(monday);

  // A class: its name, then back from it to OK.
  Open("Principal", "mpTurmas", 0);
  Type(kMainTitle, "5A");
  Keys(kMainTitle, Repeat("shift+Tab", 3) + " space");
  ASSERT_TRUE(WaitForDialog(monday, "Inclusão efetuada com sucesso.")) << ReadFile(monday);

  // A reader: her name, then Tab to her class and Down to choose the one just registered, then
  // back past the name to OK.
  Open("Principal", "mpLeitores", 0);
  Type(kMainTitle, "ANA CLARA SOUZA");
  Keys(kMainTitle, "Tab Down");
  Keys(kMainTitle, Repeat("shift+Tab", 5) + " space");
  ASSERT_TRUE(WaitForDialog(monday,
                            "Inclusão efetuada com sucesso.\\rEste leitor recebeu o número: 1"))
      << ReadFile(monday);

  // The item lent to her: her number, the item's, then OK past the item's delete button.
  Open("Principal", "mpEmprestimos", 0);
  Type(kMainTitle, "1");
  Keys(kMainTitle, "Return");
  Type(kMainTitle, "1");
  Keys(kMainTitle, "Return");
  Screenshot("road_03_loan");
  Keys(kMainTitle, "Tab Tab space");
  ASSERT_TRUE(WaitForDialog(monday,
                            "Empréstimo realizado com sucesso.\\rNúmero do empréstimo: 1"))
      << ReadFile(monday);
  EXPECT_EQ(Sair(*program), 0) << ReadFile(monday);
  {
    TFolderData data(root_ / "data1");
    EXPECT_EQ(data.Column("Select T09_Titulo From T09_ACER"),
              std::vector<std::string>{"O CORTICO"});
    // The day the program was told is the day it wrote.
    EXPECT_EQ(data.Column("Select T09_Aquisicao From T09_ACER"),
              std::vector<std::string>{"02/03/2026"});
    EXPECT_EQ(data.Column("Select T09_NumEditora + T09_NumClassific + T09_NumTipoItem From "
                          "T09_ACER"),
              std::vector<std::string>{"3"});
    EXPECT_EQ(data.Column("Select T16_Turma From T16_TURM"), std::vector<std::string>{"5A"});
    EXPECT_EQ(data.Column("Select T04_Leitor From T04_LEIT"),
              std::vector<std::string>{"ANA CLARA SOUZA"});
    EXPECT_EQ(data.Column("Select T11_Previsao From T11_MOVI"),
              std::vector<std::string>{"09/03/2026"});
  }

  // Two Mondays on, the item comes back a week late: the return is confirmed and its fine paid.
  // Sair let go of the single-copy lock: the next start runs.
  const fs::path later = root_ / "later.txt";
  program = StartOn("2026-03-16", later);
  EXPECT_EQ(ReadFile(later).find("Este programa já está sendo executado"), std::string::npos);
  Open("Principal", "mpDevolucoes", 0);
  WaitForDailyBackup(later);
  Type(kMainTitle, "1");
  Keys(kMainTitle, "Return");
  ASSERT_TRUE(WaitForDialog(later, "Deseja efetuar o pagamento da multa agora ?"))
      << ReadFile(later);
  EXPECT_NE(ReadFile(later).find("dialog: Atraso de 7 dias na devolução.\\rA multa é de R$ 3,50\\r"
                                 "Confirma a devolução ?\n"),
            std::string::npos);
  Screenshot("road_04_return");
  EXPECT_EQ(Sair(*program), 0) << ReadFile(later);
  {
    TFolderData data(root_ / "data1");
    EXPECT_EQ(data.Column("Select T11_Devolucao From T11_MOVI"),
              std::vector<std::string>{"16/03/2026"});
    EXPECT_EQ(data.Column("Select T11_Multa From T11_MOVI"), std::vector<std::string>{"3,5"});
    EXPECT_EQ(data.Column("Select T11_PgtoMulta From T11_MOVI"),
              std::vector<std::string>{"16/03/2026"});
  }
  // The next day the item is lent to her again; on Friday it is renewed, and reserved by her for
  // when it comes back; then the readers' list printed to a PDF file after it was looked at.
  const fs::path tuesday = root_ / "tuesday.txt";
  program = StartOn("2026-03-17", tuesday);
  Open("Principal", "mpEmprestimos", 0);
  WaitForDailyBackup(tuesday);
  Type(kMainTitle, "1");
  Keys(kMainTitle, "Return");
  Type(kMainTitle, "1");
  Keys(kMainTitle, "Return Tab Tab space");
  ASSERT_TRUE(WaitForDialog(tuesday,
                            "Empréstimo realizado com sucesso.\\rNúmero do empréstimo: 2"))
      << ReadFile(tuesday);
  EXPECT_EQ(Sair(*program), 0) << ReadFile(tuesday);

  const fs::path friday = root_ / "friday.txt";
  program = StartOn("2026-03-20", friday);
  Open("Principal", "mpRenovacoes", 0);
  WaitForDailyBackup(friday);
  Type(kMainTitle, "1");
  Keys(kMainTitle, "Return");
  ASSERT_TRUE(WaitForDialog(friday, "Confirma a renovação ?")) << ReadFile(friday);

  // Her reservation: her number (she has the item: the question is answered Yes), the item's,
  // then past the three dates to OK.
  Open("Principal", "mpReservas", 0);
  Type(kMainTitle, "1");
  Keys(kMainTitle, "Tab");
  Type(kMainTitle, "1");
  Keys(kMainTitle, Repeat("Tab", 4) + " space");
  ASSERT_TRUE(WaitForDialog(
      friday, "Este leitor possui empréstimo em aberto. Deseja prosseguir com a reserva ?"))
      << ReadFile(friday);

  // The readers' list: looked at in its preview, closed with Escape, then printed; with no
  // printer the print dialog offers a PDF file in the home folder, which Enter accepts.
  Click(kMainTitle, RibbonPoint("Relatórios", ""));
  Open("Relatórios", "mpRelatGeral", 0);
  const std::string optionsTitle = "Relação dos Leitores";
  ASSERT_TRUE(WaitFor([&] { return HasTitle(optionsTitle, true); }, 60));
  Screenshot("road_05_report_options");
  auto options = [] { return std::make_unique<TForm300>(); };
  Click(optionsTitle, PointIn(options, "BotaoVisualiza"));
  ASSERT_TRUE(WaitFor([&] { return HasTitle("Relação dos leitores", true); }, 60));
  Screenshot("road_06_report_preview");
  Keys("Relação dos leitores", "Escape");
  ASSERT_TRUE(WaitFor([&] { return !HasTitle("Relação dos leitores", true); }, 60));
  Click(optionsTitle, PointIn(options, "BotaoImprime"));
  ASSERT_TRUE(WaitFor([&] { return HasTitle("Imprimir", true); }, 60));
  Screenshot("road_07_print_dialog");
  Keys("Imprimir", "Return");
  const fs::path pdf = root_ / "home" / "Relação dos leitores.pdf";
  EXPECT_TRUE(WaitFor([&] { return !HasTitle("Imprimir", true) && fs::exists(pdf) &&
                                   fs::file_size(pdf) > 0; }, 60));
  // The options close once the list is printed.
  ASSERT_TRUE(WaitFor([&] { return !HasTitle(optionsTitle, true); }, 60));
  Click(kMainTitle, RibbonPoint("Principal", ""));

  EXPECT_EQ(Sair(*program), 0) << ReadFile(friday);
  {
    TFolderData data(root_ / "data1");
    // The first loan's line returned, the second's renewed for 7 days from Friday.
    std::vector<std::string> due = data.Column("Select T11_Previsao From T11_MOVI");
    std::sort(due.begin(), due.end());
    EXPECT_EQ(due, (std::vector<std::string>{"09/03/2026", "27/03/2026"}));
    EXPECT_EQ(data.Column("Select T15_NumLeitor * 10 + T15_NumAcervo From T15_RESE"),
              std::vector<std::string>{"11"});
  }
  if (OnPath("pdftotext")) {
    EXPECT_NE(Shell("pdftotext '" + pdf.string() + "' - 2>/dev/null").find("ANA CLARA SOUZA"),
              std::string::npos);
  }
  std::printf("the road took %.0f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// A scanner reads a reader's card and an item's label into "Inclusão de Empréstimos - Por Número"
// as the question about the reader's overdue loan comes up: the card's number and its Enter, then
// the label's number and its Enter, a key every few milliseconds or up to a fast typist's pace,
// typed while the program runs (the question comes up somewhere among them, wherever the
// machine's speed puts it), or while the program is held, so that every key waits for it; or the
// card's Enter held down, its repeats coming long after the question did. The question stays up,
// answered by none of them: the key pressed after a pause answers it, Não (N,
// or Escape) refuses the reader, and the item's number and Enter were in neither field. Reader 2
// and item 11 typed then are lent, and nothing else is.
TEST_F(LibrarianDayTest, ScannerKeysTypedBeforeAQuestionShowsNeverAnswerIt) {
  {
    TFolderData data(root_ / "data1");
    data.Exec("Update T03_CONF Set T03_ImpRecibo = False, T03_MsgEmAtraso = True");
    data.Exec("Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ('LIVRO', 7)");
    for (const char* reader : {"ANA", "BETO"})
      data.Exec(std::string("Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('") +
                reader + "', False)");
    for (int i = 1; i <= 11; ++i)
      data.Exec("Insert Into T09_ACER (T09_Titulo, T09_Tombo, T09_NumTipoItem, T09_Emprestado, "
                "T09_Reservado, T09_NaoEmprestar) Values ('TITULO " +
                std::to_string(i) + "', " + std::to_string(100 + i) + ", 1, False, False, False)");
    // ANA has had item 1 since 2020: her loan is late whatever the day.
    data.Exec("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (1, '2020-01-01')");
    data.Exec("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao) "
              "Values (1, 1, '2020-01-08')");
    data.Exec("Update T09_ACER Set T09_Emprestado = True Where T09_NumAcervo = 1");
  }
  // Today's backup is there already: the first activation shows nothing.
  fs::create_directories(root_ / "data1" / "Backup");
  std::ofstream(root_ / "data1" / "Backup" / NomeArquivoBackup(Today()));

  struct TScan {
    uint32_t pause_ms;  // between two keys
    bool held;          // the program held while the keys are typed
    uint32_t answer;    // the key that answers the question, after a pause
    // The card's Enter held down this long, repeating, with no label after it.
    uint32_t enter_held_ms = 0;
  };
  const TScan scans[] = {{5, false, 'n'},   {15, false, 'n'},  {40, false, kXKeyEscape},
                         {100, false, 'n'}, {120, false, 'n'}, {5, true, 'n'},
                         {100, true, kXKeyEscape}, {15, false, 'n', 1500}};
  // Each scan on its own: one whose question went does not keep the others from being tried.
  const auto scanned = [&](const TScan& scan) {
    const std::string name = std::to_string(scan.pause_ms) + "ms" + (scan.held ? "_held" : "") +
                             (scan.enter_held_ms > 0 ? "_enter_held" : "");
    SCOPED_TRACE("a key every " + name);
    const fs::path output = root_ / ("scanner_" + name + ".txt");
    switches_ = {"PRADIMO_SCRIPTED_DIALOGS=0"};
    keyboard_.clear();
    auto program = StartToMainWindow("data1", output);
    X(FocusOn(WindowId(kMainTitle, true)));
    Open("Principal", "mpEmprestimos", 0);

    TServerPacedKeys keys(display_);
    ASSERT_TRUE(keys.Ready());
    const std::vector<uint32_t> card{'1', kXKeyReturn}, label{'1', '1', kXKeyReturn};
    if (scan.enter_held_ms > 0) {
      ASSERT_TRUE(keys.Type(card, scan.pause_ms, 0, scan.enter_held_ms));
    } else if (!scan.held) {
      std::vector<uint32_t> both = card;
      both.insert(both.end(), label.begin(), label.end());
      ASSERT_TRUE(keys.Type(both, scan.pause_ms));
    } else {
      // The card's number and Enter wait in the program's queue; the label's number and Enter
      // wait in the X server's, and reach the program once the question is there.
      ASSERT_EQ(kill(program->Pid(), SIGSTOP), 0);
      ASSERT_TRUE(keys.Type(card, scan.pause_ms));
      TFrozenKeyboard frozen(display_);
      ASSERT_TRUE(frozen.Frozen());
      ASSERT_TRUE(keys.Type(label, scan.pause_ms, scan.pause_ms));
      ASSERT_EQ(kill(program->Pid(), SIGCONT), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return HasTitle("Atenção", true); }, 60)) << ReadFile(output);
    Screenshot("scanner_question_" + name);
    ASSERT_TRUE(AnswerAfterAPause(keys, scan.answer)) << "the question stays";
    Keys(kMainTitle, "ctrl+a 2 Return 1 1 Return");
    Screenshot("scanner_after_" + name);
    Keys(kMainTitle, "Tab Tab space");
    // The loan is told; Enter closes the message.
    ASSERT_TRUE(WaitFor([&] { return HasTitle("Atenção", true); }, 60)) << ReadFile(output);
    ASSERT_TRUE(AnswerAfterAPause(keys, kXKeyReturn)) << "the message stays";
    EXPECT_EQ(Sair(*program), 0) << ReadFile(output);
    TFolderData data(root_ / "data1");
    EXPECT_EQ(data.Column("Select Count(*) From T13_MOVM Where T13_NumLeitor = 1"),
              std::vector<std::string>{"1"});
    const std::vector<std::string> loan =
        data.Column("Select T13_NumEmprestimo From T13_MOVM Where T13_NumLeitor = 2");
    ASSERT_EQ(loan.size(), 1u) << "reader 2 was not lent to";
    EXPECT_EQ(data.Column("Select T11_NumAcervo From T11_MOVI Where T11_NumEmprestimo = " +
                          loan[0]),
              std::vector<std::string>{"11"});
    EXPECT_EQ(data.Column("Select Count(*) From T11_MOVI"), std::vector<std::string>{"2"});
    // The next round starts from the same library.
    data.Exec("Delete From T11_MOVI Where T11_NumEmprestimo = " + loan[0]);
    data.Exec("Delete From T13_MOVM Where T13_NumEmprestimo = " + loan[0]);
    data.Exec("Update T09_ACER Set T09_Emprestado = False Where T09_NumAcervo = 11");
  };
  for (const TScan& scan : scans) scanned(scan);
}

}  // namespace
}  // namespace program_testing
