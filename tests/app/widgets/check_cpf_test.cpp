// The CPF check: which texts pass, and the check of an associated edit when it is left.
#include <QVBoxLayout>

#include "app/widgets/check_cpf.h"
#include "platform/ui/edit.h"
#include "platform/ui/form.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

// Tries texts on the static check first, then on an instance holding a number, and last on an edit
// tied to the check. The edit tests share a form with two edits. Moving the focus from the first
// to the second sets the check off, and two counters tell whether the check's OnError or the
// edit's own OnExit ran.
TEST(CheckCPF, ElevenDigitsWithBothCheckDigitsRight) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"111.444.777-35", true},
      {"11144477735", true},
      {"111 444 777/35", true},
      {"111_444_777-35", true},
      {"123.456.789-09", true},  // first check digit 10 becomes 0
      {"111.444.777-36", false},
      {"111.444.777-45", false},
      {"111.111.111-11", false},
      {"000.000.000-00", false},
      {"1114447773", false},
      {"111444777350", false},
      {"111.444.777-3a", false},
      {"111,444,777-35", false},
      {"", true},
      {" .-/_", true},
      {"a", false},
  };
  // Repeated digits fail although their arithmetic holds: nine ones weighted 10 to 2 give 54, and
  // 540 mod 11 is 1, the very digit that follows. Separators alone count as blank and pass.
  for (const Case& c : cases) EXPECT_EQ(TVqCheckCPF::IsValid(c.text), c.valid) << c.text;
}

TEST(CheckCPF, ValidFollowsTheNumber) {
  TVqCheckCPF check;
  EXPECT_TRUE(check.Valid());
  check.SetCPF("111.444.777-36");
  EXPECT_FALSE(check.Valid());
  // Setting the flag by hand has no effect, because the answer comes from the number held.
  check.SetValid(true);
  EXPECT_FALSE(check.Valid());
  check.SetCPF("111.444.777-35");
  EXPECT_TRUE(check.Valid());
}

class CheckCPFEditTest : public UiTest {
 protected:
  CheckCPFEditTest() {
    auto* layout = new QVBoxLayout(&form);
    cpf = new TEdit(&form);
    other = new TEdit(&form);
    layout->addWidget(cpf);
    layout->addWidget(other);
    cpf->OnExit = [this] { ++own_exits; };
  }
  // Leaves the CPF edit with `text` in it.
  void Leave(const std::string& text) {
    cpf->setFocus();
    cpf->SetText(text);
    other->setFocus();
    // Lets any queued focus change run before the caller looks at who has the focus.
    QApplication::processEvents();
  }

  TForm form;
  TEdit* cpf;
  TEdit* other;
  int own_exits = 0;
};

TEST_F(CheckCPFEditTest, AnInvalidNumberKeepsTheFocusInTheEdit) {
  ShowActive(form);
  int errors = 0;
  auto check = std::make_unique<TVqCheckCPF>();
  check->OnError = [&](TVqCheckCPF*) { ++errors; };
  check->SetAssociate(cpf);

  Leave("111.444.777-36");
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(own_exits, 0);
  EXPECT_TRUE(cpf->hasFocus());
  EXPECT_EQ(cpf->selectedText(), "111.444.777-36");

  Leave("111.444.777-35");
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(own_exits, 1);
  EXPECT_TRUE(other->hasFocus());

  // Once the check lets go of the edit, the edit's own handler is back in place.
  check->SetAssociate(nullptr);
  Leave("1");
  EXPECT_EQ(own_exits, 2);
  EXPECT_EQ(errors, 1);

  check->SetAssociate(cpf);
  // Destroying the check while it is still associated must also give the edit its handler back, or
  // leaving the edit would call into a dead object.
  check.reset();
  Leave("2");
  EXPECT_EQ(own_exits, 3);
}

TEST_F(CheckCPFEditTest, AFreedEditIsLetGo) {
  TVqCheckCPF check;
  check.SetAssociate(cpf);
  delete cpf;
  EXPECT_EQ(check.Associate(), nullptr);
}

}  // namespace
