/*
 * Lays out and fills the overdue letter on top of TListScreen. The constructor adds the filters
 * and rearranges the inherited header into a letter head, with a group on T04_NumLeitor that gives
 * each reader a closing footer. Statement turns the filters into the query, and while the report
 * runs HeaderBeforePrint fills the city line and the five text lines, the latter from
 * DM->T03_Config. That table must therefore be open when pages are generated, which FormActivate
 * sees to.
 */
#include "app/reports/form495_overdue_letter.h"

#include <QGroupBox>
#include <QHBoxLayout>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/shared_routines.h"
#include "app/reports/circulation_report_elements.h"
#include "components/qdb_table.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/report/report_shapes.h"
#include "platform/rtl/string_utils.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/message_service.h"

namespace {
// The distance in millimetres from one text line to the next, in the head and between the two
// lines of an entry.
constexpr double kLine = 4.4;
constexpr size_t kLibraryName = 120;
}  // namespace

TForm495::TForm495(QWidget* parent)
    : TListScreen("Emissão da Carta de Cobrança", "Aviso de atraso na devolução",
                  "Itens do acervo não encontrados.", parent) {
  T04_NUMLEITOR = AddLookup("T04_NUMLEITOR", " Informe o nome do leitor (opcional) ", "T04_LEIT");
  T08_NUMTIPOITEM = AddLookup("T08_NUMTIPOITEM", " Informe o tipo do item (opcional) ", "T08_TIPO");
  auto* group = new QGroupBox(QString::fromUtf8(" Dos itens não devolvidos até o dia "), Filtros);
  auto* row = new QHBoxLayout(group);
  frData1 = new TDBDateEdit(group);
  frData1->setObjectName("frData1");
  row->addWidget(frData1);
  row->addStretch(1);
  FiltrosLayout->addWidget(group);
  FinishFilters();

  // The letter's head: program and date, title and page, then the reader and the five lines.
  TReportBand& header = Header();
  // The base header's elements are reused: the client line is hidden, the program line and the
  // title move up, and the rule follows them to 10.4 mm, which leaves the space from 13 mm down to
  // the letter.
  ppCliente->SetVisible(false);
  ppSistema->SetTop(1.2);
  ppRelator->SetTop(5.4);
  ppRelator->Font().size = 10;
  header.Find("ppLinhaCabecalho")->SetTop(10.4);
  double top = 13;
  AddLabel(header, "ppPrezado", {0, top, Col(11, 10), 4.5}, "Prezado(a) ", 10);
  AddField(header, "T04_Leitor", {Col(11, 10), top, 150, 4.5}, 10)->Font().bold = true;
  // Each element advances top before using it, so the order of the calls is the order on paper:
  // class at 17.4 mm, address at 21.8, district at 26.2, then city at 30.6 and postal code at
  // 35.0.
  for (const char* field : {"T16_Turma", "T04_Endereco", "T04_Bairro"})
    AddField(header, field, {0, top += kLine, 186, 4.5}, 10);
  ppCidade = AddLabel(header, "ppCidade", {0, top += kLine, 186, 4.5}, "", 10);
  AddField(header, "T04_CEP", {0, top += kLine, 186, 4.5}, 10);
  top += kLine;  // a blank line
  for (int i = 0; i < 5; ++i)
    ppLinha[i] = AddLabel(header, "ppLinha" + std::to_string(i + 1),
                          {0, top += kLine, 186, 4.5}, "", 10, true);
  // After the blank line the five text lines run from 43.8 to 61.4 mm, so the height comes to
  // 68.8. An element added above moves the rest down and enlarges the band with it.
  header.SetHeight(top + kLine + 3);

  // One reader number per letter, each on its own page.
  TReportGroup& leitor = ppReport1.AddGroup("T04_NumLeitor", TGroupOptions{false, true});
  TReportBand& detail = Detail();
  detail.SetHeight(9);
  AddLabel(detail, "ppLabelTitulo", {0, 0.3, Col(8, 10), 4.5}, "Título:", 10, true);
  ppTitulo = AddNumberAndName(detail, "ppTitulo", {Col(8, 10), 0.3, Col(55, 10), 4.5},
                              "T09_NumAcervo", "T09_Titulo", 10);
  AddLabel(detail, "ppLabelData", {Col(63, 10), 0.3, Col(14, 10), 4.5}, "Emprestado em:", 10);
  AddField(detail, "T13_Data", {Col(78, 10), 0.3, Col(10, 10), 4.5}, 10, TTextAlign::kLeft,
           "dd/mm/yyyy");
  AddLabel(detail, "ppLabelPrevisao", {Col(63, 10), 0.3 + kLine, Col(14, 10), 4.5},
           "P/Devolver em:", 10);
  AddField(detail, "T11_Previsao", {Col(78, 10), 0.3 + kLine, Col(10, 10), 4.5}, 10,
           TTextAlign::kLeft, "dd/mm/yyyy")
      ->Font()
      .bold = true;

  TReportBand& footer = leitor.Footer();
  footer.SetHeight(20);
  AddLabel(footer, "ppAtenciosamente", {0, 6, 186, 4.5}, "Atenciosamente,", 10)
      ->SetAlignment(TTextAlign::kCenter);
  auto* signature = footer.Add<TReportMemo>("ppBiblioteca", TMmRect{0, 12, 186, 4.5});
  signature->Font().bold = true;
  signature->Font().italic = true;
  signature->SetAlignment(TTextAlign::kCenter);
  // A library name too long for one line wraps and lets the memo grow instead of being cut at its
  // edge.
  signature->SetStretch(true);
  ppBiblioteca = signature;
  // The name is read when the footer prints, not when the screen is built.
  footer.BeforePrint = [this](TReportBand&) {
    ppBiblioteca->SetCaption(Utf8Truncate(DM->vCliente, kLibraryName, DM->vCliente.size()));
  };
}

