// The layouts of the collection lists: columns follow the characters of each heading.
#include "app/reports/collection_lists.h"

#include "app/reports/report_elements.h"
#include "platform/report/report_shapes.h"
#include "platform/ui/lookup_combo.h"

namespace {
// The position of a caption is the index that the statement's order list is read with, so captions
// and Order By lines must be changed together. TForm405 and TForm410 share these four.
const std::vector<std::string> kNumberTitleCddCutter = {"Número", "Titulo", "CDD", "Cutter"};
// For the three lists whose statements have five orders: TForm415, TForm420 and TForm422. The
// fifth caption, index 4, picks the order ending in T09_Tombo.
const std::vector<std::string> kWithTombo = {"Número", "Titulo", "CDD", "Cutter", "Tombo"};
// Top of the second line in mm. Twice this is 7.938, where the separator goes when the second line
// shows.
constexpr double kLine2 = 3.969;
constexpr bool k2 = true;  // a column of the second line
}  // namespace

// Works in two passes: first-line fields are placed at once, while second-line fields are also
// collected, because SecondLine needs them all to hide the empty ones row by row. The band may be
// the detail or a group header, depending on whether the statement gives one row per item or one
// per author.
void TCollectionList::ItemRow(TReportBand& band, const std::vector<TColumn>& columns) {
  band.SetHeight(8.6);
  Number(band);
  for (const TColumn& column : columns)
    if (!column.second_line) Field(band, column.field, column.at, column.chars, 0.3, column.align);
  std::vector<TReportText*> second;
  for (const TColumn& column : columns)
    if (column.second_line)
      second.push_back(Field(band, column.field, column.at, column.chars, kLine2, column.align));
  // No separator is passed, so only the fields are handled.
  SecondLine(band, second);
}

// Uses the detail band, so it needs a statement with one row per author and an item row placed in
// a group header, where it prints once per item. With `at` 26 the dash takes columns 26 and 27 and
// the author columns 28 to 67.
void TCollectionList::AuthorLines(int at) {
  Detail().SetHeight(4.4);
  AddLabel(Detail(), "ppTraco", {Col(at), 0.3, Col(2), 4.2}, "-", 9);
  Field(Detail(), "T05_Autor", at + 2, 40);
}

TForm400::TForm400(QWidget* parent)
    : TCollectionList("Relação dos Itens do Acervo - Geral", "Relação dos Itens do Acervo - Geral",
                      parent) {
  // The four captions match the four orders of Form400Sql by position; "Título + Volume", index 3,
  // sorts by T09_Titulo and then T09_Volume.
  RadioGroup1 = AddOrder({"Número", "Titulo", "Data de Aquisição", "Título + Volume"}, 1);
  FinishFilters();
  AddHeading(Header(), 15.5,
             "Número                Título / Sub-Título                   CDD / CUTTER      "
             "Aquis./Vol");
  TReportBand& detail = Detail();
  detail.SetHeight(8.6);
  Number(detail);
  // Each field starts one blank column after the one before it: 22 + 37 ends before column 59, so
  // T09_CDD starts at 60, and 60 + 17 ends before 77, so the date starts at 78. Widening one means
  // moving those after it and the heading text.
  Field(detail, "T09_Titulo", 22, 37);
  Field(detail, "T09_CDD", 60, 17);
  Field(detail, "T09_Aquisicao", 78, 10, 0.3, TTextAlign::kLeft, "dd/mm/yyyy");
  // The separator is handed over together with the fields, so it moves up to 3.969 mm for an item
  // with no subtitle, Cutter or volume.
  SecondLine(detail,
             {Field(detail, "T09_SubTitulo", 22, 37, kLine2), Field(detail, "T09_Cutter", 60, 17, kLine2),
              Field(detail, "T09_Volume", 78, 10, kLine2)},
             Separator(detail, 7.938));
}

TReportSql TForm400::Statement() const { return Form400Sql(Order()); }

