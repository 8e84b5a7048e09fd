// The layouts of the circulation reports: Courier 9 entries under the common page header, the
// columns of the histories at the characters of their headings.
#include "app/reports/circulation_reports.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>

#include "app/core/data_module.h"
#include "app/reports/circulation_report_elements.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/report/report_shapes.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/message_service.h"
#include "platform/ui/radio_group.h"

namespace {

const char* const kNotFound = "Itens do acervo não encontrados.";
// The lines of an entry start at 0.3, 4.6 and 8.9 and are 4.2 high. Three lines therefore end at
// 13.1, just above the rule at 13.4 in a band of 14; two end at 8.8 in a band of 9.2.
constexpr double kLine = 4.3;  // one Courier 9 line of an entry
const char* const kDate = "dd/mm/yyyy";

TReportText* Bold(TReportText* text) {
  text->Font().bold = true;
  return text;
}

// The format belongs to the element, not to the field, so TForm455 can switch the field for each
// row and still print a date.
TReportText* Date(TReportBand& band, const char* field, TMmRect box) {
  return AddField(band, field, box, 9, TTextAlign::kLeft, kDate);
}

// A group's caption: the field, bold and underlined, in Courier 10.
TReportText* GroupCaption(TReportBand& band, const char* field, double top = 1) {
  TReportText* text = Bold(AddField(band, field, {0, top, 186, 4.5}, 10));
  text->Font().underline = true;
  return text;
}

// A summary with the count, under a line across unless each entry already ends with one.
void CountSummary(TReportBand& summary, const std::string& caption, bool rule = true) {
  // AddCount gets no group here, so it counts the rows of the whole report.
  summary.SetHeight(8);
  if (rule) summary.Add<TReportLine>("ppLinhaTotal", TMmRect{0, 1, 186, 0.2});
  AddCount(summary, 2, caption);
}

// A heading of "=" under the common header.
void EqualsHeading(TReportBand& header, const std::string& heading) {
  // It starts just below 15, the height at which the reports without a column heading end their
  // page header.
  AddHeading(header, 15.5, heading, 9, '=');
}

}  // namespace

// ---- Items on loan now ----------------------------------------------------------------------

