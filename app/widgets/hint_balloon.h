// TVqHintBalloon: makes every hint of the program a speech balloon. While it exists, the
// program's tooltips no longer show; instead, when the mouse has rested HintTime milliseconds on
// a control that has a hint (its own tooltip or an ancestor's), a balloon window shows the text
// above the pointer, and it goes away after the hint hide pause, on a click, a key or the wheel,
// or when the mouse leaves the control.
//
// The last balloon made is the program's current one: its colour, font and line separator are
// the ones every balloon shows with. Destroying it makes the one made before it current again,
// and with none left the plain tooltips are back.
//
// The hint pauses belong to the program, not to one balloon: making a balloon sets the hint
// pause to its HintTime, and assigning HintTime or HintPause sets the pause or the hide pause.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>

#include "app/widgets/font_look.h"
#include "app/widgets/hint_balloon_window.h"
#include "app/widgets/latest_instance.h"

// The program's hint timing, in milliseconds: how long the mouse rests before a hint shows, and
// how long a hint stays.
struct HintTimings {
  int pause = 500;
  int hide_pause = 2500;
};
HintTimings& ApplicationHintTimings();

class TVqHintBalloon : public QObject {
 public:
  explicit TVqHintBalloon(QObject* owner = nullptr);
  ~TVqHintBalloon() override;

  // The fill; the default is the tooltip base colour.
  const QColor& Color() const { return look_.color; }
  void SetColor(const QColor& value) { look_.color = value; }
  const TVqFont& Font() const { return look_.font; }
  void SetFont(const TVqFont& value) { look_.font = value; }
  uint16_t HintPause() const { return hint_pause_; }
  void SetHintPause(uint16_t value);
  uint16_t HintTime() const { return hint_time_; }
  void SetHintTime(uint16_t value);
  QChar LineSeparator() const { return look_.line_separator; }
  void SetLineSeparator(QChar value) { look_.line_separator = value; }

  static TVqHintBalloon* Current();
  // The window this balloon shows its hints in.
  TVqHintBalloonWindow& Window() { return window_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Waits for the mouse to rest on `control` (nothing for nullptr), hiding what shows.
  void Follow(QWidget* control);
  void ShowHint();
  void HideHint();

  BalloonLook look_;
  uint16_t hint_pause_ = 5000;
  uint16_t hint_time_ = 500;
  LatestInstance<TVqHintBalloon> order_{this};
  TVqHintBalloonWindow window_;
  QPointer<QWidget> hinted_;  // the control whose hint is awaited or shown
  QTimer pause_timer_;
  QTimer hide_timer_;
};
