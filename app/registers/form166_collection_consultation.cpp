/*
 * Connects the collection search to a read-only detail page. Scrolling the list loads the current
 * item through Pesquisa; a double click, Enter in the grid or the button leads to
 * BotaoDetalhaConsultaClick, which shows the stored photo once the detail page is open. Campos and
 * Pesquisa share Listas, so it is created before them.
 */
#include "app/registers/form166_collection_consultation.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <exception>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/image_box.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/page_control.h"

TForm166::TForm166(QWidget* parent) : TForm946(parent), Listas(std::make_unique<TItemSideLists>()) {
  setWindowTitle(QString::fromUtf8("Consulta Acervo"));
  label_ = new QLabel(GroupBox1);
  // Campos takes this edit and its label by reference, so both must exist before it is built.
  nome_ = new TDBEdit(GroupBox1);
  nome_->setObjectName("frNome");
  nome_->SetDataSource(DataSource1);
  Campos = std::make_unique<TCollectionFields>(*this, *GroupBox1, *nome_, *label_, *DataSource1,
                                               *Listas, TCollectionScreen::Consultation);
  Pesquisa = std::make_unique<TCollectionSearch>(
      *this, *Listas, "Selecione o título e clique no botão \"Consulta\"", BotaoDetalhaConsulta);
  Pesquisa->MostraFotoItem = [this](const std::string& stored) {
    // The copy into the folder is made on the list page too; showing the photo, and the error
    // message if that fails, waits for the detail page.
    const std::string path = CopiaFotoAcervo(stored);
    if (!SegundaPaginaAtiva()) return;
    if (!Campos->MostraFoto(path)) DM->MyMessage(kErroFotoAcervo, kBotaoOK, mtError, this);
  };
  Pesquisa->EscondeFoto = [this] { Campos->Image1->setVisible(false); };
}

TForm166::~TForm166() {
  // Pesquisa and Listas are destroyed before the inherited ClientDS1, so its events must stop
  // calling them.
  ClientDS1->AfterScroll = nullptr;
  ClientDS1->AfterOpen = nullptr;
  Listas->Fecha();
}

void TForm166::FormActivate() {
  if (!DM->vProgramaAberto) return;
  Campos->PreencheCombos("", false);
  TRegisterTemplate::FormActivate();
  Campos->MostraLocal();
  Pesquisa->MontaColunas();
  AtivaLista();
}

void TForm166::BotaoFiltrarClick() {
  TForm946::BotaoFiltrarClick();
  Pesquisa->Filtra();
}

void TForm166::ClientDS1AfterScroll() {
  TForm946::ClientDS1AfterScroll();
  frNumeroChange();
}

void TForm166::frNumeroChange() {
  Pesquisa->CarregaItemAtual();
}

void TForm166::BotaoDetalhaConsultaClick() {
  TForm946::BotaoDetalhaConsultaClick();
  if (!SegundaPaginaAtiva()) return;
  try {
    Campos->MostraFotoGravada(ClientDS1->FieldByName("T09_Foto")->AsString());
  } catch (const Exception&) {
    // A photo that will not load leaves the picture as it is, without a message.
  }
}

void TForm166::DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift) {
  TForm946::DBGrid1KeyDown(key, shift);
  // Tested after the inherited handler, so a key it has already zeroed opens nothing.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    key = 0;
    BotaoDetalhaConsultaClick();
  }
}

void TForm166::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  // Catches Enter at form level when the focus is on the grid or a control inside it. Zeroing the
  // key keeps the same press from being handled a second time further on.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !DBGrid1->isHidden() &&
      DBGrid1->isAncestorOf(QApplication::focusWidget())) {
    key = 0;
    BotaoDetalhaConsultaClick();
    return;
  }
  TForm946::FormKeyDown(key, shift);
}
