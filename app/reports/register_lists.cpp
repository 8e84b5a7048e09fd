/*
 * Lays out list screens over TListScreen, with the work done in the constructors: filter controls
 * go into Filtros, FinishFilters follows, and only then are the report bands filled. Statement
 * reads the filter controls when it is called, so the SQL follows the current choices and not
 * those at construction. Field positions in the detail bands are counted in characters of the
 * heading text, so a heading and its fields must change together. Screens with richer rows place
 * their own fields, while the plain registers hand a column table to LayoutSimpleList.
 */
#include "app/reports/register_lists.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/core/shared_routines.h"
#include "app/reports/register_list_sql.h"
#include "app/reports/report_elements.h"
#include "platform/report/report_shapes.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/radio_group.h"

namespace {
// The positions matter: the chosen index reaches Form300Sql as `order`, so moving a caption here
// makes it select another ordering.
const std::vector<std::string> kReaderOrders = {"Número do Leitor", "Nome do Leitor", "Turma"};
const char* kReadersNotFound = "Leitores não encontrados.";
}  // namespace

TForm300::TForm300(QWidget* parent)
    : TListScreen("Relação dos Leitores", "Relação dos leitores", kReadersNotFound, parent) {
  RadioGroup1 = AddOrder(kReaderOrders, 1);
  // Index 0, 1 or 2 goes to Form300Sql as `which`, so these captions must stay in the order
  // active, deactivated, all.
  RadioGroup2 = AddOrder({"Os Ativos", "Os Desativados", "Todos"}, 0, 1, " Imprimir Somente ");
  RadioGroup2->setObjectName("RadioGroup2");
  FinishFilters();
  AddHeading(Header(), 15.5,
             "Número         Nome do Leitor / E-mail          Desativado       Turma / Telefone");
  TReportBand& detail = Detail();
  // A reader takes two text lines, starting at 0.3 and 4.3 mm, and a rule at 9.0; the height has
  // to cover all three.
  detail.SetHeight(9.6);
  AddRowText(detail, "ppNumLeitor", {0, 0.3, Col(6), 4.2},
             [](TDataSet& row) { return SixDigits(row, "T04_NumLeitor"); }, 9, TTextAlign::kRight);
  // The column is read off the heading: the 6 letters of "Número" and 9 blanks put "Nome" at
  // character 15, and Col(15) is 15 * 1.905 = 28.6 mm.
  AddField(detail, "T04_Leitor", {Col(15), 0.3, Col(33), 4.2}, 9);
  // Character 52 falls near the middle of "Desativado", which covers characters 48 to 57 of the
  // heading.
  auto* box = detail.Add<TReportCheckBox>("ppDesativado", TMmRect{Col(52), 0.6, 3.4, 3.4});
  box->SetDataField("T04_Desativado");
  AddField(detail, "T16_Turma", {Col(65), 0.3, Col(32), 4.2}, 9);
  AddField(detail, "T04_Internet", {Col(15), 4.3, Col(48), 4.2}, 9);
  AddField(detail, "T04_Telefone1", {Col(65), 4.3, Col(32), 4.2}, 9);
  detail.Add<TReportLine>("ppLinhaLeitor", TMmRect{0, 9.0, 186, 0.2});
  Summary().SetHeight(8);
  AddTotalCount(Summary(), 2);
}

TReportSql TForm300::Statement() const {
  return Form300Sql(RadioGroup1->ItemIndex(), RadioGroup2->ItemIndex());
}

