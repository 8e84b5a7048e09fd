/*
 * Asks for a count in a modal window and hands it back as an int. The number edit carries the
 * answer: PedeQuantidade shows the form, the button and key handlers close it, and the value is
 * read from the edit afterwards. Cancelling is therefore expressed as a count of 0, not as a
 * separate result.
 */
#include "app/registers/form161_copy_count.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/number_edits.h"

TForm161::TForm161(QWidget* parent) : TForm(parent) {
  setWindowTitle(QString::fromUtf8("Gravação simultânea de vários exemplares"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  SetPosition(poScreenCenter);
  auto* column = new QVBoxLayout(this);
  auto* group = new QGroupBox(QString::fromUtf8(" Quantidade  "), this);
  auto* inside = new QVBoxLayout(group);
  frQtd = new TDBSpinEdit(group);
  frQtd->setObjectName("frQtd");
  frQtd->SetDecimals(0);
  frQtd->SetDisplayFormat("#,##0");
  frQtd->SetMaxLength(3);
  // 0 has to stay within the range because BotaoCancelaClick writes it as its answer; 999 is the
  // largest number that fits the three characters allowed.
  frQtd->SetMinValue(0);
  frQtd->SetMaxValue(999);
  frQtd->SetValue(1);
  frQtd->setMaximumWidth(90);
  inside->addWidget(frQtd);
  column->addWidget(group);
  for (const char* line :
       {"O objetivo desta função é agilizar o cadastramento das informações",
        "principais.  Depois você deverá alterar os dados que forem  especí-",
        "ficos para cada item."})
    column->addWidget(new QLabel(QString::fromUtf8(line), this));
  auto* bar = new QHBoxLayout;
  BotaoOK = new QPushButton("OK", this);
  BotaoOK->setObjectName("BotaoOK");
  BotaoOK->setToolTip(QString::fromUtf8("Efetiva a alteração do registro."));
  BotaoCancela = new QPushButton("Cancela", this);
  BotaoCancela->setObjectName("BotaoCancela");
  bar->addStretch(1);
  bar->addWidget(BotaoOK);
  bar->addWidget(BotaoCancela);
  column->addLayout(bar);
  QObject::connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
  QObject::connect(BotaoCancela, &QPushButton::clicked, this, [this] { BotaoCancelaClick(); });
  OnClose = [this](TCloseAction& action) { FormClose(action); };
  SetKeyPreview(true);
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
  setFocusProxy(frQtd);
  // It comes up at a click or a key on its check box, with keys that may still be on their way
  // for the screen: none of those is the count, nor its Enter.
  SetKeysAsABox(true);
}

int TForm161::PedeQuantidade() {
  TForm161 dialog;
  dialog.ShowModal();
  return static_cast<int>(dialog.frQtd->Value());
}

void TForm161::BotaoOKClick() {
  Close();
}

void TForm161::BotaoCancelaClick() {
  // Set before closing, since PedeQuantidade reads the edit once ShowModal returns.
  frQtd->SetValue(0);
  Close();
}

void TForm161::FormClose(TCloseAction& action) {
  // Hidden, not freed: the form is a local of PedeQuantidade, which still reads frQtd after the
  // close.
  action = caHide;
}

void TForm161::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  // The focus test keeps Enter on BotaoCancela from being taken as OK. The key is zeroed to mark
  // it as handled.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
      !(shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) &&
      frQtd->hasFocus()) {
    key = 0;
    BotaoOKClick();
  }
}
