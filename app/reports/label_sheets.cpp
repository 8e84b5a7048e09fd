/*
 * Defines what sets the three label screens apart: their SQL, their extra choices on the screen
 * and the layout of one label. The constructors pass a sheet geometry to TLabelSheet, add their
 * controls to the filter area and place report items in the detail band, which prints once per row
 * of ClientDS1. On an add, the base class calls back into AddAllowed, Statement, PaddedField,
 * CopiedFields and AfterAdd. On a run, Validacao and ReportBeforeRun apply the choices that
 * concern printing, so these can still change after the rows were added.
 */
#include "app/reports/label_sheets.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/shared_routines.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/report/report_barcode.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/radio_group.h"

namespace {

// Columns, rows, column width, label height, then the left, right, top and bottom margins in mm.
// The 5 columns of 42 mm fill the 210 mm width of A4, and 13 x 21.2 + 10 + 10 = 295.6 mm stays
// within its 297 mm height.
const TSheetGeometry k65PerSheet{5, 13, 42, 21.2, 0, 0, 10, 10,
                                 "Etiqueta Pimaco A4 251 - 21,2 x 38,2 (65 por folha)"};
// Across, 2 x 100 + 5 + 5 = 210 mm; down, 8 x 33.9 + 12.9 + 12 = 296.1 mm.
const TSheetGeometry k16PerSheet{2, 8, 100, 33.9, 5, 5, 12.9, 12,
                                 "Etiqueta Pimaco A4 262 - 33,9 X 99,0 mm (16 por folha)"};

// Completes a statement that so far holds just its select list. Both ends are included, so an
// equal start and end pick one item, and items with T09_Exclusao or T09_Baixa filled are left out.
TReportSql ItemRange(TReportSql sql, int32_t start, int32_t end) {
  sql.Add({"From   T09_ACER ", "Where ", "T09_Exclusao is Null and ", "T09_Baixa    is Null     ",
           "and T09_NumAcervo >= :P0 ", "and T09_NumAcervo <= :P1 "})
      .Integer("P0", start)
      .Integer("P1", end);
  return sql;
}

TReportText* LabelText(TReportBand& band, const char* name, TMmRect box, double size, bool bold,
                       TTextAlign align = TTextAlign::kCenter) {
  auto* text = band.Add<TReportText>(name, box);
  text->SetFont(TReportFont{"Arial", size, bold});
  text->SetAlignment(align);
  return text;
}

}  // namespace

TReportSql Form475Sql(int32_t start, int32_t end) {
  TReportSql sql;
  // T09_AnoEdicao2 only lends qNumAcervo a column to live in: BotaoAdicionaClick overwrites it in
  // each row with the padded number. T09_NumAcervo must stay in the list, because the padding
  // reads it.
  sql.Add({"Select T09_CDD, T09_Titulo, T09_NumAcervo, T09_Local, T09_AnoEdicao2 as qNumAcervo, ",
           "       Substring(T09_Titulo, 1, 20) as qTitulo "});
  return ItemRange(std::move(sql), start, end);
}

TReportSql Form480Sql(int32_t start, int32_t end) {
  TReportSql sql;
  sql.Add("Select T09_CDD, T09_Cutter, T09_NumAcervo, T09_AnoEdicao2 as qNumAcervo ");
  return ItemRange(std::move(sql), start, end);
}

// Both variants name their parameters P0 and P1, so one binding at the end serves either. Months 3
// to 5 take birthdays from March to May of any year, and a reader without a birth date matches no
// month. The order by name holds within one add, since later adds go after the rows already
// listed.
TReportSql Form485Sql(bool by_month, int32_t start, int32_t end) {
  TReportSql sql;
  sql.Add({"Select T04_Leitor, T04_Endereco, T04_Bairro, T04_CEP, T04_Cidade, T04_Estado ",
           "From   T04_LEIT   ", "Where ", "T04_Exclusao is Null and ", "T04_Desativado = False   "});
  if (by_month)
    sql.Add({"and Extract(Month from T04_DataNasc) >= :P0 ",
             "and Extract(Month from T04_DataNasc) <= :P1 "});
  else
    sql.Add({"and T04_NumLeitor >= :P0 ", "and T04_NumLeitor <= :P1 "});
  sql.Add("Order By T04_Leitor ").Integer("P0", start).Integer("P1", end);
  return sql;
}

