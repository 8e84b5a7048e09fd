/*
 * Collects readers, with their photos, for designing card models. FormCreate makes ClientDS1 an
 * in-memory table with the fields of kFields, and it must run before the first add. Each add opens
 * Form492Sql on the shared query DM->Query0, and IncluiLeitores appends its rows, converting the
 * number, the birth date and the photo on the way. The draw button passes DataSource1, and with it
 * the live list, to TForm493B; the list is not closed afterwards, so further adds extend it.
 */
#include "app/reports/form492_card_generator.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/core/data_module.h"
#include "app/core/file_routines.h"
#include "app/core/message_buttons.h"
#include "app/core/program_folder.h"
#include "app/core/shared_routines.h"
#include "app/reports/model_designer.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/ui_errors.h"

namespace {

// One field of the reader list. The size is the text length for ftString and 0 for the date,
// integer and graphic fields. The string names must also be aliases in Form492Sql, because
// IncluiLeitores reads the query by the same names.
struct TReaderField {
  const char* name;
  TFieldType type;
  int size;
};
// The reader list's fields, in order.
const TReaderField kFields[] = {
    {"NumLeitor", ftString, 20},      {"NomeLeitor", ftString, 40},  {"Identidade", ftString, 15},
    {"NomePai", ftString, 40},        {"CPF", ftString, 15},         {"NomeMae", ftString, 40},
    {"Endereco", ftString, 40},       {"Bairro", ftString, 20},      {"Cidade", ftString, 30},
    {"CEP", ftString, 10},            {"Estado", ftString, 2},       {"eMail", ftString, 40},
    {"Escolaridade", ftString, 30},   {"Telefone1", ftString, 20},   {"Naturalidade", ftString, 30},
    {"Telefone2", ftString, 20},      {"DataNascimento", ftDate, 0}, {"Turma", ftString, 30},
    {"Matricula", ftString, 10},      {"Turno", ftString, 10},       {"xNumLeitor", ftInteger, 0},
    {"Foto", ftGraphic, 0},
};

// The photo of a stored path: the file of the same name in the program's "FotoLeitor" folder,
// whatever folder the path names. Empty when it cannot be read.
std::vector<uint8_t> Photo(const std::string& stored) {
  std::string slashed = AllTrim(stored);
  // A backslash separates folders only on Windows, so it is turned into a slash before filename()
  // splits the path: "C:\Fotos\12.jpg" gives "12.jpg", which is then looked up in FotoLeitor.
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const std::string name = std::filesystem::path(slashed).filename().string();
  // A blank path, or one that ends in a slash, has no file name; without this test the folder
  // itself would be opened.
  if (name.empty()) return {};
  std::ifstream in(ProgramFolder() + "FotoLeitor/" + name, std::ios::binary);
  if (!in) return {};
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read error halfway gives no photo rather than a truncated one.
  if (in.bad()) return {};
  return bytes;
}

}  // namespace

// T04_NomeContato merely supplies a text column under the alias NumLeitor; the real number travels
// as xNumLeitor and is padded into NumLeitor later. The join is an inner one, so a reader whose
// class has no row in T16_TURM is left out, as are excluded and deactivated readers. P0 is the
// class in one form and the first number in the other, and a number range includes both ends.
TReportSql Form492Sql(bool by_class, int32_t turma, int32_t start, int32_t end) {
  TReportSql sql;
  sql.Add({"Select T04_NomeContato   as NumLeitor     , T04_Leitor    as NomeLeitor ,",
           "       T04_Identidade    as Identidade    , T04_NomePai   as NomePai    ,",
           "       T04_CPF           as CPF           , T04_NomeMae   as NomeMae    ,",
           "       T04_Endereco      as Endereco      , T04_Bairro    as Bairro     ,",
           "       T04_Cidade        as Cidade        , T04_CEP       as CEP        ,",
           "       T04_Estado        as Estado        , T04_Internet  as eMail      ,",
           "       T04_Escolaridade  as Escolaridade  , T04_Telefone1 as Telefone1  ,",
           "       T04_Naturalidade  as Naturalidade  , T04_Telefone2 as Telefone2  ,",
           "       T04_DataNasc      as DataNascimento, T16_Turma     as Turma      ,",
           "       T04_Matricula     as Matricula     , T04_Turno2    as Turno      ,",
           "       T04_NumLeitor     as xNumLeitor    , T04_Foto                     ",
           "From   T04_LEIT, T16_TURM ", "Where ", "T04_NumTurma   = T16_NumTurma and ",
           "T04_Exclusao is Null  and ", "T04_Desativado = False    "});
  if (by_class)
    sql.Add({"and T16_NumTurma = :P0  ", "Order By T04_NumLeitor  "}).Integer("P0", turma);
  else
    sql.Add({"and T04_NumLeitor >= :P0 ", "and T04_NumLeitor <= :P1 ", "Order By T04_NumLeitor   "})
        .Integer("P0", start)
        .Integer("P1", end);
  return sql;
}

