/*
 * Shows the properties of the editor's current object as a form and writes each edit back to the
 * model. Reload clears the form and adds rows according to the object's kind. The Add methods
 * connect each widget to a store function, which finds the object again, sets one value and calls
 * Changed to refresh the editor. While quiet_ is set, the widgets' signals store nothing. A
 * widget's object name is its property's name, and Editor finds it by that.
 */
#include "app/reports/label_property_grid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <utility>
#include <iterator>
#include <sstream>

#include "app/reports/label_editor.h"
#include "app/reports/label_object.h"
#include "platform/ui/message_service.h"
#include "platform/ui/ui_errors.h"

namespace {

// The barcodes the property grid offers: libzint's numbers and their names.
const std::vector<std::pair<int, const char*>> kSymbologies = {
    {20, "Code 128"}, {8, "Code 39"}, {13, "EAN-13"}, {34, "UPC-A"}, {3, "Interleaved 2 of 5"},
    {58, "QR Code"},  {71, "Data Matrix"}, {55, "PDF417"},
};

// In the order of TModelKind, whose value indexes it in Reload.
const char* const kKindNames[] = {"Texto", "Código de barras", "Linha", "Retângulo",
                                  "Símbolo", "Texto com múltiplas linhas", "Imagem", "Tabela"};

// A table's cells as lines of ";"-separated cells, a field written in brackets.
std::string CellsText(const TModelObject& object) {
  // Each row gets its separators even where cells are empty, so StoreCells finds every cell at its
  // place: a 2 x 2 grid with "A" and the field "X" in its first row gives "A;[X]" and then ";".
  std::string text;
  for (int r = 0; r < object.rows; ++r) {
    if (r) text += '\n';
    for (int c = 0; c < object.columns; ++c) {
      if (c) text += ';';
      const size_t at = static_cast<size_t>(r * object.columns + c);
      if (at >= object.cells.size()) continue;
      const TModelCell& cell = object.cells[at];
      text += cell.field.empty() ? cell.text : "[" + cell.field + "]";
    }
  }
  return text;
}

// Clears the grid and fills it by position, using the object's present rows and columns. Missing
// cells stay empty and surplus ones are dropped: "A;B;C" in a grid of two columns keeps A and B.
void StoreCells(TModelObject& object, const std::string& text) {
  object.cells.assign(static_cast<size_t>(object.rows * object.columns), TModelCell{});
  std::istringstream lines(text);
  std::string line;
  for (int r = 0; r < object.rows && std::getline(lines, line); ++r) {
    std::istringstream cells(line);
    std::string cell;
    for (int c = 0; c < object.columns && std::getline(cells, cell, ';'); ++c) {
      TModelCell& target = object.cells[static_cast<size_t>(r * object.columns + c)];
      // More than two characters are required, so "[]" stays a fixed text and a field name is
      // never empty.
      if (cell.size() > 2 && cell.front() == '[' && cell.back() == ']')
        target.field = cell.substr(1, cell.size() - 2);
      else
        target.text = cell;
    }
  }
}

}  // namespace

// Keeps references to the label and the editor, which must outlive the grid. The editor has to be
// ready to answer Current, because Reload asks for it here.
TLabelPropertyGrid::TLabelPropertyGrid(TLabelObject& label, TLabelEditor& editor, QWidget* parent)
    : QWidget(parent), label_(label), editor_(editor), form_(new QFormLayout(this)) {
  setObjectName("PLInspector");
  Reload();
}

void TLabelPropertyGrid::Changed() { editor_.Refresh(); }