// Adds no order group, so RadioGroup1 stays null here and Statement works from the two lookups
// alone.
TForm402::TForm402(QWidget* parent)
    : TCollectionList("Relação dos Itens do Acervo - Por Tombo",
                      "Relação dos itens do acervo - por tombo", parent) {
  AddPublisherLookup(" Informe a editora (opcional) ");
  AddClassificationLookup();
  FinishFilters();
  Landscape();
  AddHeading(Header(), 15.5,
             "Tombo Aquisição                   Título                            Editora / "
             "Classif.Literária    CDD / CUTTER     Ano/Exemplar");
  TReportBand& detail = Detail();
  detail.SetHeight(8.6);
  Field(detail, "T09_Tombo", 0, 5, 0.3, TTextAlign::kRight);
  Field(detail, "T09_Aquisicao", 6, 10, 0.3, TTextAlign::kLeft, "dd/mm/yyyy");
  Field(detail, "T09_Titulo", 34, 33);
  Field(detail, "T06_Editora", 68, 30);
  Field(detail, "T09_CDD", 99, 16);
  Field(detail, "T09_AnoEdicao", 116, 12);
  // These second-line fields are placed directly and not given to SecondLine, so the separator
  // below keeps its place at 7.938 mm for every item.
  Field(detail, "T09_SubTitulo", 34, 33, kLine2);
  Field(detail, "T07_Classificacao", 68, 30, kLine2);
  Field(detail, "T09_Cutter", 99, 16, kLine2);
  Field(detail, "T09_Exemplar", 116, 12, kLine2);
  // The wide page needs a longer line: 273 mm of the 297 mm set in ReportBeforeRun, leaving 24 mm
  // for both sides together.
  Separator(detail, 7.938)->SetWidth(273);
}

TReportSql TForm402::Statement() const { return Form402Sql(Publisher(), Classification()); }

// The width comes first: 297 by 210 mm is A4 on its side.
void TForm402::ReportBeforeRun(TReport& report) { report.SetPaperSize(297, 210); }

TForm405::TForm405(QWidget* parent)
    : TCollectionList("Relação dos Itens do Acervo - Por Autor",
                      "Relação dos itens do acervo - por autor", parent) {
  RadioGroup1 = AddOrder(kNumberTitleCddCutter, 1);
  AddClassificationLookup();
  AddAuthorLookup();
  FinishFilters();
  // T07_NUMCLASSIFIC is null until its lookup is added, and the pointer is passed by value, so
  // AddClassificationLookup has to run before this call. The classification at the right is the
  // combo's text, since Form405Sql does not read T07.
  NamedGroup("T05_Autor", "ppClassificacao", T07_NUMCLASSIFIC,
             "Número                    Título                            Vol.   CDD / CUTTER");
  TReportBand& detail = Detail();
  // The second-line columns reuse the start and width of the first: subtitle under title at 26,
  // Cutter under CDD at 67.
  ItemRow(detail, {{"T09_Titulo", 26, 33},
                   {"T09_Volume", 60, 6},
                   {"T09_CDD", 67, 20},
                   {"T09_SubTitulo", 26, 33, k2},
                   {"T09_Cutter", 67, 20, k2}});
}

TReportSql TForm405::Statement() const { return Form405Sql(Order(), Author(), Classification()); }

// One block per item: the group header prints the item once, the detail prints a line for each
// author row, and the footer closes the block with a separator. If an author is chosen, the
// statement returns only that author's rows, so the block lists no other.
TForm408::TForm408(QWidget* parent)
    : TCollectionList("Relação dos Itens do Acervo - Por Autor Mod. II",
                      "Relação dos itens do acervo - por autor mod. II", parent) {
  RadioGroup1 = AddOrder({"Número", "Titulo", "Editora", "Ano", "Edição"}, 1);
  AddPublisherLookup();
  AddAuthorLookup();
  FinishFilters();
  AddHeading(Header(), 15.5,
             "Número                Título / Autor                 Edição / Ano /  Editora");
  // Depends on Form408Sql keeping the rows of an item together in every order.
  TReportGroup& item = ppReport1.AddGroup("T09_NumAcervo");
  TReportBand& header = item.Header();
  header.SetHeight(4.6);
  Number(header);
  Field(header, "T09_Titulo", 22, 30);
  Field(header, "T09_Edicao", 53, 7);
  Field(header, "T09_AnoEdicao2", 60, 6, 0.3, TTextAlign::kCenter);
  Field(header, "T06_Editora", 67, 30);
  item.Footer().SetHeight(1.2);
  Separator(item.Footer(), 0.5);
  Detail().SetHeight(4.4);
  Field(Detail(), "T05_Autor", 24, 40);
}