TForm450::TForm450(QWidget* parent)
    : TListScreen("Relação dos Itens Atualmente Emprestados",
                  "Relação dos itens atualmente emprestados", kNotFound, parent) {
  // The four lookups share one box, so they are built by hand instead of with AddLookup. That is
  // why FormActivate has to fill them: no table name is given here.
  auto* group = new QGroupBox(QString::fromUtf8(" Filtros Opcionais "), Filtros);
  auto* form = new QFormLayout(group);
  // Captures the local layout and box by reference, so it may be used only while the constructor
  // runs.
  auto combo = [&](const char* name, const char* label) {
    auto* lookup = new TDBLookupCombo(group);
    lookup->setObjectName(name);
    form->addRow(QString::fromUtf8(label), lookup);
    return lookup;
  };
  T08_NUMTIPOITEM = combo("T08_NUMTIPOITEM", "Tipo do item ");
  T04_NUMLEITOR = combo("T04_NUMLEITOR", "Nome do leitor");
  T09_NUMACERVO = combo("T09_NUMACERVO", "Título do item do acervo");
  T16_NUMTURMA = combo("T16_NUMTURMA", "Nome da turma");
  FiltrosLayout->addWidget(group);
  CheckBox1 = new QCheckBox(QString::fromUtf8("Separar por turma"), Filtros);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setChecked(true);
  FiltrosLayout->addWidget(CheckBox1);
  // The position of each text is the `which` that Form450Sql tests: 0 and 1 each add a condition
  // on the due date, 2 adds none. Changing the order of the texts changes what each choice lists.
  RadioGroup1 = AddOrder({"Os itens com data de devolução já vencidos",
                          "Os itens com data de devolução a vencer",
                          "Todos os itens que se encontram emprestados"},
                         0, 1, " Selecionar somente ");
  // Each constructor in this file calls this after its last filter and before it lays out the
  // first band; a new filter belongs above it.
  FinishFilters();

  // The entries carry their own labels, so there is no column heading and the page header can stop
  // here.
  Header().SetHeight(15);
  // Kept in a member because Validacao shows or hides the group's bands for each run. The group
  // itself exists even when the list is not separated by class.
  turma_ = &ppReport1.AddGroup("T16_Turma");
  turma_->Header().SetHeight(7);
  GroupCaption(turma_->Header(), "T16_Turma");
  turma_->Footer().SetHeight(7);
  AddCount(turma_->Footer(), 1, "Total .....:", turma_);

  TReportBand& detail = Detail();
  detail.SetHeight(14);
  // Positions count characters. The names start at 8 and take 53, ending at 61, which leaves one
  // blank before the labels at 62; those have 15, so their values start at 77.
  const double right = Col(62), value = Col(77);
  AddLabel(detail, "ppLabelTitulo", {0, 0.3, Col(8), 4.2}, "Título:", 9);
  AddNumberAndName(detail, "ppTitulo", {Col(8), 0.3, Col(53), 4.2}, "T09_NumAcervo", "T09_Titulo");
  AddLabel(detail, "ppLabelData", {right, 0.3, Col(15), 4.2}, "Emprestado em:", 9);
  Date(detail, "T13_Data", {value, 0.3, Col(11), 4.2});
  AddLabel(detail, "ppLabelLeitor", {0, 0.3 + kLine, Col(8), 4.2}, "Leitor:", 9);
  AddNumberAndName(detail, "ppLeitor", {Col(8), 0.3 + kLine, Col(53), 4.2}, "T04_NumLeitor",
                   "T04_Leitor");
  AddLabel(detail, "ppLabelPrevisao", {right, 0.3 + kLine, Col(15), 4.2}, "P/Devolver em:", 9);
  Bold(Date(detail, "T11_Previsao", {value, 0.3 + kLine, Col(11), 4.2}));
  AddLabel(detail, "ppLabelEmail", {0, 0.3 + 2 * kLine, Col(8), 4.2}, "E-mail:", 9);
  AddField(detail, "T04_Internet", {Col(8), 0.3 + 2 * kLine, Col(53), 4.2}, 9);
  AddLabel(detail, "ppLabelTelefone", {right, 0.3 + 2 * kLine, Col(15), 4.2}, "Telefone:", 9);
  AddField(detail, "T04_Telefone1", {value, 0.3 + 2 * kLine, Col(20), 4.2}, 9);
  detail.Add<TReportLine>("ppLinha", TMmRect{0, 13.4, 186, 0.2});
  // No rule is asked for, since ppLinha already closes the last entry.
  CountSummary(Summary(), "Total Geral:", false);
}

void TForm450::FormActivate() {
  // The base class goes first, then the four lookups built by hand in the constructor get their
  // rows from their tables.
  TListScreen::FormActivate();
  DM->PreencheDBlookupRX(T08_NUMTIPOITEM, "T08_TIPO", "");
  DM->PreencheDBlookupRX(T04_NUMLEITOR, "T04_LEIT", "");
  DM->PreencheDBlookupRX(T09_NUMACERVO, "T09_ACER", "");
  DM->PreencheDBlookupRX(T16_NUMTURMA, "T16_TURM", "");
}

bool TForm450::Validacao() {
  // If the base class refuses, the bands keep the state of the previous run.
  if (!TListScreen::Validacao()) return false;
  // Reads the same check box that Statement uses to choose the sort. Unchecked, the rows come by
  // reader and the class may change from row to row, so header and footer must both be hidden or
  // they would print between entries.
  turma_->Header().SetVisible(CheckBox1->isChecked());
  turma_->Footer().SetVisible(CheckBox1->isChecked());
  return true;
}

