// The reservation lists: TForm256 "Exclusão de Reservas" (a reservation deleted logically after
// "Confirma a exclusão ?") and TForm258 "Consulta Reservas" (to look at only). Both list the live
// reservations not used, by the last reserved day and the title, past ones included until they
// are deleted; the filter takes the reader's or the item's number, or part of the name in
// capitals (quotes doubled), as RadioGroup1 chooses. Only T15_RESE is written back.
#pragma once

#include "app/registers/form944_list_action_template.h"

class TRadioGroup;

// The list's statement for the filter as typed; `item` when the filter is on the item.
std::string SQLReservas(const std::string& filtro, bool item);

class TReservationList : public TForm944 {
 public:
  TReservationList(QWidget* parent, const std::string& caption);

  QLabel* Label1 = nullptr;
  TRadioGroup* RadioGroup1 = nullptr;

  void FormActivate() override;
  void FormClose(TCloseAction& action) override;
  void BotaoFiltrarClick() override;
  void Query1AfterOpen() override;
  void RadioGroup1Click();
};

class TForm256 : public TReservationList {
 public:
  explicit TForm256(QWidget* parent = nullptr);

  void BotaoExcluiClick() override;
};

class TForm258 : public TReservationList {
 public:
  explicit TForm258(QWidget* parent = nullptr);

  void BotaoExcluiClick() override {}
  void DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift) override;
};