void TLabelPropertyGrid::Reload() {
  if (quiet_ && form_->rowCount() == 0) return;
  // Removing a row deletes its widget, and one that holds the focus may emit editingFinished on
  // the way out. quiet_ keeps that signal from storing a value, perhaps into an object selected
  // since.
  const bool was_quiet = std::exchange(quiet_, true);
  while (form_->rowCount() > 0) form_->removeRow(0);
  quiet_ = was_quiet;
  // A call that came in with quiet_ set, such as one made during another Reload's removal, stops
  // here; the outer call adds the rows.
  if (quiet_) return;
  TModelObject* object = editor_.Current();
  if (!object) {
    form_->addRow(new QLabel("Nenhum objeto selecionado", this));
    return;
  }
  form_->addRow(new QLabel(QString::fromUtf8(kKindNames[static_cast<int>(object->kind)]), this));
  // The object is found again at each edit: the model's vector may have moved.
  auto current = [this] { return editor_.Current(); };
  // Makes the store function for one side of the box from a pointer to the member. The inner
  // lambda captures by value, since it outlives this call to Reload.
  auto box = [this, current](double TMmRect::*member) {
    return [this, current, member](double value) {
      if (TModelObject* o = current()) o->box.*member = value;
      Changed();
    };
  };
  AddFloat("Left", object->box.left, box(&TMmRect::left));
  AddFloat("Top", object->box.top, box(&TMmRect::top));
  AddFloat("Width", object->box.width, box(&TMmRect::width));
  AddFloat("Height", object->box.height, box(&TMmRect::height));
  const TModelKind kind = object->kind;
  // A table is in both groups: its grid lines use the pen and its cells the font.
  const bool pen = kind == TModelKind::kLine || kind == TModelKind::kRect || kind == TModelKind::kTable;
  const bool texty = kind == TModelKind::kText || kind == TModelKind::kSymbol ||
                     kind == TModelKind::kParagraph || kind == TModelKind::kTable ||
                     kind == TModelKind::kBarcode;
  if (pen)
    AddFloat("PenWidth", object->pen_width, [this, current](double value) {
      if (TModelObject* o = current()) o->pen_width = value;
      Changed();
    });
  if (texty) {
    AddText("FontName", object->font.name, [this, current](const std::string& value) {
      if (TModelObject* o = current()) o->font.name = value;
      Changed();
    });
    AddFloat("FontSize", object->font.size, [this, current](double value) {
      if (TModelObject* o = current()) o->font.size = value;
      Changed();
    });
    AddCheck("Bold", object->font.bold, [this, current](bool value) {
      if (TModelObject* o = current()) o->font.bold = value;
      Changed();
    });
    AddCheck("Italic", object->font.italic, [this, current](bool value) {
      if (TModelObject* o = current()) o->font.italic = value;
      Changed();
    });
    AddChoice("Alignment", {"Esquerda", "Centro", "Direita"}, static_cast<int>(object->align),
              [this, current](int index) {
                if (TModelObject* o = current()) o->align = static_cast<TTextAlign>(index);
                Changed();
              });
  }
  // A table's texts live in its cells, which have their own row further down.
  if (texty && kind != TModelKind::kTable)
    AddText("Text", object->text,
            [this, current](const std::string& value) {
              if (TModelObject* o = current()) o->text = value;
              Changed();
            },
            kind == TModelKind::kParagraph);
  if (kind != TModelKind::kLine && kind != TModelKind::kRect && kind != TModelKind::kTable) {
    // The first entry is empty and stands for no field; choosing it makes the object print its
    // fixed text again.
    std::vector<std::string> fields = {""};
    for (const std::string& name : label_.FieldNames()) fields.push_back(name);
    int index = 0;
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i] == object->field) index = static_cast<int>(i);
    // A field that the present data lacks is added at the end, so the list still shows it: with
    // the entries "", "A" and "B", a stored "Foto" becomes entry 3.
    if (index == 0 && !object->field.empty()) {
      fields.push_back(object->field);
      index = static_cast<int>(fields.size()) - 1;
    }
    // Captures a copy of the list, so that the chosen index still fits even if the data's fields
    // change later.
    AddChoice("Field", fields, index, [this, current, fields](int chosen) {
      if (TModelObject* o = current()) o->field = fields[static_cast<size_t>(chosen)];
      Changed();
    });
  }
  if (kind == TModelKind::kBarcode) {
    std::vector<std::string> names;
    int index = 0;
    for (size_t i = 0; i < kSymbologies.size(); ++i) {
      names.push_back(kSymbologies[i].second);
      if (kSymbologies[i].first == object->symbology) index = static_cast<int>(i);
    }
    AddChoice("Symbology", names, index, [this, current](int chosen) {
      if (TModelObject* o = current()) o->symbology = kSymbologies[static_cast<size_t>(chosen)].first;
      Changed();
    });
  }
  if (kind == TModelKind::kImage) {
    auto* button = new QPushButton("Carregar...", this);
    button->setObjectName("Picture");
    form_->addRow("Picture", button);
    connect(button, &QPushButton::clicked, this, [this, current] {
      FireEvent([&] {
        TFileChoice choice;
        choice.title = "Imagem";
        choice.filter = "Imagens (*.jpg *.jpeg *.png *.bmp)|*.jpg;*.jpeg;*.png;*.bmp";
        const std::optional<std::string> path = MessageService().OpenFileName(choice);
        if (!path) return;
        std::ifstream in(*path, std::ios::binary);
        // The extra parentheses keep the compiler from reading this line as the declaration of a
        // function.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (TModelObject* o = current()) o->picture = std::move(bytes);
        Changed();
      });
    });
  }
  if (kind == TModelKind::kTable) {
    auto grid = [this, current](int TModelObject::*member) {
      return [this, current, member](double value) {
        if (TModelObject* o = current()) {
          // The text must be taken before the size changes, because cells are indexed by the
          // column count. When a 2 x 2 grid gets a third column, the first cell of its second row
          // moves from index 2 to 3, and going through the text puts it there.
          const std::string cells = CellsText(*o);
          o->*member = std::max(1, static_cast<int>(value));
          StoreCells(*o, cells);
        }
        Changed();
        // Reload deletes the spin box whose signal is being handled, so it waits for the event
        // loop. With the grid as context, the call is dropped if the grid is destroyed first.
        QTimer::singleShot(0, this, [this] { Reload(); });
      };
    };
    AddFloat("Rows", object->rows, grid(&TModelObject::rows));
    AddFloat("Columns", object->columns, grid(&TModelObject::columns));
    AddText("Cells", CellsText(*object),
            [this, current](const std::string& value) {
              if (TModelObject* o = current()) StoreCells(*o, value);
              Changed();
            },
            true);
  }
}

