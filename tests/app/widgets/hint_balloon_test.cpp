// Balloon hints: where a balloon goes, what its picture and window shape hold, and how the
// program's tooltips turn into balloons.
#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/widgets/hint_balloon.h"
#include "app/widgets/hint_balloon_geometry.h"
#include "app/widgets/hint_balloon_window.h"
#include "platform/ui/lookup_combo.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

TEST(BalloonLines, SeparatorAndLineBreaksStartNewLines) {
  struct Case {
    QString text;
    QStringList lines;
  } cases[] = {
      {"Nome&do leitor", {"Nome", "do leitor"}},
      {"uma linha", {"uma linha"}},
      {"a&&b", {"a", "", "b"}},
      {"fim&", {"fim"}},
      {"a\r\nb\nc", {"a", "b", "c"}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitHintLines(c.text, '&'), c.lines) << c.text.toStdString();
  EXPECT_EQ(SplitHintLines("a|b&c", '|'), QStringList({"a", "b&c"}));
}

TEST(BalloonPlacement, OpensAboveRightAndFlipsAtTheDesktopEdges) {
  // Two lines of 15 pixels, 60 wide: the balloon is 82 x 72.
  struct Case {
    QPoint anchor;
    QRect bounds;
    int horizontal, vertical;
  } cases[] = {
      {{100, 300}, {100, 210, 82, 72}, 1, 1},
      {{942, 300}, {942, 210, 82, 72}, 1, 1},   // right edge exactly on the desktop's
      {{943, 300}, {861, 210, 82, 72}, -1, 1},  // one pixel more: opens to the left
      {{100, 90}, {100, 0, 82, 72}, 1, 1},      // top exactly at 0
      {{100, 89}, {105, 71, 82, 72}, 1, -1},    // below, moved clear of the pointer
      {{1000, 50}, {918, 32, 82, 72}, -1, -1},  // both flips, no move
  };
  for (const Case& c : cases) {
    const BalloonPlacement p = PlaceBalloon(QRect(c.anchor, QSize(1, 1)), 15, 60, 2, 1024);
    EXPECT_EQ(p.bounds, c.bounds) << c.anchor.x() << "," << c.anchor.y();
    EXPECT_EQ(p.horizontal, c.horizontal) << c.anchor.x() << "," << c.anchor.y();
    EXPECT_EQ(p.vertical, c.vertical) << c.anchor.x() << "," << c.anchor.y();
  }
}

BalloonLook TestLook() {
  BalloonLook look;
  look.color = QColor(0xFF, 0xFF, 0xE1);
  look.font.font = QFont("Liberation Sans");
  look.font.font.setPixelSize(12);
  look.font.color = Qt::black;
  return look;
}

// In each of the four placements the tail points at its corner, body and tail are filled with
// the balloon's colour, and the window's shape holds them and nothing around them.
TEST(BalloonPicture, TailBodyAndShapeFollowThePlacement) {
  const BalloonLook look = TestLook();
  const int w = 120, h = 72;
  for (int horizontal : {1, -1}) {
    for (int vertical : {1, -1}) {
      SCOPED_TRACE(testing::Message() << "horizontal " << horizontal << " vertical " << vertical);
      const BalloonPlacement placement{QRect(0, 0, w, h), horizontal, vertical};
      const QImage picture = DrawBalloon(placement, {"Oi"}, look);
      const QRegion shape = BalloonRegion(picture, placement);
      const int tip_x = horizontal == 1 ? 0 : w;
      const int tip_y = vertical == 1 ? h : 0;
      const QPoint tail(tip_x + 12 * horizontal, tip_y - 16 * vertical);
      const QPoint body(w - 6, vertical == 1 ? (h - 25) / 2 : 25 + (h - 25) / 2);
      // The bottom or top corner on the side away from the tail, beside the body.
      const QPoint beside(horizontal == 1 ? w - 2 : 1, vertical == 1 ? h - 2 : 1);
      const QPoint body_corner(horizontal == 1 ? w - 1 : 0, vertical == 1 ? 0 : h - 1);
      EXPECT_EQ(picture.pixelColor(tail), look.color);
      EXPECT_EQ(picture.pixelColor(body), look.color);
      EXPECT_TRUE(shape.contains(tail));
      EXPECT_TRUE(shape.contains(body));
      EXPECT_FALSE(shape.contains(beside));
      EXPECT_FALSE(shape.contains(body_corner));  // the rounded corner
      EXPECT_EQ(picture.pixelColor(beside).rgb(), kBalloonMaskColor);
    }
  }
}

class BalloonWindowTest : public UiTest {};

TEST_F(BalloonWindowTest, ShowsTheLinesAndLooksLikeABalloon) {
  TVqHintBalloonWindow window;
  const BalloonLook look = TestLook();
  window.ActivateHint(QRect(200, 300, 1, 1), "Número do leitor&É numerado pelo programa.", nullptr,
                      look);
  ASSERT_TRUE(window.Showing());
  EXPECT_EQ(window.Lines(), QStringList({"Número do leitor", "É numerado pelo programa."}));
  const QFontMetrics metrics(look.font.font);
  const QRect bounds = window.Placement().bounds;
  EXPECT_EQ(bounds.height(), 2 * metrics.height() + 42);
  EXPECT_EQ(bounds.width(), metrics.horizontalAdvance("É numerado pelo programa.") + 22);
  EXPECT_EQ(bounds.bottom() + 1, 300 - 18);
  EXPECT_EQ(window.geometry(), bounds);
  EXPECT_FALSE(window.mask().isEmpty());
  EXPECT_FALSE(window.mask().contains(QPoint(0, 0)));

  // The text is drawn: some pixel of the first line's cell is dark.
  const QImage& picture = window.Picture();
  bool dark = false;
  for (int x = 11; x < bounds.width() - 11 && !dark; ++x)
    for (int y = 9; y < 9 + metrics.height() && !dark; ++y) dark = qGray(picture.pixel(x, y)) < 100;
  EXPECT_TRUE(dark);

  // A sheet of the four placements, each cut to its shape, the window's own picture first.
  QImage sheet(4 * 260, 120, QImage::Format_RGB32);
  sheet.fill(Qt::white);
  auto paste = [&sheet](const QImage& balloon, const QRegion& shape, int x) {
    QPainter painter(&sheet);
    painter.setClipRegion(shape.translated(x, 0));
    painter.drawImage(x, 0, balloon);
  };
  paste(window.grab().toImage(), window.mask(), 0);
  int x = 260;
  for (auto [horizontal, vertical] : {std::pair{-1, 1}, {1, -1}, {-1, -1}}) {
    const BalloonPlacement placement{QRect(0, 0, 200, 80), horizontal, vertical};
    const QImage other = DrawBalloon(placement, {"Linha um", "Linha dois"}, look);
    paste(other, BalloonRegion(other, placement), x);
    x += 260;
  }
  EXPECT_TRUE(SaveSnapshot(sheet, "hint_balloon.png"));
}

TEST_F(BalloonWindowTest, StaysWhileTheMouseCrossesALookupDropDown) {
  TDBLookupCombo lookup;
  QWidget lookup_popup(&lookup, Qt::Popup);
  auto* lookup_list = new QListView(&lookup_popup);
  QComboBox plain;
  QWidget plain_popup(&plain, Qt::Popup);
  auto* plain_list = new QListView(&plain_popup);
  EXPECT_TRUE(IsLookupDropDown(lookup_list));
  EXPECT_FALSE(IsLookupDropDown(plain_list));
  EXPECT_FALSE(IsLookupDropDown(&lookup));

  TVqHintBalloonWindow window;
  window.ActivateHint(QRect(200, 300, 1, 1), "Autor", nullptr, TestLook());
  window.ActivateHint(QRect(400, 500, 1, 1), "Outro", lookup_list, TestLook());
  EXPECT_EQ(window.Lines(), QStringList{"Autor"});
  window.ActivateHint(QRect(400, 500, 1, 1), "Outro", plain_list, TestLook());
  EXPECT_EQ(window.Lines(), QStringList{"Outro"});
  // Not showing: a balloon over the drop-down shows as any other.
  window.hide();
  window.ActivateHint(QRect(400, 500, 1, 1), "Terceiro", lookup_list, TestLook());
  EXPECT_EQ(window.Lines(), QStringList{"Terceiro"});
}

class HintBalloonTest : public UiTest {
 protected:
  HintBalloonTest() {
    layout = new QVBoxLayout(&form);
    edit = new QLineEdit(&form);
    edit->setToolTip("Nome&do leitor");
    layout->addWidget(edit);
    inner = new QLineEdit(&form);
    layout->addWidget(inner);
    form.setToolTip("Ficha");
  }
  static void Enter(QWidget* widget) {
    QEnterEvent enter(QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)),
                      widget->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(widget, &enter);
  }
  static bool ToolTip(QWidget* widget) {
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(widget, &help);
    return help.isAccepted() && QToolTip::isVisible();
  }

  QWidget form;
  QVBoxLayout* layout;
  QLineEdit* edit;
  QLineEdit* inner;
};