TForm492::TForm492(QWidget* parent) : TForm960(parent) {
  setWindowTitle("Gerador de novos modelos de carteirinhas do leitor");
  resize(560, 480);
  selection = AddReaderSelection(*this, Filtros, FiltrosLayout);
  DBGrid1 = AddListGrid(Filtros, FiltrosLayout, DataSource1,
                        {GridColumn("NumLeitor", "Número", 60), GridColumn("NomeLeitor", "Nome do Leitor", 280)});
  for (QPushButton* button : {BotaoVisualiza, BotaoImprime}) {
    button->setVisible(false);
    button->setEnabled(false);
  }
  BitBtn1 = new QPushButton("Desenhar", Panel1);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setToolTip("Desenha a etiqueta");
  BitBtn1->setMinimumHeight(36);
  static_cast<QHBoxLayout*>(Panel1->layout())->insertWidget(0, BitBtn1);
  for (QPushButton* button : {selection.range.BotaoAdiciona, selection.BotaoAdiciona2})
    connect(button, &QPushButton::clicked, this, [this] { FireEvent([this] { BotaoAdiciona1Click(); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { FireEvent([this] { BotaoVisualizaClick(); }); });
  // Runs last, but needs just ClientDS1, which the base constructor has already created.
  FormCreate();
}

void TForm492::FormCreate() {
  // The base ties ClientDS1 to a provider that fetches from a query. This list is filled by hand,
  // so the provider is detached and the table is created from the field definitions.
  ClientDS1->SetProvider(nullptr);
  for (const TReaderField& field : kFields) ClientDS1->FieldDefs().Add(field.name, field.type, field.size);
  ClientDS1->CreateDataSet();
}

void TForm492::FormActivate() {
  TForm960::FormActivate();
  // The class list is filled on activation, after the base has reopened the configuration table.
  DM->PreencheDBlookupRX(selection.T16_NUMTURMA, "T16_TURM", "");
}

void TForm492::BotaoAdiciona1Click() {
  if (!selection.Check(*this)) return;
  {
    THourglass hourglass;
    // When the choice is by number range there may be no class; the 0 passed then is ignored by
    // Form492Sql.
    FillQuery(*DM->Query0, Form492Sql(selection.ByClass(), selection.Turma().value_or(0),
                                      selection.range.Start(), selection.range.End()));
    DM->Query0->Open();
    IncluiLeitores();
    DM->Query0->Close();
  }
  selection.AfterAdd(*this);
}

void TForm492::IncluiLeitores() {
  qdb::TQDBQuery& query = *DM->Query0;
  // Rows are appended without looking for the reader in the list, so a reader chosen twice gets
  // two rows.
  for (query.First(); !query.Eof(); query.Next()) {
    ClientDS1->Append();
    const int32_t number = query.FieldByName("xNumLeitor")->AsInteger();
    // Reader 57 is listed as "000057"; xNumLeitor below keeps the plain 57.
    ClientDS1->FieldByName("NumLeitor")->SetAsString(StrZero(6, 0, number));
    for (const TReaderField& field : kFields) {
      // The loop copies the text fields as displayed. NumLeitor is skipped because the query's
      // column of that name would overwrite the padded number; the date, integer and graphic
      // fields are set one by one below.
      if (field.type != ftString || std::string(field.name) == "NumLeitor") continue;
      ClientDS1->FieldByName(field.name)->SetAsString(query.FieldByName(field.name)->DisplayText());
    }
    // A reader without a birth date keeps an empty date.
    TField* born = query.FieldByName("DataNascimento");
    if (!born->IsNull()) ClientDS1->FieldByName("DataNascimento")->SetAsDateTime(born->AsDateTime());
    ClientDS1->FieldByName("xNumLeitor")->SetAsInteger(number);
    const std::vector<uint8_t> photo = Photo(query.FieldByName("T04_Foto")->AsString());
    // With no readable photo the field is left unset and the reader is still added.
    if (!photo.empty()) ClientDS1->FieldByName("Foto")->SetAsBytes(photo);
    ClientDS1->Post();
  }
  ClientDS1->First();
}

void TForm492::BotaoVisualizaClick() {
  if (!ClientDS1->Active() || ClientDS1->IsEmpty()) {
    DM->MyMessage("Não foram escolhidos os leitores para a impressão da carteirinha.", kBotaoOK,
                  mtError, this);
    selection.FocusFirst(*this);
    return;
  }
  MudaParaPastaPrograma();
  {
    // The designer is bound to the list itself, not to a copy, so changes made to ClientDS1
    // through it would remain here.
    auto designer = CreateForm<TForm493B>(DataSource1);
    DesignerRunner()(*designer);
  }
  selection.FocusFirst(*this);
}