// Null when the form has no such row, for example "Rows" while a text is selected.
QWidget* TLabelPropertyGrid::Editor(const std::string& property) const {
  return findChild<QWidget*>(QString::fromStdString(property));
}

void TLabelPropertyGrid::AddFloat(const char* property, double value,
                               std::function<void(double)> store) {
  auto* edit = new QDoubleSpinBox(this);
  edit->setObjectName(property);
  double increment = 1, min_value = 0, max_value = 2000;
  if (std::string(property) == "Rows" || std::string(property) == "Columns") {
    min_value = 1;
    max_value = 100;
  }
  // Called before the step and the range reach the spin box.
  if (OnFloatEdit) OnFloatEdit(this, property, increment, min_value, max_value);
  // A step below 0.1 needs the second decimal: with one, a step of 0.05 could not be shown.
  edit->setDecimals(increment < 0.1 ? 2 : 1);
  edit->setSingleStep(increment);
  // The range must come before the value. A spin box clamps what it is given, and with Qt's
  // default maximum of 99.99 a width of 210 would be cut.
  edit->setRange(min_value, max_value);
  edit->setValue(value);
  form_->addRow(property, edit);
  // Stores on Enter or when the focus leaves, not at each key. It is connected after the value is
  // set, so filling the form stores nothing.
  connect(edit, &QDoubleSpinBox::editingFinished, this,
          [this, edit, store] {
            if (!quiet_) FireEvent([&] { store(edit->value()); });
          });
}

void TLabelPropertyGrid::AddText(const char* property, const std::string& value,
                              std::function<void(const std::string&)> store, bool multi_line) {
  if (multi_line) {
    auto* edit = new QPlainTextEdit(QString::fromStdString(value), this);
    edit->setObjectName(property);
    edit->setMaximumHeight(80);
    form_->addRow(property, edit);
    // QPlainTextEdit has no editingFinished signal, so a multi-line text is stored at each change.
    connect(edit, &QPlainTextEdit::textChanged, this,
            [this, edit, store] {
              if (!quiet_) FireEvent([&] { store(edit->toPlainText().toStdString()); });
            });
    return;
  }
  auto* edit = new QLineEdit(QString::fromStdString(value), this);
  edit->setObjectName(property);
  form_->addRow(property, edit);
  connect(edit, &QLineEdit::editingFinished, this,
          [this, edit, store] {
            if (!quiet_) FireEvent([&] { store(edit->text().toStdString()); });
          });
}

void TLabelPropertyGrid::AddChoice(const char* property, const std::vector<std::string>& items,
                                int index, std::function<void(int)> store, bool editable) {
  auto* combo = new QComboBox(this);
  combo->setObjectName(property);
  combo->setEditable(editable);
  for (const std::string& item : items) combo->addItem(QString::fromStdString(item));
  combo->setCurrentIndex(index);
  form_->addRow(property, combo);
  // activated is emitted for the user's choice and not for setCurrentIndex, so showing the current
  // entry stores nothing.
  connect(combo, &QComboBox::activated, this,
          [this, store](int chosen) {
            if (!quiet_) FireEvent([&] { store(chosen); });
          });
}

void TLabelPropertyGrid::AddCheck(const char* property, bool value, std::function<void(bool)> store) {
  auto* box = new QCheckBox(this);
  box->setObjectName(property);
  box->setChecked(value);
  form_->addRow(property, box);
  // toggled is also emitted when code changes the state, so the box gets its first state before
  // this connection is made.
  connect(box, &QCheckBox::toggled, this, [this, store](bool on) {
    if (!quiet_) FireEvent([&] { store(on); });
  });
}
