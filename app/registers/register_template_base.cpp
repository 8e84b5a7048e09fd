/*
 * Gives every register screen its data chain, page control, event wiring and common helpers, and
 * writes changed rows to the database. Rows travel from Query1 through DSprovider1 into ClientDS1
 * and reach the controls by DataSource1; changes go back the same way when GravaRegistro applies
 * them. The constructor sends the form's events to virtual methods, so derived screens only
 * override them. The first show rearranges the Tab order, and the destructor takes the parts down
 * in a fixed order: handlers, list, controls, components.
 */
#include "app/registers/register_template_base.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <vector>

#include "app/core/data_module.h"
#include "app/core/write_failure_message.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/provider.h"
#include "platform/rtl/component.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/enter_as_tab.h"
#include "platform/ui/error_log.h"
#include "platform/ui/page_control.h"

namespace {

// The owner deletes the component, so the returned pointer must not be deleted and is good only
// while the owner lives.
template <typename T>
T* Make(TComponent* owner, const std::string& name) {
  T* component = new T(owner);
  component->SetName(name);
  return component;
}

}  // namespace

// Doubles each single quote so the text can stand inside an SQL literal: D'OESTE becomes D''OESTE.
// The enclosing quotes are left to the caller.
std::string LiteralSQL(const std::string& typed) {
  std::string literal;
  literal.reserve(typed.size());
  for (char c : typed) {
    literal += c;
    if (c == '\'') literal += '\'';
  }
  return literal;
}

// Posts a pending edit and sends the single resulting change to the database. The caller must go
// by the returned value, not by `erro`: past the Post, `erro` holds the default message even on
// success. With nothing changed, no update is sent and the answer is true.
bool GravaRegistro(TClientDataSet& list, const std::string& padrao, std::string& erro) {
  try {
    if (list.State() == dsEdit || list.State() == dsInsert) list.Post();
  } catch (const std::exception& error) {
    erro = MensagemDeGravacao(error, padrao);
    return false;
  }
  erro = padrao;
  // A closed list is not in browse state either, so it ends here with the default message.
  if (list.State() != dsBrowse) return false;
  // ApplyUpdates sends the whole change log, so with more than one change waiting this save would
  // also write rows it was not asked to.
  if (list.ChangeCount() > 1) return false;
  // Made before ApplyUpdates, so that it is in place when the update fails and can supply the
  // message afterwards.
  TFalhaDeGravacao falha(list);
  try {
    // The 0 means that no error is tolerated; the result is the number of rows that failed.
    if (list.ChangeCount() == 1 && list.ApplyUpdates(0) > 0) {
      erro = falha.Mensagem(padrao);
      return false;
    }
  } catch (const std::exception& error) {
    erro = MensagemDeGravacao(error, padrao);
    return false;
  }
  // Success means an empty change log, so a change still waiting counts as a failure even without
  // an error.
  return list.ChangeCount() == 0;
}

namespace {

bool NaBarra(QWidget* widget, QWidget* form) {
  // Climbs the parents and stops before the form itself, so a button nested deeper in a bar still
  // counts as part of it.
  for (QWidget* w = widget; w != nullptr && w != form; w = w->parentWidget())
    if (w->objectName() == "Panel1" || w->objectName() == "Panel11") return true;
  return false;
}

// The push buttons of a layout as they stand in it, left to right (nested layouts and panels
// included).
void BotoesEmOrdem(QLayout* layout, std::vector<QWidget*>& botoes) {
  if (layout == nullptr) return;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    // An item is a widget, a nested layout or a spacer. A spacer has neither a widget nor a
    // layout, so it ends in the null test above.
    if (QWidget* widget = item->widget()) {
      if (qobject_cast<QPushButton*>(widget) != nullptr)
        botoes.push_back(widget);
      else
        BotoesEmOrdem(widget->layout(), botoes);
    } else {
      BotoesEmOrdem(item->layout(), botoes);
    }
  }
}

