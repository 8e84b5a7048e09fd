#include "app/core/form000_main_window.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <vector>

#include "app/core/action_table.h"
#include "app/core/data_module.h"
#include "app/core/file_routines.h"
#include "app/core/form001_overlay.h"
#include "app/core/form090_style.h"
#include "app/core/main_actions.h"
#include "app/core/message_buttons.h"
#include "app/core/program_folder.h"
#include "app/core/schema_upgrade.h"
#include "app/core/screen_registry.h"
#include "app/core/single_instance.h"
#include "app/core/terminate_request.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/qdb_table.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/string_list.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/held_messages.h"
#include "platform/ui/image_box.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/modal_level.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/screen_tabs.h"
#include "platform/ui/style_manager.h"
#include "platform/ui/ui_errors.h"

TForm000* Form000 = nullptr;

namespace {

std::optional<QSize>& ScreenSizeInPlace() {
  static std::optional<QSize> size;
  return size;
}

// The empty working area behind the tabs: a quiet gradient with the program's name, and the
// library's logo over it when the configuration names one.
class TDesktopArea : public QWidget {
 public:
  explicit TDesktopArea(QWidget* parent) : QWidget(parent) { setObjectName("Desktop"); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QColor base = palette().color(QPalette::Window);
    QLinearGradient shade(rect().topLeft(), rect().bottomLeft());
    shade.setColorAt(0, base.lighter(115));
    shade.setColorAt(1, base.darker(125));
    painter.fillRect(rect(), shade);
    QColor ink = palette().color(QPalette::WindowText);
    ink.setAlpha(60);
    painter.setPen(ink);
    QFont title = font();
    title.setPixelSize(std::max(24, height() / 9));
    title.setBold(true);
    painter.setFont(title);
    const QRect upper(0, 0, width(), height() / 2);
    painter.drawText(upper, Qt::AlignHCenter | Qt::AlignBottom, kProgramTitle);
    QFont subtitle = font();
    subtitle.setPixelSize(std::max(12, height() / 28));
    painter.setFont(subtitle);
    const QString library = DM != nullptr && !DM->vCliente.empty()
                                ? QString::fromStdString(DM->vCliente)
                                : QString::fromUtf8("Gestão da biblioteca escolar");
    painter.drawText(QRect(0, height() / 2 + 8, width(), height() / 2), Qt::AlignHCenter,
                     library);
  }
};

// The configuration table's file in the program folder, whatever the case of its name.
bool ConfigurationTableExists() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(ProgramFolder(), error)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "T03_CONF.DAT") return true;
  }
  return false;
}

template <typename T>
T* WidgetUp(QWidget* widget, QWidget* stop) {
  for (QWidget* w = widget; w != nullptr && w != stop; w = w->parentWidget())
    if (auto* found = dynamic_cast<T*>(w)) return found;
  return nullptr;
}

// Whether the Up and Down keys are the focused control's own: they choose in a list, step a
// number or a date, move in a memo or among the choices of a radio group.
bool UsesArrows(QWidget* focus, QWidget* screen) {
  return WidgetUp<QComboBox>(focus, screen) != nullptr ||
         WidgetUp<QAbstractSpinBox>(focus, screen) != nullptr ||
         WidgetUp<TDBDateEdit>(focus, screen) != nullptr ||
         WidgetUp<TNumberEdit>(focus, screen) != nullptr ||
         WidgetUp<QAbstractItemView>(focus, screen) != nullptr ||
         WidgetUp<QPlainTextEdit>(focus, screen) != nullptr ||
         WidgetUp<QTextEdit>(focus, screen) != nullptr ||
         WidgetUp<QRadioButton>(focus, screen) != nullptr;
}

std::string FileNameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

QSize ScreenSize() {
  if (ScreenSizeInPlace()) return *ScreenSizeInPlace();
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->size() : QSize(1024, 768);
}

void SetScreenSize(std::optional<QSize> size) {
  ScreenSizeInPlace() = size;
}

