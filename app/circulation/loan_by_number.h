// TLoanByNumber: the loan screens where the librarian types numbers: the reader's number (or
// picks the reader in TForm101 through BotaoConsultaLeitor) and each item's number (TForm200) or
// accession number (TForm210).
//
// Leaving the reader number checks the reader (TContrT13_MOVM::ValidarLeitor; a negative number
// is not checked, 0 is): a refusal is told and the number goes back to 0; a question (overdue
// loan, unpaid fines) lets a Yes go on to the item; the allowance is the configured limit less
// the reader's open lines. Leaving the item field with a number above 0 checks the item
// (ValidarAcervo), shows it, proposes the due date when none was typed (the loan date plus its
// type's loan days), refuses an item another reader has reserved for the period, and enters it
// into the list: due date present and not before the loan date, the allowance, no duplicate.
#pragma once

#include "app/circulation/loan_inclusion_base.h"

class TDBSpinEdit;

enum class TItemPor { Numero, Tombo };

class TLoanByNumber : public TLoanInclusion {
 public:
  TLoanByNumber(QWidget* parent, const std::string& caption, TItemPor itemPor);

  TDBSpinEdit* T04_NUMLEITOR = nullptr;
  QPushButton* BotaoConsultaLeitor = nullptr;
  // The item number (TForm200) or the accession number (TForm210).
  TDBSpinEdit* CampoItem = nullptr;
  TEdit* T09_TITULO = nullptr;
  TEdit* T09_SUBTITULO = nullptr;
  // TForm210: the item number of the accession number last checked.
  int32_t vNumAcervo = 0;

  void T04_NUMLEITORExit();
  void BotaoConsultaLeitorClick();
  // T09_NUMACERVOExit in TForm200, T09_TOMBOExit in TForm210.
  void ItemExit();
  void IncluiItem();

 protected:
  int32_t NumeroLeitor() const override;
  void FocaLeitor() override;
  void FocaItem() override;
  void LimpaLeitorEItem() override;
  void DepoisDaRecusa() override;
  void ItemRecusado() override;

 private:
  int32_t NumeroItem() const;
  void RecusaItem(const std::string& mensagem);
  void AceitaLeitor(const std::string& nome, const std::string& foto, int32_t abertos);
  void RecusaLeitor();

  TItemPor item_por_;
};
