// The overdue letter and the fine lists previewed on the report fixture ("today" 15/03/2024)
// and read back from PDF, page by page.
#include <QApplication>
#include <algorithm>

#include "app/reports/fine_lists.h"
#include "app/reports/form495_overdue_letter.h"
#include "platform/rtl/variant.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/lookup_combo.h"
#include "tests/app/reports/circulation_test_support.h"

namespace report_testing {
namespace {

using TextLines = std::vector<std::string>;

// The search goes on one character after each hit, so overlapping ones count too: "aa" is found
// twice in "aaa". The text sought must not be empty, as that would match at every position.
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

class OverdueLetterTest : public CirculationFixture {};

TEST_F(OverdueLetterTest, OneLetterPerReaderWithItsOwnHeadAndTheConfiguredLines) {
  auto screen = Open<TForm495>();
  // The date proposed is yesterday, 14/03/2024, so a loan due today is not yet overdue.
  EXPECT_EQ(screen->frData1->Date(), app_testing::TestToday() - 1);
  const std::vector<std::string> pages = Pages(Print(*screen, "form495_carta"));
  // Asserted because the loop uses the page number as an index into the three expected letters.
  ASSERT_EQ(pages.size(), 3u);
  const struct {
    const char* reader;
    const char* address;
    std::vector<std::string> items;
  } letters[] = {{"Leitor 01", "Rua 1", {"000045 - Título 45", "000030 - Título 30"}},
                 {"Leitor 03", "Rua 3", {"000041 - Título 41"}},
                 {"Leitor 04", "Rua 4", {"000042 - Título 42"}}};
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string& page = pages[i];
    // The texts must appear in this sequence, which checks the layout from the head down to the
    // signature; the page number shows that all letters form one document.
    EXPECT_TRUE(InOrder(page, {"Pradimo 1.0", "15/03/2024", "Aviso de atraso na devolução",
                               "Página " + std::to_string(i + 1) + " de 3", "Prezado(a)",
                               letters[i].reader, letters[i].address, "Linha 1 da carta",
                               "Linha 2 da carta", "Linha 3 da carta", "Linha 4 da carta",
                               "Linha 5 da carta", "Título:", "Emprestado em:", "P/Devolver em:",
                               "Atenciosamente,", "Biblioteca Escola Modelo"}))
        << page;
    for (const std::string& item : letters[i].items) EXPECT_NE(page.find(item), std::string::npos);
    // There is one such label per loan, so the count also catches a title that belongs to another
    // reader, which searching for the expected ones would miss.
    EXPECT_EQ(Count(page, "Título:"), letters[i].items.size()) << page;
    // The library's name signs the letter; the head does not show it.
    EXPECT_EQ(Count(page, "Biblioteca Escola Modelo"), 1u) << page;
  }
  // The first page is checked for a complete address, as the pattern for the two incomplete ones.
  EXPECT_TRUE(InOrder(pages[0], {"1º ano A", "Rua 1", "Bairro 01", "Campinas - SP", "13000-001"}));
  // Reader 3 has neither city nor state: an empty city line; reader 4 the state alone.
  EXPECT_TRUE(Follows(pages[1], "Bairro 03", "13000-003")) << pages[1];
  // The separator before the state is printed even when the city is missing.
  EXPECT_TRUE(Follows(pages[2], "Bairro 04", "- SP")) << pages[2];
  // Due today (item 31) and later (item 10) wait for a later letter.
  EXPECT_EQ(pages[0].find("Título 31"), std::string::npos);
  EXPECT_EQ(pages[0].find("Título 10"), std::string::npos);

