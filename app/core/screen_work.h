// TScreenWork: the time a screen's work runs, the work a librarian's click or key on one of its
// buttons started (a backup, a restore, a reorganisation, the deletion of every loan). The work
// lets the window system's events through on its way (its repaints, each box it shows), so a click
// typed meanwhile would be handled inside it: a second click on OK would start the work again
// inside the running one, a click on Fechar or the window's close box would close the screen under
// it. While a TScreenWork lives, the screen's buttons take no click and the screen does not
// close; once it ends, both are as they were, the keyboard on the button that had it.
#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

class QAbstractButton;
class QWidget;
class TForm;

class TScreenWork : public QObject {
 public:
  explicit TScreenWork(TForm& screen);
  ~TScreenWork() override;
  TScreenWork(const TScreenWork&) = delete;
  TScreenWork& operator=(const TScreenWork&) = delete;

 protected:
  // The screen's close requests (its close box, the window manager's close) are refused.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<TForm> screen_;
  // The buttons this work took out of use: the ones it gives back.
  std::vector<QPointer<QAbstractButton>> buttons_;
  QPointer<QWidget> focused_;
};
