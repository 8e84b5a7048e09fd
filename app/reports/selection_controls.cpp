/*
 * Builds the controls with which report screens choose readers or items, by number range or by
 * class, and the grid that lists rows. The Add functions create the widgets under a Qt parent and
 * return structs of pointers, so copies of a struct work on the same controls. A screen connects
 * the "Adicionar" buttons itself: its handler is expected to call Check, read the range or Turma,
 * and finish with AfterAdd. The radio group decides which half is enabled, and Check and
 * FocusFirst follow that same choice.
 */
#include "app/reports/selection_controls.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/reports/register_lists.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/radio_group.h"
#include "platform/ui/ui_errors.h"

// Zero is both the minimum and the starting value, and TRangeControls::Check reads it as not
// filled in. `digits` limits the typing, `max` the value.
TDBSpinEdit* AddNumberEdit(QWidget* parent, QBoxLayout* row, const char* name, int digits,
                           double max) {
  auto* edit = new TDBSpinEdit(parent);
  edit->setObjectName(name);
  edit->SetDisplayFormat(",0");
  edit->SetMaxLength(digits);
  edit->SetMinValue(0);
  edit->SetMaxValue(max);
  edit->SetValue(0);
  row->addWidget(edit);
  return edit;
}

// Reports the first problem only, in the order start, end, sequence. A range of 10 to 5 fails the
// last test and returns the focus to the final number; 5 to 5 passes as a range of one.
bool TRangeControls::Check(TForm& form, TRangeOf of) const {
  const bool items = of == TRangeOf::kItems;
  const char* message = nullptr;
  // The final number is at fault in two of the three cases, so only the first branch changes the
  // focus.
  TDBSpinEdit* focus = frNumFinal;
  if (Start() <= 0) {
    message = items ? "O número do item do acervo (inicial) precisa ser informado."
                    : "O número do leitor (inicial) precisa ser informado.";
    focus = frNumInicial;
  } else if (End() <= 0) {
    message = items ? "O número do item do acervo (final) precisa ser informado."
                    : "O número do leitor (final) precisa ser informado.";
  } else if (Start() > End()) {
    message = "O número final não pode ser anterior ao inicial.";
  }
  if (!message) return true;
  DM->MyMessage(message, kBotaoOK, mtError, &form);
  form.FocusControl(focus);
  return false;
}

// Back to zero, which Check refuses, so the same range cannot be added again by a second click.
void TRangeControls::Clear() const {
  frNumInicial->SetValue(0);
  frNumFinal->SetValue(0);
}

// The maximum given to AddNumberEdit has to fit in int32_t for this cast to keep the number.
int32_t TRangeControls::Start() const { return static_cast<int32_t>(frNumInicial->Value()); }
int32_t TRangeControls::End() const { return static_cast<int32_t>(frNumFinal->Value()); }

// When the picker answers nothing, the number and the focus stay as they were.
void PickReaderInto(TForm& form, TDBSpinEdit* edit) {
  const std::optional<int32_t> reader = ReaderPicker()(&form);
  if (!reader) return;
  edit->SetValue(*reader);
  form.FocusControl(edit);
}

TRangeControls AddRangeControls(TForm& form, QWidget* parent, QBoxLayout* into,
                                const std::string& caption, TRangeOf of, const char* add_name) {
  TRangeControls range;
  range.group = new QGroupBox(QString::fromStdString(caption), parent);
  auto* row = new QHBoxLayout(range.group);
  const bool readers = of == TRangeOf::kReaders;
  // The helper's own captures by reference are used only while this function runs. The click
  // handler lives longer, so it copies `edit`; it keeps a reference to the form, which must
  // outlive the button.
  auto picker = [&](const char* name, TDBSpinEdit* edit) {
    auto* button = new QPushButton("...", range.group);
    button->setObjectName(name);
    button->setToolTip("Consulta o cadastro dos leitores.");
    row->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, button,
                     [&form, edit] { FireEvent([&] { PickReaderInto(form, edit); }); });
    return button;
  };
  // The row shows its widgets in the order they are added, so each search button must be made
  // right after the number it fills.
  row->addWidget(new QLabel(readers ? "Leitor" : "No. Inicial", range.group));
  range.frNumInicial = AddNumberEdit(range.group, row, "frNumInicial");
  if (readers) range.BotaoConsultaLeitor = picker("BotaoConsultaLeitor", range.frNumInicial);
  row->addWidget(new QLabel(" a ", range.group));
  range.frNumFinal = AddNumberEdit(range.group, row, "frNumFinal");
  if (readers) range.BotaoConsultaLeitor2 = picker("BotaoConsultaLeitor2", range.frNumFinal);
  // The button's name comes from the caller, because a reader selection has two "Adicionar"
  // buttons that need telling apart.
  range.BotaoAdiciona = new QPushButton("Adicionar", range.group);
  range.BotaoAdiciona->setObjectName(add_name);
  range.BotaoAdiciona->setToolTip("Adicionar");
  row->addWidget(range.BotaoAdiciona);
  row->addStretch(1);
  into->addWidget(range.group);
  return range;
}

