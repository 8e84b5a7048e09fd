// The reader record sheet: one block of label and value pairs per reader.
#include <QHBoxLayout>
#include <iterator>
#include <string>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/registers/form101_reader_picker.h"
#include "app/reports/register_list_sql.h"
#include "app/reports/register_lists.h"
#include "app/reports/report_elements.h"
#include "platform/report/report_shapes.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/radio_group.h"

// Returns a reference to a static, so assigning to the result replaces the picker for all later
// calls in the process. An empty optional means that no reader was chosen.
TReaderPicker& ReaderPicker() {
  // The readers' own picker; tests put an answer of theirs in its place.
  static TReaderPicker picker = [](QWidget*) -> std::optional<int32_t> {
    const std::optional<TLeitorEscolhido> leitor = TForm101::EscolheLeitor();
    if (!leitor) return std::nullopt;
    return leitor->Numero;
  };
  return picker;
}

namespace {

// One printed row. Without a right-hand pair the value gets the full width. The label may be "" to
// continue the row above but not null, as its first character is read.
struct TSheetLine {
  const char* label;
  const char* field;
  const char* right_label = nullptr;
  const char* right_field = nullptr;
};

// The order here is the order on paper, and the detail's height is worked out from the number of
// rows, so a row can be added without touching the layout code.
const TSheetLine kSheet[] = {
    {"Nome ..........:", "T04_Leitor"},
    {"Número ........:", "T04_NumLeitor"},
    {"Turma .........:", "T16_Turma", "Matrícula .....:", "T04_Matricula"},
    {"Data de Nasc. .:", "T04_DataNasc", "Sexo ..........:", "T04_SEXO2"},
    {"Identidade ....:", "T04_Identidade", "CPF ...........:", "T04_CPF"},
    {"Arquivo c/ Foto:", "T04_Foto"},
    {"Naturalidade ..:", "T04_Naturalidade"},
    {"Filiação ......:", "T04_NOMEPAI"},
    {"", "T04_NOMEMAE"},
    {"Endereço ......:", "T04_Endereco"},
    {"Bairro ........:", "T04_Bairro"},
    {"Cidade ........:", "T04_Cidade"},
    {"Estado ........:", "T04_Estado"},
    {"CEP ...........:", "T04_CEP"},
    {"Ponto Referênc.:", "T04_PONTOREFER"},
    {"Email .........:", "T04_Internet"},
    {"Telefone 1 ....:", "T04_Telefone1", "Fone Contato ..:", "T04_FONECONTATO"},
    {"Telefone 2 ....:", "T04_Telefone2", "Nome Contato ..:", "T04_NOMECONTATO"},
    {"Observações ...:", "T04_OBS1"},
    {"", "T04_OBS2"},
};

constexpr double kLine = 4.6;

}  // namespace

TForm305::TForm305(QWidget* parent)
    : TListScreen("Ficha dos Leitores", "Ficha do Leitor", "Leitores não encontrados.", parent) {
  // The position of the chosen caption goes to Form305Sql as it stands, so the captions must keep
  // the order that function expects.
  RadioGroup1 = AddOrder({"Número do Leitor", "Nome do Leitor", "Turma"}, 1, 3);
  auto* group = new QGroupBox(" Opcional ", Filtros);
  auto* row = new QHBoxLayout(group);
  row->addWidget(new QLabel("No. Leitor", group));
  T04_NUMLEITOR = new TDBSpinEdit(group);
  T04_NUMLEITOR->setObjectName("T04_NUMLEITOR");
  // The range matches the six digits in which the sheet prints the number; 0 is accepted, as the
  // filter is optional.
  T04_NUMLEITOR->SetMinValue(0);
  T04_NUMLEITOR->SetMaxValue(999999);
  T04_NUMLEITOR->SetMaxLength(6);
  row->addWidget(T04_NUMLEITOR);
  BotaoConsultaLeitor = new QPushButton("...", group);
  BotaoConsultaLeitor->setObjectName("BotaoConsultaLeitor");
  BotaoConsultaLeitor->setToolTip("Consulta o cadastro de leitores.");
  row->addWidget(BotaoConsultaLeitor);
  row->addStretch(1);
  FiltrosLayout->addWidget(group);
  FinishFilters();
  connect(BotaoConsultaLeitor, &QPushButton::clicked, this, [this] { BotaoConsultaLeitorClick(); });

  Header().SetHeight(15.5);
  TReportBand& detail = Detail();
  // With 20 rows this gives 20 * 4.6 + 4 = 96: the rows run from 1 to 93, and the closing line at
  // 94.5 still fits inside the band.
  const double height = kLine * std::size(kSheet) + 4;
  detail.SetHeight(height);
  double top = 1;
  for (const TSheetLine& line : kSheet) {
    // The mother's name continues the parents' line after a ":".
    const bool continued = *line.label == 0 && std::string(line.field) == "T04_NOMEMAE";
    if (*line.label) AddLabel(detail, std::string("ppLabel") + line.field, {0, top, 36, 4.4}, line.label);
    if (continued) AddLabel(detail, "ppLabelMae", {33.9, top, 3, 4.4}, ":");
    const std::string field = line.field;
    // The number goes through a function of the row to be printed with six digits; the other
    // values are bound straight to their fields.
    if (field == "T04_NumLeitor") {
      AddRowText(detail, "ppNumLeitor", {36.5, top, 60, 4.4},
                 [](TDataSet& row) { return SixDigits(row, "T04_NumLeitor"); });
    } else {
      // A paired value ends at 36.5 + 60 = 96.5, just before the right label at 98; a value alone
      // runs on to 185.5.
      AddField(detail, field, {36.5, top, line.right_label ? 60.0 : 149.0, 4.4}, 10, TTextAlign::kLeft,
               field == "T04_DataNasc" ? "dd/mm/yyyy" : "");
    }
    if (line.right_label) {
      AddLabel(detail, std::string("ppLabel") + line.right_field, {98, top, 36, 4.4},
               line.right_label);
      AddField(detail, line.right_field, {134.5, top, 51.5, 4.4});
    }
    top += kLine;
  }
  detail.Add<TReportLine>("ppLinhaFicha", TMmRect{0, height - 1.5, 186, 0.2});
}

// The spin edit's value is narrowed to a 32-bit integer, which its limit of 999999 fits easily.
TReportSql TForm305::Statement() const {
  return Form305Sql(RadioGroup1->ItemIndex(), static_cast<int32_t>(T04_NUMLEITOR->Value()));
}

// Goes through ReaderPicker, so a replaced picker is honoured. When nothing is chosen, the number
// already typed and the focus stay as they were.
void TForm305::BotaoConsultaLeitorClick() {
  const std::optional<int32_t> reader = ReaderPicker()(this);
  if (!reader) return;
  T04_NUMLEITOR->SetValue(*reader);
  FocusControl(T04_NUMLEITOR);
}
