// The version check against a web server of the test on 127.0.0.1: what the silent check at
// start and the screen say for a newer, the same or an older build, a closed port and a server
// that never answers.
#include "app/core/form005_version_check.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <fstream>

#include "tests/app/core/loopback_server.h"
#include "tests/app/core/main_window_fixture.h"
#include "tests/support/server_waits.h"

namespace app_testing {
namespace {

class VersionCheckTest : public MainWindowTest {
 protected:
  void SetUp() override {
    dm_ = std::make_unique<TDM>();
    DM = dm_.get();
    DM->ConectaBancoDados(Folder());
  }
  void Settings(const std::string& host) {
    std::ofstream(Folder() + "/pradimo.ini")
        << "[Atualizacao]\nServidor=" << host << "\nTempoConexao=1\nTempoTotal=2\n";
  }
  // A web server answering the information file's path with `body`; other paths get 404.
  static TLoopbackServer::THandler Serving(const std::string& body, std::string* asked) {
    return [body, asked](TLoopbackConnection& connection) {
      std::string request, line;
      if (!connection.ReadLine(request)) return;
      while (connection.ReadLine(line) && !line.empty()) {
      }
      if (asked != nullptr) *asked = request;
      if (request.rfind("GET /atualiza/Quorvel8.inf ", 0) != 0) {
        connection.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      }
      connection.Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    };
  }
  // The silent check at start, as the main window runs it.
  void Silent() {
    RegisterVersionCheck(ScreenRegistry());
    ScreenRegistry().RunStartHook(TStartHook::VersionCheck);
  }
  // The screen shown, OK pressed.
  bool Visible() {
    auto screen = CreateForm<TForm005>();
    TForm005* form = screen.get();
    bool closed = false;
    QTimer::singleShot(0, form, [form, &closed] {
      form->BotaoOKClick();
      closed = form->ModalResult() != 0;
      if (!closed) form->Close();
    });
    ShowModalAndFree(std::move(screen));
    return closed;
  }
};

TEST_F(VersionCheckTest, TheSilentCheckSpeaksOnlyOfANewerBuild) {
  std::string asked;
  TLoopbackServer newer(Serving("Versao=28\r\n", &asked));
  Settings(newer.Address());
  service->Answer(mrOk);
  Silent();
  EXPECT_EQ(asked.rfind("GET /atualiza/Quorvel8.inf HTTP/1.1", 0), 0u);
  ASSERT_EQ(service->Shown().size(), 1u);
  EXPECT_EQ(service->Shown()[0].type, mtInformation);
  EXPECT_EQ(service->Texts()[0],
            "Já se encontra disponível uma nova atualização para esta versão.\rUtilize a opção "
            "<Atualização> para realizar esta operação.");
  for (const char* body : {"27", "26\n", "Versao=27", "sem número", ""}) {
    TLoopbackServer server(Serving(body, nullptr));
    Settings(server.Address());
    Silent();
  }
  EXPECT_EQ(service->Shown().size(), 1u);
}

TEST_F(VersionCheckTest, AtStartAnUnreachableServerSaysNothingAndHoldsLittle) {
  Settings("127.0.0.1:" + std::to_string(TLoopbackServer::ClosedPort()));
  Silent();
  // A server that takes the connection and never answers until the client goes: the transfer's
  // limit ends the wait, which only a check without a limit waits out.
  TLoopbackServer silent([](TLoopbackConnection& connection) {
    connection.WaitForClose(qdb::test_support::kLongWaitMs);
  });
  Settings(silent.Address());
  const auto start = std::chrono::steady_clock::now();
  Silent();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, qdb::test_support::kLongWait);
  EXPECT_TRUE(service->Shown().empty());
  Settings("");  // no host configured
  Silent();
  EXPECT_TRUE(service->Shown().empty());
}

TEST_F(VersionCheckTest, TheScreenTellsTheOutcomeAndCloses) {
  {
    TLoopbackServer same(Serving("27", nullptr));
    Settings(same.Address());
    service->Answer(mrOk);
    EXPECT_TRUE(Visible());
  }
  Settings("127.0.0.1:" + std::to_string(TLoopbackServer::ClosedPort()));
  service->Answer(mrOk);
  EXPECT_TRUE(Visible());
  TLoopbackServer newer(Serving("31", nullptr));
  Settings(newer.Address());
  service->Answer(mrOk);
  EXPECT_TRUE(Visible());
  ASSERT_EQ(service->Texts().size(), 3u);
  EXPECT_EQ(service->Texts()[0], "Não existe atualização disponível no momento.");
  EXPECT_EQ(service->Texts()[1],
            "Ocorreu um erro na atualização.\r\rCausas possíveis:\rNão existe conexão com a "
            "internet ou foi desconectado.");
  EXPECT_EQ(service->Shown()[1].type, mtError);
  EXPECT_EQ(service->Texts()[2].rfind("Já se encontra disponível uma nova atualização", 0), 0u);
}

}  // namespace
}  // namespace app_testing