TReportSql TForm450::Statement() const {
  // The choices are read from the controls and the date is asked for on each call, so a form left
  // open overnight compares with the new day.
  TOnLoanChoice choice;
  choice.item_type = KeyOf(T08_NUMTIPOITEM);
  choice.reader = KeyOf(T04_NUMLEITOR);
  choice.item = KeyOf(T09_NUMACERVO);
  choice.class_ = KeyOf(T16_NUMTURMA);
  choice.which = RadioGroup1->ItemIndex();
  choice.by_class = CheckBox1->isChecked();
  choice.today = ServiceToday();
  return Form450Sql(choice);
}

// ---- History by period ----------------------------------------------------------------------

TForm455::TForm455(QWidget* parent)
    : TPeriodListScreen("Histórico dos empréstimos por período",
                        "Histórico dos empréstimos no período de: ", kNotFound, parent) {
  T04_NUMLEITOR = AddLookup("T04_NUMLEITOR", " Informe o nome do leitor (opcional) ", "T04_LEIT");
  T08_NUMTIPOITEM = AddLookup("T08_NUMTIPOITEM", " Informe o tipo do item (opcional) ", "T08_TIPO");
  AddPeriod({-90, 0});
  FinishFilters();

  Header().SetHeight(15);
  TReportBand& detail = Detail();
  detail.SetHeight(14);
  // The left labels have 15 characters and their values start right after. The right-hand labels
  // begin at 34 with 8 characters, and the values from 42 take all the width that remains of the
  // 186.
  const double value = Col(15), right = Col(34), right_value = Col(42);
  AddLabel(detail, "ppLabelNumero", {0, 0.3, value, 4.2}, "No.Empréstimo:", 9);
  AddField(detail, "T11_NumEmprestimo", {value, 0.3, Col(8), 4.2}, 9);
  AddLabel(detail, "ppLabelTitulo", {right, 0.3, Col(8), 4.2}, "Título:", 9);
  AddNumberAndName(detail, "ppTitulo", {right_value, 0.3, 186 - right_value, 4.2},
                   "T09_NumAcervo", "T09_Titulo");
  AddLabel(detail, "ppLabelData", {0, 0.3 + kLine, value, 4.2}, "Emprestado em:", 9);
  Date(detail, "T13_Data", {value, 0.3 + kLine, Col(11), 4.2});
  AddLabel(detail, "ppLabelLeitor", {right, 0.3 + kLine, Col(8), 4.2}, "Leitor:", 9);
  AddNumberAndName(detail, "ppLeitor", {right_value, 0.3 + kLine, 186 - right_value, 4.2},
                   "T04_NumLeitor", "T04_Leitor");
  // The caption stays empty here because the handler below sets it for each row; the label and the
  // date are kept as pointers for that purpose.
  TReportText* label = Bold(AddLabel(detail, "ppLabelDevolucao", {0, 0.3 + 2 * kLine, value, 4.2},
                                     "", 9));
  TReportText* date = Bold(Date(detail, "T11_Previsao", {value, 0.3 + 2 * kLine, Col(11), 4.2}));
  AddLabel(detail, "ppLabelTurma", {right, 0.3 + 2 * kLine, Col(8), 4.2}, "Turma :", 9);
  AddField(detail, "T16_Turma", {right_value, 0.3 + 2 * kLine, 186 - right_value, 4.2}, 9);
  detail.Add<TReportLine>("ppLinha", TMmRect{0, 13.4, 186, 0.2});
  // ppDevolucao: the return date when there is one, else the due date.
  detail.BeforePrint = [this, label, date](TReportBand&) {
    // Both elements are set on either branch, because they keep their last values: after a
    // returned line, an open one would otherwise still print "Devolvido  em:" and the return date.
    // The row tested is the data set's current one.
    const bool returned = !DataSource1->DataSet()->FieldByName("T11_Devolucao")->IsNull();
    label->SetCaption(returned ? "Devolvido  em:" : "Devolução p/ :");
    date->SetDataField(returned ? "T11_Devolucao" : "T11_Previsao");
  };
  CountSummary(Summary(), "Total ...:", false);
}

