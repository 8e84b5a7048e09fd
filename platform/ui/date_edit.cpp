/*
 * Turns the masked text of an edit into a date and back, and lets a calendar popup fill it in.
 * Typed text is judged by ParseDate, which IsValid, Date and StoreText all go through. CanExit
 * runs first and notes in date_refused_ why it refused; RefuseExit reads that note to choose
 * between its own message and the base class's.
 */
#include "platform/ui/date_edit.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QLocale>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/data/field.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/message_service.h"

namespace {

QString DateText(TDateTime value) {
  return QString::fromStdString(FormatDateTime("dd/mm/yyyy", value));
}

bool WholeNumber(const QString& part, int& value) {
  // toInt skips blanks around a number, so " 5" would pass as 5; a half-filled part has to be
  // refused here.
  if (part.contains(' ')) return false;
  bool ok = false;
  value = part.toInt(&ok);
  return ok;
}

}  // namespace

TDBDateEdit::TDBDateEdit(QWidget* parent) : TDBEdit(parent), button_(new QToolButton(this)) {
  setInputMask("99/99/9999; ");
  button_->setText("▾");
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setCursor(Qt::ArrowCursor);
  setTextMargins(0, 0, 20, 0);
  connect(button_, &QToolButton::clicked, this, [this] { DropDown(); });
}

void TDBDateEdit::resizeEvent(QResizeEvent* event) {
  TDBEdit::resizeEvent(event);
  PlaceEditButton(*this, *button_);
}

bool TDBDateEdit::ParseDate(const QString& text, TDateTime& value) {
  // The fixed positions are checked before the parts are cut out: for "07/03/2024" they are 07, 03
  // and 2024.
  if (text.size() != 10 || text[2] != '/' || text[5] != '/') return false;
  int day = 0, month = 0, year = 0;
  if (!WholeNumber(text.mid(0, 2), day) || !WholeNumber(text.mid(3, 2), month) ||
      !WholeNumber(text.mid(6, 4), year))
    return false;
  return TryEncodeDate(year, month, day, value);
}

bool TDBDateEdit::IsNull() const {
  // displayText keeps the mask's blanks, which text() drops, so the comparison needs it.
  return displayText() == kEmptyText;
}

bool TDBDateEdit::IsValid() const {
  TDateTime value;
  return IsNull() || ParseDate(displayText(), value);
}

TDateTime TDBDateEdit::Date() const {
  TDateTime value = 0;
  if (!ParseDate(displayText(), value)) return 0;
  return value;
}

void TDBDateEdit::SetDate(TDateTime value) {
  setText(DateText(value));
}

void TDBDateEdit::Clear() {
  setText({});
}

QString TDBDateEdit::FieldText(TField& field, bool) const {
  if (field.IsNull()) return {};
  return DateText(field.AsDateTime());
}

// The passed text is ignored and the displayed mask is read instead, so the blanks count when Null
// is told from a bad date.
void TDBDateEdit::StoreText(TField& field, const QString&) {
  if (IsNull()) {
    field.Clear();
    return;
  }
  TDateTime value;
  if (!ParseDate(displayText(), value))
    throw EConvertError("'" + displayText().toStdString() + "' não é uma data válida.");
  field.SetAsDateTime(value);
}

bool TDBDateEdit::CanExit() {
  date_refused_ = !IsValid();
  if (date_refused_) return false;
  return TDBEdit::CanExit();
}

void TDBDateEdit::RefuseExit() {
  if (date_refused_) {
    date_refused_ = false;
    MessageService().MessageDlg("'" + displayText().toStdString() + "' não é uma data válida.",
                                mtError, {mbOK});
    selectAll();
    return;
  }
  TDBEdit::RefuseExit();
}

void TDBDateEdit::SetShownDate(TDateTime value) {
  // Without edit mode the text stays as it was, so a choice in the calendar cannot alter a
  // read-only field.
  if (!BeginChange()) return;
  SetDate(value);
  Changed();
}

void TDBDateEdit::DropDown() {
  QDialog popup(this, Qt::Popup);
  popup.setWindowTitle(QString::fromStdString(calendar_title_));
  auto* layout = new QVBoxLayout(&popup);
  layout->setContentsMargins(1, 1, 1, 1);
  auto* calendar = new QCalendarWidget(&popup);
  calendar->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
  calendar->setGridVisible(true);
  calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  QTextCharFormat weekend;
  if (weekends_) weekend.setForeground(Qt::red);
  calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
  calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
  int year, month, day;
  // The calendar needs a real date to open on, so an empty or invalid text starts it at today.
  DecodeDate(IsNull() || !IsValid() ? MessageService().Today() : Date(), year, month, day);
  calendar->setSelectedDate(QDate(year, month, day));
  layout->addWidget(calendar);
  connect(calendar, &QCalendarWidget::activated, &popup, [&](QDate chosen) {
    SetShownDate(EncodeDate(chosen.year(), chosen.month(), chosen.day()));
    popup.accept();
  });
  connect(calendar, &QCalendarWidget::clicked, &popup, [&](QDate chosen) {
    SetShownDate(EncodeDate(chosen.year(), chosen.month(), chosen.day()));
    popup.accept();
  });
  popup.move(mapToGlobal(QPoint(0, height())));
  // exec returns only when the popup closes, so the handlers' references to the local popup stay
  // valid while they can run.
  popup.exec();
}
