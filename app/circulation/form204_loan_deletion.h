// TForm204 "Exclusão dos Emprést.": deletes one item line of a loan (the detail row chosen
// beneath the master's loan) after "Confirma a exclusão ?". The line is stamped deleted and, when
// it was still open, its item is freed (in the table and in the data module's cached item list);
// the two writes are one transaction, so a failure of either leaves both as they were. A loan
// whose last line goes disappears from the list. The loan header is never changed, and no
// lookup-cache flag is set.
#pragma once

#include <string>

#include "app/circulation/loan_line_listing.h"

class TForm204 : public TLoanListing {
 public:
  explicit TForm204(QWidget* parent = nullptr);

  void BotaoExcluiClick() override;
  // Every field of the detail is written back except the item's, and the line is found by
  // T11_NumMovimento alone.
  void Query2AfterOpen() override;

 private:
  // The line deleted and the item freed in one transaction; false (all rolled back) on failure,
  // with `erro` holding what to tell the user.
  bool ExcluiLinha(int32_t numAcervo, bool aberta, std::string& erro);
  void LiberaItemNoCache(int32_t numAcervo);
};
