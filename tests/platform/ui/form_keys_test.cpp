// The keys a form gives its buttons: Enter on a focused button presses it, with or without
// Enter-as-Tab, and Enter-as-Tab moves on from a check box.
#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

#include "platform/ui/edit.h"
#include "platform/ui/enter_as_tab.h"
#include "platform/ui/form.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using FormKeysTest = UiTest;

// Sends Enter to a push button, a tool button and a check box on a real form, once without
// Enter-as-Tab and once with it. Click counters and the focus tell a press from a move to the next
// control. Each pass builds its own form, so no focus or count carries over.
TEST_F(FormKeysTest, EnterOnAFocusedButtonPressesIt) {
  for (const bool moves_on_enter : {false, true}) {
    SCOPED_TRACE(moves_on_enter ? "with Enter-as-Tab" : "without Enter-as-Tab");
    TForm form;
    auto* layout = new QVBoxLayout(&form);
    auto* edit = new TEdit(&form);
    auto* push = new QPushButton("OK", &form);
    auto* tool = new QToolButton(&form);
    tool->setFocusPolicy(Qt::StrongFocus);
    auto* check = new QCheckBox("Desativado", &form);
    auto* after = new TEdit(&form);
    for (QWidget* control : {static_cast<QWidget*>(edit), static_cast<QWidget*>(push),
                             static_cast<QWidget*>(tool), static_cast<QWidget*>(check),
                             static_cast<QWidget*>(after)})
      layout->addWidget(control);
    // Declared after the form, so it is destroyed before the form it was given.
    std::optional<TEnterAsTab> enter_as_tab;
    if (moves_on_enter) enter_as_tab.emplace(form);
    int pushes = 0, tools = 0;
    QObject::connect(push, &QPushButton::clicked, [&] { ++pushes; });
    QObject::connect(tool, &QToolButton::clicked, [&] { ++tools; });
    ShowActive(form);

    push->setFocus();
    QTest::keyClick(push, Qt::Key_Return);
    EXPECT_EQ(pushes, 1);
    EXPECT_TRUE(push->hasFocus());
    tool->setFocus();
    // The keypad's Enter is a key code of its own, apart from Key_Return, and must press too.
    QTest::keyClick(tool, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(tools, 1);
    // Shift+Enter is no press.
    push->setFocus();
    QTest::keyClick(push, Qt::Key_Return, Qt::ShiftModifier);
    // Still the one press from the plain Enter above.
    EXPECT_EQ(pushes, 1);

    check->setFocus();
    QTest::keyClick(check, Qt::Key_Return);
    EXPECT_FALSE(check->isChecked());
    // Enter never toggles the box; only with Enter-as-Tab does the focus reach the edit after it.
    EXPECT_EQ(after->hasFocus(), moves_on_enter);
  }
}

}  // namespace
