/*
 * Builds the page, the name edit and the button bar that inclusion screens start from, and routes
 * the buttons to virtual methods. A derived screen fills GroupBox1 from row 2 down and supplies
 * the saving; here BotaoOKClick and BotaoCancelaClick do nothing.
 */
#include "app/registers/form940_inclusion_template.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_source.h"
#include "platform/ui/edit.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/page_control.h"

TForm940::TForm940(QWidget* parent) : TRegisterTemplate(parent) {
  TabSheet2 = PageControl1->AddPage("INCLUSÃO");
  TabSheet2->setObjectName("TabSheet2");
  auto* page = new QVBoxLayout(TabSheet2);
  page->setContentsMargins(0, 0, 0, 0);
  // Also fills in Panel3, which is null until this call and is added to the page next.
  GroupBox1 = MakeCentredGroup(TabSheet2, Panel3);
  page->addWidget(Panel3, 1);

  group_layout_ = new QGridLayout(GroupBox1);
  group_layout_->setContentsMargins(24, 18, 24, 18);
  Label1 = new QLabel("Nome do ...", GroupBox1);
  Label1->setObjectName("Label1");
  frNome = new TDBEdit(GroupBox1);
  frNome->setObjectName("frNome");
  frNome->SetDataSource(DataSource1);
  frNome->setMinimumWidth(420);
  frNumero = new TDBSpinEdit(GroupBox1);
  frNumero->setObjectName("frNumero");
  frNumero->SetDataSource(DataSource1);
  // Bound to the data but hidden and left out of the grid, so it takes no room on the page.
  frNumero->setVisible(false);
  group_layout_->addWidget(Label1, 0, 0, 1, 2);
  group_layout_->addWidget(frNome, 1, 0, 1, 2);

  Panel1 = MakePanel(this, "Panel1");
  auto* bar = new QHBoxLayout(Panel1);
  bar->setContentsMargins(8, 6, 8, 6);
  BotaoOK = MakeButton(Panel1, "BotaoOK", "OK", "Efetiva a inclusão do registro.");
  BotaoCancela = MakeButton(Panel1, "BotaoCancela", "Cancela", "Cancela a inclusão do registro.");
  BotaoFechar = MakeButton(Panel1, "BotaoFechar", "Fechar", "Fecha a tela.");
  bar->addWidget(BotaoOK);
  bar->addWidget(BotaoCancela);
  bar->addStretch(1);
  bar->addWidget(BotaoFechar);
  layout()->addWidget(Panel1);
  Paint(Panel1, kSkyBlue);

  // The lambdas make virtual calls at click time, so a derived screen's overrides run although the
  // wiring is done in this constructor.
  QObject::connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
  QObject::connect(BotaoCancela, &QPushButton::clicked, this, [this] { BotaoCancelaClick(); });
  QObject::connect(BotaoFechar, &QPushButton::clicked, this, [this] { BotaoFecharClick(); });
  setFocusProxy(frNome);
}

void TForm940::FormActivate() {
  TRegisterTemplate::FormActivate();
}

bool TForm940::ConfirmaCancelamento() {
  // An answer other than Yes counts as No and leaves the new row as typed. After Yes the row is
  // gone, and the caller has to append the next blank one.
  if (DM->MyMessage("Confirma o cancelamento da inclusão ?", kBotaoYesNo, mtConfirmation, this) !=
      mrYes) {
    Foca(frNome);
    return false;
  }
  ClientDS1->Cancel();
  return true;
}

void TForm940::FormResize() {
  // Paints the bar again at its new size.
  Paint(Panel1, kSkyBlue);
}
