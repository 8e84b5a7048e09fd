// The day's first screen, opened on a day with no backup yet, with a scanner's keys on their way:
// the day's backup runs inside that opening and tells so in a box. The real executable with its
// real dialogs under Xvfb at 1024 x 768.
#include <filesystem>
#include <iostream>
#include <optional>

#include <QRect>

#include "app/maintenance/form015_backup.h"
#include "platform/ui/x_server_time.h"
#include "tests/app/program/librarian_day_fixture.h"
#include "tests/app/program/window_map_watch.h"

namespace program_testing {
namespace {

// A box this tall or taller tells more than a question on an item does (the question stands
// about 100 pixels high, the backup's news about 180).
constexpr int kBackupBoxHeight = 150;

class OpeningBoxKeysTest : public LibrarianDayTest {
 protected:
  // A library whose reader ANA has item 11 on loan, due long after today, with no backup made
  // today.
  void SetUp() override {
    LibrarianDayTest::SetUp();
    if (IsSkipped()) return;
    TFolderData data(root_ / "data1");
    LendToAna(data, 11, {11});
  }

  // The program started with real dialogs on a day with no backup, its main window not yet
  // activated: the first screen opened activates it.
  std::unique_ptr<Process> StartForTheDay(const std::string& name) {
    fs::remove_all(root_ / "data1" / "Backup");
    output_ = root_ / (name + ".txt");
    switches_ = {"PRADIMO_SCRIPTED_DIALOGS=0"};
    keyboard_.clear();
    return StartToMainWindow("data1", output_);
  }
  // Answers each box that shows with Enter pressed after a pause (OK, or Sim to a question),
  // until the day's backup box was answered (here or before) and no other came for a while; the
  // screen is pictured under each box as `shots`_<n>, and once none is left. How many boxes it
  // answered, and whether the backup's was one.
  struct TAnswered {
    int boxes = 0;
    bool backup = false;
  };
  TAnswered AnswerEveryBox(TServerPacedKeys& keys, const std::string& shots = {},
                           bool backup_answered = false) {
    TAnswered answered{0, backup_answered};
    std::string box;
    // The backup's box comes once the program is idle, which on a busy machine may be late.
    while (WaitFor([&] { return !(box = WindowId("Atenção", true)).empty(); },
                   answered.backup ? 3 : 60)) {
      if (!shots.empty()) Screenshot(shots + "_" + std::to_string(answered.boxes + 1));
      answered.backup = answered.backup || IsTheBackupsBox(Geometry(box));
      if (!Answer(keys, box)) {
        ADD_FAILURE() << "the box stays";
        break;
      }
      ++answered.boxes;
    }
    if (!shots.empty()) Screenshot(shots + "_answered");
    return answered;
  }
  // Answers the box `id` with Enter pressed after a pause, as AnswerAfterAPause does, knowing it
  // by its window: a box that comes up as soon as this one went is left to be seen, and told from
  // this one, rather than taken for this one staying.
  bool Answer(TServerPacedKeys& keys, const std::string& id) const {
    const auto shows = [&] {
      for (const auto& [window, title] : Windows(true))
        if (window == id) return true;
      return false;
    };
    return WaitFor(
        [&] {
          if (!shows()) return true;
          keys.Type({kXKeyReturn}, 0, 2 * kBurstGapMs);
          return WaitFor([&] { return !shows(); }, 10);
        },
        120);
  }
  // The backup's box tells its news over many lines; a question on an item over two.
  static bool IsTheBackupsBox(const QRect& box) { return box.height() >= kBackupBoxHeight; }
  // Whether the day's backup was made and, once its box was answered, put in its folder.
  bool BackedUp() const {
    return fs::exists(root_ / "data1" / "Backup" / NomeArquivoBackup(Today()));
  }
  // Whether ANA's loan of item 11 was returned.
  bool Returned() {
    TFolderData data(root_ / "data1");
    return data.Column("Select Count(*) From T11_MOVI Where T11_Devolucao Is Not Null") ==
           std::vector<std::string>{"1"};
  }
  void TakeBack() {
    TFolderData data(root_ / "data1");
    data.Exec("Update T11_MOVI Set T11_Devolucao = Null");
    data.Exec("Update T09_ACER Set T09_Emprestado = True Where T09_NumAcervo = 11");
  }

  // "Devoluções - Por Número" chosen from the ribbon's menu, by keys typed at once, followed by
  // `then`, each key with the pause before it.
  void ChooseReturnsByNumber(const std::vector<std::pair<uint32_t, uint32_t>>& then = {}) {
    TServerPacedKeys keys(display_);
    ASSERT_TRUE(keys.Ready());
    const int before = VisibleWindows();
    Click(kMainTitle, RibbonPoint("Principal", "mpDevolucoes"));
    ASSERT_TRUE(WaitFor([&] { return VisibleWindows() > before; }, 30)) << "no menu";
    std::vector<std::pair<uint32_t, uint32_t>> typed{{kXKeyDown, 30}, {kXKeyReturn, 30}};
    typed.insert(typed.end(), then.begin(), then.end());
    ASSERT_TRUE(keys.TypeEach(typed));
  }

