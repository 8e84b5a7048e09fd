// TVqFocusColor: gives the control that holds the keyboard focus a background colour and a font
// of its own, and gives them back when the focus moves on. It treats the edit-like controls its
// Controls name (one-line edits, memos, combo boxes, list boxes and lookup combos, rich edits,
// tree and list views) and those whose class SpecialControls names; a control whose tag equals a
// non-zero SkipTag is left alone, and OnChangeControl may refuse any other.
//
// At most one control is recoloured at a time in the whole program. What it looked like is
// saved when it takes the focus (its palette and font, and whether they were its own or
// inherited) and put back exactly. The last focus colour made is the one that acts; destroying
// it gives the control back its look and lets the one made before it act again.
//
// A control's tag is its "Tag" property (an integer; none is 0), see ControlTag.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "app/widgets/font_look.h"
#include "app/widgets/latest_instance.h"
#include "platform/rtl/enum_set.h"

class QWidget;

enum TVqFocusControl { fcEdit, fcMemo, fcComboBox, fcListBox, fcRichEdit, fcTreeView, fcListView };
using TVqFocusControls = EnumSet<TVqFocusControl>;

int ControlTag(const QWidget* control);
void SetControlTag(QWidget* control, int tag);

class TVqFocusColor : public QObject {
 public:
  using ChangingEvent = std::function<void(TVqFocusColor* sender, QWidget* control, bool& change)>;

  // The font starts as the owner's (the application's without an owner).
  explicit TVqFocusColor(QWidget* owner = nullptr);
  ~TVqFocusColor() override;

  // Every setter applies the new settings to the control that has the focus now.
  bool ChangeColor() const { return change_color_; }
  void SetChangeColor(bool value);
  bool ChangeFont() const { return change_font_; }
  void SetChangeFont(bool value);
  const QColor& Color() const { return color_; }
  void SetColor(const QColor& value);
  TVqFocusControls Controls() const { return controls_; }
  void SetControls(TVqFocusControls value);
  const TVqFont& Font() const { return font_; }
  void SetFont(const TVqFont& value);
  int SkipTag() const { return skip_tag_; }
  void SetSkipTag(int value);
  // Class names compared without case: the C++ class of the control or its Qt class.
  const QStringList& SpecialControls() const { return special_controls_; }
  void SetSpecialControls(const QStringList& value);

  ChangingEvent OnChangeControl;

  // The control recoloured now, in the whole program (nullptr for none).
  static QWidget* Recoloured();

 private:
  // Gives the recoloured control its look back, then recolours `now` when it qualifies.
  void FocusChanged(QWidget* now);
  bool Qualifies(QWidget* control) const;
  void Recolour(QWidget* control);

  bool change_color_ = true;
  bool change_font_ = true;
  QColor color_;
  TVqFocusControls controls_{fcEdit, fcMemo, fcComboBox, fcListBox, fcRichEdit};
  TVqFont font_;
  int skip_tag_ = 0;
  QStringList special_controls_;
  LatestInstance<TVqFocusColor> order_{this};
};