TEST_F(HintBalloonTest, TooltipsBecomeBalloonsWhileABalloonExists) {
  ShowActive(form);
  {
    TVqHintBalloon balloon;
    EXPECT_EQ(TVqHintBalloon::Current(), &balloon);
    EXPECT_EQ(ApplicationHintTimings().pause, 500);
    balloon.SetHintTime(20);
    EXPECT_EQ(ApplicationHintTimings().pause, 20);

    EXPECT_FALSE(ToolTip(edit));  // no plain tooltip
    Enter(edit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return balloon.Window().Showing(); }, 2000));
    EXPECT_EQ(balloon.Window().Lines(), QStringList({"Nome", "do leitor"}));

    // A click takes it away; a control without a hint of its own shows its window's.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), edit->mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &press);
    EXPECT_FALSE(balloon.Window().Showing());
    Enter(inner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return balloon.Window().Showing(); }, 2000));
    EXPECT_EQ(balloon.Window().Lines(), QStringList{"Ficha"});

    // A second balloon takes over, and gives back to the first when it goes.
    {
      TVqHintBalloon second;
      EXPECT_EQ(TVqHintBalloon::Current(), &second);
    }
    EXPECT_EQ(TVqHintBalloon::Current(), &balloon);
  }
  EXPECT_EQ(TVqHintBalloon::Current(), nullptr);
  EXPECT_TRUE(ToolTip(edit));  // the plain tooltips are back
  QToolTip::hideText();
}

}  // namespace
