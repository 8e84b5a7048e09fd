/*
 * Sets the shared loan-by-number screen to accession numbers and gives its CampoItem a second
 * name.
 */
#include "app/circulation/form210_loan_by_accession.h"

TForm210::TForm210(QWidget* parent)
    : TLoanByNumber(parent, "Inclusão dos Empr. p/ Tombo", TItemPor::Tombo) {
  T09_TOMBO = CampoItem;
}
