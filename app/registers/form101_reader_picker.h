// TForm101 "Consulta Leitores": the modal dialog in which the librarian finds a reader by part of
// the name and picks one. Screens that need a reader call
//
//   std::optional<TLeitorEscolhido> leitor = TForm101::EscolheLeitor();
//   if (leitor) { leitor->Numero; leitor->Nome; }
//
// which makes the dialog, shows it, answers the reader current in its list when it closed (none
// when no search was made, the search found nothing or BotaoFechar closed it) and frees it.
//
// The search lists the live readers whose name contains the typed text (a parameter, so any text
// is harmless), active or deactivated, by name; an empty text lists them all. Esc and BotaoOK
// keep the current row; a list left past its last row ends on its last row. Even rows are drawn
// light blue; a title click sorts as in the register lists. Enter in the name runs the search, and
// editing the name empties a list it no longer made (list_criteria.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/form.h"

class QPushButton;
class TClientDataSet;
class TDataSetProvider;
class TDataSource;
class TDBGrid;
class TEdit;
class TListCriteria;

struct TLeitorEscolhido {
  int32_t Numero = 0;
  std::string Nome;
};

class TForm101 : public TForm {
 public:
  explicit TForm101(QWidget* parent = nullptr);
  ~TForm101() override;

  // Shows the dialog modally and answers the chosen reader, or none.
  static std::optional<TLeitorEscolhido> EscolheLeitor();
  // The reader the list stands on, or none when the list is closed or at its end.
  std::optional<TLeitorEscolhido> Escolhido() const;

  TEdit* frNome = nullptr;
  QPushButton* BotaoFiltrar = nullptr;
  TDBGrid* DBGrid1 = nullptr;
  QPushButton* BotaoOK = nullptr;
  QPushButton* BotaoFechar = nullptr;
  TDataSetProvider* DSprovider1 = nullptr;
  TClientDataSet* ClientDS1 = nullptr;
  TDataSource* DataSource1 = nullptr;

  void BotaoFiltrarClick();
  void BotaoOKClick();
  void BotaoFecharClick();
  void FormClose(TCloseAction& action);
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
  void DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift);
  void DBGrid1TitleClick(const std::string& field);

 private:
  std::unique_ptr<TDataSetProvider> provider_;
  std::unique_ptr<TClientDataSet> list_;
  std::unique_ptr<TDataSource> source_;
  std::unique_ptr<TListCriteria> criterios_;
};

// The colour of the picker's even rows, as the platform's 0x00BBGGRR number.
inline constexpr uint32_t kPickerStripe = 0xFFEFDF;
