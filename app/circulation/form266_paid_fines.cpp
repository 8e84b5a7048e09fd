/*
 * Opens the paid fines for the typed reader filter, using the template's list handling and the
 * column, label and SQL helpers shared with the unpaid fines.
 */
#include "app/circulation/form266_paid_fines.h"

#include <QLabel>
#include <QPushButton>
#include <exception>

#include "app/circulation/fine_list.h"
#include "app/core/data_module.h"
#include "platform/data/client_dataset.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/page_control.h"

TForm266::TForm266(QWidget* parent) : TForm946(parent) {
  setWindowTitle("Consulta Multas Pagas");
  PageControl1->setTabText(PageControl1->indexOf(TabSheet1), "");
  Label6->setText(QString::fromUtf8("Filtro: Informe o nome ou o número do leitor a ser consultado"));
  frFiltro->SetText("");
  vCampoChave = "T13_NumEmprestimo";
  DBGrid1->SetStretch(false);
  ColunasMultas(*DBGrid1, TMultas::Pagas);
}

void TForm266::FormActivate() {
  // Activation does nothing until the data module's flag says the program is open.
  if (!DM->vProgramaAberto) return;
  AtivaLista();
}

void TForm266::BotaoFiltrarClick() {
  TForm946::BotaoFiltrarClick();
  // A failed open returns before the labels and the grid, which need the open dataset.
  if (!AbreLista(SQLMultas(TMultas::Pagas, frFiltro->Text()), "T13_NumEmprestimo")) return;
  RotulosMultas(*ClientDS1);
  MostraGrade(BotaoDetalhaConsulta);
}