TForm475::TForm475(QWidget* parent)
    : TLabelSheet("Etiquetas com Código de Barras", "Etiquetas com Código de Barras", k65PerSheet,
                  TRangeOf::kItems,
                  "Não foram escolhidos os itens do acervo para a impressão das etiquetas.",
                  parent) {
  RadioGroup1 = new TRadioGroup(Filtros, " Imprimir ");
  RadioGroup1->setObjectName("RadioGroup1");
  RadioGroup1->SetItems({"Nome do item", "CDD ou  Local"});
  RadioGroup1->SetColumns(2);
  RadioGroup1->SetItemIndex(0);
  FiltrosLayout->addWidget(RadioGroup1);
  AddPositionGroup();
  AddGrid({GridColumn("T09_TITULO", "Título")});

  TReportBand& label = Detail();
  // Boxes are left, top, width and height in mm. Down the label, the bars end at 10.8, the number
  // runs from 11.1 to 14.5 and the text line from 14.8 to 17.7, inside the label's 21.2.
  auto* barcode = label.Add<TReportBarcode>("ppDBBarCode1", TMmRect{11.4, 2.1, 27.0, 8.7});
  barcode->SetDataField("qNumAcervo");
  barcode->Style().show_text = false;
  // Even at one symbol per digit, Code 128 needs 11 + 6 x 11 + 11 + 13 = 101 modules for six
  // digits, about 25.7 mm of the 27 mm box. A wider module could outgrow it.
  barcode->Style().module_mm = 0.254;
  LabelText(label, "ppNumero", {5.6, 11.1, 30.2, 3.4}, 8, true)->SetDataField("qNumAcervo");
  ppLinha = LabelText(label, "ppLinha", {2.1, 14.8, 36.0, 2.9}, 7, true);
  ppLinha->SetDataField("qTitulo");
}

// Any field that the label or the grid shows must be listed here or be the padded one. Otherwise
// it would be filled in the rows of the first add and empty in those of later adds.
std::vector<std::string> TForm475::CopiedFields() const {
  return {"T09_Titulo", "T09_Local", "T09_CDD", "qTitulo"};
}

void TForm475::ReportBeforeRun(TReport& report) {
  TLabelSheet::ReportBeforeRun(report);  // the A4 paper again, and the top margin
  // Each row carries all three texts, so changing the choice needs no new add, just another run.
  if (RadioGroup1->ItemIndex() == 0)
    ppLinha->SetDataField("qTitulo");
  else
    ppLinha->SetDataField(DM->vExibirLocal ? "T09_Local" : "T09_CDD");
}

TForm480::TForm480(QWidget* parent)
    : TLabelSheet("Etiquetas com CDD", "Eitquetas com CDD", k65PerSheet, TRangeOf::kItems,
                  "Não foram escolhidos os itens do acervo para a impressão das etiquetas.",
                  parent) {
  CheckBox1 = new QCheckBox("Imprimir o número do item na etiqueta.", Filtros);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setChecked(true);
  FiltrosLayout->addWidget(CheckBox1);
  AddPositionGroup();
  AddGrid({GridColumn("qNumAcervo", "Número"), GridColumn("T09_CDD", "CDD"),
           GridColumn("T09_CUTTER", "CUTTER")});

  TReportBand& label = Detail();
  ppNumero = LabelText(label, "ppNumero", {4.8, 5.0, 32.8, 4.2}, 10, true);
  ppNumero->SetDataField("qNumAcervo");
  LabelText(label, "ppCDD", {4.8, 10.6, 32.8, 3.4}, 8, true)->SetDataField("T09_CDD");
  LabelText(label, "ppCutter", {4.8, 14.8, 32.8, 3.4}, 8, true)->SetDataField("T09_Cutter");
}

std::vector<std::string> TForm480::CopiedFields() const { return {"T09_Cutter", "T09_CDD"}; }

bool TForm480::Validacao() {
  if (!TLabelSheet::Validacao()) return false;
  // Set in both directions at each run, because the same report item is used again for the next
  // preview or print.
  ppNumero->SetVisible(CheckBox1->isChecked());
  return true;
}

void TForm480::AfterAdd() {
  // Padding or appending leaves the list at its end; this brings the grid back to the first row.
  ClientDS1->First();
  TLabelSheet::AfterAdd();
}

void TForm480::BotaoVisualizaClick() {
  TLabelSheet::BotaoVisualizaClick();
  FocusControl(range.frNumInicial);
}