void TForm495::FormActivate() {
  TListScreen::FormActivate();
  try {
    // Filling the lookups in the base activation leaves the configuration closed, and
    // HeaderBeforePrint needs it for the letter's text. If it cannot be opened, the screen is
    // closed and the date is not set.
    DM->T03_Config->Open();
  } catch (const std::exception&) {
    DM->MyMessage("Não foi possível acessar os arquivos de dados. Tente novamente.", kBotaoOK,
                  mtError, this);
    PostClose();
    return;
  }
  frData1->SetDate(ServiceToday() - 1);
}

bool TForm495::Validacao() {
  // An empty date edit still holds its mask text, so it is compared with kEmptyText, not with an
  // empty string. The test comes before the base's validation, which decides the result once a
  // date is present.
  if (frData1->Text() == TDBDateEdit::kEmptyText) {
    DM->MyMessage("A data precisa ser informada.", kBotaoOK, mtError, this);
    FocusControl(frData1);
    return false;
  }
  return TListScreen::Validacao();
}

TReportSql TForm495::Statement() const {
  return Form495Sql(frData1->Date(), KeyOf(T08_NUMTIPOITEM), KeyOf(T04_NUMLEITOR));
}

void TForm495::HeaderBeforePrint() {
  TListScreen::HeaderBeforePrint();
  // This is the row current when the page header prints, so its address belongs to the reader
  // whose page is starting.
  TDataSet* row = DataSource1->DataSet();
  std::string cidade;
  if (row && row->Active() && !row->IsEmpty()) {
    if (!AllTrim(FieldText(*row, "T04_Cidade")).empty()) cidade = FieldText(*row, "T04_Cidade");
    // A state is joined to the city with a dash: "Santos" and "SP" give "Santos - SP", while a
    // blank state leaves "Santos" alone. With no row the caption is emptied, so nothing stays from
    // the page before.
    if (!AllTrim(FieldText(*row, "T04_Estado")).empty())
      cidade += " - " + FieldText(*row, "T04_Estado");
  }
  ppCidade->SetCaption(cidade);
  for (int i = 0; i < 5; ++i) {
    // A closed table, an absent field and a null value each end in an empty caption; the line
    // keeps its place, so the layout below it does not move.
    TField* line = DM->T03_Config->Active()
                       ? DM->T03_Config->FindField("T03_CartaCobranca" + std::to_string(i + 1))
                       : nullptr;
    ppLinha[i]->SetCaption(line && !line->IsNull() ? line->AsString() : std::string());
  }
}
