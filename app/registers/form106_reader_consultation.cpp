/*
 * Shows a listed reader on a detail page. The button, a double click and Enter in the grid all
 * lead to BotaoDetalhaConsultaClick, which opens TabSheet2 and then loads the photo. ClientDS1
 * feeds both pages, so a scroll while the detail is in front runs the same method for the new row.
 */
#include "app/registers/form106_reader_consultation.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <exception>

#include "app/core/data_module.h"
#include "app/registers/reader_lists.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/page_control.h"

TForm106::TForm106(QWidget* parent) : TForm946(parent) {
  setWindowTitle(QString::fromUtf8("Consulta dos Leitores"));
  PreparaListaLeitores(*this, TReaderList::Live,
                       "Filtro: Informe o nome ou o número do leitor a ser consultado");
  // This form makes its own name label and edit, owned by GroupBox1; both must exist before
  // TReaderFields receives them by reference.
  label_ = new QLabel(GroupBox1);
  nome_ = new TDBEdit(GroupBox1);
  nome_->setObjectName("frNome");
  nome_->SetDataSource(DataSource1);
  Campos = std::make_unique<TReaderFields>(*this, *GroupBox1, *nome_, *label_, *DataSource1,
                                           TReaderScreen::Consultation);
}

void TForm106::FormActivate() {
  if (!DM->vProgramaAberto) return;
  DM->PreencheDBlookupRX(Campos->T16_NUMTURMA, "T16_TURM", "");
  AtivaLista();
}

void TForm106::BotaoFiltrarClick() {
  TForm946::BotaoFiltrarClick();
  CarregaListaLeitores(*this, TReaderList::Live,
                       "Selecione o leitor e clique no botão \"Consultar\"", BotaoDetalhaConsulta);
}

void TForm106::BotaoDetalhaConsultaClick() {
  TForm946::BotaoDetalhaConsultaClick();
  if (PageControl1->ActivePage() != TabSheet2) return;
  try {
    Campos->MostraFotoGravada(ClientDS1->FieldByName("T04_Foto")->AsString());
  } catch (const Exception&) {
    // A photo that will not load leaves the picture as it is, without a message.
  }
}

void TForm106::ClientDS1AfterScroll() {
  TForm946::ClientDS1AfterScroll();
  // Only a scroll in browse state, with the detail already in front, shows the next reader.
  if (PageControl1->ActivePage() == TabSheet2 && ClientDS1->State() == dsBrowse)
    BotaoDetalhaConsultaClick();
}

void TForm106::DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift) {
  // The template goes first; if it sets the key to 0, the test below no longer opens the detail.
  TForm946::DBGrid1KeyDown(key, shift);
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    key = 0;
    BotaoDetalhaConsultaClick();
  }
}

void TForm106::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  // Enter is taken here before the template can treat it as a form key. The focus may sit on a
  // widget inside the grid, hence the ancestor test, and with no focused widget it is false.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !DBGrid1->isHidden() &&
      DBGrid1->isAncestorOf(QApplication::focusWidget())) {
    // The key is used up so that the grid does not open the detail a second time.
    key = 0;
    BotaoDetalhaConsultaClick();
    return;
  }
  TForm946::FormKeyDown(key, shift);
}
