// The photo box of the reader, item and loan screens: a picture shows, anything else hides the
// box and leaves it empty.
#include <QImage>
#include <filesystem>
#include <fstream>

#include "app/registers/photo_display.h"
#include "platform/ui/image_box.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using PhotoDisplayTest = UiTest;

TEST_F(PhotoDisplayTest, APictureShowsAndAnythingElseHidesTheBoxEmpty) {
  const std::string folder = ::testing::TempDir() + "photo_display_test/";
  std::filesystem::create_directories(folder);
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(QColor(90, 140, 200));
  ASSERT_TRUE(picture.save(QString::fromStdString(folder + "ana.jpg"), "JPG"));
  { std::ofstream(folder + "texto.jpg") << "not a picture"; }
  QWidget screen;
  TImageBox image(&screen);
  // The parent is shown first because a child widget of a hidden parent never counts as visible.
  screen.show();
  // The order matters: the empty path follows a loaded picture, so a box that hid but kept its old
  // image would fail. The good picture comes again at the end to show that a hidden box can
  // reappear.
  const struct {
    std::string path;
    bool shown;
  } cases[] = {{folder + "ana.jpg", true},
               {"", false},
               {folder + "nenhuma.jpg", false},
               {folder + "texto.jpg", false},
               {folder + "ana.jpg", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(MostraFotoEm(image, c.path), c.shown) << c.path;
    EXPECT_EQ(image.isVisible(), c.shown) << c.path;
    // Checked apart from visibility, since a hidden box could still hold a picture.
    EXPECT_EQ(image.Empty(), !c.shown) << c.path;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
