/*
 * Copies the list dataset's rows into rows_, mirrors them in the Qt model and selects the row
 * whose key equals key_. News from the list or a changed lookup setting marks the copy stale and
 * goes to ShowKey, which rereads through ReadRows and sets the index. A pick travels the other
 * way: Choose takes the key from rows_, moves the list, then commits. While reading_ is set,
 * ListChanged ignores news, so the combo's own moves through the list cause no rebuild.
 */
#include "platform/ui/lookup_combo.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QTableView>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/ui/ui_errors.h"

namespace {

// Empty names are dropped, so "A;;B" and "A;B;" both give A and B, and an empty string gives no
// names.
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start <= names.size()) {
    const size_t end = names.find(';', start);
    std::string name = names.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!name.empty()) result.push_back(name);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

// A clear key matches nothing, not even another clear one, and values whose comparison throws
// count as different.
bool SameKey(const Variant& a, const Variant& b) {
  if (a.IsClear() || b.IsClear()) return false;
  try {
    return VarCompareValues(a, b) == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace

TDBLookupCombo::TDBLookupCombo(QWidget* parent)
    : QComboBox(parent), list_link_(*this), model_(new QStandardItemModel(this)) {
  auto* view = new QTableView(this);
  view->horizontalHeader()->hide();
  view->verticalHeader()->hide();
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setShowGrid(false);
  view->horizontalHeader()->setStretchLastSection(true);
  setModel(model_);
  setView(view);
  setModelColumn(0);
  setMaxVisibleItems(10);
  link_.OnDataChange = [this] {
    if (Field() != nullptr) {
      key_ = Field()->Value();
      ShowKey();
    }
  };
  link_.OnActiveChange = [this] {
    if (Field() != nullptr) key_ = Field()->Value();
    ShowKey();
  };
  // The opposite direction to the handlers above: key_ is the pending value, and the field takes
  // it when the link asks.
  link_.OnUpdateData = [this] {
    if (Field() != nullptr) Field()->SetValue(key_);
  };
  link_.OnFocusControl = [this] { setFocus(Qt::OtherFocusReason); };
  connect(this, &QComboBox::activated, this, [this](int row) {
    if (!showing_) Choose(row);
  });
}

TDBLookupCombo::~TDBLookupCombo() {
  reading_ = true;  // the list's last news must not rebuild a combo going away
  list_link_.SetDataSource(nullptr);
}

void TDBLookupCombo::SetLookupSource(TDataSource* source) {
  list_link_.SetDataSource(source);
  ListChanged();
}

void TDBLookupCombo::SetLookupField(const std::string& name) {
  lookup_field_ = name;
  ListChanged();
}

void TDBLookupCombo::SetLookupDisplay(const std::string& names) {
  lookup_display_ = names;
  ListChanged();
}

void TDBLookupCombo::ListChanged() {
  if (reading_) return;
  stale_ = true;
  ShowKey();
}

// Refreshes rows_ and the model if stale. A list that is not browsing leaves stale_ set and the
// old rows in use, so a later call tries again.
void TDBLookupCombo::ReadRows() {
  if (!stale_ || reading_) return;
  TDataSet* list = list_link_.Active() ? list_link_.DataSet() : nullptr;
  // A list being edited is read once it is browsing again: reading moves through it.
  if (list != nullptr && list->State() != dsBrowse) return;
  // Cleared before reading, so a read that throws is not repeated until the list changes again.
  stale_ = false;
  rows_.clear();
  if (list != nullptr && !lookup_field_.empty()) {
    reading_ = true;
    list->DisableControls();
    try {
      TField* key_field = list->FieldByName(lookup_field_);
      std::vector<TField*> shown;
      for (const std::string& name : SplitNames(lookup_display_))
        shown.push_back(list->FieldByName(name));
      // Without display names the key itself becomes the text.
      if (shown.empty()) shown.push_back(key_field);
      // Reading walks the whole list, so the current record is remembered here and restored
      // afterwards if its bookmark is still valid.
      const TBookmark here = list->GetBookmark();
      list->First();
      while (!list->Eof()) {
        Row row{key_field->Value(), {}};
        for (TField* field : shown) row.texts.push_back(field->DisplayText());
        rows_.push_back(std::move(row));
        list->Next();
      }
      if (!here.empty() && list->BookmarkValid(here)) list->GotoBookmark(here);
    } catch (...) {
      list->EnableControls();
      reading_ = false;
      throw;
    }
    list->EnableControls();
    reading_ = false;
  }
  showing_ = true;
  // Model rows are added in the order of rows_, because Choose and RowOfKey use one index for
  // both.
  model_->clear();
  for (const Row& row : rows_) {
    QList<QStandardItem*> items;
    for (const std::string& text : row.texts) items << new QStandardItem(QString::fromStdString(text));
    model_->appendRow(items);
  }
  showing_ = false;
}

// With duplicate keys the first row wins; -1 makes ShowKey deselect.
int TDBLookupCombo::RowOfKey(const Variant& key) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (SameKey(rows_[i].key, key)) return static_cast<int>(i);
  return -1;
}

// Errors from reading are reported here rather than thrown, since dataset notifications lead here;
// ListCount lets them through to its caller.
void TDBLookupCombo::ShowKey() {
  try {
    ReadRows();
  } catch (...) {
    HandleEventException();
  }
  showing_ = true;
  setCurrentIndex(RowOfKey(key_));
  showing_ = false;
}

int TDBLookupCombo::ListCount() {
  ReadRows();
  return static_cast<int>(rows_.size());
}

void TDBLookupCombo::SetKeyValue(const Variant& key) {
  key_ = key;
  ShowKey();
  // Unlike Choose, this starts no edit: unless the dataset is already being edited, only the combo
  // changes. OnChange fires in either case.
  if (Bound() && link_.Editing() && Field() != nullptr) {
    Changed();
    if (!Commit()) ReportCommitError();
  }
  FireEvent(OnChange);
}

void TDBLookupCombo::Choose(int row) {
  ReadRows();
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  if (!BeginChange()) {
    // Qt has already moved the index to the clicked row, so a refused change must put back the row
    // of the old key.
    ShowKey();
    return;
  }
  key_ = rows_[row].key;
  if (TDataSet* list = list_link_.Active() ? list_link_.DataSet() : nullptr) {
    // Locate moves the list, and its news must not mark the rows stale. A failed move is reported,
    // but the choice still goes on.
    reading_ = true;
    try {
      list->Locate(lookup_field_, key_, {});
    } catch (...) {
      HandleEventException();
    }
    reading_ = false;
  }
  ShowKey();
  Changed();
  if (!Commit()) ReportCommitError();
  FireEvent(OnChange);
}

void TDBLookupCombo::showPopup() {
  if (Bound() && !link_.CanModify()) return;
  ReadRows();
  dropped_down_ = true;
  QComboBox::showPopup();
}

void TDBLookupCombo::hidePopup() {
  dropped_down_ = false;
  QComboBox::hidePopup();
}

void TDBLookupCombo::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Up, Down and keys that type text are swallowed while the bound field cannot be modified.
  if ((key == Qt::Key_Up || key == Qt::Key_Down || !event->text().isEmpty()) && Bound() &&
      !link_.CanModify()) {
    event->accept();
    return;
  }
  QComboBox::keyPressEvent(event);
}