TReportSql TForm455::Statement() const {
  // The item type comes before the reader, the reverse of the order on screen. Both are TKey, so
  // swapped arguments would compile and filter on the wrong column.
  return Form455Sql(Start(), End(), KeyOf(T08_NUMTIPOITEM), KeyOf(T04_NUMLEITOR));
}

// ---- History by item ------------------------------------------------------------------------

namespace {
// The layouts look up words of these headings to place their columns. Changing the spacing moves
// the fields along with the heading, but a word passed to ColumnOf must stay in the text.
const std::string kByItem =
    "Empr./Dev. Nome do Leitor                                     Tipo do Item";
// "Tipo" stands after three accented letters, í, ç and ã, which take two bytes each in UTF-8.
// Counting bytes would put the column three characters too far to the right.
const std::string kByReader =
    "Empr./No.           Título do Livro / Data Devolução                Tipo do Item";
const std::string kByClass =
    "Empr./No.          Nome do Leitor / Título do Livro           Tipo do Item / Devolução";
}  // namespace

TForm456::TForm456(QWidget* parent)
    : TPeriodListScreen("Histórico dos empréstimos por item do acervo",
                        "Histórico dos empréstimos por item do acervo no período de: ", kNotFound,
                        parent) {
  T09_NUMACERVO = AddLookup("T09_NUMACERVO", " Informe o nome do item do acervo (opcional) ",
                            "T09_ACER");
  AddPeriod({-180, 0});
  FinishFilters();

  EqualsHeading(Header(), kByItem);
  // Breaks on the title, which leads the sort of Form456Sql. Copies with the same title share one
  // group and one total, so each entry prints its item number to tell them apart.
  TReportGroup& titulo = ppReport1.AddGroup("T09_Titulo");
  titulo.Header().SetHeight(6.5);
  GroupCaption(titulo.Header(), "T09_Titulo");
  titulo.Footer().SetHeight(7);
  AddCount(titulo.Footer(), 1, "Total de empréstimos realizados com este item:", &titulo);

  TReportBand& detail = Detail();
  detail.SetHeight(9.2);
  // "Nome" starts at character 11, so the 11 characters of the date boxes fill the space before
  // it: ten for the date and one blank.
  const double reader = ColumnOf(kByItem, "Nome"), type = ColumnOf(kByItem, "Tipo");
  Date(detail, "T13_Data", {0, 0.3, Col(11), 4.2});
  AddField(detail, "T04_Leitor", {reader, 0.3, type - reader, 4.2}, 9);
  AddField(detail, "T08_TipoItem", {type, 0.3, 186 - type, 4.2}, 9);
  // Stands under the loan date, as "Empr./Dev." in the heading announces; the due note follows on
  // the same line.
  Date(detail, "T11_Devolucao", {0, 0.3 + kLine, Col(11), 4.2});
  AddDueNote(detail, {reader, 0.3 + kLine, Col(28), 4.2});
  AddLabel(detail, "ppLabelNumero", {type, 0.3 + kLine, Col(13), 4.2}, "No. do item:", 9);
  AddField(detail, "T09_NumAcervo", {type + Col(13), 0.3 + kLine, Col(8), 4.2}, 9);
  CountSummary(Summary(), "Total Geral ...:");
}

TReportSql TForm456::Statement() const { return Form456Sql(Start(), End(), KeyOf(T09_NUMACERVO)); }

// ---- Histories by reader and by class -------------------------------------------------------

