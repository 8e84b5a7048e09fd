/*
 * Prints a catalogue sheet per item for a range of item numbers. The constructor lays out the
 * report and chains Query1, DSprovider1 and ClientDS1; Validacao checks the range, hands the
 * statement to ClientDS1 as command text and opens it, which runs it through the provider on
 * Query1. Query1 belongs to this form while the provider and client dataset come from the base
 * class, so the destructor has to break the chain itself.
 */
#include "app/reports/form440_item_sheet.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <iterator>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/reports/circulation_report_sql.h"
#include "app/reports/report_elements.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/params.h"
#include "platform/data/provider.h"
#include "platform/report/report_shapes.h"
#include "platform/ui/number_edits.h"

namespace {

constexpr double kLine = 4.6;
constexpr double kValue = 36.5;   // the values' column, after the labels of 16 characters
constexpr double kRight = 120;    // the right-hand pairs
constexpr double kRightValue = 138;

// A row of the sheet: a label and its field, and optionally a second pair on the right. An empty
// label leaves the value standing under the one above.
struct TSheetPair {
  const char* label;
  const char* field;
  const char* right_label = nullptr;
  const char* right_field = nullptr;
};

// Rows print in this order, and what follows them moves down with their number. The "T09_Paginas"
// row is also looked for by name in the constructor.
const TSheetPair kSheet[] = {
    {"Subtítulo .....:", "T09_SubTitulo"},
    {"Editora .......:", "T06_Editora"},
    {"Tipo do Item ..:", "T08_TipoItem"},
    {"Classific. Lit.:", "T07_Classificacao"},
    {"Idioma ........:", "T14_Idioma"},
    {"Data Aquisição :", "T09_Aquisicao"},
    {"Exemplar ......:", "T09_Exemplar", "CDD:", "T09_CDD"},
    {"Volume ........:", "T09_Volume", "CDU:", "T09_CDU"},
    {"Edição ........:", "T09_Edicao", "CUTTER:", "T09_Cutter"},
    {"Ano Edição ....:", "T09_AnoEdicao2", "ISBN:", "T09_ISBN"},
    {"No.Páginas ....:", "T09_Paginas", "Local:", "T09_Local"},
    {"Imagem da capa.:", "T09_Foto"},
    {"Observações ...:", "T09_OBS1"},
    {"", "T09_OBS2"},
};

// The edit belongs to the given parent, which deletes it. Its limits hold the entry to six digits,
// and 0 stands for a number not yet filled in, which Validacao refuses.
TDBSpinEdit* NumberEdit(QWidget* parent, const char* name) {
  auto* edit = new TDBSpinEdit(parent);
  edit->setObjectName(name);
  edit->SetMinValue(0);
  edit->SetMaxValue(999999);
  edit->SetMaxLength(6);
  return edit;
}

}  // namespace

