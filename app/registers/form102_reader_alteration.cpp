/*
 * Alters readers chosen from a list of live ones. BotaoFiltrarClick fills the list,
 * BotaoAlteraClick opens the chosen row on TabSheet2 with its photo, and BotaoOKClick checks and
 * writes it, then leaves through BotaoCancelaClick. The list and the detail page share ClientDS1,
 * so a move in the list while the detail is open opens the new row in the same way.
 */
#include "app/registers/form102_reader_alteration.h"

#include <exception>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/registers/reader_lists.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/image_box.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/page_control.h"

TForm102::TForm102(QWidget* parent) : TForm942(parent) {
  setWindowTitle(QString::fromUtf8("Alteração dos Leitores"));
  PreparaListaLeitores(*this, TReaderList::Live,
                       "Filtro: Informe o nome ou o número do leitor a ser alterado");
  Campos = std::make_unique<TReaderFields>(*this, *GroupBox1, *frNome, *Label1, *DataSource1,
                                           TReaderScreen::Alteration);
  frNumero->SetDataField("T04_NumLeitor");
  // Tells the fields whether the detail page is in front at the moment they ask.
  Campos->ShowsPhotoNow = [this] { return PageControl1->ActivePage() == TabSheet2; };
}

void TForm102::FormActivate() {
  if (!DM->vProgramaAberto) return;
  DM->PreencheDBlookupRX(Campos->T16_NUMTURMA, "T16_TURM", "");
  AtivaLista();
}

void TForm102::Query1AfterOpen() {
  TForm942::Query1AfterOpen();
  ExcluiTurmaDaGravacao(*this);
}

void TForm102::BotaoFiltrarClick() {
  TForm942::BotaoFiltrarClick();
  CarregaListaLeitores(*this, TReaderList::Live,
                       "Selecione o leitor e clique no botão \"Altera\"");
}

void TForm102::BotaoAlteraClick() {
  TForm942::BotaoAlteraClick();
  // The template's handler may leave the list page in front; the photo is loaded only once the
  // detail page is open.
  if (PageControl1->ActivePage() != TabSheet2) return;
  try {
    Campos->MostraFotoGravada(ClientDS1->FieldByName("T04_Foto")->AsString());
  } catch (const Exception&) {
    // A photo that will not load leaves the picture as it is, without a message.
  }
}

void TForm102::ClientDS1AfterScroll() {
  TForm942::ClientDS1AfterScroll();
  // The test for dsBrowse keeps a scroll that comes while a row is being edited or inserted from
  // opening the detail again.
  if (PageControl1->ActivePage() == TabSheet2 && ClientDS1->State() == dsBrowse)
    BotaoAlteraClick();
}

void TForm102::BotaoOKClick() {
  if (!ClientDS1->Active() || PageControl1->ActivePage() != TabSheet2) return;
  // The row's own number goes into the check, where the inclusion screen passes 0.
  if (!Campos->ValidaLeitor(ClientDS1->FieldByName("T04_NumLeitor")->AsInteger())) return;
  std::string erro;
  // On failure the detail page stays open with the typed values and erro holds the text to show.
  if (!GravaRegistro(*ClientDS1, kErroGravacao, erro)) {
    DM->MyMessage(erro, kBotaoOK, mtError, this);
    return;
  }
  DM->AtualizaFlagBancoDados("AtualizaLeitor", true);
  DM->MyMessage("Alteração efetuada com sucesso.", kBotaoOK, mtInformation, this);
  BotaoCancelaClick();
}