TForm000::TForm000(QWidget* parent) : TForm(parent) {
  setObjectName("Form000");
  setWindowTitle(kProgramTitle);
  QFont arial("Arial");
  arial.setPixelSize(12);
  setFont(arial);
  // Placed once, before it first shows: the designed width and the whole height the screen
  // leaves to windows, centred in that room (Show places it); an activation never moves it.
  const QRect room = QGuiApplication::primaryScreen() != nullptr
                         ? QGuiApplication::primaryScreen()->availableGeometry()
                         : QRect(0, 0, 1024, 768);
  resize(std::min(kDesignedWidth, room.width()), room.height());
  SetPosition(poScreenCenter);
  SetKeyPreview(true);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  Ribbon1 = new TRibbon(this);
  Ribbon1->setObjectName("Ribbon1");
  // Close-set buttons, their drop-down marks under the captions: the three pages fit the
  // window's designed width.
  Ribbon1->setStyleSheet(
      "QToolButton { font-size: 11px; padding: 0px; }");
  column->addWidget(Ribbon1);
  centre_ = new QStackedWidget(this);
  desktop_ = new TDesktopArea(centre_);
  auto* desktop_layout = new QVBoxLayout(desktop_);
  desktop_layout->setContentsMargins(0, 0, 0, 0);
  Image1 = new TImageBox(desktop_);
  Image1->setObjectName("Image1");
  Image1->hide();
  Image1->installEventFilter(this);
  desktop_layout->addWidget(Image1);
  AdvOfficeMDITabSet1 = new TScreenTabs(centre_);
  AdvOfficeMDITabSet1->setObjectName("AdvOfficeMDITabSet1");
  centre_->addWidget(desktop_);
  centre_->addWidget(AdvOfficeMDITabSet1);
  column->addWidget(centre_, 1);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  const int widths[3] = {500, 120, 50};
  for (int i = 0; i < 3; ++i) {
    panels_[i] = new QLabel(StatusBar1);
    // The date's panel grows to its text in larger fonts.
    if (i < 2)
      panels_[i]->setFixedWidth(widths[i]);
    else
      panels_[i]->setMinimumWidth(widths[i]);
    panels_[i]->setContentsMargins(4, 0, 4, 0);
    StatusBar1->addWidget(panels_[i]);
  }
  column->addWidget(StatusBar1);

  actions_ = std::make_unique<TMainActions>(
      *this, *Ribbon1, *AdvOfficeMDITabSet1, ActionList1, ScreenRegistry(),
      TMainActions::TButtons{[this] { btAjudaClick(); }, [this] { SairdoPrograma1Click(); }});
  AdvOfficeMDITabSet1->OnCurrentChanged = [this] { ShowDesktop(); };

  OnCreate = [this] { FormCreate(); };
  OnShow = [this] { FormShow(); };
  OnActivate = [this] { FormActivate(); };
  OnClose = [this](TCloseAction& action) { FormClose(action); };
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
  ApplicationModalEvents().OnModalBegin = [this] { ApplicationEvents1ModalBegin(); };
  ApplicationModalEvents().OnModalEnd = [this] { ApplicationEvents1ModalEnd(); };
}

TForm000::~TForm000() {
  ApplicationModalEvents() = {};
  if (Form000 == this) Form000 = nullptr;
}

void TForm000::ShowDesktop() {
  centre_->setCurrentWidget(AdvOfficeMDITabSet1->count() > 0
                                ? static_cast<QWidget*>(AdvOfficeMDITabSet1)
                                : desktop_);
}

