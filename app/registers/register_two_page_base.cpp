/*
 * Builds the page that shows one row and moves the screen between that page and the list.
 * AbreRegistro marks the chosen row in vPonteiro, brings the page up and starts the edit; Navega
 * and PageControl1Change cancel it. A click on a tab goes through PageControl1Change, while page
 * switches made by the code itself run under changing_, which keeps that handler quiet. A new
 * method that switches pages has to set and clear the flag in the same way.
 */
#include "app/registers/register_two_page_base.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/registers/list_sorting.h"
#include "platform/data/client_dataset.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/error_log.h"
#include "platform/ui/page_control.h"

TRegisterTwoPageTemplate::TRegisterTwoPageTemplate(QWidget* parent, const std::string& secondPage)
    : TRegisterListTemplate(parent) {
  TabSheet2 = PageControl1->AddPage(secondPage);
  TabSheet2->setObjectName("TabSheet2");
  auto* page = new QVBoxLayout(TabSheet2);
  page->setContentsMargins(0, 0, 0, 0);
  // Panel3 is filled in by this call through its reference parameter, so it must come before the
  // panel is added to the page's layout.
  GroupBox1 = MakeCentredGroup(TabSheet2, Panel3);
  group_layout_ = new QGridLayout(GroupBox1);
  group_layout_->setContentsMargins(24, 18, 24, 18);
  page->addWidget(Panel3, 1);

  Panel11 = MakePanel(TabSheet2, "Panel11");
  auto* bar = new QHBoxLayout(Panel11);
  bar->setContentsMargins(8, 6, 8, 6);
  PanelNavegacao = MakePanel(Panel11, "PanelNavegacao");
  auto* navigation = new QHBoxLayout(PanelNavegacao);
  navigation->setContentsMargins(4, 2, 4, 2);
  BotaoPrimeiro = MakeButton(PanelNavegacao, "BotaoPrimeiro", "Primeiro", "Primeiro");
  BotaoAnterior = MakeButton(PanelNavegacao, "BotaoAnterior", "Anterior", "Anterior");
  BotaoProximo = MakeButton(PanelNavegacao, "BotaoProximo", "Próximo", "Próximo");
  BotaoUltimo = MakeButton(PanelNavegacao, "BotaoUltimo", "Último", "Último");
  LabelReg = new QLabel(PanelNavegacao);
  LabelReg->setObjectName("LabelReg");
  LabelReg->setMinimumWidth(90);
  LabelReg->setAlignment(Qt::AlignCenter);
  // The order here is the order on screen, with the counter between Anterior and Próximo. The
  // casts give the braced list a single element type, without which the loop would not compile.
  for (QWidget* w : {static_cast<QWidget*>(BotaoPrimeiro), static_cast<QWidget*>(BotaoAnterior),
                     static_cast<QWidget*>(LabelReg), static_cast<QWidget*>(BotaoProximo),
                     static_cast<QWidget*>(BotaoUltimo)})
    navigation->addWidget(w);
  BotaoOK = MakeButton(Panel11, "BotaoOK", "OK", "Efetiva a alteração do registro.");
  BotaoCancela = MakeButton(Panel11, "BotaoCancela", "Cancela", "Cancela a alteração do registro.");
  BotaoFechar2 = MakeButton(Panel11, "BotaoFechar2", "Fechar", "Fecha a tela.");
  bar->addWidget(PanelNavegacao);
  bar->addStretch(1);
  bar->addWidget(BotaoOK);
  bar->addWidget(BotaoCancela);
  bar->addWidget(BotaoFechar2);
  page->addWidget(Panel11);
  // Hidden before currentChanged is connected below, so building the pages never runs
  // PageControl1Change.
  PageControl1->SetPageVisible(TabSheet2, false);

  QObject::connect(BotaoPrimeiro, &QPushButton::clicked, this, [this] { BotaoPrimeiroClick(); });
  QObject::connect(BotaoAnterior, &QPushButton::clicked, this, [this] { BotaoAnteriorClick(); });
  QObject::connect(BotaoProximo, &QPushButton::clicked, this, [this] { BotaoProximoClick(); });
  QObject::connect(BotaoUltimo, &QPushButton::clicked, this, [this] { BotaoUltimoClick(); });
  QObject::connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
  QObject::connect(BotaoCancela, &QPushButton::clicked, this, [this] { BotaoCancelaClick(); });
  QObject::connect(BotaoFechar2, &QPushButton::clicked, this, [this] { BotaoFecharClick(); });
  QObject::connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
    if (!changing_) PageControl1Change();
  });
  // Opening and scrolling share the hook that writes the counter, so a screen overrides
  // ClientDS1AfterScroll; assigning another handler here would take the counter's place.
  ClientDS1->AfterScroll = [this](TDataSet*) { ClientDS1AfterScroll(); };
  ClientDS1->AfterOpen = [this](TDataSet*) { ClientDS1AfterScroll(); };
  ClientDS1->AfterClose = [this](TDataSet*) { LabelReg->setText(""); };
}

