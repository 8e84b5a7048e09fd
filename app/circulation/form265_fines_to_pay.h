// TForm265 "Gerenciamento das Multas a Pagar": the modal dialog in which the librarian lists the
// unpaid fines (fine_list.h) and records the payment of the chosen one, after "Confirma o
// pagamento da multa?", through TContrT13_MOVM::PagarMulta. The paid fine leaves the list; the
// dialog closes after the last one. It builds the list chain of the register templates by hand:
// Query1 -> DSprovider1 -> ClientDS1 -> DataSource1 -> DBGrid1 (hidden until a filter lists rows).
// Esc and BotaoCancela close it; closing also closes the data module's shared query. Enter in the
// filter runs it, and editing the filter empties a list it no longer made (list_criteria.h).
#pragma once

#include <memory>

#include "platform/ui/form.h"

class QLabel;
class QPushButton;
class TClientDataSet;
class TComponent;
class TDataSetProvider;
class TDataSource;
class TDBGrid;
class TEdit;
class TEnterAsTab;
class TListCriteria;

namespace qdb {
class TQDBQuery;
}

class TForm265 : public TForm {
 public:
  explicit TForm265(QWidget* parent = nullptr);
  ~TForm265() override;

  qdb::TQDBQuery* Query1 = nullptr;
  TDataSetProvider* DSprovider1 = nullptr;
  TClientDataSet* ClientDS1 = nullptr;
  TDataSource* DataSource1 = nullptr;
  TEdit* frFiltro = nullptr;
  QPushButton* BotaoFiltrar = nullptr;
  QLabel* frAviso = nullptr;
  TDBGrid* DBGrid1 = nullptr;
  QPushButton* BotaoOK = nullptr;
  QPushButton* BotaoCancela = nullptr;

  void BotaoFiltrarClick();
  void BotaoOKClick();
  void BotaoCancelaClick();
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
  void FormClose(TCloseAction& action);

 private:
  void ListaMultas();
  void MostraLista();
  // Pays the current row's fine; true when it was recorded.
  bool EfetuaPagamento();
  void Foca(QWidget* control);

  std::unique_ptr<TComponent> components_;
  std::unique_ptr<TEnterAsTab> enter_as_tab_;
  std::unique_ptr<TListCriteria> criterios_;
};