TReportSql TForm408::Statement() const { return Form408Sql(Order(), Author(), Publisher()); }

// A flat list without groups: an item with two authors takes two lines, one under each name,
// because Form409Sql sorts by T05_Autor. There is no order choice, so RadioGroup1 stays null.
TForm409::TForm409(QWidget* parent)
    : TCollectionList("Relação dos Itens do Acervo - Por Autor Mod. III",
                      "Relação dos itens do acervo - por autor mod. III", parent) {
  AddPublisherLookup();
  AddAuthorLookup();
  FinishFilters();
  Landscape();
  AddHeading(Header(), 15.5,
             "Autor                                Título da Obra                                "
             "Local           Editora                   Ano");
  Detail().SetHeight(4.6);
  Field(Detail(), "T05_Autor", 0, 36);
  Field(Detail(), "T09_Titulo", 37, 45);
  // The "Local" column here is a T06 field, so it belongs to the publisher; in TForm410 and
  // TForm438 it is the item's T09_Local.
  Field(Detail(), "T06_Localizacao", 83, 15);
  Field(Detail(), "T06_Editora", 99, 25);
  Field(Detail(), "T09_AnoEdicao2", 125, 10);
}

TReportSql TForm409::Statement() const { return Form409Sql(Author(), Publisher()); }

void TForm409::ReportBeforeRun(TReport& report) { report.SetPaperSize(297, 210); }

// Form410Sql joins no authors, so an item takes one detail row. T06_Editora leads each of its
// orders, which keeps the rows of a publisher together for the group.
TForm410::TForm410(QWidget* parent)
    : TCollectionList("Relação dos Itens do Acervo - Por Editora",
                      "Relação dos itens do acervo - por editora", parent) {
  RadioGroup1 = AddOrder(kNumberTitleCddCutter, 1);
  AddPublisherLookup();
  AddClassificationLookup();
  FinishFilters();
  // Needs the classification lookup added above, since its combo supplies the caption's text.
  NamedGroup("T06_Editora", "ppClassificacao", T07_NUMCLASSIFIC,
             "Número                    Título                            Local  CDD / CUTTER");
  TReportBand& detail = Detail();
  ItemRow(detail, {{"T09_Titulo", 26, 33},
                   {"T09_Local", 60, 6},
                   {"T09_CDD", 67, 20},
                   {"T09_Cutter", 67, 20, k2}});
}

TReportSql TForm410::Statement() const { return Form410Sql(Order(), Publisher(), Classification()); }

// Two nested groups, the classification outside and the item inside, with the authors in the
// detail. Form415Sql returns a row per author, so the item row sits in the inner group's header in
// order not to repeat for each.
TForm415::TForm415(QWidget* parent)
    : TCollectionList("Relação dos Itens do Acervo - Por Classif. Literária",
                      "Relação dos itens do acervo - por classif. literária", parent) {
  RadioGroup1 = AddOrder(kWithTombo, 1);
  AddClassificationLookup();
  AddItemTypeLookup();
  FinishFilters();
  // The item type shown is the combo's text, as Form415Sql has no T08 table; its lookup must
  // therefore be added first.
  NamedGroup("T07_Classificacao", "ppTipoItem", T08_NUMTIPOITEM,
             "Número                    Título / Autor                    Vol.   CDD / CUTTER   Tombo");
  TReportGroup& item = ppReport1.AddGroup("T09_NumAcervo");
  TReportBand& line = item.Header();
  // T09_Tombo spells out `false` for the line because the alignment is the member after it. The
  // columns run 26 to 58, 60 to 65, 67 to 80 and 82 to 86.
  ItemRow(line, {{"T09_Titulo", 26, 33},
                 {"T09_Volume", 60, 6},
                 {"T09_CDD", 67, 14},
                 {"T09_Tombo", 82, 5, false, TTextAlign::kRight},
                 {"T09_Cutter", 67, 14, k2}});
  // Same column as the title, so the dashes line up under it.
  AuthorLines(26);
}