TForm457::TForm457(QWidget* parent)
    : TPeriodListScreen("Histórico dos empréstimos por leitor",
                        "Histórico dos empréstimos por leitor no período de: ", kNotFound, parent) {
  T04_NUMLEITOR = AddLookup("T04_NUMLEITOR", " Informe o nome do leitor (opcional) ", "T04_LEIT");
  AddPeriod({0, 0, EncodeDate(2001, 1, 1)});
  FinishFilters();

  EqualsHeading(Header(), kByReader);
  // The group breaks on the reader's number; the name and the class show.
  TReportGroup& leitor = ppReport1.AddGroup("T04_NumLeitor");
  // Holds two lines: the name from 1 to 5.5 and the class from 5.6 to 10.1.
  leitor.Header().SetHeight(10.5);
  GroupCaption(leitor.Header(), "T04_Leitor");
  AddField(leitor.Header(), "T16_Turma", {0, 5.6, 186, 4.5}, 10);
  leitor.Footer().SetHeight(7);
  AddCount(leitor.Footer(), 1, "Total de itens emprestados a este leitor:", &leitor);

  TReportBand& detail = Detail();
  detail.SetHeight(9.2);
  const double title = ColumnOf(kByReader, "Título"), type = ColumnOf(kByReader, "Tipo");
  Bold(Date(detail, "T13_Data", {0, 0.3, Col(11), 4.2}));
  AddField(detail, "T09_Titulo", {title, 0.3, type - title, 4.2}, 9);
  AddField(detail, "T08_TipoItem", {type, 0.3, 186 - type, 4.2}, 9);
  AddField(detail, "T11_NumEmprestimo", {0, 0.3 + kLine, Col(10), 4.2}, 9);
  Date(detail, "T11_Devolucao", {title, 0.3 + kLine, Col(11), 4.2});
  // Starts 12 characters after the title column, clear of the 11 that the return date takes.
  AddDueNote(detail, {title + Col(12), 0.3 + kLine, Col(30), 4.2});
  CountSummary(Summary(), "Total Geral ...:");
}

TReportSql TForm457::Statement() const { return Form457Sql(Start(), End(), KeyOf(T04_NUMLEITOR)); }

TForm458::TForm458(QWidget* parent)
    : TPeriodListScreen("Histórico dos empréstimos por tuma",
                        "Histórico dos empréstimos por turma no período de: ", kNotFound, parent) {
  T16_NUMTURMA = AddLookup("T16_NUMTURMA", " Informe o nome da turma (opcional) ", "T16_TURM");
  AddPeriod({-180, 0});
  FinishFilters();

  EqualsHeading(Header(), kByClass);
  // The break is on the class name, so two classes with the same name would run together in one
  // group. Form458Sql sorts by that name first.
  TReportGroup& turma = ppReport1.AddGroup("T16_Turma");
  turma.Header().SetHeight(6.5);
  GroupCaption(turma.Header(), "T16_Turma");
  turma.Footer().SetHeight(7);
  AddCount(turma.Footer(), 1, "Total de itens emprestados a esta turma:", &turma);

  TReportBand& detail = Detail();
  detail.SetHeight(9.2);
  const double name = ColumnOf(kByClass, "Nome"), type = ColumnOf(kByClass, "Tipo");
  Bold(Date(detail, "T13_Data", {0, 0.3, Col(11), 4.2}));
  AddField(detail, "T04_Leitor", {name, 0.3, type - name, 4.2}, 9);
  AddField(detail, "T08_TipoItem", {type, 0.3, 186 - type, 4.2}, 9);
  AddField(detail, "T11_NumEmprestimo", {0, 0.3 + kLine, Col(10), 4.2}, 9);
  AddField(detail, "T09_Titulo", {name, 0.3 + kLine, type - name, 4.2}, 9);
  Date(detail, "T11_Devolucao", {type, 0.3 + kLine, Col(11), 4.2});
  // Uses the same line as the return date: the date keeps to the left of the column and the note
  // is pushed to the right margin.
  AddDueNote(detail, {type, 0.3 + kLine, 186 - type, 4.2}, TTextAlign::kRight);
  CountSummary(Summary(), "Total Geral ...:");
}

