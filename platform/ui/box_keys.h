// The keys a box takes: a message box, or a dialog that asks something as one does (the copy
// count), takes no key typed before the librarian could have seen it, since those were meant for
// the window under it (a scanner's number and its Enter, say), and would otherwise answer it.
// On an X server every key is judged by the server's own clock alone: the server's time once the
// request that shows the box has reached it is read as soon as the box is asked to show, and each
// key's server timestamp is set against it, so that neither a late reading of the keys nor a late
// painting of the box on a busy machine moves the line. A key stamped less than a burst's gap
// after that moment was not pressed for the box (nobody sees a box and answers it that fast), and
// neither are the keys of its burst (key_bursts.h), however long the burst goes on. The first key
// pressed after a pause, a burst's gap or more after the box showed, is the box's, and so is every
// key after it: a key a person presses once the box stands is never dropped, however loaded the
// machine. A release is let through only when its press was, so that a key pressed before the box
// cannot end its way there. A key the program made itself, and every key off an X server, is the
// box's once the box was shown.
#pragma once

#include <QObject>
#include <cstdint>
#include <optional>
#include <set>

class QKeyEvent;

// While it lives, every key is dropped.
class TTypedAheadDrop : public QObject {
 public:
  TTypedAheadDrop();
  ~TTypedAheadDrop() override;
  TTypedAheadDrop(const TTypedAheadDrop&) = delete;
  TTypedAheadDrop& operator=(const TTypedAheadDrop&) = delete;

 protected:
  // Whether a key event is let through.
  virtual bool Passes(const QKeyEvent&) { return false; }
  bool eventFilter(QObject* watched, QEvent* event) override;

  bool open_ = false;
};

// While it lives, the application's keys reach only as a box takes them (above).
class TBoxKeys : public TTypedAheadDrop {
 public:
  // Made before the box shows: until it does, every key is dropped.
  TBoxKeys() = default;

  // Called as soon as the box was asked to show: the keys from now on are judged (above). A key
  // the program made itself, or any key off an X server, is the box's from now on, or, with
  // `openNow` false, once `Open` is called: a box that lets what waited run first takes none of
  // the keys that were waiting.
  void Shown(bool openNow = true);
  void Open() { open_ = true; }

 protected:
  bool Passes(const QKeyEvent& key) override;

 private:
  // The server's time once the box's window was on the server; none off an X server.
  std::optional<uint32_t> shown_at_;
  // A key was pressed after a pause since the box could be seen.
  bool answering_ = false;
  // The keys whose press was let through: their releases are too.
  std::set<uint32_t> pressed_;
};

// Lets the events the window system has for the program through with every key dropped: what
// runs just before a box shows, so that keys typed for the window under it reach neither that
// window (whose work waits on the box) nor the box.
void ProcessEventsDroppingKeys();
