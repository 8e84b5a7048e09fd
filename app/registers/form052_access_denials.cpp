/*
 * Shows one user's denied actions as a clickable tree and stores them as rows of T02_ACES.
 * FormCreate makes one widget item for each node of tree_, FormShow ticks the nodes from the
 * stored rows, and clicks change tree_ first, after which Repaint copies its state to the icons.
 * BotaoOKClick writes the ticked texts back. DM->vConsulta must hold the user's number from the
 * first show until the save, since both read it there. Load and save also share DM->Query0.
 */
#include "app/registers/form052_access_denials.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/user_edits.h"
#include "app/core/write_failure_message.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/transaction_guard.h"

TForm052::TForm052(QWidget* parent) : TForm(parent) {
  setWindowTitle(QString::fromUtf8("Marque somente as opções que o usuário NÃO pode acessar"));
  setWindowFlag(Qt::Dialog, true);
  SetPosition(poMainFormCenter);
  SetKeyPreview(true);
  auto* column = new QVBoxLayout(this);
  TreeMenu = new QTreeWidget(this);
  TreeMenu->setObjectName("TreeMenu");
  TreeMenu->setHeaderHidden(true);
  TreeMenu->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeMenu->setContextMenuPolicy(Qt::CustomContextMenu);
  column->addWidget(TreeMenu);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  BotaoOK = new QPushButton("OK", this);
  BotaoOK->setObjectName("BotaoOK");
  BotaoOK->setToolTip(QString::fromUtf8("Efetua a gravação dos dados."));
  buttons->addWidget(BotaoOK);
  column->addLayout(buttons);
  resize(520, 600);
  connect(TreeMenu, &QTreeWidget::itemClicked, this, [this] { TreeMenuClick(); });
  // A right click selects too.
  connect(TreeMenu, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (QTreeWidgetItem* item = TreeMenu->itemAt(at)) TreeMenu->setCurrentItem(item);
  });
  connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
  OnCreate = [this] { FormCreate(); };
  OnShow = [this] { FormShow(); };
  OnClose = [this](TCloseAction& action) { FormClose(action); };
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
}

void TForm052::FormCreate() {
  TreeMenu->clear();
  items_.clear();
  tree_.Build(DenialMenu());
  // A parent comes before its children in Nodes(), so items_.at(node.Parent) already exists when a
  // child needs it.
  for (const TAccessTree::TNode& node : tree_.Nodes()) {
    auto* item = node.Parent < 0 ? new QTreeWidgetItem(TreeMenu)
                                 : new QTreeWidgetItem(items_.at(node.Parent));
    item->setText(0, QString::fromStdString(node.Text));
    // items_.size() before the push is this node's own position, the number TreeMenuClick later
    // hands to tree_.Click.
    item->setData(0, Qt::UserRole, static_cast<int>(items_.size()));
    items_.push_back(item);
  }
  TreeMenu->expandAll();
  TreeMenu->scrollToTop();
  Repaint();
}

void TForm052::FormShow() {
  // Rows are read on the first show only; a later show of the same form keeps the ticks as they
  // stand.
  if (loaded_) return;
  loaded_ = true;
  qdb::TQDBQuery& query = *DM->Query0;
  SetQueryLines(query, {"Select * From T02_ACES ", "Where ", "T02_NumUsuario = :P00"});
  query.ParamByName("P00")->SetAsInteger(DM->vConsulta);
  query.Open();
  std::vector<std::string> captions;
  for (query.First(); !query.Eof(); query.Next())
    captions.push_back(query.FieldByName("T02_ACAO")->AsString());
  tree_.Load(captions);
  Repaint();
}

// items_ and Nodes() run in parallel, one item per node, so one index serves both. Any rebuild of
// the tree must refill items_ too.
void TForm052::Repaint() {
  const QIcon denied = QApplication::style()->standardIcon(QStyle::SP_DialogCancelButton);
  for (size_t i = 0; i < items_.size(); ++i)
    items_[i]->setIcon(0, tree_.Nodes()[i].Data.Selecionado == 1 ? denied : QIcon());
}

void TForm052::TreeMenuClick() {
  QTreeWidgetItem* item = TreeMenu->currentItem();
  if (item == nullptr) return;
  tree_.Click(item->data(0, Qt::UserRole).toInt());
  Repaint();
}

void TForm052::BotaoOKClick() {
  qdb::TQDBQuery& query = *DM->Query0;
  try {
    // The guard lives inside the try block, so an exception ends it without a commit, and the
    // rollback comes before the message is shown.
    qdb::TTransactionGuard transaction(*DM->Database1);
    // All old rows go first, so an unticked action needs no delete of its own. With nothing
    // ticked, the loop adds no row and the user is left with no denials.
    SetQueryLines(query, {"Delete From T02_ACES ", "Where ", "T02_NumUsuario = :P00"});
    query.ParamByName("P00")->SetAsInteger(DM->vConsulta);
    query.ExecSQL();
    for (const std::string& text : tree_.Ticked()) {
      SetQueryLines(query,
                    {"Insert Into T02_ACES  (T02_NumUsuario ,     T02_Acao       ,     T02_Acesso "
                     "     )  ",
                     "Values               ", "(:P00, :P01, :P02 )  "});
      query.ParamByName("P00")->SetAsInteger(DM->vConsulta);
      // The caption itself is stored, not the action's name, and Load compares it literally. A row
      // saved under a caption that is later reworded no longer ticks its node.
      query.ParamByName("P01")->SetAsString(text);
      query.ParamByName("P02")->SetAsString("N");
      query.ExecSQL();
    }
    query.Close();
    transaction.Commit();
  } catch (const std::exception& error) {
    DM->MyMessage(
        MensagemDeGravacao(error, "Ocorreu um erro na leitura dos dados. Tente novamente."),
        kBotaoOK, mtError, this);
    return;
  }
  // The error icon on success is the screen's own.
  DM->MyMessage(
      "As alterações nas permissões estarão disponíveis na próxima vez que você entrar no "
      "programa.",
      kBotaoOK, mtError, this);
  Close();
}

void TForm052::FormClose(TCloseAction& action) {
  action = caHide;
  // Releases the result that FormShow left open when the screen is closed without saving.
  DM->Query0->Close();
}

void TForm052::FormKeyDown(int& key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Escape) {
    key = 0;
    Close();
  }
}