  // The date chosen is included: moved from 14/03 to 15/03 it brings in item 31, so the first
  // letter grows from two titles to three while the number of letters stays the same.
  screen->frData1->SetDate(app_testing::TestToday());
  const std::vector<std::string> today = Pages(Print(*screen, "form495_carta_hoje"));
  ASSERT_EQ(today.size(), 3u);
  EXPECT_EQ(Count(today[0], "Título:"), 3u);
  EXPECT_NE(today[0].find("000031 - Título 31"), std::string::npos);
}

TEST_F(OverdueLetterTest, TwoReadersOfOneNameGetALetterEach) {
  Run("Insert Into T04_LEIT (T04_Leitor, T04_NumTurma, T04_Endereco, T04_Bairro, T04_Cidade, "
      "T04_Estado, T04_CEP, T04_Desativado) Values ('Leitor 03', 2, 'Rua 13', 'Bairro 13', "
      "'Valinhos', 'SP', '13270-013', False)");
  // The numbers 13 and 10 are those that the tables give to the new reader and the new loan. They
  // depend on how many of each the fixture creates, so a change there has to be followed here.
  Run("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (13, :D0)", {EncodeDate(2024, 2, 20)});
  // Due on 27/02/2024, well before the proposed date, so the new reader gets a letter.
  Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao) Values (10, 43, :D0)",
      {EncodeDate(2024, 2, 27)});
  auto screen = Open<TForm495>();
  const std::vector<std::string> pages = Pages(Print(*screen, "form495_homonimos"));
  ASSERT_EQ(pages.size(), 4u);
  // Letters are separated by reader number, not by name. Grouping by name would join items 41 and
  // 43 on one letter and send one of the two readers the other's title.
  EXPECT_TRUE(InOrder(pages[1], {"Leitor 03", "1º ano A", "Rua 3", "000041 - Título 41"}));
  EXPECT_EQ(pages[1].find("Título 43"), std::string::npos);
  EXPECT_TRUE(InOrder(pages[2], {"Leitor 03", "2º ano B", "Rua 13", "Valinhos - SP",
                                 "13270-013", "000043 - Título 43"}));
  EXPECT_EQ(pages[2].find("Título 41"), std::string::npos);
}

TEST_F(OverdueLetterTest, ALongLetterRepeatsItsReaderOnTheNextPage) {
  // The new loan gets number 10, which the rows below refer to.
  Run("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (6, :D0)", {EncodeDate(2024, 2, 1)});
  // Forty titles are more than one page holds. The item numbers run from 1 to 9 and start again,
  // as the tenth row (i = 9) gives 1 + 0 = 1.
  for (int i = 0; i < 40; ++i)
    Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao) Values (10, " +
            std::to_string(1 + i % 9) + ", :D0)",
        {EncodeDate(2024, 2, 8)});
  auto screen = Open<TForm495>();
  // Choosing the reader leaves the other letters out, so both pages belong to this one.
  screen->T04_NUMLEITOR->SetKeyValue(Variant(6));
  // Makes sure that the key was found in the list before the letter is judged.
  ASSERT_EQ(screen->T04_NUMLEITOR->DisplayText(), "Leitor 06");
  const std::string text = Print(*screen, "form495_longa");
  const std::vector<std::string> pages = Pages(text);
  ASSERT_EQ(pages.size(), 2u);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_TRUE(InOrder(pages[i], {"Página " + std::to_string(i + 1) + " de 2", "Prezado(a)",
                                   "Leitor 06", "2º ano B", "Rua 6", "Campinas - SP",
                                   "Linha 1 da carta", "Linha 5 da carta", "Título:"}))
        << pages[i];
  // Counted over both pages: no title is lost or printed twice at the page break.
  EXPECT_EQ(Count(text, "Título:"), 40u);
  // The closing belongs after the last title, so the first page must not have it although the head
  // is repeated.
  EXPECT_EQ(pages[0].find("Atenciosamente,"), std::string::npos);
  EXPECT_NE(pages[1].find("Atenciosamente,"), std::string::npos);
  // The second page's picture, as the librarian sees it.
  RenderPage(pdf_, 2);
}

TEST_F(OverdueLetterTest, TheSignatureKeepsTheFirst120CharactersAndADateIsRequired) {
  std::string name;
  while (name.size() < 130) name += "Biblioteca";
  // The name has 130 characters, thirteen times a word of ten, so that it goes beyond the 120 that
  // are printed.
  dm().vCliente = name;
  auto screen = Open<TForm495>();
  Print(*screen, "form495_assinatura");
  const TReportDocument& document = Output().previews.back();
  // The signature is recognised by its italic font. It may be broken into several lines, which are
  // joined without a separator; that works because the name has no spaces.
  std::string signature;
  for (const TDrawItem* item : document.Texts(0))
    if (item->font.italic) {
      for (const std::string& line : item->lines) signature += line;
    }
  EXPECT_EQ(signature, name.substr(0, 120));

  // The window has to be visible for the check of the focused control further down.
  screen->show();
  QApplication::processEvents();
  screen->frData1->Clear();
  service->Answer(mrOk);
  // Without a date nothing is previewed, and the helper returns an empty text. The focus goes to
  // the date, so the user can fill it in at once.
  EXPECT_EQ(Print(*screen, "form495_sem_data"), "");
  EXPECT_EQ(service->Texts().back(), "A data precisa ser informada.");
  EXPECT_EQ(screen->ActiveControl(), screen->frData1);
  screen->hide();
}

