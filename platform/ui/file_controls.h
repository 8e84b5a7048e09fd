// Controls that choose files and folders.
//
// TFileNameEdit and TFolderEdit: an edit with a button that asks the message service for a file
// (with the "Text|*.ext" filter and initial folder given) or a folder and puts the answer in the
// edit. OnAfterDialog sees the chosen name first and may change it or refuse it.
//
// TFolderTree and TFileList: a tree of folders and the list of the files of the folder chosen
// in it that match a mask ("*.bkp"); a click on a file reports its full path.
#pragma once

#include <QListView>
#include <QTreeView>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/edit.h"

class QFileSystemModel;
class QToolButton;

class TChoiceEdit : public TEdit {
 public:
  explicit TChoiceEdit(QWidget* parent = nullptr);

  // The name chosen; set `accept` false to keep the edit as it was.
  std::function<void(std::string& name, bool& accept)> OnAfterDialog;
  // Asks for the name as the button does.
  void Choose();

 protected:
  virtual std::optional<std::string> Ask() = 0;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* button_;
};

class TFileNameEdit : public TChoiceEdit {
 public:
  explicit TFileNameEdit(QWidget* parent = nullptr) : TChoiceEdit(parent) {}
  void SetFilter(const std::string& filter) { filter_ = filter; }
  void SetInitialDir(const std::string& folder) { initial_dir_ = folder; }
  void SetDialogTitle(const std::string& title) { title_ = title; }

 protected:
  std::optional<std::string> Ask() override;

 private:
  std::string filter_, initial_dir_, title_;
};

class TFolderEdit : public TChoiceEdit {
 public:
  explicit TFolderEdit(QWidget* parent = nullptr) : TChoiceEdit(parent) {}
  void SetDialogTitle(const std::string& title) { title_ = title; }

 protected:
  std::optional<std::string> Ask() override;

 private:
  std::string title_;
};

class TFileList : public QListView {
 public:
  explicit TFileList(QWidget* parent = nullptr);

  void SetMask(const std::string& mask);
  void SetFolder(const std::string& folder);
  const std::string& Folder() const { return folder_; }
  // The files shown, names only, in order (the folder is read when it is set).
  std::vector<std::string> FileNames() const;

  std::function<void(const std::string& path)> OnFileClick;

 private:
  QFileSystemModel* model_;
  std::string folder_;
};

class TFolderTree : public QTreeView {
 public:
  explicit TFolderTree(QWidget* parent = nullptr);

  void SetFolder(const std::string& folder);
  const std::string& Folder() const { return folder_; }
  // The file list that shows the files of the folder chosen here.
  void SetFileList(TFileList* list);

 private:
  QFileSystemModel* model_;
  TFileList* list_ = nullptr;
  std::string folder_;
};