TColumn GridColumn(const std::string& field, const std::string& title, int width) {
  TColumn column;
  column.field_name = field;
  column.title = title;
  column.width = width;
  return column;
}

TDBGrid* AddListGrid(QWidget* parent, QBoxLayout* into, TDataSource* source,
                     std::vector<TColumn> columns) {
  auto* grid = new TDBGrid(parent);
  grid->setObjectName("DBGrid1");
  grid->SetColumns(std::move(columns));
  grid->SetReadOnly(true);
  grid->SetRowSelect(true);
  grid->SetDataSource(source);
  grid->setMinimumHeight(160);
  into->addWidget(grid, 1);
  return grid;
}

// Index 1 is "Turma do leitor" in the items set by AddReaderSelection; reordering them would swap
// the two modes.
bool TReaderSelection::ByClass() const { return RadioGroup1->ItemIndex() == 1; }

// Enables one half and disables the other, then moves the focus. The focus comes last because Qt
// gives none to a disabled widget.
void TReaderSelection::RadioGroup1Click(TForm& form) const {
  const bool by_class = ByClass();
  GroupBox2->setEnabled(by_class);
  // The button was disabled by its own call in AddReaderSelection, so enabling the group around it
  // would not bring it back.
  BotaoAdiciona2->setEnabled(by_class);
  range.group->setEnabled(!by_class);
  range.BotaoAdiciona->setEnabled(!by_class);
  form.FocusControl(by_class ? static_cast<QWidget*>(T16_NUMTURMA) : range.frNumInicial);
}

// Tests only the half in use, so leftover numbers in the range do not block adding a class.
bool TReaderSelection::Check(TForm& form) const {
  if (!ByClass()) return range.Check(form, TRangeOf::kReaders);
  if (!T16_NUMTURMA->DisplayText().empty()) return true;
  DM->MyMessage("A turma precisa ser informada.", kBotaoOK, mtError, &form);
  form.FocusControl(T16_NUMTURMA);
  return false;
}

// Gives a number only when the combo shows a text and also holds a key; callers have to handle the
// empty answer.
std::optional<int32_t> TReaderSelection::Turma() const {
  if (T16_NUMTURMA->DisplayText().empty() || T16_NUMTURMA->KeyValue().IsClear())
    return std::nullopt;
  return T16_NUMTURMA->KeyValue().AsInteger();
}

// Clears the numbers in both modes but leaves the class combo as it is, then puts the focus where
// the next entry starts.
void TReaderSelection::AfterAdd(TForm& form) const {
  range.Clear();
  FocusFirst(form);
}

void TReaderSelection::FocusFirst(TForm& form) const {
  form.FocusControl(ByClass() ? static_cast<QWidget*>(T16_NUMTURMA) : range.frNumInicial);
}

TReaderSelection AddReaderSelection(TForm& form, QWidget* parent, QBoxLayout* into) {
  TReaderSelection selection;
  selection.RadioGroup1 = new TRadioGroup(parent, " Selecionar os leitores através do: ");
  selection.RadioGroup1->setObjectName("RadioGroup1");
  selection.RadioGroup1->SetItems({"Número do leitor", "Turma do leitor"});
  selection.RadioGroup1->SetColumns(2);
  // The selection starts by number, which is why the class group and its button are disabled
  // further down; the three must agree.
  selection.RadioGroup1->SetItemIndex(0);
  into->addWidget(selection.RadioGroup1);
  selection.range = AddRangeControls(form, parent, into, " Informe os leitores ",
                                     TRangeOf::kReaders, "BotaoAdiciona1");
  selection.range.group->setObjectName("GroupBox1");
  selection.GroupBox2 = new QGroupBox(" Informe a turma ", parent);
  selection.GroupBox2->setObjectName("GroupBox2");
  auto* row = new QHBoxLayout(selection.GroupBox2);
  selection.T16_NUMTURMA = new TDBLookupCombo(selection.GroupBox2);
  selection.T16_NUMTURMA->setObjectName("T16_NUMTURMA");
  selection.T16_NUMTURMA->SetDropDownCount(5);
  row->addWidget(selection.T16_NUMTURMA, 1);
  selection.BotaoAdiciona2 = new QPushButton("Adicionar", selection.GroupBox2);
  selection.BotaoAdiciona2->setObjectName("BotaoAdiciona2");
  selection.BotaoAdiciona2->setToolTip("Adicionar");
  selection.BotaoAdiciona2->setEnabled(false);
  row->addWidget(selection.BotaoAdiciona2);
  selection.GroupBox2->setEnabled(false);
  into->addWidget(selection.GroupBox2);
  TRadioGroup* group = selection.RadioGroup1;
  // The switch reads the controls through the form's copy, so it captures their pointers.
  const TReaderSelection copy = selection;
  // Set last, when the pointers it needs are filled in. Capturing the local `selection` by
  // reference would leave the handler with a dead object after the return; the form is held by
  // reference and must outlive the group.
  group->OnClick = [&form, copy] { copy.RadioGroup1Click(form); };
  return selection;
}
