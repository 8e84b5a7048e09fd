// The item record sheet: one page per item of the range, headed by its item, its topics in page
// order, the location only when the configuration shows it, and the number checks.
#include <QApplication>
#include <QPushButton>

#include "app/core/data_module.h"
#include "app/reports/form440_item_sheet.h"
#include "platform/ui/number_edits.h"
#include "tests/app/reports/circulation_test_support.h"

namespace report_testing {
namespace {

class ItemSheetTest : public CirculationFixture {};

TEST_F(ItemSheetTest, OnePagePerItemHeadedByItsItemWithTopicsInPageOrder) {
  dm().vExibirLocal = true;
  auto screen = Open<TForm440>();
  screen->frNumInicial->SetValue(5);
  screen->frNumFinal->SetValue(7);
  const std::vector<std::string> pages = Pages(Print(*screen, "form440_ficha"));
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_TRUE(InOrder(
      pages[0],
      {"Ficha do Livro", "Número ........:", "000005", "TOMBO:", "1005", "Título ........:",
       "Título 05", "Subtítulo .....:", "Subtítulo 05", "Editora .......:", "Editora Ática",
       "Tipo do Item ..:", "Livro", "Classific. Lit.:", "Romance", "Idioma ........:", "Português",
       "Data Aquisição :", "06/06/2023", "Exemplar ......:", "1", "CDD:", "869.5",
       "Volume ........:", "CDU:", "821.134.3", "Edição ........:", "3a", "CUTTER:", "M105",
       "Ano Edição ....:", "2005", "ISBN:", "978-85-0000-005", "No.Páginas ....:", "256",
       "Local:", "Estante 3", "Imagem da capa.:", "FotoAcervo/000005.jpg", "Observações ...:",
       "Primeira observação", "Segunda observação", "Palavras Chaves:", "Memória", "Ciúme",
       "Rio de Janeiro", "Página", "Índice", "10", "Tópico 10", "20", "Tópico 20", "30",
       "Tópico 30"}))
      << pages[0];
  // Item 6 has no topic: its sheet and the heading, no topic line.
  EXPECT_TRUE(InOrder(pages[1], {"000006", "TOMBO:", "1006", "Título 06", "Página", "Índice"}))
      << pages[1];
  EXPECT_EQ(pages[1].find("Tópico"), std::string::npos);
  EXPECT_TRUE(InOrder(pages[2], {"000007", "1007", "Título 07"})) << pages[2];
  EXPECT_EQ(pages[2].find("Título 05"), std::string::npos);

  dm().vExibirLocal = false;
  const std::string hidden = Print(*screen, "form440_sem_local");
  EXPECT_EQ(Pages(hidden).size(), 3u);
  EXPECT_EQ(hidden.find("Local:"), std::string::npos);
  EXPECT_EQ(hidden.find("Estante"), std::string::npos);
}

TEST_F(ItemSheetTest, TheRangeIsCheckedBeforeTheSheetsAreLoaded) {
  auto screen = Open<TForm440>();
  screen->show();
  QApplication::processEvents();
  const struct {
    int first, last;
    const char* message;
    QWidget* focus;
  } cases[] = {
      {0, 5, "O número do item do acervo (inicial) precisa ser informado.", screen->frNumInicial},
      {5, 0, "O número do item do acervo (final) precisa ser informado.", screen->frNumFinal},
      {7, 5, "O número final não pode ser anterior ao inicial.", screen->frNumFinal},
      // Written off: no sheet.
      {12, 12, "Item(ns) do acervo não encontrado(s).", screen->BotaoVisualiza},
  };
  for (const auto& c : cases) {
    screen->frNumInicial->SetValue(c.first);
    screen->frNumFinal->SetValue(c.last);
    service->Answer(mrOk);
    EXPECT_EQ(Print(*screen, "form440_recusa"), "") << c.message;
    EXPECT_EQ(service->Texts().back(), c.message);
    EXPECT_EQ(screen->ActiveControl(), c.focus) << c.message;
  }
  // One item, one sheet; numbers of the range without an item are skipped.
  screen->frNumInicial->SetValue(45);
  screen->frNumFinal->SetValue(60);
  EXPECT_EQ(Pages(Print(*screen, "form440_fim")).size(), 1u);
  screen->hide();
}

}  // namespace
}  // namespace report_testing
