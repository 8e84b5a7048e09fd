/*
 * Lists the live, unused reservations and lets one of the two forms delete a row logically.
 * TReservationList turns the filter and the radio choice into a statement through SQLReservas,
 * opens it with the reservation number as key and shows the grid. Query1AfterOpen marks the joined
 * columns so that a change goes back to the reservation alone. TForm256 writes the deletion date
 * through the template's action routine, and TForm258 takes the action away.
 */
#include "app/circulation/form256_reservation_lists.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <exception>

#include "app/circulation/grid_columns.h"
#include "app/circulation/open_line_screen.h"
#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/shared_routines.h"
#include "app/registers/reader_lists.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_utils.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/error_log.h"
#include "platform/ui/message_service.h"
#include "platform/ui/radio_group.h"

namespace {

constexpr char kRotuloLeitor[] = "Filtro: Informe o número ou o nome do leitor";
constexpr char kRotuloItem[] = "Filtro: Informe o número ou o nome do item do acervo";

}  // namespace

// A filter that gives a number above 0 is compared with the key, anything else with part of the
// name. With `item` true, 120 adds "and T09_NumAcervo = 120", while AN'A adds "and
// Upper(T09_Titulo) like '%AN''A%'". Upper is applied to the column alone, so text typed in small
// letters finds nothing. An empty filter adds no condition.
std::string SQLReservas(const std::string& filtro, bool item) {
  std::string sql =
      "Select T15_NumReserva, T15_Validade1, T15_Data     ,        T15_NumAcervo , T15_Validade2, "
      "T15_Exclusao , T15_NumLeitor,       T09_NumAcervo , T09_Titulo   , T04_NumLeitor, "
      "T04_Leitor    From T15_RESE, T04_LEIT, T09_ACER  Where    T15_NumLeitor  = T04_NumLeitor "
      "and T15_NumAcervo  = T09_NumAcervo and T15_Exclusao  is Null          and T15_Utilizou   = "
      "False ";
  if (!filtro.empty()) {
    const int32_t numero = NumeroDoFiltro(filtro);
    if (numero > 0)
      sql += std::string(item ? "and T09_NumAcervo = " : "and T04_NumLeitor = ") +
             std::to_string(numero);
    else
      sql += std::string(item ? "and Upper(T09_Titulo) like " : "and Upper(T04_Leitor) like ") +
             "'%" + LiteralSQL(filtro) + "%'";
  }
  return sql + " Order By T15_Validade2, T09_Titulo ";
}

// Starts on the item search, with caption and radio index set to agree. OnClick is assigned after
// the index, so this first selection does not run the handler.
TReservationList::TReservationList(QWidget* parent, const std::string& caption)
    : TForm944(parent) {
  setWindowTitle(QString::fromStdString(caption));
  frFiltro->SetText("");
  Label1 = Label6;
  Label1->setText(kRotuloItem);
  RadioGroup1 = CriaFiltrarPor(Panel6);
  RadioGroup1->SetItems({"Leitor", "Item do Acervo"});
  RadioGroup1->SetItemIndex(1);
  RadioGroup1->OnClick = [this] { RadioGroup1Click(); };
  DBGrid1->SetColumns({Coluna("T15_VALIDADE1", "Reser. De", 100),
                       Coluna("T15_VALIDADE2", "Reser. Até", 100),
                       Coluna("T09_TITULO", "Título da Obra", 420),
                       Coluna("T04_LEITOR", "Nome do Leitor", 300)});
}

// A list on screen is searched again with the filter as it stands; with no list yet, the focus
// goes to the filter and nothing is read.
void TReservationList::FormActivate() {
  TForm944::FormActivate();
  if (!DM->vProgramaAberto) return;
  if (DBGrid1->isVisible())
    BotaoFiltrarClick();
  else
    Foca(frFiltro);
}

// The list is closed with the window. A database error at that point is logged and does not stop
// the closing.
void TReservationList::FormClose(TCloseAction& action) {
  TForm944::FormClose(action);
  try {
    ClientDS1->Close();
  } catch (const EDatabaseError& error) {
    LogError("Reservation list: closing the list", error);
  }
}

void TReservationList::RadioGroup1Click() {
  // A list of the reader's reservations does not stand under a search of items, nor the other
  // way.
  EsvaziaLista();
  Label1->setText(RadioGroup1->ItemIndex() == 1 ? kRotuloItem : kRotuloLeitor);
  Foca(frFiltro);
}

// The reader and item columns come from the join and are not part of T15_RESE. With their provider
// flags emptied they take no part in the update built for a changed row. A column missing from the
// result is passed over.
void TReservationList::Query1AfterOpen() {
  TForm944::Query1AfterOpen();
  for (const char* joined : {"T09_NumAcervo", "T09_Titulo", "T04_NumLeitor", "T04_Leitor"})
    if (TField* field = Query1->FindField(joined)) field->SetProviderFlags({});
}

// When the list cannot be opened, the method ends before the labels are set and the grid is shown.
void TReservationList::BotaoFiltrarClick() {
  TForm944::BotaoFiltrarClick();
  if (!AbreLista(SQLReservas(frFiltro->Text(), RadioGroup1->ItemIndex() == 1), "T15_NumReserva"))
    return;
  const struct {
    const char* field;
    const char* label;
  } rotulos[] = {{"T15_Validade1", "Reser. De"},
                 {"T15_Validade2", "Reser. Até"},
                 {"T09_Titulo", "Título da Obra"},
                 {"T04_Leitor", "Nome do Leitor"}};
  for (const auto& rotulo : rotulos)
    if (TField* field = ClientDS1->FindField(rotulo.field)) field->SetDisplayLabel(rotulo.label);
  MostraGrade();
}

TForm256::TForm256(QWidget* parent) : TReservationList(parent, "Exclusão de Reservas") {}

// The template's handler runs first, and vExclui tells whether the deletion may go on. Without a
// yes the row is positioned again and nothing is written.
void TForm256::BotaoExcluiClick() {
  TForm944::BotaoExcluiClick();
  if (!vExclui || DBGrid1->isHidden()) return;
  if (DM->MyMessage("Confirma a exclusão ?", kBotaoYesNo, mtConfirmation, this) != mrYes) {
    PosicionaRegistroDBgrid();
    return;
  }
  // Deleting means dating T15_Exclusao: the row stays in the table, and SQLReservas leaves it out
  // because it asks for a null there. A failed write returns before the flag is set and the list
  // is updated.
  if (!GravaAcao(
          [](TClientDataSet& lista) {
            lista.FieldByName("T15_Exclusao")->SetAsDateTime(ServiceToday());
          },
          "Ocorreu um erro na exclusão do registro. Tente novamente."))
    return;
  DM->AtualizaFlagBancoDados("AtualizaAcervo", true);
  AposGravacao();
}

TForm258::TForm258(QWidget* parent) : TReservationList(parent, "Consulta Reservas") {
  BotaoExclui->setVisible(false);
}

// Calls TRegisterListTemplate's handler directly, passing over TForm944's, as this form has no
// action for a key to start.
void TForm258::DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift) {
  TRegisterListTemplate::DBGrid1KeyDown(key, shift);
}