TForm302::TForm302(QWidget* parent)
    : TListScreen("Aniversariantes do Mês", "Aniversariantes do mês ",
                  "Não existem aniversariantes no mês informado.", parent) {
  auto* group = new QGroupBox(QString::fromUtf8(" Ref.ao mês: "), Filtros);
  auto* inside = new QHBoxLayout(group);
  frMes = new TDBSpinEdit(group);
  frMes->setObjectName("frMes");
  // These bounds keep the number a month; Statement and Titulo pass it on without checking it
  // again.
  frMes->SetMinValue(1);
  frMes->SetMaxValue(12);
  frMes->SetMaxLength(2);
  frMes->SetValue(1);
  inside->addWidget(frMes);
  inside->addStretch(1);
  FiltrosLayout->addWidget(group);
  FinishFilters();

  // The column heading goes into the class group's header instead of the page header, so it stands
  // under the class name it belongs to.
  Header().SetHeight(15);
  TReportGroup& turma = ppReport1.AddGroup("T16_Turma", TGroupOptions{true, false});
  turma.Header().SetHeight(13);
  AddField(turma.Header(), "T16_Turma", {0, 1.5, 120, 4.5}, 10)->Font().bold = true;
  AddHeading(turma.Header(), 6.5,
             "Número             Nome do Leitor               Dia            Email");
  TReportBand& detail = Detail();
  detail.SetHeight(4.6);
  AddRowText(detail, "ppNumLeitor", {0, 0.3, Col(6), 4.2},
             [](TDataSet& row) { return SixDigits(row, "T04_NumLeitor"); }, 9, TTextAlign::kRight);
  AddField(detail, "T04_Leitor", {Col(19), 0.3, Col(28), 4.2}, 9);
  AddField(detail, "qDia", {Col(46), 0.3, Col(5), 4.2}, 9, TTextAlign::kCenter);
  AddField(detail, "T04_Internet", {Col(63), 0.3, Col(34), 4.2}, 9);
  Summary().SetHeight(8);
  Summary().Add<TReportLine>("ppLinhaTotal", TMmRect{0, 1, 186, 0.2});
  AddTotalCount(Summary(), 2);
}

TReportSql TForm302::Statement() const { return Form302Sql(static_cast<int>(frMes->Value())); }

// Adds the month in two digits to the base title, so month 3 ends it in "03".
std::string TForm302::Titulo() const {
  return TListScreen::Titulo() + StrZero(2, 0, frMes->Value());
}

// The month is the one filter of this screen, so it is the control to return to when no birthday
// is found.
QWidget* TForm302::NotFoundFocus() { return frMes; }

namespace {
// Fills the filter area of a screen that has nothing to choose. The Qt parent owns the label, so
// callers may ignore the returned pointer.
QLabel* AddNote(QWidget* parent, QVBoxLayout* layout, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  layout->addWidget(label);
  return label;
}
}  // namespace

TForm310::TForm310(QWidget* parent)
    : TListScreen("Relação dos Autores", "Relação dos autores", "Autores não encontrados.",
                  parent) {
  AddNote(Filtros, FiltrosLayout, "Imprime a relação dos autores");
  FinishFilters();
  LayoutSimpleList(Header(), Detail(), Summary(), "           Nome do Autor",
                   {{"T05_Autor", 11, 60}});
}

TReportSql TForm310::Statement() const { return Form310Sql(); }

TForm320::TForm320(QWidget* parent)
    : TListScreen("Relação das Editoras", "Relação das editoras", "Editoras não encontradas.",
                  parent) {
  RadioGroup1 = AddOrder({"Nome da Editora", "Localização"}, 1);
  FinishFilters();
  // 11 blanks, 15 characters of "Nome da Editora" and 22 more blanks put "Localização" at
  // character 48, the start given to its column below.
  LayoutSimpleList(Header(), Detail(), Summary(),
                   "           Nome da Editora                      Localização da Editora",
                   {{"T06_Editora", 11, 40}, {"T06_Localizacao", 48, 30}});
}

TReportSql TForm320::Statement() const { return Form320Sql(RadioGroup1->ItemIndex()); }

TForm330::TForm330(QWidget* parent)
    : TListScreen("Relação das Classificações Literárias", "Relação das classificações literárias",
                  "Classificações literárias não encontradas.", parent) {
  AddNote(Filtros, FiltrosLayout, "Imprime a relação das classificações literárias");
  FinishFilters();
  LayoutSimpleList(Header(), Detail(), Summary(), "Classificação Literária",
                   {{"T07_Classificacao", 0, 60}});
}

TReportSql TForm330::Statement() const { return Form330Sql(); }

TForm340::TForm340(QWidget* parent)
    : TListScreen("Relação dos Tipos de Itens", "Relação dos tipos de itens",
                  "Tipos de itens não encontrados.", parent) {
  AddNote(Filtros, FiltrosLayout, "Imprime a relação dos tipos de itens");
  FinishFilters();
  LayoutSimpleList(Header(), Detail(), Summary(), "Descrição do Tipo do Item do Acervo",
                   {{"T08_TipoItem", 0, 60}});
}

TReportSql TForm340::Statement() const { return Form340Sql(); }
