#include "platform/ui/screen_tabs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>

#include "platform/ui/form.h"
#include "platform/ui/modal_level.h"
#include "platform/ui/scroll_box.h"

namespace {

// A screen whose activation left the focus outside it takes it where it keeps it: the control
// that last had it, else the control it starts in (its focus proxy), else its first control in
// the order of Tab; so the focus never stays on the tabs.
void FocusInto(TForm& screen) {
  if (!screen.isVisible()) return;
  QWidget* focus = QApplication::focusWidget();
  if (focus != nullptr && screen.isAncestorOf(focus)) return;
  if (screen.FocusControl(screen.ActiveControl())) return;
  if (screen.focusProxy() != nullptr && screen.FocusControl(screen.focusProxy())) return;
  screen.SelectNext(nullptr, true);
}

QToolButton* CornerButton(QWidget* parent, const char* text, const char* hint) {
  auto* button = new QToolButton(parent);
  button->setText(QString::fromUtf8(text));
  button->setToolTip(QString::fromUtf8(hint));
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

TScreenTabs::TScreenTabs(QWidget* parent) : QTabWidget(parent) {
  setTabsClosable(true);
  setMovable(false);
  setDocumentMode(true);
  auto* corner = new QWidget(this);
  auto* row = new QHBoxLayout(corner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  struct Button {
    const char* text;
    const char* hint;
    std::function<void()> run;
  };
  const Button buttons[] = {
      {"|◀", "Primeiro", [this] { First(); }},
      {"◀", "Anterior", [this] { Previous(); }},
      {"▶", "Próximo", [this] { Next(); }},
      {"▶|", "Último", [this] { Last(); }},
      {"✕", "Fechar Abas", [this] { CloseAll(); }},
  };
  for (const Button& b : buttons) {
    QToolButton* button = CornerButton(corner, b.text, b.hint);
    connect(button, &QToolButton::clicked, this, b.run);
    row->addWidget(button);
  }
  setCornerWidget(corner, Qt::TopRightCorner);
  connect(this, &QTabWidget::tabCloseRequested, this, [this](int index) { CloseTab(index); });
  connect(this, &QTabWidget::currentChanged, this, [this](int index) {
    if (OnCurrentChanged) OnCurrentChanged();
    TForm* screen = Screen(index);
    if (screen != nullptr && ModalLevel() == 0) {
      screen->Activate();
      FocusInto(*screen);
    }
  });
}

TScreenTabs::~TScreenTabs() {
  // The screens go down with their tabs now: no tab is to be taken away for them.
  for (int i = 0; i < count(); ++i)
    if (auto* frame = qobject_cast<QScrollArea*>(widget(i)); frame && frame->widget())
      disconnect(frame->widget(), nullptr, frame, nullptr);
}

int TScreenTabs::IndexOf(const std::string& caption) const {
  const QString wanted = QString::fromStdString(caption);
  for (int i = 0; i < count(); ++i)
    if (tabText(i) == wanted) return i;
  return -1;
}

TForm* TScreenTabs::Screen(int index) const {
  QWidget* page = index < 0 ? nullptr : widget(index);
  if (auto* frame = qobject_cast<QScrollArea*>(page)) page = frame->widget();
  return dynamic_cast<TForm*>(page);
}

int TScreenTabs::IndexOfScreen(const TForm* screen) const {
  for (int i = 0; i < count(); ++i)
    if (Screen(i) == screen) return i;
  return -1;
}

TForm* TScreenTabs::Open(const std::string& caption,
                         const std::function<std::unique_ptr<TForm>()>& make) {
  const int existing = IndexOf(caption);
  if (existing >= 0) {
    setCurrentIndex(existing);
    return Screen(existing);
  }
  setUpdatesEnabled(false);
  std::unique_ptr<TForm> screen;
  try {
    screen = make();
  } catch (...) {
    setUpdatesEnabled(true);
    throw;
  }
  setUpdatesEnabled(true);
  if (!screen) return nullptr;
  TForm* shown = screen.release();  // the tab widget owns it from here
  // A screen taller or wider than the room the window leaves it scrolls inside its tab rather
  // than pushing the main window past the edges of the screen, and the control with the focus
  // is scrolled into view.
  auto* frame = new TScrollBox;
  frame->setFrameShape(QFrame::NoFrame);
  frame->setWidgetResizable(true);
  frame->setWidget(shown);
  // A screen that frees itself takes its tab with it.
  connect(shown, &QObject::destroyed, frame, [this, frame] {
    const int at = indexOf(frame);
    if (at >= 0) removeTab(at);
    frame->deleteLater();
  });
  const int index = addTab(frame, QString::fromStdString(caption));
  tabBar()->setTabToolTip(index, {});
  if (QWidget* close = tabBar()->tabButton(index, QTabBar::RightSide))
    close->setToolTip(QString::fromUtf8("Fechar"));
  setCurrentIndex(index);
  if (index == 0 && ModalLevel() == 0) {  // the first tab: no change signal
    shown->Activate();
    FocusInto(*shown);
  }
  return shown;
}

bool TScreenTabs::CloseTab(int index) {
  TForm* screen = Screen(index);
  if (screen == nullptr) return false;
  if (!screen->Close()) return false;
  const int still = IndexOfScreen(screen);
  if (still >= 0) removeTab(still);
  screen->hide();
  screen->setParent(nullptr);
  screen->deleteLater();
  return true;
}

bool TScreenTabs::CloseAll() {
  while (count() > 0)
    if (!CloseTab(0)) return false;
  return true;
}

void TScreenTabs::Next() {
  if (currentIndex() + 1 < count()) setCurrentIndex(currentIndex() + 1);
}

void TScreenTabs::Previous() {
  if (currentIndex() > 0) setCurrentIndex(currentIndex() - 1);
}
