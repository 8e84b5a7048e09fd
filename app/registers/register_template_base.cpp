#include "app/registers/register_template_base.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/core/data_module.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/provider.h"
#include "platform/rtl/component.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/enter_as_tab.h"
#include "platform/ui/page_control.h"

namespace {

template <typename T>
T* Make(TComponent* owner, const std::string& name) {
  T* component = new T(owner);
  component->SetName(name);
  return component;
}

}  // namespace

std::string LiteralSQL(const std::string& typed) {
  std::string literal;
  literal.reserve(typed.size());
  for (char c : typed) {
    literal += c;
    if (c == '\'') literal += '\'';
  }
  return literal;
}

bool GravaRegistro(TClientDataSet& list) {
  try {
    if (list.State() == dsEdit || list.State() == dsInsert) list.Post();
  } catch (const std::exception&) {
    return false;
  }
  if (list.State() != dsBrowse) return false;
  if (list.ChangeCount() > 1) return false;
  try {
    if (list.ChangeCount() == 1 && list.ApplyUpdates(0) > 0) return false;
  } catch (const std::exception&) {
    return false;
  }
  return list.ChangeCount() == 0;
}

TRegisterTemplate::TRegisterTemplate(QWidget* parent)
    : TForm(parent), components_(std::make_unique<TComponent>()) {
  setWindowFlag(Qt::FramelessWindowHint, true);
  SetKeyPreview(true);
  QFont look("Arial");
  look.setPixelSize(12);
  setFont(look);

  enter_as_tab_ = std::make_unique<TEnterAsTab>(*this);
  JvEnterAsTab1 = enter_as_tab_.get();

  Query1 = Make<qdb::TQDBQuery>(components_.get(), "Query1");
  DSprovider1 = Make<TDataSetProvider>(components_.get(), "DSprovider1");
  DSprovider1->SetDataSet(Query1);
  DSprovider1->SetOptions({poAutoRefresh, poAllowCommandText});
  DSprovider1->SetUpdateMode(upWhereKeyOnly);
  ClientDS1 = Make<TClientDataSet>(components_.get(), "ClientDS1");
  ClientDS1->SetProvider(DSprovider1);
  DataSource1 = Make<TDataSource>(components_.get(), "DataSource1");
  DataSource1->SetDataSet(ClientDS1);
  Query0 = Make<qdb::TQDBQuery>(components_.get(), "Query0");
  if (DM != nullptr) {
    for (qdb::TQDBQuery* query : {Query1, Query0}) {
      query->SetSessionName(DM->Database1->SessionName());
      query->SetDatabaseName(DM->Database1->DatabaseName());
    }
  }

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  PageControl1 = new TPageControl(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->SetButtonTabs(true);
  column->addWidget(PageControl1, 1);

  OnActivate = [this] { FormActivate(); };
  OnClose = [this](TCloseAction& action) { FormClose(action); };
  OnResize = [this] { FormResize(); };
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
}

TRegisterTemplate::~TRegisterTemplate() {
  // The screen's handlers are gone with its derived parts: no dataset event may reach them.
  for (TDataSet* dataset : {static_cast<TDataSet*>(ClientDS1), static_cast<TDataSet*>(Query1)}) {
    dataset->AfterOpen = nullptr;
    dataset->AfterClose = nullptr;
    dataset->AfterScroll = nullptr;
    dataset->OnCalcFields = nullptr;
  }
  // The controls go before the datasets they are bound to.
  try {
    ClientDS1->Close();
  } catch (...) {
  }
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
  enter_as_tab_.reset();
  components_.reset();
}

void TRegisterTemplate::FormActivate() {
  if (DM == nullptr) return;
  for (qdb::TQDBQuery* query : {Query1, Query0})
    if (!query->Active()) query->SetSessionName(DM->Database1->SessionName());
}

void TRegisterTemplate::FormClose(TCloseAction& action) {
  action = caFree;
}

void TRegisterTemplate::BotaoFecharClick() {
  Close();
}

void TRegisterTemplate::FormResize() {}

void TRegisterTemplate::FormKeyDown(int&, Qt::KeyboardModifiers) {}

QPushButton* TRegisterTemplate::MakeButton(QWidget* parent, const char* name,
                                           const std::string& caption, const std::string& hint) {
  auto* button = new QPushButton(QString::fromStdString(caption), parent);
  button->setObjectName(name);
  button->setToolTip(QString::fromStdString(hint));
  button->setMinimumSize(96, 30);
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

QFrame* TRegisterTemplate::MakePanel(QWidget* parent, const char* name) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setAutoFillBackground(true);
  return panel;
}

QGroupBox* TRegisterTemplate::MakeCentredGroup(QWidget* page, QFrame*& panel3) {
  panel3 = MakePanel(page, "Panel3");
  panel3->setFrameShape(QFrame::NoFrame);
  auto* centre = new QGridLayout(panel3);
  auto* group = new QGroupBox(panel3);
  group->setObjectName("GroupBox1");
  centre->addWidget(group, 0, 0, Qt::AlignCenter);
  return group;
}

void TRegisterTemplate::Paint(QWidget* panel, uint32_t bgr) {
  if (panel == nullptr) return;
  QPalette palette = panel->palette();
  const QColor background = ColorFromBgr(bgr);
  palette.setColor(QPalette::Window, background);
  // The panel's captions stay readable on its own colour whatever the style's text colour.
  palette.setColor(QPalette::WindowText, background.lightness() >= 128 ? Qt::black : Qt::white);
  panel->setPalette(palette);
  // The style's own sheet colours captions; the panel's captions take the panel's text colour.
  const QString text = palette.color(QPalette::WindowText).name();
  for (QLabel* label : panel->findChildren<QLabel*>())
    label->setStyleSheet("color: " + text + ";");
  panel->update();
}

void TRegisterTemplate::Foca(QWidget* control) {
  if (control != nullptr) FocusControl(control);
}