void TRegisterTwoPageTemplate::FormActivate() {
  TRegisterListTemplate::FormActivate();
  // The flag spans both calls, or the switch would run PageControl1Change, with its cancel and its
  // change of focus, during activation. The list page is made active before the other is hidden.
  changing_ = true;
  PageControl1->SetActivePage(TabSheet1);
  PageControl1->SetPageVisible(TabSheet2, false);
  changing_ = false;
}

void TRegisterTwoPageTemplate::AtivaLista() {
  // isHidden tells of the grid's own hiding. isVisible would also be false while the second page
  // covers the list, and the screen would then be activated as if no list were on show.
  if (!DBGrid1->isHidden()) {
    BotaoCancelaClick();
    if (SegundaPaginaAtiva()) return;  // a refused value kept the row and its page
    try {
      ClientDS1->Refresh();
    } catch (const EDatabaseError& error) {
      LogError("Register: refreshing the list", error);
    }
    return;
  }
  // The qualified name runs this class's version, so a screen may call AtivaLista from its own
  // FormActivate without calling itself again.
  TRegisterTwoPageTemplate::FormActivate();
  BotaoCancelaClick();
  Foca(frFiltro);
}

bool TRegisterTwoPageTemplate::SegundaPaginaAtiva() const {
  return PageControl1->ActivePage() == TabSheet2;
}

void TRegisterTwoPageTemplate::PageControl1Change() {
  // Arriving at the second page needs no work here, because AbreRegistro has prepared it.
  if (PageControl1->ActivePage() != TabSheet1) return;
  try {
    if (ClientDS1->Active()) ClientDS1->Cancel();
  } catch (const EDatabaseError& error) {
    LogError("Register: cancelling the edit", error);
  }
  changing_ = true;
  PageControl1->SetPageVisible(TabSheet2, false);
  changing_ = false;
  if (DBGrid1->isVisible())
    Foca(DBGrid1);
  else
    Foca(frFiltro);
  // The edit is already cancelled when the list goes back to its row. vPonteiro is not cleared
  // after use, so an old mark has to pass BookmarkValid first; an empty one means there is no row
  // to return to.
  try {
    if (ClientDS1->Active() && !vPonteiro.empty() && ClientDS1->BookmarkValid(vPonteiro))
      ClientDS1->GotoBookmark(vPonteiro);
  } catch (const EDatabaseError&) {
    // A row deleted meanwhile has no bookmark to go back to; the list keeps its place.
  }
}

// With changing_ set, PageControl1Change stays out, so the cancel comes from Navega at the end.
// Focus and bookmark are left alone, which lets AtivaLista choose the focus afterwards.
void TRegisterTwoPageTemplate::BotaoCancelaClick() {
  changing_ = true;
  // A field of the row's page whose check refuses its value keeps that page up (page_control.h),
  // and the row with it: nothing is dropped under a message the librarian is still answering.
  const bool left = PageControl1->SetActivePage(TabSheet1);
  if (left) PageControl1->SetPageVisible(TabSheet2, false);
  changing_ = false;
  if (left) Navega("");
}

void TRegisterTwoPageTemplate::Navega(const std::string& direcao) {
  try {
    if (!ClientDS1->Active()) return;
    // Cancelled before the move, so that an unsaved edit is dropped on the row it belongs to.
    ClientDS1->Cancel();
    // Names are matched exactly and without accents: "Proximo" moves, the caption "Próximo" would
    // not. Other texts, the empty one included, only cancel.
    if (direcao == "Primeiro")
      ClientDS1->First();
    else if (direcao == "Anterior")
      ClientDS1->Prior();
    else if (direcao == "Proximo")
      ClientDS1->Next();
    else if (direcao == "Ultimo")
      ClientDS1->Last();
    if (SegundaPaginaAtiva()) FocaPrimeiroCampo();
  } catch (const EDatabaseError& error) {
    LogError("Register: moving in the list", error);
  }
}

void TRegisterTwoPageTemplate::ClientDS1AfterScroll() {
  if (!ClientDS1->Active()) {
    LabelReg->setText("");
    return;
  }
  const int count = ClientDS1->RecordCount();
  const int current = ClientDS1->RecNo();
  // An open list without rows has a count of 0 and gets a blank label, not "0 de 0".
  if (count < 1 || current < 1)
    LabelReg->setText("");
  else
    LabelReg->setText(QString::number(current) + " de " + QString::number(count));
}

bool TRegisterTwoPageTemplate::AbreRegistro(const char* semRegistro) {
  if (!HaRegistroEscolhido(*ClientDS1)) {
    DM->MyMessage(semRegistro, kBotaoOK, mtError, this);
    Foca(frFiltro);
    return false;
  }
  // Marked before the page changes and the edit starts, so PageControl1Change can find the row
  // again.
  vPonteiro = ClientDS1->GetBookmark();
  changing_ = true;
  PageControl1->SetPageVisible(TabSheet2, true);
  PageControl1->SetActivePage(TabSheet2);
  changing_ = false;
  ClientDS1->Edit();
  return true;
}