  fs::path output_;
};

const uint32_t kScannerPaces[] = {5, 15, 100};

// "Devoluções - Por Número" chosen from its menu and item 11 scanned at once, its keys typed
// while the screen opens and the day's backup runs: the backup's box comes up once the keys are
// done with, and stays until a key pressed after a pause answers it; no key of the scan answers a
// box. The scan lands whole in the screen's field, however late the program took the keyboard
// back from the menu, and its Enter asks to return the item, whose return the test confirms.
TEST_F(OpeningBoxKeysTest, AScanTypedAsTheDaysFirstScreenOpensLandsInItsField) {
  for (const uint32_t pace : kScannerPaces) {
    SCOPED_TRACE("a key every " + std::to_string(pace) + " ms");
    auto program = StartForTheDay("opening_" + std::to_string(pace));
    TServerPacedKeys keys(display_);
    ASSERT_TRUE(keys.Ready());
    TWindowMapWatch boxes(display_);
    ASSERT_TRUE(boxes.Ready());
    // The menu's choice and the scan typed in one go, as a librarian scans at once.
    ChooseReturnsByNumber({{'1', 30}, {'1', pace}, {kXKeyReturn, pace}});
    const TAnswered answered =
        AnswerEveryBox(keys, "first_scan_of_the_day_" + std::to_string(pace));
    EXPECT_TRUE(answered.backup) << "the day's backup box did not show\n" << ReadFile(output_);
    EXPECT_EQ(boxes.Mapped(), answered.boxes) << "a box went away unanswered: the scan answered it";
    EXPECT_EQ(Sair(*program), 0) << ReadFile(output_);
    EXPECT_TRUE(BackedUp());
    // Besides the backup's, the box that asked was the return's question, answered Sim.
    EXPECT_EQ(answered.boxes, 2) << "the scan did not ask for the return\n" << ReadFile(output_);
    EXPECT_TRUE(Returned()) << ReadFile(output_);
    TakeBack();
  }
}

// The backup's box up, and a scan begun a tenth of a second later, before anyone could have seen
// the box: the box stays, and takes the key pressed after a pause.
TEST_F(OpeningBoxKeysTest, AScanBegunAsTheDaysBackupBoxShowsDoesNotAnswerIt) {
  int judged = 0;
  for (const uint32_t pace : kScannerPaces) {
    SCOPED_TRACE("a key every " + std::to_string(pace) + " ms");
    auto program = StartForTheDay("box_up_" + std::to_string(pace));
    TServerPacedKeys keys(display_);
    ASSERT_TRUE(keys.Ready());
    TWindowMapWatch boxes(display_);
    ASSERT_TRUE(boxes.Ready());
    ChooseReturnsByNumber();
    ASSERT_TRUE(boxes.WaitForWindow(60)) << ReadFile(output_);
    const std::optional<uint32_t> unmapped = boxes.UnmappedAt();
    ASSERT_TRUE(keys.Type({'1', '1', kXKeyReturn}, pace, 100));
    const std::optional<uint32_t> typed = boxes.Now();
    ASSERT_TRUE(typed);
    // The scan's first key, the one that could pass for a key pressed after a pause, came less
    // than a burst's gap after the box showed, by the server's clock. A test woken up too late on
    // a busy machine typed a scan the librarian could have seen the box before: not judged.
    if (unmapped && StampedBefore(*typed - 2 * pace, *unmapped + kBurstGapMs)) {
      ++judged;
      ASSERT_TRUE(WaitFor([&] { return HasTitle("Atenção", true); }, 60)) << ReadFile(output_);
      EXPECT_FALSE(WaitFor([&] { return !HasTitle("Atenção", true); }, 3))
          << "the scan answered the box";
      ASSERT_TRUE(AnswerAfterAPause(keys, kXKeyReturn)) << "the box stays";
      EXPECT_FALSE(Returned());
    }
    // The box the watch saw come up was the backup's: what is left is answered.
    AnswerEveryBox(keys, {}, true);
    EXPECT_EQ(Sair(*program), 0) << ReadFile(output_);
    EXPECT_TRUE(BackedUp());
    TakeBack();
  }
  if (judged < 3)
    std::cout << "[ NOTE     ] " << 3 - judged << " scan(s) typed too late to judge\n";
}

}  // namespace
}  // namespace program_testing
