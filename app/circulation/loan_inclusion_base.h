// TLoanInclusion: what the three loan screens (TForm200 by item number, TForm210 by accession
// number, TForm220 by name) share on the inclusion template TForm940:
//
// - the entry list MemTable1 in DBGrid2 (loan_entry_list.h) and BotaoExcluiLivroSelecionado
//   "Exclui Item", which drops its current row (nothing on an empty list);
// - the loan date T13_DATA (bound to ClientDS1's one appended row, disabled, always today), the
//   due date T11_PREVISAO of the item being entered (not a tab stop), the item's copy, volume,
//   edition, location (shown only with the location option on) and edition year, and the
//   reader's photo Image1 (a photo that cannot be read stays hidden, without a word);
// - vLimiteItensEmpr, how many items this loan may still take: the configured limit of open lines
//   minus the reader's open lines, computed by the screen's reader check;
// - the activation (ClientDS1 opened once on a statement that returns no row), NovoEmprestimo,
//   the save through TContrT13_MOVM::GravaEmprestimo with the receipt offer, and the cancel.
//
// A screen supplies its reader and item controls in the rows LinhaLeitor() and LinhaItem(), and
// the hooks NumeroLeitor, FocaLeitor, FocaItem, LimpaLeitorEItem and DepoisDaRecusa.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/circulation/loan_entry_list.h"
#include "app/registers/form940_inclusion_template.h"

class QHBoxLayout;
class QLabel;
class TDBDateEdit;
class TDBGrid;
class TDBLookupCombo;
class TEdit;
class TImageBox;
class TMemTable;

// The reader's photo in `image` (the stored name; only its file part is looked up in the readers'
// photo folder); a blank name or a picture that cannot be read leaves the box hidden and empty.
void MostraFotoLeitorEm(TImageBox& image, const std::string& foto);

// The key a lookup combo shows, as a whole number; 0 when it has none.
int32_t ChaveDoCombo(const TDBLookupCombo& combo);

class TLoanInclusion : public TForm940 {
 public:
  TLoanInclusion(QWidget* parent, const std::string& caption);
  ~TLoanInclusion() override;

  std::unique_ptr<TLoanEntryList> Lista;
  TMemTable* MemTable1 = nullptr;
  TDBGrid* DBGrid2 = nullptr;
  TDBDateEdit* T13_DATA = nullptr;
  TDBDateEdit* T11_PREVISAO = nullptr;
  TEdit* T09_EXEMPLAR = nullptr;
  TEdit* T09_VOLUME = nullptr;
  TEdit* T09_EDICAO = nullptr;
  QLabel* LabelLocal = nullptr;
  TEdit* T09_LOCAL = nullptr;
  TEdit* T09_ANOEDICAO2 = nullptr;
  TImageBox* Image1 = nullptr;
  QPushButton* BotaoExcluiLivroSelecionado = nullptr;

  // The items this loan may still take.
  int32_t vLimiteItensEmpr = 0;

  void FormActivate() override;
  void BotaoOKClick() override;
  void BotaoCancelaClick() override;
  void BotaoExcluiLivroSelecionadoClick();
  // Empties the loan: a fresh row for today, an empty list, the fields cleared, the reader
  // focused.
  virtual void NovoEmprestimo();

 protected:
  virtual int32_t NumeroLeitor() const = 0;
  virtual void FocaLeitor() = 0;
  virtual void FocaItem() = 0;
  // Clears the screen's own reader and item controls for a new loan.
  virtual void LimpaLeitorEItem() = 0;
  // After a refused save, besides the focus.
  virtual void DepoisDaRecusa() {}

  QHBoxLayout* LinhaLeitor() const { return linha_leitor_; }
  QHBoxLayout* LinhaItem() const { return linha_item_; }
  // A control with its caption above it, added to `row`.
  static QLabel* Rotulado(QHBoxLayout* row, const std::string& caption, QWidget* control,
                          int stretch = 0);
  // A disabled text edit for an item's data.
  TEdit* CampoSomenteLeitura(const char* name);

  TDateTime DataEmprestimo() const;
  // Shows the item's copy, volume, edition, location and edition year.
  void MostraDadosItem(const std::string& exemplar, const std::string& volume,
                       const std::string& edicao, const std::string& local,
                       const std::string& ano);
  void LimpaDadosItem();
  // The photo of the reader (the stored name; only its file part is looked up in the readers'
  // photo folder); a blank name or a picture that cannot be read leaves Image1 hidden.
  void MostraFotoLeitor(const std::string& foto);
  // The item's entry into the list after the date checks; answers whether it went in. On a
  // refusal the message is shown and the item control is reset by ItemRecusado.
  bool IncluiNaLista(int32_t numAcervo, const std::string& titulo, int32_t tombo = 0);
  // Due date present and not before the loan date; else the message and the focus on it.
  bool DataDevolucaoValida();
  virtual void ItemRecusado() { FocaItem(); }

 private:
  QHBoxLayout* linha_leitor_ = nullptr;
  QHBoxLayout* linha_item_ = nullptr;
};