TReportSql TForm415::Statement() const {
  return Form415Sql(Order(), ItemType(), Classification());
}

// Built like TForm415, with the year and copy in place of the volume. Its six captions need the
// six orders of Form416Sql: "Ano/Exemplar" is index 2 there, which moves CDD, Cutter and Tombo one
// place on from kWithTombo.
TForm416::TForm416(QWidget* parent)
    : TCollectionList("Relação dos Itens do Acervo - Por Classif. Literária 2",
                      "Relação dos itens do acervo - por classif. literária mod.2", parent) {
  RadioGroup1 = AddOrder({"Número", "Titulo", "Ano/Exemplar", "CDD", "Cutter", "Tombo"}, 1);
  AddClassificationLookup();
  AddItemTypeLookup();
  FinishFilters();
  NamedGroup("T07_Classificacao", "ppTipoItem", T08_NUMTIPOITEM,
             "Número                   Título / Autor                   Ano/Exemp CDD / CUTTER  Tombo");
  TReportGroup& item = ppReport1.AddGroup("T09_NumAcervo");
  TReportBand& line = item.Header();
  // The title starts at 25 and is 32 wide, one less than in TForm415 for both, to make room for
  // nine characters of year and copy at 58. AuthorLines below follows with 25.
  ItemRow(line, {{"T09_Titulo", 25, 32},
                 {"T09_AnoEdicao2", 58, 9},
                 {"T09_CDD", 68, 13},
                 {"T09_Tombo", 82, 5, false, TTextAlign::kRight},
                 {"T09_Exemplar", 58, 9, k2},
                 {"T09_Cutter", 68, 13, k2}});
  AuthorLines(25);
}

TReportSql TForm416::Statement() const {
  return Form416Sql(Order(), ItemType(), Classification());
}

// Prints totals only: the statement still returns one row per item, the calculations count those
// rows, and the detail band has no height.
TForm417::TForm417(QWidget* parent)
    : TCollectionList("Relação do Total de Itens do Acervo - Por Classif. Literária",
                      "Relação do Total de Itens do Acervo - Por Classif. Literária", parent) {
  AddClassificationLookup();
  FinishFilters();
  AddHeading(Header(), 15.5, "Classificação Literária                   Total de Itens");
  TReportGroup& classe = ppReport1.AddGroup("T07_Classificacao");
  TReportBand& footer = classe.Footer();
  footer.SetHeight(4.6);
  Field(footer, "T07_Classificacao", 0, 40);
  // Tied to the group, so it counts the rows of one classification. The total in the summary is
  // given no group and counts the whole list.
  auto* count = footer.Add<TReportCalc>("ppQtdClasse", TMmRect{Col(42), 0.3, Col(14), 4.2},
                                        TCalcKind::kCount, &classe);
  count->Font().size = 9;
  count->SetDisplayFormat("###,###");
  count->SetAlignment(TTextAlign::kRight);
  // Zero height keeps the single items off the page, while their rows still feed the counts.
  Detail().SetHeight(0);
  Summary().SetHeight(8);
  Separator(Summary(), 1);
  AddLabel(Summary(), "ppTotalTexto", {0, 2, 30, 4.5}, "Total", 10, true)->Font().underline = true;
  auto* total = Summary().Add<TReportCalc>("ppTotal", TMmRect{Col(42), 2, Col(14), 4.5},
                                           TCalcKind::kCount);
  total->Font().size = 10;
  total->Font().bold = true;
  total->Font().underline = true;
  total->SetDisplayFormat("###,###");
  total->SetAlignment(TTextAlign::kRight);
}

TReportSql TForm417::Statement() const { return Form417Sql(Classification()); }

