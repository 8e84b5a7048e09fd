/*
 * Asks before showing a receipt; false covers both an answer other than Yes and a screen that was
 * not shown.
 */
#include "app/circulation/receipt_offer.h"

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/screen_registry.h"

bool OfereceRecibo(const std::string& pergunta, const std::string& tela, int numEmprestimo,
                   int numLinha, TForm* owner) {
  if (DM->MyMessage(pergunta, kBotaoYesNo, mtConfirmation, owner) != mrYes) return false;
  return ScreenRegistry().ShowNamedScreen(tela, numEmprestimo, numLinha);
}
