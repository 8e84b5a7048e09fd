/*
 * Lists collection items and changes one date, T09_Exclusao, on the chosen one. The flag
 * excluidos_ selects the direction throughout: which rows ListaSQL returns, which columns and
 * texts are shown, and whether the date is stamped or cleared. BotaoFiltrarClick builds and opens
 * the list; BotaoExcluiClick asks PodeAlterar, then the user, then writes through GravaAcao. A
 * changed row no longer belongs to the list it was chosen from, so the list has to be brought up
 * to date after the action.
 */
#include "app/registers/form164_collection_deletion.h"

#include <QLabel>
#include <QPushButton>
#include <exception>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/shared_routines.h"
#include "app/registers/reader_lists.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/error_log.h"
#include "platform/ui/page_control.h"

namespace {

// Sets just the field name; the readable captions are given to the dataset's fields in
// BotaoFiltrarClick.
TColumn Coluna(const char* field) {
  TColumn column;
  column.field_name = field;
  return column;
}

}  // namespace

// The columns must be among those ListaSQL selects for the same flag: T09_CDD is read for live
// items alone. T09_Exclusao is selected in both lists, because the action writes it, but shown for
// deleted items alone.
TCollectionAction::TCollectionAction(QWidget* parent, bool excluidos)
    : TForm944(parent), excluidos_(excluidos) {
  frFiltro->SetText("");
  std::vector<TColumn> columns;
  for (const char* field :
       excluidos ? std::vector<const char*>{"T09_TITULO", "T09_NUMACERVO", "T09_TOMBO",
                                            "T09_EXEMPLAR", "T09_VOLUME", "T09_EDICAO",
                                            "T09_EXCLUSAO"}
                 : std::vector<const char*>{"T09_TITULO", "T09_NUMACERVO", "T09_EXEMPLAR",
                                            "T09_VOLUME", "T09_EDICAO", "T09_TOMBO", "T09_CDD"})
    columns.push_back(Coluna(field));
  DBGrid1->SetColumns(columns);
}

// Both base statements already end in a Where condition, so the filter is added with "and". The
// filter 57 gives "and T09_NumAcervo = 57"; a text such as Dom is searched inside the titles. A
// title made of digits, like 1984, is therefore taken as an item number. A blank filter returns
// early, without an Order By.
std::string TCollectionAction::ListaSQL(bool excluidos, const std::string& filtro) {
  std::string sql =
      excluidos ? "Select T09_Titulo, T09_Exemplar, T09_Volume, T09_Edicao, T09_Tombo, "
                  "T09_NumAcervo, T09_Exclusao   From T09_ACER Where T09_Exclusao is not Null "
                : "Select T09_Titulo, T09_Exemplar, T09_Volume, T09_Edicao, T09_Tombo, T09_CDD, "
                  "T09_NumAcervo, T09_Exclusao   From T09_ACER Where T09_Exclusao is Null ";
  if (AllTrim(filtro).empty()) return sql;
  const int32_t numero = NumeroDoFiltro(filtro);
  // The text is placed inside a quoted SQL literal, so it has to go through LiteralSQL first.
  if (numero <= 0)
    return sql + "and Upper(T09_Titulo) like " + "'" + "%" + LiteralSQL(filtro) + "%" + "'" +
           " Order By T09_Titulo, T09_NumAcervo";
  return sql + "and T09_NumAcervo = " + std::to_string(numero) + " Order By T09_NumAcervo ";
}

void TCollectionAction::FormActivate() {
  // While the grid is hidden there is no list on show to refresh.
  if (!DM->vProgramaAberto || DBGrid1->isHidden()) return;
  try {
    ClientDS1->Refresh();
  } catch (const EDatabaseError& error) {
    // A failed refresh is logged without a message, and the screen stays usable.
    LogError("TForm164: refreshing the list", error);
  }
}

void TCollectionAction::BotaoFiltrarClick() {
  TForm944::BotaoFiltrarClick();
  if (!AbreLista(ListaSQL(excluidos_, frFiltro->Text()), "T09_NumAcervo")) return;
  const struct {
    const char* field;
    const char* label;
  } labels[] = {{"T09_Titulo", excluidos_ ? "Selecione o título e clique no botão \"Desfaz "
                                            "Exclusão\""
                                          : "Selecione o título e clique no botão \"Exclui\""},
                {"T09_Exemplar", "Exemplar"},
                {"T09_Volume", "Volume"},
                {"T09_Edicao", "Edicao"},
                {"T09_Tombo", "Tombo"},
                {"T09_NumAcervo", "Número"},
                {"T09_CDD", "CDD"},
                {"T09_Exclusao", "Excluído em"}};
  // The labels belong to the fields of the opened list, so they are set again after each opening.
  // FindField gives null for a column the list lacks, such as T09_CDD among deleted items, and
  // that entry is skipped.
  for (const auto& entry : labels)
    if (TField* f = ClientDS1->FindField(entry.field)) f->SetDisplayLabel(entry.label);
  MostraGrade();
}