TForm440::TForm440(QWidget* parent) : TForm960(parent), Query1(std::make_unique<qdb::TQDBQuery>()) {
  setWindowTitle(QString::fromUtf8("Ficha do Livro"));
  auto* group = new QGroupBox(QString::fromUtf8(" Informe o número do livro (opcional) "), Filtros);
  auto* row = new QHBoxLayout(group);
  frNumInicial = NumberEdit(group, "frNumInicial");
  frNumFinal = NumberEdit(group, "frNumFinal");
  row->addWidget(frNumInicial);
  row->addWidget(new QLabel(" a ", group));
  row->addWidget(frNumFinal);
  row->addStretch(1);
  FiltrosLayout->addWidget(group);
  FiltrosLayout->addStretch(1);

  // With no data module at construction the query simply keeps its session and database names
  // unset.
  if (DM) {
    Query1->SetSessionName(DM->Database1->SessionName());
    Query1->SetDatabaseName(DM->Database1->DatabaseName());
  }
  DSprovider1->SetDataSet(Query1.get());
  // Without this option the provider would refuse a statement sent by the client dataset, which is
  // how Validacao loads the rows.
  DSprovider1->SetOptions({poAllowCommandText});
  ClientDS1->Close();  // FormCreate

  // The page header: the common one, then the item of the page.
  TReportBand& header = Header();
  AddLabel(header, "ppLabelNumero", {0, 15, kValue, 4.5}, "Número ........:");
  AddRowText(header, "ppNumero", {kValue, 15, 40, 4.5},
             [](TDataSet& row) { return SixDigits(row, "T09_NumAcervo"); });
  AddLabel(header, "ppLabelTombo", {kRight, 15, 18, 4.5}, "TOMBO:");
  AddField(header, "T09_Tombo", {kRightValue, 15, 48, 4.5});
  AddLabel(header, "ppLabelTitulo", {0, 19.6, kValue, 4.5}, "Título ........:");
  AddField(header, "T09_Titulo", {kValue, 19.6, 186 - kValue, 4.5})->Font().bold = true;
  header.Add<TReportLine>("ppLinhaTitulo", TMmRect{0, 24.8, 186, 0.2});
  header.SetHeight(26);

  // One group per item, on a page of its own; its header prints once.
  TReportGroup& item = ppReport1.AddGroup("T09_NumAcervo", TGroupOptions{false, true});
  TReportBand& sheet = item.Header();
  double top = 1;
  for (const TSheetPair& pair : kSheet) {
    if (*pair.label) AddLabel(sheet, std::string("ppLabel") + pair.field, {0, top, kValue, 4.5}, pair.label);
    const std::string field = pair.field;
    // Beside a right-hand pair the value stops at 120, a width of 83.5; alone it runs to the edge
    // at 186, a width of 149.5.
    AddField(sheet, field, {kValue, top, (pair.right_label ? kRight : 186) - kValue, 4.5}, 10,
             TTextAlign::kLeft, field == "T09_Aquisicao" ? "dd/mm/yyyy" : "");
    if (pair.right_label) {
      TReportText* label = AddLabel(sheet, std::string("ppLabel") + pair.right_field,
                                    {kRight, top, 18, 4.5}, pair.right_label);
      TReportText* value = AddField(sheet, pair.right_field, {kRightValue, top, 186 - kRightValue, 4.5});
      // Keeps the "Local:" pair for the handler below, found by the left field of its row. If that
      // field were renamed or the pair moved to another row, the pointers would stay null and the
      // handler would fail on them.
      if (field == "T09_Paginas") local_label_ = label, local_value_ = value;
    }
    top += kLine;
  }
  top += 1.5;
  AddLabel(sheet, "ppPalavras", {0, top, 60, 4.5}, "Palavras Chaves:", 10, true);
  // The first keyword shares the line of its label, the other four follow below it: T09_Palavras3
  // lies 2 * 4.6 = 9.2 under the label.
  for (int i = 1; i <= 5; ++i)
    AddField(sheet, "T09_Palavras" + std::to_string(i), {kValue, top + (i - 1) * kLine, 150, 4.5});
  top += 5 * kLine + 2;
  AddHeading(sheet, top, "Página  Índice", 10, '=');
  // With the 14 rows above, top is 91.9 here and the band 100.9 high; the 9 leaves room for the
  // heading and its rule.
  sheet.SetHeight(top + 9);
  // The setting is read when the sheet prints, so a change made after the form was opened still
  // counts.
  sheet.BeforePrint = [this](TReportBand&) {
    local_label_->SetVisible(DM->vExibirLocal);
    local_value_->SetVisible(DM->vExibirLocal);
  };

  TReportBand& topic = Detail();
  topic.SetHeight(4.6);
  AddField(topic, "T12_Pagina", {0, 0.3, Col(6, 10), 4.2}, 10, TTextAlign::kRight);
  // Starts at column 8 because "Página" and two spaces fill the first eight columns of the
  // heading.
  AddField(topic, "T12_Indice", {Col(8, 10), 0.3, 186 - Col(8, 10), 4.2});
}

// Query1 is destroyed before the base class's members, so the dataset is closed and the provider
// detached while the query still exists.
TForm440::~TForm440() {
  ClientDS1->Close();
  DSprovider1->SetDataSet(nullptr);
}

// The checks run in order and the first that fails gives the message and the field to focus. 10 to
// 5 is refused at the final number, 10 to 10 passes and prints one item, and 0 in either field
// counts as not informed.
bool TForm440::Validacao() {
  const int32_t first = static_cast<int32_t>(frNumInicial->Value());
  const int32_t last = static_cast<int32_t>(frNumFinal->Value());
  const char* refusal = nullptr;
  TDBSpinEdit* focus = frNumFinal;
  if (first <= 0) {
    refusal = "O número do item do acervo (inicial) precisa ser informado.";
    focus = frNumInicial;
  } else if (last <= 0) {
    refusal = "O número do item do acervo (final) precisa ser informado.";
  } else if (first > last) {
    refusal = "O número final não pode ser anterior ao inicial.";
  }
  if (refusal) {
    DM->MyMessage(refusal, kBotaoOK, mtError, this);
    FocusControl(focus);
    return false;
  }
  const TReportSql sql = Form440Sql(first, last);
  return Fetch(
      [&] {
        ClientDS1->Close();
        // Only the first line of the statement is sent, so Form440Sql must return it whole in that
        // line.
        ClientDS1->SetCommandText(sql.lines.front());
        // Parameters of an earlier run would otherwise stay in the list beside the new ones.
        ClientDS1->Params().Clear();
        for (const TReportParam& param : sql.params)
          ClientDS1->Params().CreateParam(ftInteger, param.name)->SetAsInteger(param.integer);
        ClientDS1->Open();
      },
      "Item(ns) do acervo não encontrado(s).");
}