// The screens add their fields to the template's page after the template made its bars, so the
// order of making puts the bars' buttons before those fields: at the first show, the buttons of
// the bottom bars (Panel1, Panel11) go last in the order of Tab, after every field, in the order
// they stand in their bar.
void BotoesPorUltimo(TForm& form) {
  QWidget* ultimo = nullptr;
  // The focus chain is a ring, so coming back to the form ends the walk.
  for (QWidget* w = form.nextInFocusChain(); w != nullptr && w != &form;
       w = w->nextInFocusChain()) {
    // Skipped are widgets of another form embedded in this one, those Tab does not stop at, and
    // those that pass their focus to a proxy.
    if (TForm::FormOf(w) != &form || !(w->focusPolicy() & Qt::TabFocus) ||
        w->focusProxy() != nullptr)
      continue;
    // After the walk, `ultimo` is the last Tab stop that is not a bar button; the bars are chained
    // behind it.
    if (qobject_cast<QPushButton*>(w) == nullptr || !NaBarra(w, &form)) ultimo = w;
  }
  if (ultimo == nullptr) return;
  std::vector<QWidget*> botoes;
  for (const char* barra : {"Panel1", "Panel11"})
    for (QWidget* panel : form.findChildren<QWidget*>(barra))
      if (TForm::FormOf(panel) == &form) BotoesEmOrdem(panel->layout(), botoes);
  for (QWidget* botao : botoes) {
    if (!(botao->focusPolicy() & Qt::TabFocus)) continue;
    // Each button becomes the anchor for the next: with last field F and buttons A and B, Tab goes
    // F, A, B.
    QWidget::setTabOrder(ultimo, botao);
    ultimo = botao;
  }
}

// Waits for the form's first Show event, when derived constructors have added their fields, and
// then orders the Tab stops once. It removes itself as a filter before the work, so later shows
// keep the order. The form is its parent and deletes it.
class TTabOrderAtFirstShow : public QObject {
 public:
  explicit TTabOrderAtFirstShow(TForm& form) : QObject(&form), form_(form) {
    form.installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      form_.removeEventFilter(this);
      BotoesPorUltimo(form_);
    }
    // False lets the event go on to the form.
    return false;
  }

 private:
  TForm& form_;
};

}  // namespace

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
  // Only fields flagged pfInKey identify the row in an update, so a list to be written needs its
  // key flag set after opening.
  DSprovider1->SetUpdateMode(upWhereKeyOnly);
  ClientDS1 = Make<TClientDataSet>(components_.get(), "ClientDS1");
  ClientDS1->SetProvider(DSprovider1);
  DataSource1 = Make<TDataSource>(components_.get(), "DataSource1");
  DataSource1->SetDataSet(ClientDS1);
  Query0 = Make<qdb::TQDBQuery>(components_.get(), "Query0");
  // Without the data module the screen is still built, but its queries have no session or
  // database.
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

  // The lambdas call virtual methods, and by the time events arrive these resolve to the derived
  // screen's overrides.
  OnActivate = [this] { FormActivate(); };
  OnClose = [this](TCloseAction& action) { FormClose(action); };
  OnResize = [this] { FormResize(); };
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
  new TTabOrderAtFirstShow(*this);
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
  } catch (const std::exception& error) {
    // Nothing may leave a destructor; the failure is only logged.
    LogError("TRegisterTemplate: closing the list", error);
  }
  // findChildren returns a separate list, so deleting the children does not disturb the loop.
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
  enter_as_tab_.reset();
  components_.reset();
}

void TRegisterTemplate::FormActivate() {
  if (DM == nullptr) return;
  // The session name is taken again at each activation, but only for closed queries; an open one
  // keeps its session.
  for (qdb::TQDBQuery* query : {Query1, Query0})
    if (!query->Active()) query->SetSessionName(DM->Database1->SessionName());
}

void TRegisterTemplate::FormClose(TCloseAction& action) {
  // Closing destroys the form, so pointers to it are invalid afterwards.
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

// Returns the group and hands the surrounding panel back through `panel3`. The centre alignment
// keeps the group at its own size instead of stretching it over the page.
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
  // Reaches labels at any depth, but only those that exist now; a label added later needs another
  // Paint.
  for (QLabel* label : panel->findChildren<QLabel*>())
    label->setStyleSheet("color: " + text + ";");
  panel->update();
}

void TRegisterTemplate::Foca(QWidget* control) {
  if (control != nullptr) FocusControl(control);
}
