// TForm220 "Inclusão dos Empr. p/ Nome": a loan whose reader and items are chosen by name in
// lookup combos fed by the data module's caches (the active readers; the items that can be lent
// now, by title and number), bound afresh at every activation so that what another screen or
// workstation changed shows up.
//
// Leaving the reader combo shows the reader's photo and checks the reader as the number screens
// do; the allowance is computed afresh at each check. Leaving the item combo proposes the item's
// due date (always the loan date plus its type's loan days) and shows its data from the cache,
// without asking the tables. BotaoSelecionaItem enters the chosen item after these checks in
// order: reader, item, due date present, due date not before the loan date, the cached row not
// lent, not reserved, no other reader's reservation over the period, the allowance, no
// duplicate. The save re-reads every item's flag from the table, so a stale cache cannot lend an
// item twice.
#pragma once

#include "app/circulation/loan_inclusion_base.h"

class TDBLookupCombo;

class TForm220 : public TLoanInclusion {
 public:
  explicit TForm220(QWidget* parent = nullptr);

  TDBLookupCombo* T04_NUMLEITOR = nullptr;
  TDBLookupCombo* T09_NUMACERVO = nullptr;
  QPushButton* BotaoSelecionaItem = nullptr;

  void FormActivate() override;
  void NovoEmprestimo() override;
  void T04_NUMLEITORExit();
  void T09_NUMACERVOExit();
  void BotaoSelecionaItemClick();

 protected:
  int32_t NumeroLeitor() const override;
  void FocaLeitor() override;
  void FocaItem() override;
  void LimpaLeitorEItem() override;

 private:
  int32_t ItemEscolhido() const;
  void LimpaItemEscolhido();
  void RecusaItem(const std::string& mensagem);
  void RecusaLeitor();
};