TReportSql TForm458::Statement() const { return Form458Sql(Start(), End(), KeyOf(T16_NUMTURMA)); }

// ---- Most-lent titles -----------------------------------------------------------------------

TForm460::TForm460(QWidget* parent)
    : TPeriodListScreen("Itens Mais Emprestados", "Itens mais emprestados no período de: ",
                        kNotFound, parent) {
  T08_NUMTIPOITEM = AddLookup("T08_NUMTIPOITEM", " Informe o tipo do item (opcional) ", "T08_TIPO");
  AddPeriod({-90, 0});
  FinishFilters();
  const std::string heading =
      "Título                                              Qtd. de Empréstimos";
  EqualsHeading(Header(), heading);
  Detail().SetHeight(4.6);
  // The title box stops one character short of this column so that a long title does not touch the
  // count.
  const double count = ColumnOf(heading, "Qtd.");
  AddField(Detail(), "T09_Titulo", {0, 0.3, count - Col(1), 4.2}, 9);
  // vQtd is the alias given in Form460Sql, and the two must change together. The box is 19
  // characters wide, the length of "Qtd. de Empréstimos", so the numbers end under the last letter
  // of the caption.
  AddField(Detail(), "vQtd", {count, 0.3, Col(19), 4.2}, 9, TTextAlign::kRight);
}

TReportSql TForm460::Statement() const {
  return Form460Sql(Start(), End(), KeyOf(T08_NUMTIPOITEM));
}

// ---- Reserved items -------------------------------------------------------------------------

TForm465::TForm465(QWidget* parent)
    : TPeriodListScreen("Itens Reservados", "Itens reservados para o período de: ", kNotFound,
                        parent) {
  T04_NUMLEITOR = AddLookup("T04_NUMLEITOR", " Informe o nome do leitor (opcional) ", "T04_LEIT");
  T08_NUMTIPOITEM = AddLookup("T08_NUMTIPOITEM", " Informe o tipo do item (opcional) ", "T08_TIPO");
  AddPeriod({0, 30});
  FinishFilters();
  const std::string heading =
      "Título / Leitor                                         Validade da Reserva";
  EqualsHeading(Header(), heading);
  TReportBand& detail = Detail();
  detail.SetHeight(14);
  // The validity reads "dd/mm/yyyy a dd/mm/yyyy": the first date takes characters 0 to 9, the "a"
  // stands at 11 and the second date starts at 13, with a blank on each side of the "a".
  const double valid = ColumnOf(heading, "Validade");
  AddNumberAndName(detail, "ppTitulo", {0, 0.3, valid - Col(1), 4.2}, "T09_NumAcervo",
                   "T09_Titulo");
  Date(detail, "T15_Validade1", {valid, 0.3, Col(10), 4.2});
  AddLabel(detail, "ppLabelA", {valid + Col(11), 0.3, Col(1), 4.2}, "a", 9);
  Date(detail, "T15_Validade2", {valid + Col(13), 0.3, Col(10), 4.2});
  AddNumberAndName(detail, "ppLeitor", {0, 0.3 + kLine, valid - Col(1), 4.2}, "T04_NumLeitor",
                   "T04_Leitor");
  AddField(detail, "T16_Turma", {0, 0.3 + 2 * kLine, valid - Col(1), 4.2}, 9);
  detail.Add<TReportLine>("ppLinha", TMmRect{0, 13.4, 186, 0.2});
  CountSummary(Summary(), "Total ...:", false);
}

TReportSql TForm465::Statement() const {
  // As in TForm455, the item type goes before the reader; both are TKey, so the compiler would not
  // notice a swap.
  return Form465Sql(Start(), End(), KeyOf(T08_NUMTIPOITEM), KeyOf(T04_NUMLEITOR));
}