void TCollectionAction::BotaoExcluiClick() {
  TForm944::BotaoExcluiClick();
  // vExclui is read after the inherited handler has run; when it is false nothing is asked or
  // written.
  if (!vExclui || DBGrid1->isHidden()) return;
  const char* pergunta =
      excluidos_ ? "Confirma a reintegração do item do acervo ?" : "Confirma a exclusão ?";
  // PodeAlterar comes first, so the user is not asked to confirm an action that would then be
  // refused.
  if (PodeAlterar() && DM->MyMessage(pergunta, kBotaoYesNo, mtConfirmation, this) != mrNo) {
    const bool excluidos = excluidos_;
    if (!GravaAcao(
            [excluidos](TClientDataSet& list) {
              TField* exclusao = list.FieldByName("T09_Exclusao");
              // A null date puts the item back among the rows that the live list selects with "is
              // Null".
              if (excluidos)
                exclusao->Clear();
              else
                exclusao->SetAsDateTime(MessageService().Today());
            },
            excluidos ? "Ocorreu um erro na reintegração do registro. Tente novamente."
                      : "Ocorreu um erro na exclusão do registro. Tente novamente."))
      return;
    DM->AtualizaFlagBancoDados("AtualizaAcervo", true);
    // With the cursor at the end or a single row in the list, no following row is left to move to,
    // so the same filter is run again. In a list of five with the cursor on the second,
    // DepoisDaAcao takes over instead.
    if (ClientDS1->Eof() || ClientDS1->RecordCount() == 1) {
      BotaoFiltrarClick();
      return;
    }
    DepoisDaAcao(false, false);
  }
  // Also reached when the item was refused or the user answered No.
  PosicionaRegistroDBgrid();
}

TForm164::TForm164(QWidget* parent) : TCollectionAction(parent, false) {
  setWindowTitle(QString::fromUtf8("Exclusão do Acervo"));
  Label6->setText(QString::fromUtf8("Filtro: Informe o nome ou o número do título a ser excluído"));
}

// Looks for a movement of the item that is neither returned nor deleted and whose loan exists in
// T13_MOVM; one such row is enough to refuse. A failed query refuses as well, since it cannot be
// told whether the item is lent.
bool TForm164::PodeAlterar() {
  bool emprestado = true;
  try {
    Query0->Close();
    Query0->SQL().Clear();
    Query0->SQL().Add("Select T11_NumAcervo From T13_MOVM , T11_MOVI ");
    Query0->SQL().Add("Where ");
    Query0->SQL().Add("T11_Exclusao     is  Null             and ");
    Query0->SQL().Add("T11_Devolucao    is  Null             and ");
    Query0->SQL().Add("T13_NumEmprestimo = T11_NumEmprestimo and ");
    Query0->SQL().Add("T11_NumAcervo     = :P0 ");
    // Filled in after the last Add, because :P0 stands in the final line of the text.
    Query0->Params().Items(0)->SetAsInteger(ClientDS1->FieldByName("T09_NumAcervo")->AsInteger());
    Query0->Open();
    emprestado = !Query0->Eof();
    Query0->Close();
  } catch (const std::exception&) {
    DM->MyMessage(kErroLeitura, kBotaoOK, mtError, this);
    return false;
  }
  if (emprestado)
    DM->MyMessage(
        "Este item do acervo se encontra emprestado neste momento.\r\rPor este motivo a exclusão "
        "não pode ser realizada.",
        kBotaoOK, mtConfirmation, this);
  return !emprestado;
}

// Keeps the inherited PodeAlterar, which accepts any item, so restoring goes straight to the
// confirmation.
TForm168::TForm168(QWidget* parent) : TCollectionAction(parent, true) {
  setWindowTitle(QString::fromUtf8("Desfaz Exclusão do Acervo"));
  BotaoExclui->setText(QString::fromUtf8("Desfaz Exclusão"));
  BotaoExclui->setToolTip(QString::fromUtf8("Desfaz a exclusão do item selecionado."));
  Label6->setText(
      QString::fromUtf8("Filtro: Informe o nome ou o número do item do acervo a ser restituído"));
  PageControl1->setTabText(PageControl1->indexOf(TabSheet1),
                           QString::fromUtf8("ITENS DO ACERVO ATUALMENTE EXCLUÍDOS"));
}