void TForm000::FormCreate() {
  if (!ProgramInstance().Acquire()) {
    DM->MyMessage(kSingleCopyMessage, kBotaoOK, mtError, this);
    OnShow = nullptr;
    OnActivate = nullptr;
    RequestTerminate();
    return;
  }
  const QSize screen = ScreenSize();
  if (screen.width() < 1024)
    DM->MyMessage(
        "A resolução de vídeo mínima exigida pelo Pradimo é 1024 x 768\rEste computador está "
        "com a resolução inferior ao necessário:\rLargura: " +
            std::to_string(screen.width()) + "\r" + "Altura: " + std::to_string(screen.height()) +
            "\r" +
            "Esta diferença poderá provocar que parte das janelas não sejam exibidas corretamente.",
        kBotaoOK, mtError, this);

  TFormatSettings& formats = FormatSettings();
  formats.DateSeparator = '/';
  formats.ShortDateFormat = "dd/mm/yyyy";
  formats.LongDateFormat = "dd/mm/yyyy";
  formats.DecimalSeparator = ',';
  formats.ThousandSeparator = '.';
  formats.TimeSeparator = ':';

  DM->vProgramaAberto = true;
  vFlag = false;
  DM->vVersao = "8.5.1";
  DM->vDataVersao = "Nov/2019";
  DM->vCabecalho = "Pradimo " + DM->vVersao;
  setWindowTitle(QString::fromStdString(DM->vCabecalho + " [" + DM->vCliente + "] "));
  Ribbon1->SetActivePage(kFirstRibbonPage);

  panels_[0]->setText(QString::fromStdString("Pasta de instalação: " + ProgramFolder()));
  panels_[1]->setText(QString::fromStdString(FileNameOf(ProgramFileName())));
  panels_[2]->setText(QString::fromStdString(DateToStr(ServiceToday())));

  // The saved style. A folder without tables yet (the first start, before FormShow makes them)
  // has none saved: the entry's style stays.
  if (ConfigurationTableExists()) {
    auto style = CreateForm<TForm090>();
    const std::string chosen = style->SelectedStyle();
    style.reset();
    if (!chosen.empty()) TStyleManager::SetStyle(chosen);
  }
}

void TForm000::FormShow() {
  if (shown_once_) return;
  shown_once_ = true;
  DM->ConectaBancoDados(ProgramFolder());
  try {
    TSchemaUpgrade(*DM, TUpgradeMessages::Silent).NovosCamposNasTabelas();
  } catch (const Exception&) {
    // The upgrade's failures wait for the next start or the reorganisation.
  }
  qdb::TQDBTable& config = *DM->T03_Config;
  config.Close();
  config.Open();
  const bool asks_login = config.FieldByName("T03_PedeSenha")->AsBoolean();
  if (asks_login) {
    ScreenRegistry().RunStartHook(TStartHook::Login);
    if (TerminateRequested()) {
      config.Close();
      return;
    }
    DisableDeniedActions();
  } else {
    actions_->Run(*FindActionEntry("SIS_Sobre"));
  }
  CopyConfiguration();
  if (TAction* local = actions_->Find("REL5_AcervoLocal")) local->SetVisible(DM->vExibirLocal);
  QCoreApplication::processEvents();
  if (!DM->vArqFoto.empty()) {
    Image1->setVisible(Image1->LoadFromFile(ProgramFolder() + DM->vArqFoto));
  }
  CriaAtalhoAreaTrabalho(kProgramTitle);
}

void TForm000::DisableDeniedActions() {
  qdb::TQDBQuery& query = *DM->Query0;
  query.Close();
  query.SQL().Clear();
  query.SQL().Add("Select * From T02_ACES");
  query.SQL().Add("Where ");
  query.SQL().Add("T02_NumUsuario = :P00 ");
  query.ParamByName("P00")->SetAsInteger(DM->vNumUsuario);
  query.Open();
  std::vector<std::string> denied;
  for (query.First(); !query.Eof(); query.Next())
    denied.push_back(query.FieldByName("T02_Acao")->AsString());
  query.Close();
  for (int i = 0; i < ActionList1.Count(); ++i) {
    TAction& action = ActionList1.Action(i);
    for (const std::string& caption : denied)
      if (action.Caption() == caption) action.SetEnabled(false);
  }
}

void TForm000::CopyConfiguration() {
  qdb::TQDBTable& config = *DM->T03_Config;
  if (!config.Active()) config.Open();
  auto field = [&config](const char* name) { return config.FieldByName(name); };
  DM->vLimiteItensEmpr = field("T03_LimiteItensEmpr")->AsInteger();
  DM->vEmiteRecibo = field("T03_ImpRecibo")->AsBoolean();
  DM->vReciboDevol = field("T03_ReciboDevolucao")->AsBoolean();
  DM->vTamanhoCarta = false;
  DM->vMargemSuperior = field("T03_MarSup")->AsInteger();
  DM->vRodape = field("T03_Rodape")->AsString();
  DM->vExibirLocal = field("T03_ExibirLocal")->AsBoolean();
  DM->vReciboA5 = field("T03_ReciboA5")->AsBoolean();
  DM->vArqFoto = field("T03_ArqFoto")->AsString();
  DM->vMsgEmAtraso = field("T03_MsgEmAtraso")->AsBoolean();
  DM->vPastaAlternat = field("T03_PastaBackup")->AsString();
  DM->vCheckRelat = field("T03_Relatorio")->AsBoolean();
  DM->vMultaDia = field("T03_MultaDia")->AsFloat();
  config.Close();
}

