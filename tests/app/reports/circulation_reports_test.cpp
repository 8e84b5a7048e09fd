// The circulation reports as the librarian sees them: each previewed on the report fixture
// ("today" 15/03/2024), written as PDF and read back.
#include <QApplication>
#include <QCheckBox>
#include <regex>
#include <set>

#include "app/core/screen_registry.h"
#include "app/reports/circulation_reports.h"
#include "app/reports/fine_lists.h"
#include "app/reports/form440_item_sheet.h"
#include "app/reports/form495_overdue_letter.h"
#include "app/reports/report_screens.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/radio_group.h"
#include "tests/app/reports/circulation_test_support.h"

namespace report_testing {
namespace {

using TextLines = std::vector<std::string>;

// The items listed, by their six-digit numbers before " - Título".
std::set<std::string> Items(const std::string& text) {
  // A set drops order and repeats, so it tells which items were listed but not how often or where.
  std::set<std::string> items;
  // Both openings are needed because one title of the fixture is "Dom Casmurro", while the others
  // begin with "Título". The expression is static so that it is built once.
  static const std::regex item("(\\d{6}) - (Título|Dom)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), item); it != std::sregex_iterator();
       ++it)
    items.insert((*it)[1]);
  return items;
}

class CirculationReportTest : public CirculationFixture {};

TEST_F(CirculationReportTest, ItemsOnLoanBySelectionAndClass) {
  auto screen = Open<TForm450>();
  // The screen opens on the overdue items (0), grouped by class. Index 1 is the items not yet due
  // and 2 is all of them.
  EXPECT_EQ(screen->RadioGroup1->ItemIndex(), 0);
  EXPECT_TRUE(screen->CheckBox1->isChecked());
  screen->RadioGroup1->SetItemIndex(2);
  const std::string all = Print(*screen, "form450_emprestados");
  // The subtotals are checked against the grand total: 5 loans in 1º ano A and 1 in 2º ano B make
  // 6. Short texts such as "5" mean something only by their place after the label before them.
  EXPECT_TRUE(InOrder(all, {"Relação dos itens atualmente emprestados", "1º ano A", "Título:",
                            "000045 - Título 45", "Emprestado em:", "03/03/2024", "Leitor:",
                            "000001 - Leitor 01", "P/Devolver em:", "10/03/2024", "E-mail:",
                            "leitor01@escola.br", "Telefone:", "(19) 3232-0001", "000003 - Leitor 03",
                            "Total .....:", "5", "2º ano B", "000004 - Leitor 04", "Total .....:",
                            "1", "Total Geral:", "6"}))
      << all;

  screen->RadioGroup1->SetItemIndex(0);
  const std::string overdue = Print(*screen, "form450_vencidos");
  screen->RadioGroup1->SetItemIndex(1);
  const std::string not_due = Print(*screen, "form450_a_vencer");
  // Due today (item 31) is not overdue yet.
  EXPECT_EQ(Items(overdue), (std::set<std::string>{"000030", "000041", "000042", "000045"}));
  EXPECT_EQ(Items(not_due), (std::set<std::string>{"000010", "000031"}));
  // Four overdue items and two not yet due make the six of the full list, so each loan falls into
  // exactly one of the two selections.
  std::set<std::string> together = Items(overdue);
  together.merge(Items(not_due));
  EXPECT_EQ(together, Items(all));

  // Unticked: by reader name, without class headers or subtotals; the grand total stays.
  screen->RadioGroup1->SetItemIndex(2);
  screen->CheckBox1->setChecked(false);
  const std::string by_reader = Print(*screen, "form450_por_leitor");
  // Print returns the text of the whole report, so npos means that the class header is nowhere in
  // it.
  EXPECT_EQ(by_reader.find("1º ano A"), std::string::npos);
  EXPECT_EQ(by_reader.find("Total .....:"), std::string::npos);
  EXPECT_TRUE(InOrder(by_reader, {"Leitor 01", "Leitor 03", "Leitor 04", "Total Geral:", "6"}))
      << by_reader;
  // Ticked again, the class bands come back.
  screen->CheckBox1->setChecked(true);
  // The same screen prints again, so hiding the bands for one report must not last into the next.
  EXPECT_NE(Print(*screen, "form450_emprestados").find("Total .....:"), std::string::npos);
}

TEST_F(CirculationReportTest, HistoriesShowTheReturnOrTheDueDate) {
  auto period = Open<TForm455>();
  // 90 days before 15/03/2024 is 16/12/2023, the start expected in the heading below.
  EXPECT_EQ(period->frData1->Date(), app_testing::TestToday() - 90);
  EXPECT_EQ(period->frData2->Date(), app_testing::TestToday());
  std::string text = Print(*period, "form455_periodo");
  EXPECT_TRUE(InOrder(text, {"Histórico dos empréstimos no período de: 16/12/2023 a 15/03/2024",
                             "No.Empréstimo:", "1", "000030 - Título 30", "Emprestado em:",
                             "20/01/2024", "000003 - Leitor 03", "Devolvido", "01/02/2024",
                             "Turma :", "1º ano A"}))
      << text;
  // The label as captioned (the PDF's text shows its two blanks as one).
  EXPECT_EQ(Output().previews.back().FindTexts(0, "Devolvido  em:").size(), 4u);
  EXPECT_EQ(Output().previews.back().FindTexts(0, "Devolução p/ :").size(), 6u);
  EXPECT_TRUE(InOrder(text, {"000010 - Título 10", "000001 - Leitor 01", "Devolução p/ :",
                             "20/03/2024", "Total ...:", "10"}))
      << text;

  // This report starts 180 days back, on 17/09/2023, so its total need not equal the 10 of the
  // report above; here it is 11. A loan still out is marked with "* Devolução para" and its due
  // date.
  auto by_item = Open<TForm456>();
  text = Print(*by_item, "form456_por_item");
  EXPECT_TRUE(InOrder(text, {"Histórico dos empréstimos por item do acervo no período de: "
                             "17/09/2023 a 15/03/2024",
                             "Empr./Dev. Nome do Leitor", "==========", "Dom Casmurro",
                             "05/02/2024", "Leitor 05", "Livro", "01/03/2024", "No. do item:", "20",
                             "Total de empréstimos realizados com este item:", "3", "Título 10",
                             "03/03/2024", "Leitor 01", "* Devolução para 20/03/2024"}))
      << text;
  EXPECT_TRUE(InOrder(text, {"Total Geral ...:", "11"})) << text;

  auto by_reader = Open<TForm457>();
  // A fixed start and not one counted back from today, so old loans are listed without touching
  // the dates.
  EXPECT_EQ(by_reader->frData1->Date(), EncodeDate(2001, 1, 1));
  text = Print(*by_reader, "form457_por_leitor");
  // Loan 4 of reader 2 (January 2021) is inside the default period.
  EXPECT_TRUE(InOrder(text, {"por leitor no período de: 01/01/2001 a 15/03/2024", "Leitor 01",
                             "1º ano A", "03/03/2024", "Título 10", "* Devolução para 20/03/2024",
                             "Total de itens emprestados a este leitor:", "4", "Leitor 02",
                             "04/01/2021", "Título 31", "12/03/2024"}))
      << text;

  auto by_class = Open<TForm458>();
  EXPECT_EQ(by_class->windowTitle().toStdString(), "Histórico dos empréstimos por tuma");
  text = Print(*by_class, "form458_por_turma");
  EXPECT_TRUE(InOrder(text, {"Histórico dos empréstimos por turma no período de:", "1º ano A",
                             "Leitor 01", "Título 10", "* Devolução para 20/03/2024",
                             "Total de itens emprestados a esta turma:", "2º ano B", "Leitor 04",
                             "Total Geral ...:", "10"}))
      << text;
}

TEST_F(CirculationReportTest, MostLentTitlesFirstThenByTitle) {
  auto screen = Open<TForm460>();
  const std::string text = Print(*screen, "form460_mais_emprestados");
  // Title 30 was lent on 20/01 and again on 12/03.
  EXPECT_TRUE(InOrder(text, {"Itens mais emprestados no período de: 16/12/2023 a 15/03/2024",
                             "Título", "Qtd. de Empréstimos", "Dom Casmurro", "3", "Título 30",
                             "2", "Título 10", "1", "Título 31", "Título 33", "Título 41",
                             "Título 42", "Título 45"}))
      << text;
}

TEST_F(CirculationReportTest, ReservedItemsOfThePeriod) {
  auto screen = Open<TForm465>();
  // Here the default period looks ahead: 30 days after 15/03/2024 is 14/04/2024. The reservation
  // of item 40 runs from 10/03 to 20/03, so it begins before the period and is listed because it
  // overlaps it.
  EXPECT_EQ(screen->frData2->Date(), app_testing::TestToday() + 30);
  std::string text = Print(*screen, "form465_reservados");
  EXPECT_TRUE(InOrder(text, {"Itens reservados para o período de: 15/03/2024 a 14/04/2024",
                             "000040 - Título 40", "10/03/2024", "a", "20/03/2024",
                             "000002 - Leitor 02", "2º ano B", "Total ...:", "1"}))
      << text;
  // One day after the reservation ends on 20/03, so nothing overlaps the new period.
  screen->frData1->SetDate(EncodeDate(2024, 3, 21));
  screen->frData2->SetDate(EncodeDate(2024, 3, 30));
  service->Answer(mrOk);
  // With nothing to list there is a message and no report, and Print gives back an empty text.
  EXPECT_EQ(Print(*screen, "form465_nenhum"), "");
  EXPECT_EQ(service->Texts().back(), "Itens do acervo não encontrados.");
}

TEST_F(CirculationReportTest, APeriodEndingBeforeItStartsIsRefused) {
  auto screen = Open<TForm455>();
  // The screen is shown and its events are processed because the checks below read which control
  // has the focus.
  screen->show();
  QApplication::processEvents();
  screen->frData1->SetDate(EncodeDate(2024, 3, 20));
  screen->frData2->SetDate(EncodeDate(2024, 3, 10));
  service->Answer(mrOk);
  EXPECT_EQ(Print(*screen, "form455_recusado"), "");
  EXPECT_EQ(service->Texts().back(), "A data final tem que ser posterior à inicial.");
  // The focus goes to the date to be corrected: the final one when the order is wrong, the initial
  // one when it is blank.
  EXPECT_EQ(screen->ActiveControl(), screen->frData2);
  // The final date is still 10/03, so only the missing initial date can be the reason for this
  // refusal.
  screen->frData1->Clear();
  service->Answer(mrOk);
  EXPECT_EQ(Print(*screen, "form455_recusado"), "");
  EXPECT_EQ(service->Texts().back(), "A data inicial precisa ser informada.");
  EXPECT_EQ(screen->ActiveControl(), screen->frData1);
  // One date twice passes.
  screen->frData1->SetDate(EncodeDate(2024, 3, 3));
  // The rule refuses only an end before the start. Both ends belong to the period, so a single day
  // lists the two loans made on 03/03/2024.
  screen->frData2->SetDate(EncodeDate(2024, 3, 3));
  EXPECT_TRUE(InOrder(Print(*screen, "form455_um_dia"), {"000010 - Título 10", "000045 - Título 45",
                                                         "Total ...:", "2"}));
  screen->hide();
}

TEST_F(CirculationReportTest, EveryScreenIsRegisteredUnderItsAction) {
  TScreenRegistry registry;
  // A registry of the test's own, so the result depends only on what this call registers.
  RegisterReportScreens(registry);
  // The second argument is a null pointer that is never followed: it only carries the screen's
  // type into the lambda. An action without a maker gives false; otherwise the screen is really
  // built, its type checked, and then destroyed.
  auto is = [&](const char* action, auto* type) {
    const TScreenMaker* maker = registry.Maker(action);
    if (!maker) return false;
    std::unique_ptr<TForm> form = (*maker)();
    // The maker returns a plain TForm, so the cast is what tells whether the action leads to the
    // expected screen and not to a neighbouring one.
    return dynamic_cast<std::remove_pointer_t<decltype(type)>*>(form.get()) != nullptr;
  };
  EXPECT_TRUE(is("REL5_AcervoFichaLivro", static_cast<TForm440*>(nullptr)));
  EXPECT_TRUE(is("REL6_ItensEmprestados", static_cast<TForm450*>(nullptr)));
  EXPECT_TRUE(is("REL6_HistoricoEmprestimosPeriodo", static_cast<TForm455*>(nullptr)));
  EXPECT_TRUE(is("REL6_HistoricoEmprestimosItemAcervo", static_cast<TForm456*>(nullptr)));
  EXPECT_TRUE(is("REL6_HistoricoEmprestimosLeitor", static_cast<TForm457*>(nullptr)));
  EXPECT_TRUE(is("REL6_HistoricoEmprestimosTurma", static_cast<TForm458*>(nullptr)));
  EXPECT_TRUE(is("REL6_ItensMaisEmprestados", static_cast<TForm460*>(nullptr)));
  EXPECT_TRUE(is("REL6_ItensReservados", static_cast<TForm465*>(nullptr)));
  EXPECT_TRUE(is("REL6_CartaCobranca", static_cast<TForm495*>(nullptr)));
  EXPECT_TRUE(is("REL6_RelacaoMultasAReceber", static_cast<TForm500*>(nullptr)));
  EXPECT_TRUE(is("REL6_RelacaoMultasRecebidas", static_cast<TForm505*>(nullptr)));
}

}  // namespace
}  // namespace report_testing
