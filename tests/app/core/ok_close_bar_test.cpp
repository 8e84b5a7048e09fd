// The OK and Fechar bar of the maintenance and style screens: OK first, both at the right, OK
// runs the screen's work and Fechar closes the screen.
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/ok_close_bar.h"
#include "platform/ui/form.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using OkCloseBarTest = UiTest;

TEST_F(OkCloseBarTest, OkRunsTheWorkAndFecharClosesTheScreen) {
  TForm form;
  auto* column = new QVBoxLayout(&form);
  QPushButton* ok = nullptr;
  QPushButton* fechar = nullptr;
  int runs = 0;
  AdicionaBarraOKFechar(form, *column, ok, fechar, [&runs] { ++runs; });
  form.resize(400, 120);
  form.show();
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(fechar, nullptr);
  EXPECT_EQ(ok->objectName(), "BotaoOK");
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_EQ(fechar->objectName(), "BotaoFechar");
  EXPECT_EQ(fechar->text(), "Fechar");
  EXPECT_LT(ok->x(), fechar->x());
  EXPECT_GT(ok->x(), form.width() / 2) << "the bar sits at the right";
  ok->click();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(form.isVisible());
  fechar->click();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
