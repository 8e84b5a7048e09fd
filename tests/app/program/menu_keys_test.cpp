// A screen chosen from a ribbon menu with Return and typed into at once: the menu holds the
// keyboard until the program has let it go and handled the choice, so the keys typed right after
// the Return are addressed to the menu, closed by then. They land in the field of the screen the
// choice opened, in the order they were typed. The real executable under Xvfb at 1024 x 768.
#include <string>
#include <vector>

#include "tests/app/program/librarian_day_fixture.h"

namespace program_testing {
namespace {

class MenuKeysTest : public LibrarianDayTest {
 protected:
  // Reader ANA has items 12 and 21 (tombos 112 and 121) on loan, due long after today; the other
  // items of 1 to 21 are on the shelf, so that a scan missing a digit, or with two swapped, finds
  // no loan or another one.
  void SetUp() override {
    LibrarianDayTest::SetUp();
    if (IsSkipped()) return;
    TFolderData data(root_ / "data1");
    LendToAna(data, 21, {12, 21});
  }

  // Chooses the entry at `row` of the returns' menu with Return and types `scan`, each key
  // `pace_ms` after the one before, the first in the same go as the Return: it reaches the X
  // server before the program has even read the Return, while the menu holds the keyboard. The
  // scan's Enter follows when `enter`.
  void ChooseAndScan(int row, const std::string& scan, uint32_t pace_ms, bool enter) {
    TServerPacedKeys keys(display_);
    ASSERT_TRUE(keys.Ready());
    const int before = VisibleWindows();
    Click(kMainTitle, RibbonPoint("Principal", "mpDevolucoes"));
    ASSERT_TRUE(WaitFor([&] { return VisibleWindows() > before; }, 30)) << "no menu";
    std::vector<std::pair<uint32_t, uint32_t>> typed;
    for (int i = 0; i <= row; ++i) typed.emplace_back(kXKeyDown, 30);
    typed.emplace_back(kXKeyReturn, 30);
    for (size_t i = 0; i < scan.size(); ++i) typed.emplace_back(scan[i], i == 0 ? 0 : pace_ms);
    if (enter) typed.emplace_back(kXKeyReturn, pace_ms);
    ASSERT_TRUE(keys.TypeEach(typed));
  }
  static int Confirmations(const fs::path& output) {
    const std::string text = ReadFile(output);
    const std::string question = "Confirma a devolução ?\n";
    int count = 0;
    for (size_t at = text.find(question); at != std::string::npos; at = text.find(question, at + 1))
      ++count;
    return count;
  }
  std::vector<std::string> ReturnedItems() {
    TFolderData data(root_ / "data1");
    return data.Column(
        "Select T11_NumAcervo From T11_MOVI Where T11_Devolucao Is Not Null Order By "
        "T11_NumAcervo");
  }
};

// A scanner's read (5 and 15 ms a key) and a typist's (100 ms) typed with the menu's Return, on
// the day's first screen, whose opening first makes the day's backup, and on a screen opened
// later, which opens at once: each read lands whole in the screen's field, and its Enter returns
// the item read. A read that lost a key would find no loan ("2", "21"), or one of swapped keys
// another ("21").
TEST_F(MenuKeysTest, AScanTypedWithTheMenusReturnLandsWholeInTheScreenItOpens) {
  for (const uint32_t pace : {5u, 15u, 100u}) {
    SCOPED_TRACE("a key every " + std::to_string(pace) + " ms");
    const fs::path output = root_ / ("menu_keys_" + std::to_string(pace) + ".txt");
    fs::remove_all(root_ / "data1" / "Backup");
    auto program = StartOn("2026-12-16", output);
    // The digits first: the day's backup tells of itself once the keys on their way were taken
    // in, and the field shows what they made of it.
    ChooseAndScan(0, "12", pace, false);
    WaitForDailyBackup(output);
    Screenshot("menu_scan_by_number_" + std::to_string(pace));
    TServerPacedKeys keys(display_);
    ASSERT_TRUE(keys.Ready());
    ASSERT_TRUE(keys.Type({kXKeyReturn}, 0, 2 * kBurstGapMs));
    EXPECT_TRUE(WaitFor([&] { return Confirmations(output) == 1; }, 60)) << ReadFile(output);
    // A whole scan, its Enter with it, on a screen that opens at once.
    ChooseAndScan(1, "121", pace, true);
    EXPECT_TRUE(WaitFor([&] { return Confirmations(output) == 2; }, 60)) << ReadFile(output);
    Screenshot("menu_scan_by_tombo_" + std::to_string(pace));
    EXPECT_EQ(Sair(*program), 0) << ReadFile(output);
    EXPECT_EQ(ReturnedItems(), (std::vector<std::string>{"12", "21"}));
    TFolderData data(root_ / "data1");
    data.Exec("Update T11_MOVI Set T11_Devolucao = Null");
    data.Exec("Update T09_ACER Set T09_Emprestado = True Where T09_NumAcervo In (12, 21)");
  }
}

}  // namespace
}  // namespace program_testing
