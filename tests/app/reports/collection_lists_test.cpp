// The collection lists: every statement against the screens' lines for each order and each
// lookup alone and together, the rows they find, and the printed lists read back from PDF.
#include <functional>

#include "app/core/screen_registry.h"
#include "app/reports/collection_list_sql.h"
#include "app/reports/collection_lists.h"
#include "app/reports/report_screens.h"
#include "platform/rtl/variant.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/radio_group.h"
#include "tests/app/reports/report_fixture.h"

namespace report_testing {
namespace {

using TextLines = std::vector<std::string>;

// One screen's statement as its lines: the fixed ones, the two optional lookup lines (empty
// when the screen has fewer), and the order lines by index.
struct Statement {
  const char* screen;
  TextLines fixed;
  // An empty string means that the screen lacks that lookup, and the test then skips the choices
  // that would use it. TForm417 has only the second one.
  std::string optional1, optional2;
  // The position is the order number handed to the builder, so these must stay in the sequence the
  // screen numbers them.
  TextLines orders;
  // Takes the same three arguments for every screen; a builder leaves unnamed those its screen has
  // no use for.
  std::function<TReportSql(int order, TKey first, TKey second)> build;
};

// Case counts in the comparison. TForm416 makes the same joins but writes T10_AUAC and T05_AUTO,
// so it spells out its own lines instead of taking these.
const TextLines kClassJoins = {"Left Outer Join T10_AuAc on T09_NumAcervo = T10_NumAcervo ",
                               "Left Outer Join T05_Auto on T10_NumAutor  = T05_NumAutor  "};

TextLines Concat(std::initializer_list<TextLines> parts) {
  TextLines all;
  for (const TextLines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Fifteen screens. Their orders multiplied by the lookup choices each one allows come to 163
// statements, from 2 for TForm417 and TForm435 up to 6 * 4 = 24 for TForm416.
std::vector<Statement> Statements() {
  // Used by TForm415 alone. TForm416 has an extra order by T09_AnoEdicao2 at index 2, which moves
  // CDD from 2 to 3, so the two lists can't be shared.
  const TextLines by_class_orders = {
      "Order By T07_Classificacao, T09_NumAcervo", "Order By T07_Classificacao, T09_Titulo",
      "Order By T07_Classificacao, T09_CDD", "Order By T07_Classificacao, T09_Cutter",
      "Order By T07_Classificacao, T09_Tombo"};
  // Shared by TForm420 and TForm422, which differ in their joins but not in their orders.
  const TextLines by_type_orders = {
      "Order By T08_TipoItem, T09_NumAcervo", "Order By T08_TipoItem, T09_Titulo",
      "Order By T08_TipoItem, T09_CDD", "Order By T08_TipoItem, T09_Cutter",
      "Order By T08_TipoItem, T09_Tombo"};
  // Shared by TForm408 and TForm409. These are inner joins, so an item without an author or
  // without a publisher is left out, and an item with two authors gives two rows.
  const TextLines author_publisher = {
      "Select * From T05_Auto, T09_Acer, T10_AuAc, T06_Edit", "Where", "T05_Exclusao is Null and ",
      "T09_Exclusao is Null and ", "T09_Baixa    is Null and ",
      "T09_NumEditora= T06_NumEditora and ", "T09_NumAcervo = T10_NumAcervo  and ",
      "T05_NumAutor  = T10_NumAutor"};
  // The parameter number follows the place of the lookup on the screen, not how many are set: when
  // only the second is chosen, the name is still :Parametro2.
  const std::string kClass2 = "and T09_NumClassific = :Parametro2 ";
  const std::string kType1 = "and T09_NumTipoItem = :Parametro1 ";
  const std::string kAuthor1 = "and T05_NumAutor = :Parametro1 ";
  return {
      {"TForm400",
       {"Select * From T09_ACER", "Where T09_Exclusao is Null and ", "      T09_Baixa    is Null"},
       "", "",
       {"Order By T09_NumAcervo", "Order By T09_Titulo", "Order By T09_Aquisicao",
        "Order By T09_Titulo, T09_Volume"},
       [](int o, TKey, TKey) { return Form400Sql(o); }},
      {"TForm402",
       {"Select * From T06_EDIT, T09_ACER, T07_CLAS", "Where ", "T06_Exclusao is Null and ",
        "T09_Exclusao is Null and ", "T09_Baixa    is Null and ",
        "T06_NumEditora   = T09_NumEditora  and ", "T09_NumClassific = T07_NumClassific"},
       "and T09_NumEditora = :Parametro1 ", kClass2, {"Order By T09_Tombo"},
       [](int, TKey a, TKey b) { return Form402Sql(a, b); }},
      {"TForm405",
       {"Select * From T05_Auto, T09_Acer, T10_AuAc", "Where", "T05_Exclusao is Null and ",
        "T09_Exclusao is Null and ", "T09_Baixa    is Null and ",
        "T09_NumAcervo = T10_NumAcervo and  ", "T05_NumAutor  = T10_NumAutor"},
       kAuthor1, kClass2,
       {"Order By T05_Autor, T09_NumAcervo", "Order By T05_Autor, T09_Titulo",
        "Order By T05_Autor, T09_CDD", "Order By T05_Autor, T09_CUTTER"},
       [](int o, TKey a, TKey b) { return Form405Sql(o, a, b); }},
      {"TForm408", author_publisher, kAuthor1, "and T06_NumEditora = :Parametro2 ",
       {"Order By T09_NumAcervo", "Order By T09_Titulo    , T09_NumAcervo",
        "Order By T06_Editora   , T09_NumAcervo", "Order By T09_AnoEdicao2, T09_NumAcervo",
        "Order By T09_Edicao    , T09_NumAcervo"},
       [](int o, TKey a, TKey b) { return Form408Sql(o, a, b); }},
      {"TForm409", author_publisher, kAuthor1, "and T06_NumEditora = :Parametro2 ",
       {"Order By T05_Autor"}, [](int, TKey a, TKey b) { return Form409Sql(a, b); }},
      {"TForm410",
       {"Select * From T06_Edit, T09_Acer ", "Where ", "T06_Exclusao is Null and ",
        "T09_Exclusao is Null and ", "T09_Baixa    is Null and ", "T06_NumEditora = T09_NumEditora"},
       "and T09_NumEditora = :Parametro1 ", kClass2,
       {"Order By T06_Editora, T09_NumAcervo", "Order By T06_Editora, T09_Titulo",
        "Order By T06_Editora, T09_CDD", "Order By T06_Editora, T09_CUTTER"},
       [](int o, TKey a, TKey b) { return Form410Sql(o, a, b); }},
      {"TForm415",
       Concat({{"Select * From T07_Clas, T09_Acer"}, kClassJoins,
               {"Where", "T07_Exclusao is Null and", "T09_Exclusao is Null and",
                "T05_Exclusao is Null and", "T09_Baixa    is Null and ",
                "T07_NumClassific = T09_NumClassific "}}),
       kType1, kClass2, by_class_orders,
       [](int o, TKey a, TKey b) { return Form415Sql(o, a, b); }},
      {"TForm416",
       {"Select * From T07_CLAS, T09_ACER",
        "Left Outer Join T10_AUAC on T09_NumAcervo = T10_NumAcervo ",
        "Left Outer Join T05_AUTO on T10_NumAutor  = T05_NumAutor  ", "Where",
        "T07_Exclusao is Null and", "T09_Exclusao is Null and", "T05_Exclusao is Null and",
        "T09_Baixa    is Null and ", "T07_NumClassific = T09_NumClassific "},
       kType1, kClass2,
       {"Order By T07_Classificacao, T09_NumAcervo", "Order By T07_Classificacao, T09_Titulo",
        "Order By T07_Classificacao, T09_AnoEdicao2, T09_Exemplar",
        "Order By T07_Classificacao, T09_CDD", "Order By T07_Classificacao, T09_Cutter",
        "Order By T07_Classificacao, T09_Tombo"},
       [](int o, TKey a, TKey b) { return Form416Sql(o, a, b); }},
      {"TForm417",
       {"Select T07_Classificacao From T07_Clas, T09_Acer ", "Where", "T07_Exclusao is Null and",
        "T09_Exclusao is Null and", "T09_Baixa    is Null and ",
        "T07_NumClassific = T09_NumClassific"},
       "", kClass2, {"Order By T07_Classificacao"},
       [](int, TKey, TKey b) { return Form417Sql(b); }},
      {"TForm420",
       Concat({{"Select * From T08_Tipo, T09_Acer"}, kClassJoins,
               {"Where", "T08_Exclusao is Null and", "T09_Exclusao is Null and",
                "T05_Exclusao is Null and", "T09_Baixa    is Null and ",
                "T08_NumTipoItem = T09_NumTipoItem"}}),
       kType1, kClass2, by_type_orders,
       [](int o, TKey a, TKey b) { return Form420Sql(o, a, b); }},
      {"TForm422",
       {"Select * From T08_Tipo, T09_Acer", "Where", "T08_Exclusao is Null and",
        "T09_Exclusao is Null and", "T09_Baixa    is Null and ",
        "T08_NumTipoItem = T09_NumTipoItem"},
       kType1, kClass2, by_type_orders,
       [](int o, TKey a, TKey b) { return Form422Sql(o, a, b); }},
      {"TForm425",
       {"Select * From T09_Acer", "Where T09_Exclusao is  Null and ", "      T09_Baixa is not Null"},
       "", "",
       {"Order By T09_NumAcervo", "Order By T09_Titulo", "Order By T09_Baixa", "Order By T09_CDD"},
       [](int o, TKey, TKey) { return Form425Sql(o); }},
      {"TForm430",
       {"Select * From T09_Acer", "Where T09_Exclusao is  Null and ", "      T09_Baixa    is  Null"},
       "", "", {"Order By T09_Tombo", "Order By T09_Titulo", "Order By T09_CDD"},
       [](int o, TKey, TKey) { return Form430Sql(o); }},
      {"TForm435",
       {"Select T09_Titulo, T06_Editora, Count(T09_NumAcervo) as vQtd ", "  From T06_EDIT, T09_ACER",
        "Where ", "T06_Exclusao is Null and ", "T09_Exclusao is Null and ",
        "T09_Baixa    is Null and ", "T06_NumEditora = T09_NumEditora",
        "Group By T06_Editora, T09_Titulo"},
       "", "", {"Order By T09_Titulo , T06_Editora", "Order By T06_Editora, T09_Titulo"},
       [](int o, TKey, TKey) { return Form435Sql(o); }},
      {"TForm438",
       {"Select * From T09_ACER", "Where T09_Exclusao is Null and ", "      T09_Baixa    is Null"},
       "", "",
       {"Order By T09_NumAcervo", "Order By T09_Titulo", "Order By T09_Aquisicao",
        "Order By T09_Local"},
       [](int o, TKey, TKey) { return Form438Sql(o); }},
  };
}

class CollectionListTest : public ReportFixture {
 protected:
  // Presses the preview button, writes the new preview as PDF and returns its text. Exactly one
  // more preview must appear. If none does, the early return keeps the caller from reading the
  // document of an earlier print, or the back of an empty list.
  std::string Print(TListScreen& screen, const std::string& name) {
    const size_t before = Output().previews.size();
    screen.BotaoVisualizaClick();
    EXPECT_EQ(Output().previews.size(), before + 1) << name;
    if (Output().previews.size() == before) return {};
    pdf_ = WritePdf(Output().previews.back(), name);
    RenderFirstPage(pdf_);
    return PdfText(pdf_);
  }
  // The PDF of the latest Print. Each call replaces it, so a page size has to be read before the
  // next list is printed.
  std::string pdf_;
};

TEST_F(CollectionListTest, EveryOrderAndLookupGivesTheScreensLinesAndRuns) {
  for (const Statement& s : Statements()) {
    for (size_t order = 0; order < s.orders.size(); ++order) {
      // Bit 1 stands for the first lookup and bit 2 for the second, so 0 to 3 covers none, each
      // alone and both.
      for (int chosen = 0; chosen < 4; ++chosen) {
        const TKey first = chosen & 1 && !s.optional1.empty() ? TKey(1) : TKey();
        const TKey second = chosen & 2 && !s.optional2.empty() ? TKey(1) : TKey();
        // Skips a choice that asks for a lookup the screen lacks, since it would only repeat a
        // smaller one. TForm400 runs just 0, and TForm417 runs 0 and 2.
        if ((chosen & 1 && !first) || (chosen & 2 && !second)) continue;
        TextLines expected = s.fixed;
        if (first) expected.push_back(s.optional1);
        if (second) expected.push_back(s.optional2);
        expected.push_back(s.orders[order]);
        const TReportSql sql = s.build(static_cast<int>(order), first, second);
        EXPECT_EQ(sql.lines, expected) << s.screen << " order " << order << " lookups " << chosen;
        // These lists have no dates, so the parameters are the chosen keys and nothing else.
        EXPECT_EQ(sql.params.size(), (first ? 1u : 0u) + (second ? 1u : 0u));
        EXPECT_NO_THROW(Rows(sql)) << s.screen << " order " << order << " lookups " << chosen;
      }
    }
  }
}

TEST_F(CollectionListTest, TheListsKeepToTheCollectionRules) {
  // Live, not written off: 43 items; copies counted once per title and publisher.
  EXPECT_EQ(Rows(Form400Sql(0)).size(), 43u);
  // The written-off list is the counterpart of the one above: it asks for T09_Baixa is not Null
  // and finds item 12 alone.
  EXPECT_EQ(Rows(Form425Sql(0)), (TextLines{"12"}));
  // Of the 43 live items 42 have a publisher. The five copies of Dom Casmurro fall into one group,
  // which leaves 42 - 4 = 38 rows.
  const TextLines grouped = Rows(Form435Sql(0));
  EXPECT_EQ(grouped.size(), 38u);  // item 16, without publisher, drops out of the join
  EXPECT_EQ(grouped.front(), "Dom Casmurro");
  // An item without authors stays once in the outer join, its author empty; one with two
  // authors gives two rows.
  qdb::TQDBQuery& query = *dm().Query0;
  // Order 0 and two empty keys, so no lookup narrows the rows that are counted below.
  FillQuery(query, Form415Sql(0, TKey(), TKey()));
  query.Open();
  int rows_of_10 = 0, rows_of_11 = 0;
  for (query.First(); !query.Eof(); query.Next()) {
    const int item = query.FieldByName("T09_NumAcervo")->AsInteger();
    rows_of_10 += item == 10;
    // The Where clause asks for T05_Exclusao is Null, which also holds when the outer join found
    // no author and filled that column with null. That is why item 11 stays in the list.
    if (item == 11) {
      ++rows_of_11;
      EXPECT_TRUE(query.FieldByName("T05_Autor")->IsNull());
    }
  }
  query.Close();
  EXPECT_EQ(rows_of_10, 2);
  EXPECT_EQ(rows_of_11, 1);
  // In the lists by author an item prints under each of its authors.
  const TextLines by_author = Rows(Form409Sql(TKey(), TKey()));
  // 40 items with one author, item 10 twice; 11 (no author) and 16 (no publisher nor
  // classification) never.
  EXPECT_EQ(by_author.size(), 42u);
}

TEST_F(CollectionListTest, ClassificationListPrintsAnItemOnceWithALinePerAuthor) {
  auto screen = CreateForm<TForm415>();
  // Index 0 orders by classification and then by item number, which the sequence 000010, 000011,
  // 000014 below depends on.
  screen->RadioGroup1->SetItemIndex(0);
  const std::string text = Print(*screen, "form415_classif");
  // Checks the sequence of the texts: heading, classification, item, then its authors on lines of
  // their own. Item 11 has no author, so its author line is a bare dash, matched as "-\n".
  EXPECT_TRUE(InOrder(text, {"Relação dos itens do acervo - por classif. literária", "Romance",
                             "000010", "Título 10", "- Machado de Assis", "- Clarice Lispector",
                             "000011", "Título 11", "-\n", "000014"}))
      << text;
  // The query gives item 10 twice, once for each author. The screen has to merge those rows, so
  // the title may occur only once in the whole text; the loop counts every occurrence from one
  // position past the last.
  size_t count = 0;
  for (size_t at = text.find("Título 10"); at != std::string::npos;
       at = text.find("Título 10", at + 1))
    ++count;
  EXPECT_EQ(count, 1u);
}

TEST_F(CollectionListTest, AChosenItemTypeNamesEveryClassificationHeader) {
  auto screen = CreateForm<TForm415>();
  // Activating the screen binds its lookups, so it has to come before the key is set; the check on
  // DisplayText then confirms that key 1 was resolved to its name.
  screen->FormActivate();
  screen->T08_NUMTIPOITEM->SetKeyValue(Variant(1));
  ASSERT_EQ(screen->T08_NUMTIPOITEM->DisplayText(), "Livro");
  const TReportDocument* document = nullptr;
  Print(*screen, "form415_livro");
  // Taken after Print, when the new document is the last preview. The second print below adds
  // another, so that check asks for back() again and does not reuse this pointer.
  document = &Output().previews.back();
  int romance = 0, poesia = 0, livro = 0;
  // Adds up the finds over all pages, so the check doesn't depend on where the page breaks fall.
  for (int page = 0; page < document->PageCount(); ++page) {
    romance += document->FindTexts(page, "Romance").size();
    poesia += document->FindTexts(page, "Poesia").size();
    livro += document->FindTexts(page, "Livro").size();
  }
  EXPECT_EQ(romance, 1);
  EXPECT_EQ(poesia, 1);
  // One for each classification header: Romance and Poesia appear once each, so the chosen type
  // must appear 1 + 1 = 2 times. A third would mean that it is printed somewhere else as well.
  EXPECT_EQ(livro, 2);
  // Without a choice the place stays empty.
  screen->T08_NUMTIPOITEM->SetKeyValue(Variant());
  Print(*screen, "form415_todos");
  EXPECT_TRUE(Output().previews.back().FindTexts(0, "Livro").empty());
}

TEST_F(CollectionListTest, LandscapeListsPrintOnLandscapePaper) {
  auto tombo = CreateForm<TForm402>();
  const std::string text = Print(*tombo, "form402_tombo");
  // Reads the file that Print has just written. A4 on its side is 297 by 210 mm, and the half
  // millimetre allows for rounding in the PDF's page size.
  auto [width, height] = PdfPageSizeMm(pdf_);
  EXPECT_NEAR(width, 297, 0.5);
  EXPECT_NEAR(height, 210, 0.5);
  // The year printed is T09_AnoEdicao.
  EXPECT_TRUE(InOrder(text, {"1001", "Título 01", "Editora Ática", "2001"})) << text;
  auto autor = CreateForm<TForm409>();
  Print(*autor, "form409_autor");
  // Assigns the size of the second PDF to the same two variables, so the checks below concern
  // TForm409 and no longer TForm402.
  std::tie(width, height) = PdfPageSizeMm(pdf_);
  EXPECT_NEAR(width, 297, 0.5);
  EXPECT_NEAR(height, 210, 0.5);
}

TEST_F(CollectionListTest, WrittenOffTitlesAndTotals) {
  auto baixados = CreateForm<TForm425>();
  std::string text = Print(*baixados, "form425_baixados");
  EXPECT_TRUE(InOrder(text, {"000012", "Título 12", "01/02/2024", "Total ...:", "1"})) << text;
  // Item 11 is live, so finding its title here would mean that the written-off condition had been
  // lost.
  EXPECT_EQ(text.find("Título 11"), std::string::npos);

  auto agrupado = CreateForm<TForm435>();
  text = Print(*agrupado, "form435_agrupado");
  // The 5 is the number of copies in the group, which prints as a single line for its title and
  // publisher.
  EXPECT_TRUE(InOrder(text, {"Dom Casmurro", "Editora Ática", "5", "Título 01"})) << text;
  // The total adds up the copies and not the printed lines: 42, although the statement gives 38
  // groups.
  EXPECT_TRUE(InOrder(text, {"Total ...:", "42"})) << text;  // item 16 has no publisher

  auto totais = CreateForm<TForm417>();
  text = Print(*totais, "form417_totais");
  // Item 16 has no classification.
  EXPECT_TRUE(InOrder(text, {"Classificação Literária", "Poesia", "14", "Romance", "28", "Total",
                             "42"}))
      << text;
}

TEST_F(CollectionListTest, EveryListPrintsAndIsRegisteredUnderItsAction) {
  TScreenRegistry registry;
  RegisterReportScreens(registry);
  // Pairs each menu action with the name of the PDF it is printed to. A wrong action name makes
  // Maker return null and fails the check below.
  const std::pair<const char*, const char*> actions[] = {
      {"REL5_AcervoGeral", "form400"},       {"REL5_AcervoAutor", "form405"},
      {"REL5_AcervoAutorMod2", "form408"},   {"REL5_AcervoEditora", "form410"},
      {"REL5_AcervoClassifMod2", "form416"}, {"REL5_AcervoTipoItem", "form420"},
      {"REL5_AcervoTipoItemMod2", "form422"}, {"REL5_AcervoTomboMod2", "form430"},
      {"REL5_AcervoLocal", "form438"},       {"REL5_AcervoTombo", "form402"},
      {"REL5_AcervoAutorMod3", "form409"},   {"REL5_AcervoClassif", "form415"},
      {"REL5_AcervoTotalClassiLit", "form417"}, {"REL5_AcervoBaixados", "form425"},
      {"REL5_AgrupadoTitulo", "form435"}};
  for (const auto& [action, name] : actions) {
    const TScreenMaker* maker = registry.Maker(action);
    // ASSERT and not EXPECT, because the pointer is called in the next step; the action is added
    // to the message, as the loop would otherwise not show which one failed.
    ASSERT_NE(maker, nullptr) << action;
    std::unique_ptr<TForm> form = (*maker)();
    // Print needs the list type, but the maker returns a plain TForm. The cast also checks that
    // the action opens one of the collection lists and not some other screen.
    auto* screen = dynamic_cast<TCollectionList*>(form.get());
    ASSERT_NE(screen, nullptr) << action;
    const std::string text = Print(*screen, name);
    EXPECT_NE(text.find("Biblioteca Escola Modelo"), std::string::npos) << action;
    // Every statement asks for T09_Exclusao is Null, that of the written-off list included, so
    // this title must be absent from all fifteen.
    EXPECT_EQ(text.find("Título 13"), std::string::npos) << action;
  }
}

}  // namespace
}  // namespace report_testing