void TForm000::FormActivate() {
  // The window is drawn before the start-up work; keys typed meanwhile wait for the screen whose
  // opening may have brought this activation, and a click's release for the watch below.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // A dialog of the backup or the version check gives the activation back when it closes: that
  // activation finds the work under way and leaves it be.
  if (vFlag || activating_) return;
  activating_ = true;
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{activating_};
  // What the start-up work has to tell waits until the click or the keys that brought the
  // activation are done with: the activation comes inside the opening of the day's first screen,
  // and a box shown now would take the button's release, and the click with it, or the keys
  // typed meanwhile for the screen's field (a scanner's read, its Enter answering the box).
  TMessageHold hold;
  ScreenRegistry().RunStartHook(TStartHook::AutomaticBackup);
  ScreenRegistry().RunStartHook(TStartHook::VersionCheck);
  vFlag = true;
  ShowOnceInputRests(hold.Take(),
                     [window = QPointer<TForm000>(this)](const THeldMessage& message) {
                       // Closed meanwhile, the program has nothing more to say.
                       if (window && window->isVisible() && DM != nullptr)
                         DM->MyMessage(message.text, kBotaoOK, message.type, window);
                     });
}

void TForm000::FormClose(TCloseAction& action) {
  action = caHide;
  if (DM != nullptr) DM->vProgramaAberto = false;
  try {
    AdvOfficeMDITabSet1->CloseAll();
    if (DM != nullptr) DM->Database1->Close();
  } catch (...) {
    RequestTerminate();
    throw;
  }
  RequestTerminate();
}

void TForm000::FormKeyDown(int& key, Qt::KeyboardModifiers) {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr || focus->window() != window()) return;
  TForm* screen = TForm::FormOf(focus);
  if (screen == nullptr) return;
  if (WidgetUp<TDBGrid>(focus, screen) != nullptr) return;
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  // A screen that moves on Enter itself does so; moving here too would skip a control.
  const bool enter_is_screens = enter && screen->EnterAsTabActive();
  if (auto* combo = WidgetUp<TDBLookupCombo>(focus, screen)) {
    if (enter && !combo->DroppedDown() && !enter_is_screens) screen->SelectNext(combo, true);
    if (key == Qt::Key_Delete) combo->SetKeyValue(Variant(-1));
    return;
  }
  // Enter on a button is its press (the form's own); the arrows of a control that uses them are
  // its own too.
  if (enter && (qobject_cast<QPushButton*>(focus) || qobject_cast<QToolButton*>(focus))) return;
  if ((key == Qt::Key_Down || key == Qt::Key_Up) && UsesArrows(focus, screen)) return;
  if ((enter && !enter_is_screens) || key == Qt::Key_Down)
    screen->SelectNext(focus, true);
  else if (key == Qt::Key_Up)
    screen->SelectNext(focus, false);
}

void TForm000::Image1DblClick() {
  DM->MyMessage(
      "A imagem para ocupar toda a área de trabalho no programa deverá ter a dimensão de " +
          std::to_string(Image1->width()) + "x" + std::to_string(Image1->height()),
      kBotaoOK, mtError, this);
}

bool TForm000::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Image1 && event->type() == QEvent::MouseButtonDblClick) {
    FireEvent([this] { Image1DblClick(); });
    return true;
  }
  return TForm::eventFilter(watched, event);
}

void TForm000::ApplicationEvents1ModalBegin() {
  if (vFlag && Form001 != nullptr) Form001->Display();
}

void TForm000::ApplicationEvents1ModalEnd() {
  if (vFlag && Form001 != nullptr) Form001->hide();
}

void TForm000::SairdoPrograma1Click() {
  Close();
}

void TForm000::btAjudaClick() {
  const std::string manual = ProgramFolder() + "Help8.exe";
  if (!IsExistingFile(manual)) {
    DM->MyMessage(kManualMissingMessage, kBotaoOK, mtInformation, this);
    return;
  }
  try {
    ExecutaArquivo(manual, "");
  } catch (const Exception&) {
    // The manual is a help, not a step of any work: its failure is not reported.
  }
}
