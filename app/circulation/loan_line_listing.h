// TLoanListing: the loans of a period as a master list (one row per loan that still has a line
// not deleted, returned lines included; newest first) with the chosen loan's item lines beneath
// it (every line not deleted, in title order), on the list template TForm944. The loan deletion
// (TForm204) and the loan query (TForm206) are this screen with and without the deletion.
//
// The period (frData1 .. frData2, both days included) defaults to the last 15 days on the first
// activation; the filter takes a reader's number, or part of the upper-cased name (quotes
// doubled). Later activations refresh the lists in place. The dates are criteria of the list as
// the filter is: changing one empties it.
//
// The detail chain: Query2 -> DSprovider2 (refresh after apply, command text from the client,
// rows found by their key only) -> ClientDS2 (one integer parameter :T13_NumEmprestimo) ->
// DataSource2 -> XDBGrid2, reloaded whenever the master row changes.
#pragma once

#include <string>

#include "app/registers/form944_list_action_template.h"
#include "platform/rtl/date_time.h"

class QGroupBox;
class TDBDateEdit;
class TDBGrid;

// The master statement for the period and the filter as typed (a whole number above 0: that
// reader; other text: part of the name).
std::string SQLNotasDoPeriodo(TDateTime inicio, TDateTime fim, const std::string& filtro);
// The detail statement, with the parameter :T13_NumEmprestimo.
extern const char* const kSQLItensDaNota;

class TLoanListing : public TForm944 {
 public:
  TLoanListing(QWidget* parent, const std::string& caption, const std::string& periodo,
               const std::string& tituloColuna);
  ~TLoanListing() override;

  QGroupBox* GroupBox2 = nullptr;
  TDBDateEdit* frData1 = nullptr;
  TDBDateEdit* frData2 = nullptr;
  qdb::TQDBQuery* Query2 = nullptr;
  TDataSetProvider* DSprovider2 = nullptr;
  TClientDataSet* ClientDS2 = nullptr;
  TDataSource* DataSource2 = nullptr;
  TDBGrid* XDBGrid2 = nullptr;

  void FormActivate() override;
  void FormClose(TCloseAction& action) override;
  void BotaoFiltrarClick() override;
  // The master list is never written back: its fields keep the flags they came with.
  void Query1AfterOpen() override {}
  virtual void ClientDS1AfterScroll();
  virtual void Query2AfterOpen() {}

 protected:
  // Reopens the detail on the master's current loan (0 when the master is empty).
  void AbreDetalhe();
  // The master refreshed in place, the detail following it; failures ignored.
  void AtualizaListas();
  // The master statement for the period and the filter on screen.
  virtual std::string SQLMestre() const;
  void ListaEsvaziada() override;

 private:
  void ListaNotas();
  void MostraLista();
  int32_t NotaAtual();

  std::unique_ptr<TComponent> detail_;
};
