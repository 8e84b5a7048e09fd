// The librarian's days through the real executable on the smallest screen it supports (Xvfb,
// 1024 x 768), driven from outside as a person drives it: screens opened from the ribbon with the
// mouse, everything typed into them by keyboard alone, and the boxes that come up answered by a
// key pressed after a pause.
#pragma once

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/key_bursts.h"
#include "tests/app/core/program_fixture.h"
#include "tests/app/program/server_paced_keys.h"

namespace program_testing {

// The keyboard of the X server `display` frozen while it lives: what is typed meanwhile waits in
// the server, stamped with the time it was typed at, and goes to the window with the focus once
// the keyboard is let go.
class TFrozenKeyboard {
 public:
  explicit TFrozenKeyboard(const std::string& display)
      : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
        connection_,
        xcb_grab_keyboard(connection_, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                          XCB_GRAB_MODE_SYNC),
        nullptr);
    frozen_ = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
  }
  ~TFrozenKeyboard() {
    xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
  }
  TFrozenKeyboard(const TFrozenKeyboard&) = delete;
  TFrozenKeyboard& operator=(const TFrozenKeyboard&) = delete;
  bool Frozen() const { return frozen_; }

 private:
  xcb_connection_t* connection_;
  bool frozen_ = false;
};

class LibrarianDayTest : public ProgramTest {
 protected:
  LibrarianDayTest() : ProgramTest("1024x768") {}

  // The program on the library's folder on `today` (YYYY-MM-DD), its questions answered Yes.
  std::unique_ptr<Process> StartOn(const std::string& today, const fs::path& output) {
    switches_ = {"PRADIMO_SCRIPTED_DIALOGS=yes", "PRADIMO_SCRIPTED_TODAY=" + today};
    auto program = StartToMainWindow("data1", output);
    // The window given the keyboard once, before any screen opens: an activation puts the focus
    // back in a screen's first field.
    X(FocusOn(WindowId(kMainTitle, true)));
    return program;
  }
  // Opens the screen at `row` (from 0, separators not counted) of a ribbon button's menu.
  void Open(const std::string& page, const std::string& menu, int row) {
    const int before = VisibleWindows();
    Click(kMainTitle, RibbonPoint(page, menu));
    ASSERT_TRUE(WaitFor([&] { return VisibleWindows() > before; }, 30)) << "no menu of " << menu;
    std::string keys;
    for (int i = 0; i <= row; ++i) keys += " Down";
    X("xdotool key --delay 30" + keys + " Return");
    ASSERT_TRUE(WaitFor([&] { return !HasMenu(); }, 30)) << "the menu stays";
  }
  // The day's first start backs the library up when its window is first activated, by the
  // first click on it, and tells so once the click is over; what is typed waits for that, or
  // the message's return of the focus could take it from the screen just opened.
  static void WaitForDailyBackup(const fs::path& output) {
    ASSERT_TRUE(WaitFor(
        [&] {
          return ReadFile(output).find("dialog: Backup diário realizado com sucesso.") !=
                 std::string::npos;
        },
        120))
        << ReadFile(output);
  }
  // Whether a menu of the ribbon shows: a window of the program with no title.
  bool HasMenu() const {
    std::stringstream ids(SearchWindows("--onlyvisible --classname pradimo"));
    std::string id;
    while (std::getline(ids, id))
      if (X("xprop -id " + id + " _NET_WM_NAME").find('"') == std::string::npos) return true;
    return false;
  }
  // The first row of the list of the lookup combo that has the keyboard, chosen with Down. The
  // list is dropped down (Alt+Down) and closed (Escape) first, to know the combo has the keys: a
  // screen just opened may not have taken them yet, and Alt+Down is pressed again until it shows.
  void ChooseFirst() {
    ASSERT_TRUE(WaitFor(
        [&] {
          Keys(kMainTitle, "alt+Down");
          return WaitFor([&] { return VisibleWindows() > 1; }, 3);
        },
        60))
        << "no list dropped down";
    X("xdotool key Escape");
    ASSERT_TRUE(WaitFor([&] { return VisibleWindows() == 1; }, 30)) << "the list stays";
    Keys(kMainTitle, "Down");
  }
  // A library of items 1 to `items` ("TITULO <n>", tombo 100 + n, type LIVRO) whose reader ANA
  // has those of `lent` on loan, due long after today; no receipt is printed.
  static void LendToAna(TFolderData& data, int items, const std::vector<int>& lent) {
    data.Exec("Update T03_CONF Set T03_ImpRecibo = False");
    data.Exec("Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ('LIVRO', 7)");
    data.Exec("Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('ANA', False)");
    for (int i = 1; i <= items; ++i)
      data.Exec(
          "Insert Into T09_ACER (T09_Titulo, T09_Tombo, T09_NumTipoItem, T09_Emprestado, "
          "T09_Reservado, T09_NaoEmprestar) Values ('TITULO " +
          std::to_string(i) + "', " + std::to_string(100 + i) + ", 1, " +
          (std::count(lent.begin(), lent.end(), i) > 0 ? "True" : "False") + ", False, False)");
    data.Exec("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (1, '2026-01-01')");
    for (const int item : lent)
      data.Exec(
          "Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao) "
          "Values (1, " +
          std::to_string(item) + ", '2099-01-08')");
  }
  static std::string Repeat(const std::string& key, int times) {
    std::string keys;
    for (int i = 0; i < times; ++i) keys += " " + key;
    return keys;
  }
  // The program's windows on the screen (its main window, menus and dropped-down lists).
  int VisibleWindows() const {
    const std::string ids = SearchWindows("--onlyvisible --classname pradimo");
    return static_cast<int>(std::count(ids.begin(), ids.end(), '\n'));
  }
  // Answers the box that shows ("Atenção") with `key`, pressed after a pause as a person who
  // reads the box does: the keys of a burst that was going on when it came up are not its. Should
  // the program not yet have learnt that the box shows, the key is dropped, and pressed again
  // after another pause while the box stays.
  bool AnswerAfterAPause(TServerPacedKeys& keys, uint32_t key) const {
    return WaitFor(
        [&] {
          if (!HasTitle("Atenção", true)) return true;
          keys.Type({key}, 0, 2 * kBurstGapMs);
          return WaitFor([&] { return !HasTitle("Atenção", true); }, 10);
        },
        120);
  }
  // Ends the program with "Sair"; its exit status.
  int Sair(Process& program) {
    Click(kMainTitle, RibbonPoint("Principal", "MenuBotaoSair"));
    return program.Wait(60);
  }
};

}  // namespace program_testing
