// TForm064 "Exclusão de Usuários": deletes users on TForm944 by stamping T01_Exclusao with today
// (the row stays, the login no longer finds it; its denied actions stay in T02_ACES). The list
// holds the live users whose names contain the filter. User 1, the first user, is never deleted.
#pragma once

#include "app/registers/form944_list_action_template.h"

class TForm064 : public TForm944 {
 public:
  explicit TForm064(QWidget* parent = nullptr);

  void FormActivate() override;
  void BotaoFiltrarClick() override;
  void BotaoExcluiClick() override;
};
