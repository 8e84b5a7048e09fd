/*
 * Sets the shared loan-by-number screen to item numbers and gives its CampoItem a second name.
 */
#include "app/circulation/form200_loan_by_item_number.h"

TForm200::TForm200(QWidget* parent)
    : TLoanByNumber(parent, "Inclusão dos Empr. p/ Número", TItemPor::Numero) {
  T09_NUMACERVO = CampoItem;
}
