/*
 * Builds the two fine lists from one class: the constructor lays out the filters and the report
 * bands, and Statement turns the filters into the query. The handlers set before a band prints
 * fill memos from the row DataSource1 stands on, so the group and detail texts follow the report's
 * own movement through the data. The two forms at the end pass nothing but a payment flag and
 * their texts.
 */
#include "app/reports/fine_lists.h"

#include "app/reports/circulation_report_elements.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/report/report_shapes.h"

namespace {
// Column positions are looked up by the words in this text: moving a word moves its column, and
// renaming one needs the matching ColumnOf call changed too.
const std::string kHeading =
    "Devolução  No.Emprest. Título                                               Multa";
const char* const kMoney = "#,##0.00";
}  // namespace

TFineList::TFineList(bool paid, const std::string& caption, const std::string& title,
                     const std::string& not_found, QWidget* parent)
    : TPeriodListScreen(caption, title, not_found, parent), paid_(paid) {
  T16_NUMTURMA = AddLookup("T16_NUMTURMA", " Informe a turma (opcional) ", "T16_TURM");
  T04_NUMLEITOR =
      AddLookup("T04_NUMLEITOR", " ou informe o nome do leitor (opcional) ", "T04_LEIT");
  AddPeriod({-180, 0});
  FinishFilters();

  Header().SetHeight(15);
  // The group breaks when T04_NumLeitor changes, so the rows have to arrive with each reader's
  // lines together.
  TReportGroup& leitor = ppReport1.AddGroup("T04_NumLeitor", TGroupOptions{true, false});
  TReportBand& header = leitor.Header();
  header.SetHeight(14);
  ppMemo1 = header.Add<TReportMemo>("ppMemo1", TMmRect{0, 1, 186, 4.5});
  ppMemo1->Font().name = "Courier New";
  ppMemo1->Font().bold = true;
  ppMemo1->SetStretch(true);
  AddHeading(header, 6.5, kHeading, 9, '=');
  // One memo serves all the readers; without the Clear each header would also carry the lines of
  // the readers before it.
  header.BeforePrint = [this](TReportBand&) {
    TDataSet& row = *DataSource1->DataSet();
    ppMemo1->Clear();
    ppMemo1->AddLine(FieldText(row, "T04_Leitor") + " (" + SixDigits(row, "T04_NumLeitor") + ")");
    ppMemo1->AddLine(FieldText(row, "T16_Turma"));
  };

  TReportBand& detail = Detail();
  detail.SetHeight(4.6);
  const double loan = ColumnOf(kHeading, "No.Emprest."), text = ColumnOf(kHeading, "Título"),
               fine = ColumnOf(kHeading, "Multa");
  AddField(detail, "T11_Devolucao", {0, 0.3, loan - Col(1), 4.2}, 9, TTextAlign::kLeft,
           "dd/mm/yyyy");
  AddField(detail, "T13_NumEmprestimo", {loan, 0.3, Col(11), 4.2}, 9, TTextAlign::kCenter);
  ppMemo2 = detail.Add<TReportMemo>("ppMemo2", TMmRect{text, 0.3, fine - text - Col(6), 4.2});
  ppMemo2->Font().size = 9;
  ppMemo2->SetStretch(true);
  // "Multa" has five letters, so the right edge lies under its last one. The 12-column box of the
  // amount therefore starts 7 columns left of the word.
  const double right = fine + Col(5);
  AddField(detail, "T11_Multa", {right - Col(12), 0.3, Col(12), 4.2}, 9, TTextAlign::kRight, kMoney);
  detail.BeforePrint = [this](TReportBand&) {
    TDataSet& row = *DataSource1->DataSet();
    ppMemo2->Clear();
    ppMemo2->AddLine(FieldText(row, "T09_Titulo") + " (" + SixDigits(row, "T11_NumAcervo") + ")");
  };

  TReportBand& summary = Summary();
  summary.SetHeight(7);
  // Placed back from the same right edge as the amounts, so the total lines up under them.
  auto* sum = summary.Add<TReportCalc>("ppSoma", TMmRect{right - Col(14, 10), 1.5, Col(14, 10), 4.5},
                                       TCalcKind::kSum);
  sum->SetDataField("T11_Multa");
  sum->Font().bold = true;
  sum->Font().underline = true;
  sum->SetDisplayFormat(kMoney);
  sum->SetAlignment(TTextAlign::kRight);
}

// Reads the filter controls at the moment of the call; paid_ is the one part fixed at
// construction.
TReportSql TFineList::Statement() const {
  return FineListSql(paid_, Start(), End(), KeyOf(T16_NUMTURMA), KeyOf(T04_NUMLEITOR));
}

TForm500::TForm500(QWidget* parent)
    : TFineList(false, "Multas a Receber", "Relação das multas a receber do período de: ",
                "Multas a receber não encontradas.", parent) {}

TForm505::TForm505(QWidget* parent)
    : TFineList(true, "Multas Recebidas", "Relação das multas recebidas do período de: ",
                "Multas recebidas não encontradas.", parent) {}
