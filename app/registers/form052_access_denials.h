// TForm052: the actions a user may not run ("Marque somente as opções que o usuário NÃO pode
// acessar"), for the user number in DM.vConsulta, opened modally by the user screens.
//
// The tree (form052_access_tree.h) is built when the screen is made and loaded with the user's
// rows of T02_ACES when it is first shown. Saving replaces all the user's rows with one per ticked
// node in one transaction; a failure is rolled back, keeps the earlier rows and leaves the screen
// open. The denials take effect at the next login.
#pragma once

#include "app/registers/form052_access_tree.h"
#include "platform/ui/form.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TForm052 : public TForm {
 public:
  explicit TForm052(QWidget* parent = nullptr);

  QTreeWidget* TreeMenu = nullptr;
  QPushButton* BotaoOK = nullptr;
  const TAccessTree& Tree() const { return tree_; }
  // The widget item of a node.
  QTreeWidgetItem* Item(int node) const { return items_.at(node); }

  void FormCreate();
  void FormShow();
  void FormClose(TCloseAction& action);
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
  void TreeMenuClick();
  void BotaoOKClick();

 private:
  void Repaint();
  TAccessTree tree_;
  std::vector<QTreeWidgetItem*> items_;
  bool loaded_ = false;
};
