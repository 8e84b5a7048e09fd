// The focus colour: which controls it recolours, and that a control gets back exactly the look
// it had, own or inherited.
#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/components/focus_color.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/main_window.h"
#include "platform/ui/qt_message_service.h"
#include "tests/platform/ui/ui_fixture.h"

// A control of no kind the focus colour knows, named only through SpecialControls.
class SpecialBox : public QWidget {
 public:
  explicit SpecialBox(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
};

namespace {

class FocusColorTest : public UiTest {
 protected:
  FocusColorTest() {
    layout = new QVBoxLayout(&form);
    focus_font.font = QFont("Liberation Mono");
    focus_font.font.setPixelSize(13);
    focus_font.color = Qt::blue;
  }
  template <typename T>
  T* Add() {
    auto* control = new T(&form);
    layout->addWidget(control);
    return control;
  }
  void Show() { ShowActive(form); }
  // Moves the focus and checks that it got there.
  static void Focus(QWidget* control) {
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus());
  }
  bool LooksFocused(QWidget* control) const {
    return control->palette().color(QPalette::Base) == QColor(0x87, 0xCE, 0xEB) &&
           control->font() == focus_font.font &&
           control->palette().color(QPalette::Text) == focus_font.color;
  }
  std::unique_ptr<TVqFocusColor> MakeFocusColor() {
    auto focus = std::make_unique<TVqFocusColor>(&form);
    focus->SetColor(QColor(0x87, 0xCE, 0xEB));
    focus->SetFont(focus_font);
    return focus;
  }

  QWidget form;
  QVBoxLayout* layout;
  TVqFont focus_font;
};

TEST_F(FocusColorTest, LeavingGivesBackExactlyTheLookTheControlHad) {
  auto* inherited = Add<QLineEdit>();
  auto* own = Add<QLineEdit>();
  QFont own_font("Liberation Serif");
  own_font.setPointSize(9);
  own->setFont(own_font);
  QPalette own_palette = own->palette();
  own_palette.setColor(QPalette::Base, Qt::green);
  own->setPalette(own_palette);
  auto* button = Add<QPushButton>();
  Show();
  const QFont inherited_font = inherited->font();
  const QPalette inherited_palette = inherited->palette();
  const QPalette own_resolved = own->palette();
  auto focus = MakeFocusColor();

  Focus(inherited);
  EXPECT_TRUE(LooksFocused(inherited));
  EXPECT_EQ(TVqFocusColor::Recoloured(), inherited);
  Focus(own);
  EXPECT_TRUE(LooksFocused(own));
  EXPECT_EQ(inherited->font(), inherited_font);
  EXPECT_EQ(inherited->palette(), inherited_palette);
  EXPECT_FALSE(inherited->testAttribute(Qt::WA_SetFont));
  EXPECT_FALSE(inherited->testAttribute(Qt::WA_SetPalette));
  Focus(button);  // not an edit: only gives back
  EXPECT_EQ(TVqFocusColor::Recoloured(), nullptr);
  EXPECT_EQ(own->font(), own_font);
  EXPECT_EQ(own->palette(), own_resolved);
  EXPECT_TRUE(own->testAttribute(Qt::WA_SetFont));

  // The control that inherited its font still follows its window's.
  QFont bigger = form.font();
  bigger.setPointSize(bigger.pointSize() + 5);
  form.setFont(bigger);
  EXPECT_EQ(inherited->font().pointSize(), bigger.pointSize());
  EXPECT_EQ(own->font(), own_font);
}

TEST_F(FocusColorTest, TreatsTheKindsItsControlsName) {
  auto* edit = Add<QLineEdit>();
  auto* memo = Add<QPlainTextEdit>();
  auto* combo = Add<QComboBox>();
  combo->setEditable(true);  // the focus sits in its inner line edit
  auto* lookup = Add<TDBLookupCombo>();
  auto* tree = Add<QTreeView>();
  auto* special = Add<SpecialBox>();
  auto* button = Add<QPushButton>();
  Show();
  auto focus = MakeFocusColor();

  struct Step {
    QWidget* focus;
    QWidget* recoloured;
  } defaults[] = {{edit, edit},    {memo, memo},       {combo, combo},   {lookup, lookup},
                  {tree, nullptr}, {special, nullptr}, {button, nullptr}};
  for (const Step& s : defaults) {
    Focus(s.focus);
    EXPECT_EQ(TVqFocusColor::Recoloured(), s.recoloured) << typeid(*s.focus).name();
  }

  focus->SetControls(TVqFocusControls{fcEdit, fcTreeView});
  focus->SetSpecialControls({"specialbox", "QPushButton"});
  const Step changed[] = {{memo, nullptr},    {combo, nullptr}, {tree, tree},
                          {special, special}, {button, button}, {edit, edit}};
  for (const Step& s : changed) {
    Focus(s.focus);
    EXPECT_EQ(TVqFocusColor::Recoloured(), s.recoloured) << typeid(*s.focus).name();
  }
  EXPECT_TRUE(LooksFocused(edit));
  EXPECT_FALSE(LooksFocused(memo));
}

TEST_F(FocusColorTest, SkipTagAndTheChangeEventLeaveControlsAlone) {
  auto* skipped = Add<QLineEdit>();
  auto* refused = Add<QLineEdit>();
  auto* plain = Add<QLineEdit>();
  SetControlTag(skipped, 7);
  SetControlTag(refused, 3);
  Show();
  auto focus = MakeFocusColor();
  std::vector<QWidget*> asked;
  focus->OnChangeControl = [&](TVqFocusColor*, QWidget* control, bool& change) {
    asked.push_back(control);
    if (ControlTag(control) == 3) change = false;
  };

  focus->SetSkipTag(7);
  for (QWidget* control : {skipped, refused, plain}) Focus(control);
  EXPECT_EQ(asked, (std::vector<QWidget*>{refused, plain}));
  EXPECT_EQ(TVqFocusColor::Recoloured(), plain);
  Focus(skipped);
  EXPECT_EQ(TVqFocusColor::Recoloured(), nullptr);
  EXPECT_FALSE(LooksFocused(skipped));

  // SkipTag 0 skips nothing, not even the controls without a tag.
  focus->SetSkipTag(0);
  EXPECT_EQ(TVqFocusColor::Recoloured(), skipped);
  Focus(plain);
  EXPECT_EQ(TVqFocusColor::Recoloured(), plain);
}

TEST_F(FocusColorTest, SettingsApplyAtOnceAndTheNewestInstanceActs) {
  auto* edit = Add<QLineEdit>();
  auto* other = Add<QLineEdit>();
  Show();
  const QPalette before = edit->palette();
  auto focus = MakeFocusColor();
  Focus(edit);
  focus->SetColor(Qt::yellow);
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(Qt::yellow));
  focus->SetChangeFont(false);
  EXPECT_EQ(edit->font(), form.font());
  focus->SetChangeColor(false);
  EXPECT_EQ(TVqFocusColor::Recoloured(), nullptr);
  EXPECT_EQ(edit->palette(), before);
  focus->SetChangeColor(true);
  focus->SetChangeFont(true);

