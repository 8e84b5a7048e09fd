/*
 * Follows the application's focusChanged signal. FocusChanged first puts back the look of the
 * previous control, then maps the focus widget to its control, asks Qualifies, the skip tag and
 * OnChangeControl, and lets Recolour save and change the look. The saved look is one static record
 * shared by the instances, so only the newest may touch it. The setters go through the same path,
 * which makes a new setting show at once.
 */
#include "app/widgets/focus_color.h"

#include <cxxabi.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTreeView>
#include <cstdlib>
#include <memory>
#include <optional>
#include <typeinfo>

#include "platform/ui/lookup_combo.h"

namespace {

// The one control recoloured in the program, and how it looked before.
struct SavedLook {
  // Turns null by itself when the control is destroyed, and RestoreSaved then has nothing to do.
  QPointer<QWidget> control;
  QPalette palette;
  bool own_palette = false;
  QFont font;
  bool own_font = false;
};

SavedLook& Saved() {
  static SavedLook saved;
  return saved;
}

void RestoreSaved() {
  SavedLook& saved = Saved();
  QWidget* control = saved.control.data();
  saved.control = nullptr;
  if (control == nullptr) return;
  // An empty palette or font takes the control back to inheriting its parent's.
  control->setPalette(saved.own_palette ? saved.palette : QPalette());
  // Putting back an inherited palette or font as the control's own would cut it off from later
  // changes in its parent.
  control->setFont(saved.own_font ? saved.font : QFont());
  control->update();
}

// The control the focus widget stands for: a combo box or spin box for its inner line edit.
QWidget* ControlOf(QWidget* focus) {
  if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
    QWidget* parent = edit->parentWidget();
    // The comparison with lineEdit() matters: an edit that merely has a combo box as parent stands
    // for itself.
    if (auto* combo = qobject_cast<QComboBox*>(parent);
        combo != nullptr && combo->lineEdit() == edit)
      return combo;
    if (qobject_cast<QAbstractSpinBox*>(parent) != nullptr) return parent;
  }
  return focus;
}

// The order of the tests decides the kind. The lookup combo is asked for before QComboBox, so it
// counts as a list box even where it is a combo box too. QListWidget and QTreeWidget are caught
// through the views they derive from. A widget of no listed kind can still qualify by its class
// name.
std::optional<TVqFocusControl> KindOf(QWidget* control) {
  if (qobject_cast<QTextEdit*>(control) != nullptr) return fcRichEdit;
  if (qobject_cast<QPlainTextEdit*>(control) != nullptr) return fcMemo;
  if (qobject_cast<QLineEdit*>(control) != nullptr) return fcEdit;
  if (qobject_cast<QAbstractSpinBox*>(control) != nullptr) return fcEdit;
  if (dynamic_cast<TDBLookupCombo*>(control) != nullptr) return fcListBox;
  if (qobject_cast<QComboBox*>(control) != nullptr) return fcComboBox;
  if (auto* list = qobject_cast<QListView*>(control))
    return list->viewMode() == QListView::IconMode ? fcListView : fcListBox;
  if (qobject_cast<QTreeView*>(control) != nullptr) return fcTreeView;
  return std::nullopt;
}

QString ClassName(const QWidget* control) {
  // typeid on the object gives its actual class, also for one without Q_OBJECT, whose metaObject
  // names only a base class. The name comes mangled, "5TEdit" for TEdit.
  const char* mangled = typeid(*control).name();
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, so it must be released with free, not delete.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return QString::fromLatin1(status == 0 && name ? name.get() : mangled);
}

}  // namespace

int ControlTag(const QWidget* control) {
  return control->property("Tag").toInt();
}

void SetControlTag(QWidget* control, int tag) {
  control->setProperty("Tag", tag);
}

TVqFocusColor::TVqFocusColor(QWidget* owner) : QObject(owner) {
  color_ = QApplication::palette().color(QPalette::ToolTipBase);
  font_.font = owner != nullptr ? owner->font() : QApplication::font();
  font_.color =
      (owner != nullptr ? owner->palette() : QApplication::palette()).color(QPalette::Text);
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { FocusChanged(now); });
}

