/*
 * Starts the program, runs its event loop and takes it down again. RunProgram prepares the
 * environment first (program folder, message service, style, texts), then creates the data module,
 * main window and overlay, and publishes each through a global pointer. RegisterCoreScreens
 * supplies the registry with makers for the screens of this part, along with the login hook. An
 * environment switch can replace the dialogs with a service that prints their text and answers by
 * itself.
 */
#include "app/core/program_entry.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/core/data_module.h"
#include "app/core/file_routines.h"
#include "app/core/form000_main_window.h"
#include "app/core/form001_overlay.h"
#include "app/core/form010_configuration.h"
#include "app/core/form013_password.h"
#include "app/core/form020_history.h"
#include "app/core/form070_login.h"
#include "app/core/form080_about.h"
#include "app/core/form090_style.h"
#include "app/core/program_folder.h"
#include "app/core/screen_registry.h"
#include "app/core/terminate_request.h"
#include "components/qdb_startup.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_message_service.h"
#include "platform/ui/style_manager.h"
#include "platform/ui/system_texts.h"

namespace {

// The message service of the test-only switch: answers every dialog and prints its text; a
// question gets `question_answer`, and "today" is `today` (with the clock's time of day) when
// given.
class TPrintingMessageService : public TQtMessageService {
 public:
  TPrintingMessageService(int question_answer, std::optional<TDateTime> today)
      : question_answer_(question_answer), today_(today) {}

  // A dialog that offers OK gets mrOk; one without it counts as a question and gets the preset
  // answer.
  int MessageDlg(const std::string& text, TMsgDlgType, TMsgDlgButtons buttons) override {
    Print(text);
    return buttons.Contains(mbOK) ? mrOk : question_answer_;
  }
  TDateTime Now() override {
    const TDateTime now = ::Now();
    // The fixed date replaces the day alone: with 2024-03-05 given and the clock at 14:30, the
    // result is 2024-03-05 14:30.
    return today_ ? *today_ + TimeOf(now) : now;
  }
  void ShowMessage(const std::string& text) override { Print(text); }
  void ShowException(const std::exception& error) override { Print(error.what()); }
  // The file and folder choosers return no value, so no path is ever supplied in this mode.
  std::optional<std::string> OpenFileName(const TFileChoice&) override { return std::nullopt; }
  std::optional<std::string> SaveFileName(const TFileChoice&) override { return std::nullopt; }
  std::optional<std::string> SelectFolder(const std::string&, const std::string&) override {
    return std::nullopt;
  }

 private:
  static void Print(const std::string& text) {
    std::string line;
    // Messages use a carriage return as line break. Written out as a backslash and "r", it keeps
    // each such message on one output line.
    for (char c : text) line += c == '\r' ? std::string("\\r") : std::string(1, c);
    std::printf("dialog: %s\n", line.c_str());
    // Flushed at once, so a program reading the output through a pipe sees the text without
    // waiting for the buffer to fill.
    std::fflush(stdout);
  }

  int question_answer_;
  std::optional<TDateTime> today_;
};

// The test-only switch's service, or none when the switch is off.
std::unique_ptr<TMessageService> ScriptedDialogs() {
  const char* value = std::getenv("PRADIMO_SCRIPTED_DIALOGS");
  const std::string mode = value != nullptr ? value : "";
  // "1" answers questions with No and "yes" with Yes; other values, or none, leave the service
  // off.
  if (mode != "1" && mode != "yes") return nullptr;
  std::optional<TDateTime> today;
  int year = 0, month = 0, day = 0;
  TDateTime date;
  // The date needs all three numbers and must exist. 2024-02-30 passes sscanf but not
  // TryEncodeDate, so the real date stays in use.
  if (const char* text = std::getenv("PRADIMO_SCRIPTED_TODAY");
      text != nullptr && std::sscanf(text, "%4d-%2d-%2d", &year, &month, &day) == 3 &&
      TryEncodeDate(year, month, day, date))
    today = date;
  return std::make_unique<TPrintingMessageService>(mode == "yes" ? mrYes : mrNo, today);
}

}  // namespace

void TTraducao::ChangeValues() {
  InstallPortugueseTranslations();
}

void RegisterCoreScreens(TScreenRegistry& registry) {
  // Makers are stored here, not screens; a form is created when its maker is called.
  registry.RegisterScreen("SIS_Skin", [] { return CreateForm<TForm090>(); });
  registry.RegisterScreen("SIS_Sobre", [] { return CreateForm<TForm080>(); });
  registry.RegisterScreen("SIS_Historico", [] { return CreateForm<TForm020>(); });
  registry.RegisterScreen("FER_AlteraSenha", [] { return CreateForm<TForm013>(); });
  registry.RegisterScreen("SIS_Configura", [] { return CreateForm<TForm010>(); });
  RegisterLoginHook(registry);
}

int RunProgram(int argc, char** argv) {
  // Qt needs the application object before any widget is created, and it must outlive them all; as
  // the first local it is destroyed last.
  QApplication application(argc, argv);
  // The engine's components, with the session "Default", before the data module needs them.
  qdb::TQDBStartup components;
  InitProgramFolder(argc, argv);
  // Before anything reads a table through the current folder.
  MudaParaPastaPrograma();
  // With the switch off the pointer is null and the message service already in place is kept.
  if (auto scripted = ScriptedDialogs()) SetMessageService(std::move(scripted));
  InstallMessageServiceExceptionHandler();
  TStyleManager::SetStyle("Cyan Night");
  QApplication::setApplicationName("Pradimo 8");
  TTraducao::ChangeValues();

  // DM is a plain pointer to the object owned here. It is set before the main window is created,
  // because forms read it while they are being built.
  auto dm = std::make_unique<TDM>();
  DM = dm.get();
  std::unique_ptr<TForm000> main_window = CreateForm<TForm000>();
  Form000 = main_window.get();
  auto overlay = std::make_unique<TForm001>();
  Form001 = overlay.get();

  int status = 0;
  // The start can already have requested the end, for instance by a dismissed login. The window is
  // then not shown, no loop runs and the status stays 0.
  if (!TerminateRequested()) {
    Form000->Show();
    status = RunEventLoop();
  }
  // Taken down in reverse order of creation, with the data module last because the forms use it.
  // Each global is cleared before its object is destroyed, so code that tests the pointer during
  // destruction finds null and not a half-destroyed object.
  Form001 = nullptr;
  overlay.reset();
  Form000 = nullptr;
  main_window.reset();
  DM = nullptr;
  dm.reset();
  return status;
}