// Same nesting as TForm415, grouped by item type, with the roles of the lookups exchanged: the
// chosen classification is the caption at the right. Here Cutter is on the first line and CDD on
// the second, as the heading says.
TForm420::TForm420(QWidget* parent)
    : TCollectionList("Relação dos Itens do Acervo - Por Tipo do Item",
                      "Relação dos itens do acervo - por tipo do item", parent) {
  RadioGroup1 = AddOrder(kWithTombo, 1);
  AddClassificationLookup();
  AddItemTypeLookup();
  FinishFilters();
  NamedGroup("T08_TipoItem", "ppClassificacao", T07_NUMCLASSIFIC,
             "Número                    Título / Autor                    Vol.   CUTTER / CDD    Tombo");
  TReportGroup& item = ppReport1.AddGroup("T09_NumAcervo");
  TReportBand& line = item.Header();
  ItemRow(line, {{"T09_Titulo", 26, 33},
                 {"T09_Volume", 60, 6},
                 {"T09_Cutter", 67, 15},
                 {"T09_Tombo", 83, 5, false, TTextAlign::kRight},
                 {"T09_CDD", 67, 15, k2}});
  AuthorLines(26);
}

TReportSql TForm420::Statement() const {
  return Form420Sql(Order(), ItemType(), Classification());
}

// The list by item type without authors. Form422Sql leaves out the author joins, so each detail
// row is one item and the row counts are item counts; with the joins, an item with two authors
// would count twice.
TForm422::TForm422(QWidget* parent)
    : TCollectionList("Relação dos Itens do Acervo - Por Tipo do Item - Mod.II",
                      "Relação dos itens do acervo - por tipo do item - Mod.II", parent) {
  RadioGroup1 = AddOrder(kWithTombo, 1);
  AddClassificationLookup();
  AddItemTypeLookup();
  FinishFilters();
  // The group is kept because its footer takes the quantity below.
  TReportGroup& tipo = NamedGroup("T08_TipoItem", "ppClassificacao", T07_NUMCLASSIFIC,
                                  "Número                    Título / Autor                    Vol.   CUTTER / CDD    Tombo");
  TReportBand& line = Detail();
  ItemRow(line, {{"T09_Titulo", 26, 33},
                 {"T09_Volume", 60, 6},
                 {"T09_Cutter", 67, 15},
                 {"T09_Tombo", 83, 5, false, TTextAlign::kRight},
                 {"T09_CDD", 67, 15, k2}});
  TReportBand& footer = tipo.Footer();
  footer.SetHeight(6);
  AddLabel(footer, "ppQuantidade", {Col(26), 0.8, 30, 4.5}, "Quantidade:", 9, true);
  // Starts 30 mm after column 26, right where the 30 mm label ends, and is tied to `tipo` so that
  // each item type has its own quantity.
  auto* count = footer.Add<TReportCalc>("ppQtdTipo", TMmRect{Col(26) + 30, 0.8, 20, 4.5},
                                        TCalcKind::kCount, &tipo);
  count->Font().size = 9;
  count->Font().bold = true;
  count->SetDisplayFormat("###,###");
  Summary().SetHeight(8);
  Separator(Summary(), 1);
  AddTotalCount(Summary(), 2, "Qtd. Total:");
}

TReportSql TForm422::Statement() const {
  return Form422Sql(Order(), ItemType(), Classification());
}

namespace {

// The plain lists: a heading, one line per item, the count.
void PlainItemList(TReportBand& header, TReportBand& summary, const std::string& heading) {
  AddHeading(header, 15.5, heading);
  summary.SetHeight(8);
  summary.Add<TReportLine>("ppLinhaTotal", TMmRect{0, 1, 186, 0.2});
}

}  // namespace

TForm425::TForm425(QWidget* parent)
    : TCollectionList("Relação dos Itens Baixados do Acervo",
                      "Relação dos itens baixados do acervo", parent) {
  RadioGroup1 = AddOrder({"Número", "Titulo", "Data da Baixa", "CDD"}, 1);
  FinishFilters();
  PlainItemList(Header(), Summary(),
                "Número                     Título                         CDD                 "
                "Data Baixa ");
  Detail().SetHeight(4.6);
  Number(Detail());
  Field(Detail(), "T09_Titulo", 27, 30);
  Field(Detail(), "T09_CDD", 58, 19);
  // Has a date in every row, since Form425Sql selects only items with T09_Baixa filled.
  Field(Detail(), "T09_Baixa", 78, 10, 0.3, TTextAlign::kLeft, "dd/mm/yyyy");
  AddTotalCount(Summary(), 2);
}

TReportSql TForm425::Statement() const { return Form425Sql(Order()); }