TVqFocusColor::~TVqFocusColor() {
  // An older instance must leave the look alone here, because it belongs to the newest one.
  if (order_.IsNewest()) RestoreSaved();
}

QWidget* TVqFocusColor::Recoloured() {
  return Saved().control.data();
}

void TVqFocusColor::SetChangeColor(bool value) {
  change_color_ = value;
  // With no focus widget this passes nullptr, which only restores the saved look.
  FocusChanged(QApplication::focusWidget());
}

void TVqFocusColor::SetChangeFont(bool value) {
  change_font_ = value;
  FocusChanged(QApplication::focusWidget());
}

void TVqFocusColor::SetColor(const QColor& value) {
  color_ = value;
  FocusChanged(QApplication::focusWidget());
}

void TVqFocusColor::SetControls(TVqFocusControls value) {
  controls_ = value;
  FocusChanged(QApplication::focusWidget());
}

void TVqFocusColor::SetFont(const TVqFont& value) {
  font_ = value;
  FocusChanged(QApplication::focusWidget());
}

void TVqFocusColor::SetSkipTag(int value) {
  skip_tag_ = value;
  FocusChanged(QApplication::focusWidget());
}

void TVqFocusColor::SetSpecialControls(const QStringList& value) {
  special_controls_ = value;
  FocusChanged(QApplication::focusWidget());
}

bool TVqFocusColor::Qualifies(QWidget* control) const {
  // Controls and SpecialControls add to each other: a kind left out of the first is still taken if
  // its class is named in the second.
  if (const auto kind = KindOf(control); kind && controls_.Contains(*kind)) return true;
  const QString cpp_name = ClassName(control);
  const QString qt_name = QString::fromLatin1(control->metaObject()->className());
  for (const QString& name : special_controls_)
    if (name.compare(cpp_name, Qt::CaseInsensitive) == 0 ||
        name.compare(qt_name, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

void TVqFocusColor::FocusChanged(QWidget* now) {
  if (!order_.IsNewest()) return;
  // A dropped-down list takes the focus only while it is open; its combo keeps its colours.
  if (now != nullptr && now->window()->windowType() == Qt::Popup) return;
  // Must come before Recolour, which saves the current look as the original; on a control still
  // recoloured it would save the focus colours and they would never go away.
  RestoreSaved();
  if (now == nullptr || (!change_color_ && !change_font_)) return;
  QWidget* control = ControlOf(now);
  if (!Qualifies(control)) return;
  // Zero switches the skipping off, as otherwise each untagged control, whose tag reads 0, would
  // be skipped. With SkipTag 5, a control tagged 5 is left alone and OnChangeControl is not asked.
  bool change = !(skip_tag_ != 0 && ControlTag(control) == skip_tag_);
  if (change && OnChangeControl) OnChangeControl(this, control, change);
  if (change) Recolour(control);
}

void TVqFocusColor::Recolour(QWidget* control) {
  SavedLook& saved = Saved();
  saved.control = control;
  saved.palette = control->palette();
  // Read before setPalette and setFont below, since these calls set the attributes themselves.
  saved.own_palette = control->testAttribute(Qt::WA_SetPalette);
  saved.font = control->font();
  saved.own_font = control->testAttribute(Qt::WA_SetFont);
  // Starts from the control's present palette, so the roles not changed below keep their colours.
  QPalette palette = control->palette();
  const bool combo = qobject_cast<QComboBox*>(control) != nullptr;
  if (change_color_) {
    palette.setColor(QPalette::Base, color_);
    // A style may draw a combo box like a button, so its button roles are coloured along with Base
    // and Text.
    if (combo) palette.setColor(QPalette::Button, color_);
  }
  if (change_font_) {
    palette.setColor(QPalette::Text, font_.color);
    if (combo) palette.setColor(QPalette::ButtonText, font_.color);
    control->setFont(font_.font);
  }
  control->setPalette(palette);
  control->update();
}
