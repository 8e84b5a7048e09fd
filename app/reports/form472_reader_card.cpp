/*
 * Prints reader cards from a list the user builds up in ClientDS1. BotaoAdiciona1Click can be used
 * repeatedly: the first use opens the dataset from the query, later ones append to it. Validacao
 * then ties the list to the report and copies the options into Variaveis, from which
 * CardBeforePrint sets up each card. A preview empties the list when it is over; printing posts
 * the form's closing instead.
 */
#include "app/reports/form472_reader_card.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/program_folder.h"
#include "app/core/shared_routines.h"
#include "app/reports/report_screen_output.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/data/provider.h"
#include "platform/report/report_barcode.h"
#include "platform/report/report_image.h"
#include "platform/report/report_shapes.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/radio_group.h"
#include "platform/ui/ui_errors.h"

// The common part ends in "and", so both branches must go on with a condition before their order.
// By class the range is ignored; by number both ends are included, so 5 to 7 takes in readers 5, 6
// and 7. Excluded and deactivated readers are left out either way.
TReportSql Form472Sql(bool by_class, int32_t turma, int32_t start, int32_t end) {
  TReportSql sql;
  // T04_CEP only lends qNumLeitor a text column: BotaoAdiciona1Click overwrites it with the reader
  // number as six digits, which the grid and the barcode show.
  sql.Add({"Select T04_NumLeitor, T04_Leitor, T04_Foto, T16_Turma, T04_CEP as qNumLeitor ",
           "From   T04_LEIT, T16_TURM ", "Where ", "T04_NumTurma   = T16_NumTurma and ",
           "T04_Exclusao is Null   and ", "T04_Desativado = False and "});
  if (by_class) {
    sql.Add({"T16_NumTurma = :pTurma   ", "Order By T04_NumLeitor   "}).Integer("pTurma", turma);
  } else {
    sql.Add({"T04_NumLeitor >= :P0 and ", "T04_NumLeitor <= :P1     ", "Order By T04_NumLeitor   "})
        .Integer("P0", start)
        .Integer("P1", end);
  }
  return sql;
}