// T09_Tombo takes the left column that Number fills in the other plain item lists, and it is the
// first order caption, matching index 0 of Form430Sql.
TForm430::TForm430(QWidget* parent)
    : TCollectionList("Relação dos Itens do Acervo - Por No. de Tombo Mod. II",
                      "Relação dos itens do acervo - por número de tombo Mod. II", parent) {
  RadioGroup1 = AddOrder({"Tombo", "Titulo", "CDD"}, 0);
  FinishFilters();
  PlainItemList(Header(), Summary(),
                "Tombo                      Título                         CDD                 "
                "Aquisição");
  Detail().SetHeight(4.6);
  Field(Detail(), "T09_Tombo", 0, 6, 0.3, TTextAlign::kRight);
  Field(Detail(), "T09_Titulo", 27, 30);
  Field(Detail(), "T09_CDD", 58, 19);
  Field(Detail(), "T09_Aquisicao", 78, 10, 0.3, TTextAlign::kLeft, "dd/mm/yyyy");
  AddTotalCount(Summary(), 2);
}

TReportSql TForm430::Statement() const { return Form430Sql(Order()); }

// A row stands for a title and publisher pair and not for a single item, so there is no item
// number, and the total is a sum.
TForm435::TForm435(QWidget* parent)
    : TCollectionList("Relação dos Itens do Acervo - Agrupados por Título",
                      "Relação dos itens agrupados por título", parent) {
  RadioGroup1 = AddOrder({"Título do Livro", "Nome da Editora"}, 0);
  FinishFilters();
  PlainItemList(Header(), Summary(),
                "                    Título                                Editora                  "
                "Qtd.");
  Detail().SetHeight(4.6);
  Field(Detail(), "T09_Titulo", 0, 57);
  Field(Detail(), "T06_Editora", 58, 24);
  Field(Detail(), "vQtd", 82, 5, 0.3, TTextAlign::kRight);
  AddLabel(Summary(), "ppTotalTexto", {0, 2, 30, 4.5}, "Total ...:", 10, true);
  // Sums vQtd, because counting rows would give the number of pairs: rows of 3 and 2 items must
  // total 5, not 2. Its right edge, 72 + 15, is column 87, the same as that of the vQtd column at
  // 82 + 5, so the figures line up.
  auto* sum = Summary().Add<TReportCalc>("ppTotal", TMmRect{Col(72), 2, Col(15), 4.5},
                                         TCalcKind::kSum);
  sum->SetDataField("vQtd");
  sum->Font().size = 9;
  sum->Font().bold = true;
  sum->SetDisplayFormat("###,###");
  sum->SetAlignment(TTextAlign::kRight);
}

TReportSql TForm435::Statement() const { return Form435Sql(Order()); }

TForm438::TForm438(QWidget* parent)
    : TCollectionList("Relação dos Itens do Acervo - Por Local",
                      "Relação dos Itens do Acervo - Por Local", parent) {
  // Index 3, "Local", is the caption that picks the T09_Local order of Form438Sql; the first three
  // match those of TForm400.
  RadioGroup1 = AddOrder({"Número", "Titulo", "Data de Aquisição", "Local"}, 3);
  FinishFilters();
  PlainItemList(Header(), Summary(),
                "Número              Título / Sub-Título                                Local "
                "Aquis./Vol");
  TReportBand& detail = Detail();
  detail.SetHeight(8.6);
  Number(detail);
  Field(detail, "T09_Titulo", 20, 50);
  Field(detail, "T09_Local", 71, 12)->Font().bold = true;
  Field(detail, "T09_Aquisicao", 84, 10, 0.3, TTextAlign::kLeft, "dd/mm/yyyy");
  // The space under T09_Local stays empty, so only the subtitle and the volume decide whether the
  // second line shows and where the separator goes.
  SecondLine(detail,
             {Field(detail, "T09_SubTitulo", 20, 50, kLine2), Field(detail, "T09_Volume", 84, 10, kLine2)},
             Separator(detail, 7.938));
  // Form438Sql reads T09 alone, so a row is an item and the count of rows is the number of items.
  AddTotalCount(Summary(), 2);
}

TReportSql TForm438::Statement() const { return Form438Sql(Order()); }
