// TForm160 "Inclusão do Acervo": enters new collection items on TForm940, with their authors and
// index topics, optionally as several identical items at once (CheckBoxReplicar, TForm161).
//
// The save posts the item, keeps its data with the pending insert in ClientDS11 as the model,
// and writes vReplicar items, each in its own transaction (collection_item_save.h): the row, its
// number, its authors and topics, the commit; before each further pass ClientDS1 takes the
// model's data again, so the same new row is applied once more. A failed pass is rolled back and
// ends the series with the error's text (the items of earlier passes stay); a post the row
// refuses writes nothing. The success message tells the numbers, joined by ", ".
#pragma once

#include <memory>

#include "app/registers/collection_fields.h"
#include "app/registers/collection_side_lists.h"
#include "app/registers/form940_inclusion_template.h"

class TClientDataSet;

class TForm160 : public TForm940 {
 public:
  explicit TForm160(QWidget* parent = nullptr);
  ~TForm160() override;

  std::unique_ptr<TItemSideLists> Listas;
  std::unique_ptr<TCollectionFields> Campos;
  // The model of the identical items: ClientDS1's data with its pending new row.
  std::unique_ptr<TClientDataSet> ClientDS11;

  void FormActivate() override;
  void FormClose(TCloseAction& action) override;
  void BotaoOKClick() override;
  void BotaoCancelaClick() override;

 private:
  void NovoItem();
};
