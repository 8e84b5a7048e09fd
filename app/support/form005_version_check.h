// TForm005: the check for a newer build ("Atualização do Software"). It only tells: it downloads,
// installs and restarts nothing.
//
// The check reads "/atualiza/Quorvel8.inf" over HTTP from the host of the settings file
// ([Atualizacao] Servidor, "host" or "host:port"). That file is a short text whose first line
// holds the published build number, alone or as "Versao=NN"; a number above this build's
// (kBuildNumber) is a newer build. The connection and the whole transfer have time limits
// ([Atualizacao] TempoConexao and TempoTotal, in seconds; 3 and 6 when missing), so the silent
// check at start never holds the program long.
//
// Shown modally (SIS_Atualiza), OK checks and tells the outcome, and the screen closes. Made
// without being shown (the VersionCheck start-up hook), BotaoOKClick speaks only of a newer build.
#pragma once

#include <string>

#include "platform/ui/form.h"

class QPushButton;
class TScreenRegistry;

inline constexpr int kBuildNumber = 27;
inline constexpr const char* kVersionFilePath = "/atualiza/Quorvel8.inf";

enum class TVersionAnswer { Newer, NotNewer, Unreachable };

// Asks the host of the settings file; any failure (no host, no connection, time-out, an HTTP
// error, a file without a number) is Unreachable.
TVersionAnswer CheckPublishedVersion();
// The build number of the file's text; -1 when it holds none.
int PublishedBuild(const std::string& text);

class TForm005 : public TForm {
 public:
  explicit TForm005(QWidget* parent = nullptr);

  QPushButton* BotaoOK = nullptr;
  QPushButton* BotaoFechar = nullptr;

  void BotaoOKClick();
  void FormClose(TCloseAction& action);
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
};

// Registers SIS_Atualiza and the silent check at start.
void RegisterVersionCheck(TScreenRegistry& registry);
