/*
 * Fetches a short text over HTTP, reads a build number from it and compares that with
 * kBuildNumber. CheckPublishedVersion does the whole request and folds each failure into
 * Unreachable; Collect gathers the body and PublishedBuild parses it. The form's OK button and the
 * start-up hook both go through BotaoOKClick, which looks at whether the form is visible to decide
 * how much to tell.
 */
#include "app/support/form005_version_check.h"

#include <curl/curl.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/program_folder.h"
#include "app/core/screen_registry.h"
#include "app/core/settings_file.h"
#include "app/core/shared_routines.h"

namespace {

constexpr const char* kNewerBuild =
    "Já se encontra disponível uma nova atualização para esta versão.\rUtilize a opção "
    "<Atualização> para realizar esta operação.";
constexpr const char* kUnreachable =
    "Ocorreu um erro na atualização.\r\rCausas possíveis:\rNão existe conexão com a internet ou "
    "foi desconectado.";
constexpr const char* kNoUpdate = "Não existe atualização disponível no momento.";

// Leading digits are enough: "10s" gives 10, while "", "abc", "0" and "-5" give the fallback. Zero
// must not get through, because libcurl reads a total limit of 0 as no limit.
long Seconds(const std::string& text, long fallback) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return (end != text.c_str() && value > 0) ? value : fallback;
}

// The write callback of libcurl, called once for each piece received. Returning fewer bytes than
// were offered makes the transfer fail, so a body over 4096 bytes ends as Unreachable; one of
// exactly 4096 still passes.
size_t Collect(char* data, size_t size, size_t count, void* target) {
  auto* text = static_cast<std::string*>(target);
  // The file is a line or two; anything long is not it.
  if (text->size() + size * count > 4096) return 0;
  text->append(data, size * count);
  return size * count;
}

}  // namespace

// Only the text before the first line break counts. "Versao=28" and "28" both give 28, while
// "Versao=2.8" gives -1 because of the dot.
int PublishedBuild(const std::string& text) {
  std::string line = AllTrim(text.substr(0, text.find_first_of("\r\n")));
  const std::string key = "Versao=";
  // The comparison is case-sensitive: "versao=28" keeps its prefix and then fails the digit test.
  if (line.size() >= key.size() && line.compare(0, key.size(), key) == 0)
    line = AllTrim(line.substr(key.size()));
  // Nine digits at most, so the largest value, 999999999, fits a 32-bit int and atoi cannot
  // overflow.
  if (line.empty() || line.size() > 9) return -1;
  for (char c : line)
    if (c < '0' || c > '9') return -1;
  return std::atoi(line.c_str());
}

TVersionAnswer CheckPublishedVersion() {
  const TSettingsFile settings(ProgramFolder() + kSettingsFileName);
  const std::string host = AllTrim(settings.Value("Atualizacao", "Servidor"));
  // With no host configured the check ends here, before any network use.
  if (host.empty()) return TVersionAnswer::Unreachable;
  const long connect_limit = Seconds(settings.Value("Atualizacao", "TempoConexao"), 3);
  const long total_limit = Seconds(settings.Value("Atualizacao", "TempoTotal"), 6);
  // The smart pointer releases the handle on each of the returns below.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return TVersionAnswer::Unreachable;
  const std::string url = "http://" + host + kVersionFilePath;
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its time-outs, which could disturb other threads of the
  // program.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, connect_limit);
  // This limit covers the connection time too, so it bounds the whole request: with the fallbacks,
  // 6 seconds and not 3 + 6.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, total_limit);
  // Makes an HTTP status of 400 or above fail the call, so that the text of an error page never
  // reaches PublishedBuild.
  curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(curl.get()) != CURLE_OK) return TVersionAnswer::Unreachable;
  const int published = PublishedBuild(body);
  if (published < 0) return TVersionAnswer::Unreachable;
  // An equal number is not newer: against build 27, 28 gives Newer, while 27 and 26 give NotNewer.
  return published > kBuildNumber ? TVersionAnswer::Newer : TVersionAnswer::NotNewer;
}

TForm005::TForm005(QWidget* parent) : TForm(parent) {
  setWindowTitle(QString::fromUtf8("Atualização do Software"));
  setWindowFlag(Qt::Dialog, true);
  SetPosition(poMainFormCenter);
  SetKeyPreview(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 12);
  auto* notice = new QTextEdit(this);
  notice->setReadOnly(true);
  notice->setAlignment(Qt::AlignCenter);
  notice->setStyleSheet("background: #fffbe6;");
  notice->setPlainText(QString::fromUtf8(
      "Esta opção verifica se existe uma versão mais nova do programa publicada na Internet.\n\n"
      "Nenhum dado da biblioteca é lido ou alterado.\n\n"
      "É necessária uma conexão com a Internet.\n\n"
      "Havendo uma versão nova, instale-a com o programa de instalação, depois de fazer uma "
      "cópia de segurança (backup) e com o programa fechado em todos os computadores da rede."));
  notice->setAlignment(Qt::AlignCenter);
  column->addWidget(notice);
  auto* warning = new QLabel(
      QString::fromUtf8(
          "Execute a opção \"Reordenar Arquivos\" assim que concluir esta operação."),
      this);
  warning->setStyleSheet("color: red; font-weight: bold;");
  column->addWidget(warning);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  BotaoOK = new QPushButton("OK", this);
  BotaoOK->setObjectName("BotaoOK");
  BotaoOK->setToolTip(QString::fromUtf8(
      "Clique aqui para verificar se existe alguma atualização para este software"));
  BotaoFechar = new QPushButton("Fechar", this);
  BotaoFechar->setObjectName("BotaoFechar");
  buttons->addWidget(BotaoOK);
  buttons->addWidget(BotaoFechar);
  column->addLayout(buttons);
  resize(460, 360);
  connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
  connect(BotaoFechar, &QPushButton::clicked, this, [this] { Close(); });
  OnClose = [this](TCloseAction& action) { FormClose(action); };
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
}

// Runs the request on the calling thread, so the program waits until it ends or times out.
// Visibility separates the two uses: a shown form reports each outcome and then closes, a hidden
// one speaks only for Newer.
void TForm005::BotaoOKClick() {
  const bool visible = isVisible();
  const TVersionAnswer answer = CheckPublishedVersion();
  if (answer == TVersionAnswer::Newer) {
    DM->MyMessage(kNewerBuild, kBotaoOK, mtInformation, this);
  } else if (visible) {
    DM->MyMessage(answer == TVersionAnswer::NotNewer ? kNoUpdate : kUnreachable, kBotaoOK, mtError,
                  this);
  }
  if (visible) Close();
}

void TForm005::FormClose(TCloseAction& action) { action = caHide; }

// Sees Escape before the focused control does because the constructor turns key preview on.
// Setting key to 0 marks it as used.
void TForm005::FormKeyDown(int& key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Escape) {
    key = 0;
    Close();
  }
}

void RegisterVersionCheck(TScreenRegistry& registry) {
  registry.RegisterScreen("SIS_Atualiza", [] { return CreateForm<TForm005>(); });
  // The hook makes the form but never shows it, so isVisible() is false in BotaoOKClick and an
  // unreachable host causes no message at start.
  registry.RegisterStartHook(TStartHook::VersionCheck, [] {
    auto screen = CreateForm<TForm005>();
    screen->BotaoOKClick();
  });
}
