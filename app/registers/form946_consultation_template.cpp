/*
 * Turns the two-page base into a read-only view: the save and cancel buttons are hidden, and a
 * consult button opens the chosen row through AbreRegistro.
 */
#include "app/registers/form946_consultation_template.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>

TForm946::TForm946(QWidget* parent)
    : TRegisterTwoPageTemplate(parent, "Detalhamento da Consulta") {
  BotaoDetalhaConsulta = MakeButton(Panel1, "BotaoDetalhaConsulta", "Consultar",
                                    "Detalhe a consulta do registro selecionado.");
  // Stays hidden until a screen shows it, so there is no consult button beside an empty list.
  BotaoDetalhaConsulta->setVisible(false);
  BarLayout()->insertWidget(0, BotaoDetalhaConsulta);
  BotaoOK->setVisible(false);
  BotaoCancela->setVisible(false);
  QObject::connect(BotaoDetalhaConsulta, &QPushButton::clicked, this,
                   [this] { BotaoDetalhaConsultaClick(); });
}

void TForm946::BotaoDetalhaConsultaClick() {
  AbreRegistro("Não há registro selecionado para ser consultado.");
}