class FineListTest : public CirculationFixture {};

TEST_F(FineListTest, FinesToReceiveAndReceivedByReturnDate) {
  auto unpaid = Open<TForm500>();
  std::string text = Print(*unpaid, "form500_a_receber");
  // The proposed period covers the 180 days up to today. The amount appears twice, as the fine and
  // as the total, because the list holds a single fine.
  EXPECT_TRUE(InOrder(text, {"Relação das multas a receber do período de: 17/09/2023 a 15/03/2024",
                             "Leitor 02 (000002)", "2º ano B", "Devolução", "No.Emprest.",
                             "Título", "Multa", "=====", "12/03/2024", "4", "Título 31 (000031)",
                             "1.234,50", "1.234,50"}))
      << text;
  // Fines already received and books without a fine must stay out of the list.
  for (const char* absent : {"Título 32", "Título 30", "Dom Casmurro", "Leitor 05"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  // The reader's memo: name and number over the class.
  EXPECT_EQ(Output().previews.back().FindTexts(0, "Leitor 02 (000002)\n2º ano B").size(), 1u);

  auto paid = Open<TForm505>();
  text = Print(*paid, "form505_recebidas");
  // The two fines of 2,00 and 9,00 add up to the closing 11,00.
  EXPECT_TRUE(InOrder(text, {"Relação das multas recebidas do período de: 17/09/2023 a 15/03/2024",
                             "Leitor 02 (000002)", "2º ano B", "12/03/2024", "4",
                             "Título 32 (000032)", "2,00", "Leitor 05 (000005)", "1º ano A",
                             "01/03/2024", "9", "Dom Casmurro (000020)", "9,00", "11,00"}))
      << text;
  // The fine of 0 marked paid is no fine.
  EXPECT_EQ(text.find("(000021)"), std::string::npos);
  EXPECT_EQ(text.find("Título 31"), std::string::npos);

  // Returned 01/03 and paid 14/03: in the list of the returns of 01/03 to 10/03.
  paid->frData1->SetDate(EncodeDate(2024, 3, 1));
  // The period ends before 12/03, the return date of reader 2's fine, which therefore drops out
  // and leaves 9,00 as fine and total.
  paid->frData2->SetDate(EncodeDate(2024, 3, 10));
  text = Print(*paid, "form505_marco");
  EXPECT_TRUE(InOrder(text, {"01/03/2024 a 10/03/2024", "Dom Casmurro (000020)", "9,00", "9,00"}));
  EXPECT_EQ(text.find("Leitor 02"), std::string::npos);

  // Class and reader chosen: the class alone.
  paid->FormActivate();
  // The activation has put the proposed period back, as the return of 12/03 shows again.
  paid->T16_NUMTURMA->SetKeyValue(Variant(2));
  // Reader 5 belongs to another class than the one chosen. Applying both filters would leave
  // nothing, so finding reader 2 shows that the class wins.
  paid->T04_NUMLEITOR->SetKeyValue(Variant(5));
  text = Print(*paid, "form505_turma");
  EXPECT_NE(text.find("Leitor 02 (000002)"), std::string::npos);
  EXPECT_EQ(text.find("Leitor 05"), std::string::npos);

  // January has no fines to receive: a message takes the place of an empty list, and nothing is
  // previewed.
  unpaid->frData1->SetDate(EncodeDate(2024, 1, 1));
  unpaid->frData2->SetDate(EncodeDate(2024, 1, 31));
  service->Answer(mrOk);
  EXPECT_EQ(Print(*unpaid, "form500_nenhuma"), "");
  EXPECT_EQ(service->Texts().back(), "Multas a receber não encontradas.");
}

}  // namespace
}  // namespace report_testing
