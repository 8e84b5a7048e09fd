// The return screens: TForm230 "Dev. dos Emprést. por Número" (the item number), TForm232 "Dev.
// dos Emprést. por Tombo" (the accession number) and TForm234 "Dev. dos Emprést. por Nome" (a
// filter on the reader or the item).
//
// A return asks for confirmation (with the days late and the fine when there is one) and, for a
// fine, whether it is paid now; then, in one transaction, the line gets today as its return
// date, the fine and the payment date (today, or null while unpaid), and the item is set neither
// lent nor reserved. The line's update requires it to be still open: when another workstation
// returned it first nothing is written and the user is told so. After the commit come the
// collection's lookup-cache flag, the receipt offer (TForm387) when the configuration asks for
// it, and the list: emptied on the number screens, refreshed on the name screen. Nothing after
// the commit can undo or report as failed a return already written.
#pragma once

#include "app/circulation/open_line_screen.h"

class TReturnScreen : public TOpenLineScreen {
 public:
  TReturnScreen(QWidget* parent, const std::string& caption, TBuscaLinha busca);

  void BotaoExcluiClick() override;

 private:
  void OfereceRecibo(int32_t numEmprestimo);
};

class TForm230 : public TReturnScreen {
 public:
  explicit TForm230(QWidget* parent = nullptr);
};

class TForm232 : public TReturnScreen {
 public:
  explicit TForm232(QWidget* parent = nullptr);
};

class TForm234 : public TReturnScreen {
 public:
  explicit TForm234(QWidget* parent = nullptr);
};

// The return's write: the line `numMovimento` returned on `hoje` with its fine (paid on `hoje`
// when `pago` and the fine is above 0, unpaid otherwise) and the item `numAcervo` set neither
// lent nor reserved, in one transaction; JaDevolvida when the line was no longer open.
TGravacaoLinha GravaDevolucao(int32_t numMovimento, int32_t numAcervo, TDateTime hoje,
                              double multa, bool pago, std::string& erro);

// The statement heads of the return lists: 230's also selects the reader's number.
extern const char* const kSQLDevolucaoPorNumero;
extern const char* const kSQLDevolucao;
