/*
 * Lets the user pick files and folders, by dialog or by browsing. In a choice edit the button runs
 * Choose, which takes a name from the subclass's Ask, passes it through OnAfterDialog and writes
 * it to the edit if accepted. A folder picked in the tree goes on to the linked list, which
 * reports clicked files by full path.
 */
#include "platform/ui/file_controls.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QToolButton>

#include "platform/ui/message_service.h"
#include "platform/ui/ui_errors.h"

TChoiceEdit::TChoiceEdit(QWidget* parent) : TEdit(parent), button_(new QToolButton(this)) {
  button_->setText("…");
  button_->setFocusPolicy(Qt::NoFocus);
  // Keeps text out from under the button: in an edit 24 high, PlaceEditButton makes it 20 wide,
  // starting 22 from the right edge.
  setTextMargins(0, 0, 22, 0);
  connect(button_, &QToolButton::clicked, this, [this] {
    // An exception must not escape a slot into Qt's event loop.
    try {
      Choose();
    } catch (...) {
      HandleEventException();
    }
  });
}

void TChoiceEdit::resizeEvent(QResizeEvent* event) {
  TEdit::resizeEvent(event);
  PlaceEditButton(*this, *button_);
}

void TChoiceEdit::Choose() {
  std::optional<std::string> chosen = Ask();
  if (!chosen) return;
  bool accept = true;
  std::string name = *chosen;
  FireEvent(OnAfterDialog, name, accept);
  if (accept) SetText(name);
}

std::optional<std::string> TFileNameEdit::Ask() {
  TFileChoice choice;
  choice.title = title_;
  choice.filter = filter_;
  choice.initial_dir = initial_dir_;
  return MessageService().OpenFileName(choice);
}

std::optional<std::string> TFolderEdit::Ask() {
  return MessageService().SelectFolder(title_, Text());
}

TFileList::TFileList(QWidget* parent) : QListView(parent), model_(new QFileSystemModel(this)) {
  model_->setFilter(QDir::Files);
  // Files that fail the mask are hidden; by default they would show greyed.
  model_->setNameFilterDisables(false);
  setModel(model_);
  connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
    FireEvent(OnFileClick, model_->filePath(index).toStdString());
  });
}

void TFileList::SetMask(const std::string& mask) {
  // "*.bkp;*.txt" gives two filters; an empty mask gives none, so every file shows.
  model_->setNameFilters(QString::fromStdString(mask).split(';', Qt::SkipEmptyParts));
}

void TFileList::SetFolder(const std::string& folder) {
  folder_ = folder;
  setRootIndex(model_->setRootPath(QString::fromStdString(folder)));
}

std::vector<std::string> TFileList::FileNames() const {
  // The model reads in the background; the folder itself answers at once.
  QDir dir(QString::fromStdString(folder_));
  std::vector<std::string> names;
  for (const QString& name : dir.entryList(model_->nameFilters(), QDir::Files, QDir::Name))
    names.push_back(name.toStdString());
  return names;
}

TFolderTree::TFolderTree(QWidget* parent) : QTreeView(parent), model_(new QFileSystemModel(this)) {
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  model_->setRootPath(QDir::rootPath());
  setModel(model_);
  for (int column = 1; column < model_->columnCount(); ++column) hideColumn(column);
  header()->hide();
  connect(this, &QTreeView::clicked, this, [this](const QModelIndex& index) {
    folder_ = model_->filePath(index).toStdString();
    if (list_ != nullptr) list_->SetFolder(folder_);
  });
}

void TFolderTree::SetFolder(const std::string& folder) {
  folder_ = folder;
  const QModelIndex index = model_->index(QString::fromStdString(folder));
  setCurrentIndex(index);
  scrollTo(index);
  expand(index);
  // Setting the current index emits no clicked signal, so the list is told here.
  if (list_ != nullptr) list_->SetFolder(folder_);
}

void TFolderTree::SetFileList(TFileList* list) {
  list_ = list;
  // A list linked after a folder was chosen catches up at once.
  if (list_ != nullptr && !folder_.empty()) list_->SetFolder(folder_);
}
