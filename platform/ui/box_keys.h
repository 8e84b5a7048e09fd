// The keys a box takes: a message box, or a dialog that asks something as one does (the copy
// count), takes none typed before it stood on the screen, since those were meant for the window
// under it (a scanner's number and its Enter, say), and would otherwise answer it. On an X server
// the moment it stands there is the server's time once the box's window is exposed, set against
// each key's server timestamp, so that a key typed before the box showed is dropped however late
// the program comes to read it; and the keys of a burst begun before that (key_bursts.h), or begun
// less than a burst's gap after it, are dropped too, however long the burst goes on: a scanner's
// or a typist's keys that were on their way as the box came up answer nothing, whatever the
// machine's speed. The first key pressed after a pause, once the box has stood for a burst's gap,
// is the box's, and so is every key after it. A release is let through only when its press was,
// so that a key pressed before the box cannot end its way there. Elsewhere, what the window
// system had for the program when the box was shown is dropped.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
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

// While it lives, the application's keys reach only as the box `box` takes them (above). Made
// before the box shows.
class TBoxKeys : public TTypedAheadDrop {
 public:
  explicit TBoxKeys(QWidget& box);

  // The box was shown and what waited was read: off an X server, the keys from now on are its.
  void Shown();

 protected:
  bool Passes(const QKeyEvent& key) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> box_;
  const bool by_server_time_;
  std::optional<uint32_t> shown_at_;
  // A key was pressed after a pause since the box stood on the screen.
  bool answering_ = false;
  // The keys whose press was let through: their releases are too.
  std::set<uint32_t> pressed_;
};

// Lets the events the window system has for the program through with every key dropped: what
// runs just before a box shows, so that keys typed for the window under it reach neither that
// window (whose work waits on the box) nor the box.
void ProcessEventsDroppingKeys();