  {
    TVqFocusColor newer(&form);
    newer.SetColor(Qt::red);
    Focus(other);
    EXPECT_EQ(other->palette().color(QPalette::Base), QColor(Qt::red));
  }
  // The newer one gave the control back on its way out; the older one acts again.
  EXPECT_EQ(other->palette(), before);
  Focus(edit);
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(Qt::yellow));

  // A recoloured control that is destroyed is forgotten.
  delete edit;
  EXPECT_EQ(TVqFocusColor::Recoloured(), nullptr);
  Focus(other);
  EXPECT_EQ(TVqFocusColor::Recoloured(), other);
}


// A message box takes the focus while it shows; when it closes, the control that had the focus
// has it again and is drawn as focused, so the librarian sees where typing goes on.
TEST_F(FocusColorTest, TheFocusAndItsLookComeBackWhenAMessageBoxCloses) {
  Add<QLineEdit>();
  auto* edit = Add<QLineEdit>();
  // The boxes stand over the program's main window, as they do in the program.
  QWidget* const main_window = MainWindow();
  SetMainWindow(&form);
  Show();
  auto focus = MakeFocusColor();
  Focus(edit);
  ASSERT_TRUE(LooksFocused(edit));

  bool box_had_the_focus = false;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    box_had_the_focus = QTest::qWaitFor([&] { return box->isActiveWindow(); });
    box->buttons().front()->click();
  });
  TQtMessageService().MessageDlg("Informe o nome.", mtWarning, {mbOK});
  SetMainWindow(main_window);
  EXPECT_TRUE(box_had_the_focus);

  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  EXPECT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
  EXPECT_TRUE(LooksFocused(edit));
  EXPECT_EQ(TVqFocusColor::Recoloured(), edit);
}

}  // namespace
