// The selection controls the card, label and designer screens share: a number range with its
// checks, the reader picker beside a number, the class combo, the list grid, and the choice
// "by number or by class" of the reader screens with its switch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/db_grid.h"

class QBoxLayout;
class QGroupBox;
class QPushButton;
class QWidget;
class TDBLookupCombo;
class TDBSpinEdit;
class TDataSource;
class TForm;
class TRadioGroup;

// A spin edit of a number of at most `digits` digits, ",0" shown, from 0.
TDBSpinEdit* AddNumberEdit(QWidget* parent, QBoxLayout* row, const char* name, int digits = 6,
                           double max = 999999);

// What a range counts: the messages name items of the collection or readers.
enum class TRangeOf { kItems, kReaders };

struct TRangeControls {
  QGroupBox* group = nullptr;
  TDBSpinEdit* frNumInicial = nullptr;
  TDBSpinEdit* frNumFinal = nullptr;
  QPushButton* BotaoConsultaLeitor = nullptr;   // readers only
  QPushButton* BotaoConsultaLeitor2 = nullptr;  // readers only
  QPushButton* BotaoAdiciona = nullptr;

  // The start and end checks in their order; a failure is shown (OK, error) on `form`, the
  // edit named focused, and answers False.
  bool Check(TForm& form, TRangeOf of) const;
  // Both numbers back to 0.
  void Clear() const;
  int32_t Start() const;
  int32_t End() const;
};

// The range group with its two edits joined by " a ", the picker buttons for readers and the
// button "Adicionar" (hint), added to `into`. The pickers put the chosen reader's number in their
// edit and focus it.
TRangeControls AddRangeControls(TForm& form, QWidget* parent, QBoxLayout* into,
                                const std::string& caption, TRangeOf of,
                                const char* add_name = "BotaoAdiciona");

// Opens the reader picker; a chosen reader's number goes into `edit`, which takes the focus.
void PickReaderInto(TForm& form, TDBSpinEdit* edit);

// A grid column of a field with its title and width in pixels (0: from the field).
TColumn GridColumn(const std::string& field, const std::string& title, int width = 0);
// The read-only, whole-row grid of a chosen list.
TDBGrid* AddListGrid(QWidget* parent, QBoxLayout* into, TDataSource* source,
                     std::vector<TColumn> columns);

// Readers by number or by class: the radio group " Selecionar os leitores através do: ", the
// number range (GroupBox1) and the class combo with its own "Adicionar" (GroupBox2, disabled
// at start).
struct TReaderSelection {
  TRadioGroup* RadioGroup1 = nullptr;
  TRangeControls range;  // range.group is GroupBox1, range.BotaoAdiciona BotaoAdiciona1
  QGroupBox* GroupBox2 = nullptr;
  TDBLookupCombo* T16_NUMTURMA = nullptr;
  QPushButton* BotaoAdiciona2 = nullptr;

  bool ByClass() const;
  // The switch: by class enables the class group and focuses the combo; by number the reverse.
  void RadioGroup1Click(TForm& form) const;
  // The checks of an add: the class chosen, or the range.
  bool Check(TForm& form) const;
  // The chosen class's number.
  std::optional<int32_t> Turma() const;
  // After an add: the numbers at 0 and the focus on the combo or the start number.
  void AfterAdd(TForm& form) const;
  // The focus on the combo (by class) or the start number.
  void FocusFirst(TForm& form) const;
};

TReaderSelection AddReaderSelection(TForm& form, QWidget* parent, QBoxLayout* into);