namespace {

TReportText* CardText(TReportBand& band, const char* name, TMmRect box, double size,
                      bool bold) {
  auto* text = band.Add<TReportText>(name, box);
  text->SetFont(TReportFont{"Arial", size, bold});
  text->SetAlignment(TTextAlign::kCenter);
  return text;
}

// A stored path may use either separator.
std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

TForm472::TForm472(QWidget* parent) : TForm960(parent) {
  setWindowTitle("Carteirinha do Leitor");
  resize(560, 560);
  selection = AddReaderSelection(*this, Filtros, FiltrosLayout);
  auto* title_label = new QLabel("Título a ser impresso na carteirinha", Filtros);
  FiltrosLayout->addWidget(title_label);
  frTitulo = new TEdit(Filtros);
  frTitulo->setObjectName("frTitulo");
  frTitulo->SetCharCase(ecUpperCase);
  frTitulo->SetMaxLength(37);
  FiltrosLayout->addWidget(frTitulo);
  CheckBox1 = new QCheckBox("Imprimir foto", Filtros);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox2 = new QCheckBox("Imprimir linha pontilhada p/ a foto", Filtros);
  CheckBox2->setObjectName("CheckBox2");
  CheckBox2->setChecked(true);
  CheckBox3 = new QCheckBox("Redimensionar o tamanho da foto", Filtros);
  CheckBox3->setObjectName("CheckBox3");
  CheckBox3->setVisible(false);
  FiltrosLayout->addWidget(CheckBox1);
  FiltrosLayout->addWidget(CheckBox2);
  FiltrosLayout->addWidget(CheckBox3);
  DBGrid1 = AddListGrid(Filtros, FiltrosLayout, DataSource1,
                        {GridColumn("qNumLeitor", "Número", 60), GridColumn("T04_LEITOR", "Nome do Leitor", 239)});
  // Both add buttons, by number range and by class, lead to one handler; the selection itself
  // tells which way was chosen.
  for (QPushButton* button : {selection.range.BotaoAdiciona, selection.BotaoAdiciona2})
    connect(button, &QPushButton::clicked, this, [this] { FireEvent([this] { BotaoAdiciona1Click(); }); });
  LayOutCard();
}

// Detaches the report first, so it does not hold on to the data source while the form is being
// taken apart.
TForm472::~TForm472() { frxReport1.SetDataSource(nullptr); }

// Starts from a default page so that no earlier setting remains. Cards run in two columns of 95;
// the outline of 84.5 by 59 leaves 10.5 between columns and 6 between rows for cutting.
void TForm472::LayOutCard() {
  TPageSetup& page = frxReport1.Page();
  page = TPageSetup{};
  page.margin_left = 15;
  page.margin_right = 10;
  page.margin_top = 12;
  page.margin_bottom = 12;
  page.columns = 2;
  page.column_width = 95;
  frxReport1.SetJobName("Carteirinha do Leitor");
  frxReport1.PageHeader().SetVisible(false);
  frxReport1.PageFooter().SetVisible(false);
  TReportBand& card = frxReport1.Detail();
  card.SetHeight(65);
  card.Add<TReportShape>("Shape1", TMmRect{0, 0, 84.5, 59.0});
  frNomeBiblioteca = CardText(card, "frNomeBiblioteca", {2.0, 0.7, 81.0, 5.0}, 10, true);
  frQuadro = card.Add<TReportShape>("frQuadro", TMmRect{1.7, 6.2, 40.0, 40.0}, TPenStyle::kDotted);
  // Sits inside the dotted frame with a margin of 0.8 at the left and 0.9 at the top, so the
  // picture does not cover the frame.
  frFoto = card.Add<TReportImage>("frFoto", TMmRect{2.5, 7.1, 38.0, 38.0});
  auto* memo = card.Add<TReportMemo>("Memo1", TMmRect{42.0, 9.2, 42.0, 10.0});
  memo->SetFont(TReportFont{"Arial", 10, true});
  memo->SetAlignment(TTextAlign::kCenter);
  memo->SetCaption("Carteira de Leitor\nda Biblioteca");
  auto* barcode = card.Add<TReportBarcode>("BarCode1", TMmRect{53.0, 23.4, 20.9, 18.0});
  barcode->SetDataField("qNumLeitor");
  barcode->Style().text_font = TReportFont{"Arial", 9};
  CardText(card, "frLeitor", {3.0, 49.3, 79.0, 4.0}, 8, false)->SetDataField("T04_LEITOR");
  CardText(card, "frTurma", {3.0, 53.8, 79.0, 4.0}, 8, false)->SetDataField("T16_TURMA");
  card.BeforePrint = [this](TReportBand&) { CardBeforePrint(); };
}

// Runs before each card. The options come from Variaveis and not from the check boxes, so a run
// keeps the choices Validacao recorded for it.
void TForm472::CardBeforePrint() {
  frNomeBiblioteca->SetCaption(Variaveis["frNomeBiblioteca"]);
  frQuadro->SetVisible(Variaveis["vLinhaPontilhada"] == "Sim");
  const bool photo = Variaveis["vImprimirFoto"] == "Sim";
  // The image element is shared by all the cards; without this a reader with no photo would get
  // the previous reader's.
  frFoto->Clear();
  frFoto->SetVisible(photo);
  frFoto->SetFit(Variaveis["vRedimensionaFoto"] == "Sim" ? TImageFit::kStretch
                                                         : TImageFit::kKeepAspect);
  const std::string path = AllTrim(ClientDS1->FieldByName("T04_FOTO")->AsString());
  if (photo && !path.empty()) frFoto->SetFileName(Slashed(path));
}

// Fills the class lookup at each activation, so classes added elsewhere meanwhile can appear in
// it.
void TForm472::FormActivate() {
  TForm960::FormActivate();
  DM->PreencheDBlookupRX(selection.T16_NUMTURMA, "T16_TURM", "");
}

// Adds the chosen readers to the list; a selection that fails its check changes nothing. Readers 1
// to 3 and then 7 to 8 give five cards. The appending branch does not look at the rows already
// present, so 1 to 3 followed by 3 to 4 brings in reader 3 twice.
void TForm472::BotaoAdiciona1Click() {
  if (!selection.Check(*this)) return;
  const TReportSql sql = Form472Sql(selection.ByClass(), selection.Turma().value_or(0),
                                    selection.range.Start(), selection.range.End());
  {
    THourglass hourglass;
    FillQuery(*DM->Query0, sql);
    if (!ClientDS1->Active()) {
      // With no index in force, writing qNumLeitor in the loop below cannot move a row and upset
      // the walk through the dataset.
      ClientDS1->SetIndexName("");
      DSprovider1->SetDataSet(DM->Query0);
      ClientDS1->Open();
      for (ClientDS1->First(); !ClientDS1->Eof(); ClientDS1->Next()) {
        ClientDS1->Edit();
        ClientDS1->FieldByName("qNumLeitor")
            ->SetAsString(StrZero(6, 0, ClientDS1->FieldByName("T04_NumLeitor")->AsInteger()));
        ClientDS1->Post();
      }
    } else {
      // ClientDS1 already holds rows, and reopening it would replace them, so the query is read
      // directly and its rows are copied across.
      qdb::TQDBQuery& query = *DM->Query0;
      query.Open();
      for (query.First(); !query.Eof(); query.Next()) {
        ClientDS1->Append();
        ClientDS1->FieldByName("qNumLeitor")
            ->SetAsString(StrZero(6, 0, query.FieldByName("T04_NumLeitor")->AsInteger()));
        // Just the fields the card uses are copied; T04_NumLeitor stays unset in appended rows, so
        // code working on the list should read qNumLeitor.
        for (const char* name : {"T04_LEITOR", "T04_FOTO", "T16_TURMA"})
          ClientDS1->FieldByName(name)->SetAsString(query.FieldByName(name)->AsString());
        ClientDS1->Post();
      }
      query.Close();
    }
    // The loops leave the dataset at its end or on the last row added; the grid goes back to the
    // top.
    ClientDS1->First();
  }
  selection.AfterAdd(*this);
}

// Active is tested first, as the list is closed until something has been added and again after a
// preview.
bool TForm472::ListHasRows() const { return ClientDS1->Active() && !ClientDS1->IsEmpty(); }

// Must succeed before Prepare: it binds the data source and rebuilds Variaveis from the controls.
// "Sim" is compared letter for letter in CardBeforePrint, so both places must keep the same
// spelling.
bool TForm472::Validacao() {
  if (!ListHasRows()) {
    DM->MyMessage("Não foram escolhidos os leitores para a impressão das carteirinhas.", kBotaoOK,
                  mtError, this);
    FocusControl(BotaoVisualiza);
    return false;
  }
  frxReport1.SetDataSource(DataSource1);
  Variaveis.clear();
  Variaveis["frNomeBiblioteca"] = frTitulo->Text();
  Variaveis["vPastaFotos"] = ProgramFolder() + "FotoLeitor/";
  Variaveis["vImprimirFoto"] = CheckBox1->isChecked() ? "Sim" : "Não";
  Variaveis["vLinhaPontilhada"] = CheckBox2->isChecked() ? "Sim" : "Não";
  Variaveis["vRedimensionaFoto"] = CheckBox3->isChecked() ? "Sim" : "Não";
  return true;
}

void TForm472::BotaoVisualizaClick() {
  if (Validacao()) {
    // Held in a member, so the prepared pages outlive this block.
    cards_ = frxReport1.Prepare();
    TPreviewOptions options;
    TPdfExport pdf;
    pdf.info = TPdfInfo{"Pradimo", "Vantrel Softwares Ltda.", "Carteirinha do Leitor", true};
    // The file is asked for only when this function is called, that is on an export and not on
    // opening the preview.
    pdf.file_name = [] {
      TFileChoice choice;
      choice.title = "Exportar para PDF";
      choice.filter = "Arquivo PDF (*.pdf)|*.pdf";
      choice.default_ext = "pdf";
      return MessageService().SaveFileName(choice);
    };
    options.pdf_export = std::move(pdf);
    ReportScreenOutput().Preview(cards_, options);
  }
  // Done even when Validacao refused, and after Preview has returned. With the dataset closed, the
  // next add takes the opening branch and starts a new list.
  if (ClientDS1->Active()) {
    ClientDS1->EmptyDataSet();
    ClientDS1->Close();
  }
}

// A refused validation leaves the form open. Once past it the form is closed whether printing
// works or not, and an exception still reaches the caller after the closing is posted.
void TForm472::BotaoImprimeClick() {
  if (!Validacao()) return;
  try {
    cards_ = frxReport1.Prepare();
    ReportScreenOutput().Print(cards_);
  } catch (...) {
    PostClose();
    throw;
  }
  PostClose();
}
