// The render tests' check of a grabbed screen: a drawn screen passes; a control painted over
// flat, or a caption wider than its control, is named.
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "tests/platform/ui/drawn_controls.h"

namespace {

using drawn_controls::DrawingFaults;

// Feeds DrawingFaults a small screen with a label, an edit and a button, first as drawn and then
// with one fault made on purpose. Faults come either from the picture or from the live controls,
// so one test alters the grabbed image and another the label itself.
class DrawnControlsTest : public UiTest {
 protected:
  DrawnControlsTest() {
    screen.resize(320, 140);
    label = new QLabel("Nome do leitor", &screen);
    label->setGeometry(10, 10, 200, 20);
    edit = new QLineEdit(&screen);
    edit->setGeometry(10, 40, 200, 24);
    button = new QPushButton("Gravar", &screen);
    button->setObjectName("BotaoOK");
    button->setGeometry(10, 80, 100, 30);
  }
  QWidget screen;
  QLabel* label;
  QLineEdit* edit;
  QPushButton* button;
};

TEST_F(DrawnControlsTest, ADrawnScreenHasNoFault) {
  EXPECT_EQ(DrawingFaults(screen), std::vector<std::string>{});
}

TEST_F(DrawnControlsTest, AControlPaintedOverFlatIsNamed) {
  QImage picture = screen.grab().toImage();
  {
    // The inner block ends the painter before the picture is read.
    QPainter painter(&picture);
    const qreal ratio = picture.devicePixelRatio();
    // The grab is in device pixels: at a ratio of 2 the button's 100 by 30 at (10, 80) becomes 200
    // by 60 at (20, 160).
    painter.fillRect(QRect(QPoint(10, 80) * ratio, QSize(100, 30) * ratio), Qt::white);
  }
  EXPECT_EQ(DrawingFaults(screen, picture),
            std::vector<std::string>{"QPushButton BotaoOK \"Gravar\": nothing drawn"});
}

TEST_F(DrawnControlsTest, ACaptionWiderThanItsControlIsNamed) {
  label->setFixedWidth(30);
  const std::vector<std::string> faults = DrawingFaults(screen);
  ASSERT_EQ(faults.size(), 1u);
  // Only the start is compared, since the ink width that follows depends on the font.
  EXPECT_EQ(faults[0].rfind("QLabel \"Nome do leitor\": caption does not fit (", 0), 0u)
      << faults[0];
  label->setWordWrap(true);
  EXPECT_EQ(DrawingFaults(screen), std::vector<std::string>{}) << "a wrapped caption takes lines";
}

}  // namespace