TForm485::TForm485(QWidget* parent)
    : TLabelSheet("Etiquetas dos Leitores", "Etiquetas dos Leitores", k16PerSheet,
                  TRangeOf::kReaders, "Não foram escolhidos os leitores para a impressão das etiquetas.",
                  parent) {
  RadioGroup1 = new TRadioGroup(Filtros, " Selecionar os leitores por: ");
  RadioGroup1->setObjectName("RadioGroup1");
  RadioGroup1->SetItems({"Número do Leitor", "Mês de Aniversário"});
  RadioGroup1->SetColumns(2);
  RadioGroup1->SetItemIndex(0);
  // Assigned after SetItemIndex, so that call cannot run RadioGroup1Click while GroupMeses and the
  // month edits are still null.
  RadioGroup1->OnClick = [this] { RadioGroup1Click(); };
  // Position 0 puts the choice above the range controls, which the base constructor has already
  // added.
  FiltrosLayout->insertWidget(0, RadioGroup1);
  GroupMeses = new QGroupBox(" ou os aniversariantes do(s) mês(es)", Filtros);
  auto* row = new QHBoxLayout(GroupMeses);
  frMes1 = AddNumberEdit(GroupMeses, row, "frMes1", 2, 12);
  row->addWidget(new QLabel(" a ", GroupMeses));
  frMes2 = AddNumberEdit(GroupMeses, row, "frMes2", 2, 12);
  for (TDBSpinEdit* edit : {frMes1, frMes2}) {
    edit->SetDisplayFormat("");
    edit->SetMinValue(1);
    edit->SetValue(1);
  }
  row->addStretch(1);
  FiltrosLayout->addWidget(GroupMeses);
  AddPositionGroup();
  AddGrid({GridColumn("T04_Leitor", "Nome do Leitor")});

  TReportBand& label = Detail();
  LabelText(label, "ppLeitor", {6.6, 6.4, 85.7, 3.7}, 9, true, TTextAlign::kLeft)
      ->SetDataField("T04_LEITOR");
  LabelText(label, "ppEndereco", {6.6, 11.6, 85.7, 3.7}, 9, false, TTextAlign::kLeft)
      ->SetDataField("T04_ENDERECO");
  auto* bairro = LabelText(label, "ppBairro", {6.6, 15.9, 85.7, 3.7}, 9, false, TTextAlign::kLeft);
  bairro->SetDataField("T04_BAIRRO");
  ppCidade = LabelText(label, "ppCidade", {6.6, 20.1, 85.7, 3.7}, 9, false, TTextAlign::kLeft);
  auto* cep = LabelText(label, "ppCEP", {6.6, 24.3, 85.7, 3.7}, 9, false, TTextAlign::kLeft);
  cep->SetDataField("T04_CEP");
  for (TReportText* text : {bairro, ppCidade, cep}) text->SetAutoSize(true);
  // ppCidade has no data field, so its caption is built for each label from the current row.
  // "Recife" and "PE" give "Recife - PE"; a blank label gives " - ", which trims to "-" and is
  // cleared.
  label.BeforePrint = [this](TReportBand&) {
    std::string city = ClientDS1->FieldByName("T04_Cidade")->AsString() + " - " +
                       ClientDS1->FieldByName("T04_Estado")->AsString();
    if (AllTrim(city) == "-") city.clear();
    ppCidade->SetCaption(city);
  };
}

bool TForm485::ByMonth() const { return RadioGroup1->ItemIndex() == 1; }

// Only the group in use stays enabled, and the focus moves to its first edit.
void TForm485::RadioGroup1Click() {
  const bool by_month = ByMonth();
  GroupMeses->setEnabled(by_month);
  range.group->setEnabled(!by_month);
  FocusControl(by_month ? frMes1 : range.frNumInicial);
}

// Chooses by ByMonth just as AddAllowed does, so the range that was checked is the one queried.
TReportSql TForm485::Statement() const {
  if (ByMonth())
    return Form485Sql(true, static_cast<int32_t>(frMes1->Value()),
                      static_cast<int32_t>(frMes2->Value()));
  return Form485Sql(false, range.Start(), range.End());
}

bool TForm485::AddAllowed() {
  if (!ByMonth()) return TLabelSheet::AddAllowed();
  // Equal months are allowed and select that one month. A span over the new year, such as November
  // to February, is refused and takes two adds: 11 to 12, then 1 to 2.
  if (frMes2->Value() >= frMes1->Value()) return true;
  DM->MyMessage("O mês final tem que ser igual ou posterior ao inicial.", kBotaoOK, mtError, this);
  FocusControl(frMes2);
  return false;
}

std::vector<std::string> TForm485::CopiedFields() const {
  return {"T04_Leitor", "T04_Endereco", "T04_Bairro", "T04_Cidade", "T04_Estado", "T04_CEP"};
}

// Does not call the base version, which would focus the start number even when its group is
// disabled by the month choice. The months keep their values for the next add.
void TForm485::AfterAdd() {
  range.Clear();
  FocusControl(ByMonth() ? frMes1 : range.frNumInicial);
}

void TForm485::ReportBeforeRun(TReport& report) {
  TLabelSheet::ReportBeforeRun(report);  // the A4 paper again, and the top margin
}
