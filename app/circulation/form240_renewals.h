// The renewal screens: TForm240 "Renov. dos Emprést. por Número" (the item number), TForm242
// "Renov. dos Emprést. por Tombo" (the accession number) and TForm244 "Renov. dos Emprést. por
// Nome" (a filter on the reader or the item; the title is compared as stored, so a word typed in
// capitals finds only titles stored in capitals).
//
// A renewal gives an open line the due date today + the loan days of its item's type. It is
// refused for an item type without loan days, for a new date before the current one (the
// computer's date is suspect) and for a line overdue with a fine (the item must be returned and
// lent again); with a fine per day of 0 an overdue line is renewed. After "Confirma a renovação ?"
// the due date alone is written, in a transaction, on a line still open (another workstation may
// have returned it); then the loan receipt (TForm385) is offered for the renewed line when the
// configuration asks for it. 240 and 242 end with an empty list, 244 refreshes its list and shows
// the new date.
#pragma once

#include "app/circulation/open_line_screen.h"

class TRenewalScreen : public TOpenLineScreen {
 public:
  TRenewalScreen(QWidget* parent, const std::string& caption, TBuscaLinha busca);

  void FormActivate() override;
  void BotaoExcluiClick() override { BotaoRenovaClick(); }
  void BotaoRenovaClick();

 private:
  void OfereceRecibo(int32_t numEmprestimo, int32_t numMovimento);
};

class TForm240 : public TRenewalScreen {
 public:
  explicit TForm240(QWidget* parent = nullptr);
};

class TForm242 : public TRenewalScreen {
 public:
  explicit TForm242(QWidget* parent = nullptr);
};

class TForm244 : public TRenewalScreen {
 public:
  explicit TForm244(QWidget* parent = nullptr);
};

// The renewal's write: the line `numMovimento`, while still open, due `novaData`.
TGravacaoLinha GravaRenovacao(int32_t numMovimento, TDateTime novaData, std::string& erro);

// The statement heads of the renewal lists (by number or accession number, and by name).
extern const char* const kSQLRenovacao;
extern const char* const kSQLRenovacaoNome;
