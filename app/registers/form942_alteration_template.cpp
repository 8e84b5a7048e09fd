/*
 * Gives the two-page base an alter button and a name field, and sends each way of opening a row
 * (button, Enter, double click) through BotaoAlteraClick, which a screen can override. The grid's
 * enter and exit handlers switch Enter-as-Tab off and on, so inside the grid Enter opens the row
 * instead of moving the focus.
 */
#include "app/registers/form942_alteration_template.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/enter_as_tab.h"
#include "platform/ui/number_edits.h"

TForm942::TForm942(QWidget* parent) : TRegisterTwoPageTemplate(parent, "Alteração") {
  BotaoAltera = MakeButton(Panel1, "BotaoAltera", "Altera", "Altera o registro selecionado.");
  BarLayout()->insertWidget(0, BotaoAltera);
  Label1 = new QLabel("Nome do ...", GroupBox1);
  Label1->setObjectName("Label1");
  frNome = new TDBEdit(GroupBox1);
  frNome->setObjectName("frNome");
  frNome->SetDataSource(DataSource1);
  frNome->setMinimumWidth(420);
  frNumero = new TDBSpinEdit(GroupBox1);
  frNumero->setObjectName("frNumero");
  frNumero->SetDataSource(DataSource1);
  frNumero->setVisible(false);
  GroupLayout()->addWidget(Label1, 0, 0, 1, 2);
  GroupLayout()->addWidget(frNome, 1, 0, 1, 2);

  // The lambda makes a virtual call at click time, so a derived screen's override runs although
  // the connection is made in this constructor.
  QObject::connect(BotaoAltera, &QPushButton::clicked, this, [this] { BotaoAlteraClick(); });
  DBGrid1->OnEnter = [this] { DBGrid1Enter(); };
  DBGrid1->OnExit = [this] { DBGrid1Exit(); };
}

void TForm942::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && DBGrid1->isVisible() &&
      DBGrid1->isAncestorOf(QApplication::focusWidget())) {
    // Zeroing the key marks it as used, and the return keeps the base handler from seeing it.
    key = 0;
    BotaoAlteraClick();
    return;
  }
  TRegisterTwoPageTemplate::FormKeyDown(key, shift);
}

void TForm942::DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift) {
  // The base goes first: a key it sets to 0 no longer matches Enter below and opens nothing.
  TRegisterTwoPageTemplate::DBGrid1KeyDown(key, shift);
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    key = 0;
    BotaoAlteraClick();
  }
}

void TForm942::BotaoAlteraClick() {
  if (AbreRegistro("Não há registro selecionado para ser alterado.")) Foca(frNome);
}

void TForm942::DBGrid1Enter() {
  JvEnterAsTab1->SetEnabled(false);
}

void TForm942::DBGrid1Exit() {
  JvEnterAsTab1->SetEnabled(true);
}

void TForm942::FocaPrimeiroCampo() {
  Foca(frNome);
}
