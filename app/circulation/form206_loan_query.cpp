/*
 * Sets up the loan listing for viewing; its key handler calls TRegisterListTemplate directly,
 * passing over TLoanListing's handling.
 */
#include "app/circulation/form206_loan_query.h"

#include <QPushButton>

TForm206::TForm206(QWidget* parent)
    : TLoanListing(parent, "Consulta dos Emprést.", " Informe o período do empréstimo ",
                   "Título") {
  BotaoExclui->setVisible(false);
}

void TForm206::DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift) {
  TRegisterListTemplate::DBGrid1KeyDown(key, shift);
}
