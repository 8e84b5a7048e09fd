// The login at start and the logged user's password change, on a bootstrapped folder with a few
// users, typed into the screens as the librarian would.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "app/core/action_table.h"
#include "app/core/form013_password.h"
#include "app/core/form070_login.h"
#include "app/core/main_actions.h"
#include "platform/ui/edit.h"
#include "tests/app/core/main_window_fixture.h"

namespace app_testing {
namespace {

class LoginTest : public MainWindowTest {
 protected:
  void SetUp() override {
    TForm070::ResetFailures();
    qdb::TQDBDatabase& database = *Module().Database1;
    Exec(database, "Insert Into T01_USUA (T01_Usuario, T01_Senha) Values ('ANA', 'SOL')");
    Exec(database, "Insert Into T01_USUA (T01_Usuario, T01_Senha) Values ('BETO', 'LUA')");
    Exec(database,
         "Insert Into T01_USUA (T01_Usuario, T01_Senha, T01_Exclusao) "
         "Values ('CAIO', 'MAR', '2024-01-10')");
    dm_ = std::make_unique<TDM>();
    DM = dm_.get();
    DM->ConectaBancoDados(Folder());
  }
  void TearDown() override { TForm070::ResetFailures(); }

  // Shows the login; each attempt types a name and password and presses OK. With `finish` the
  // dialog is closed by its title bar after the attempts (if still open).
  void Login(std::vector<std::pair<std::string, std::string>> attempts, bool finish = false) {
    auto screen = CreateForm<TForm070>();
    TForm070* login = screen.get();
    QTimer::singleShot(0, login, [login, attempts, finish] {
      for (const auto& [name, password] : attempts) {
        if (!TForm::IsLive(login) || !login->isVisible()) return;
        login->frNome->clear();
        login->frSenha->clear();
        QTest::keyClicks(login->frNome, QString::fromStdString(name));
        QTest::keyClicks(login->frSenha, QString::fromStdString(password));
        login->BotaoOK->click();
      }
      if (finish && login->isVisible()) login->Close();
    });
    ShowModalAndFree(std::move(screen));
  }
  static constexpr const char* kWrong = "Usuário inexistente ou senha inválida.";
};

TEST_F(LoginTest, TheRightPairLogsTheUserIn) {
  // Typed in lower case, the edits make it upper case.
  Login({{"beto", "lua"}});
  EXPECT_EQ(DM->vNumUsuario, 2);
  EXPECT_EQ(DM->vUsuario, "BETO");
  EXPECT_EQ(DM->vSenha, "LUA");
  EXPECT_EQ(DM->vLogado, "S");
  EXPECT_FALSE(TerminateRequested());
  EXPECT_TRUE(service->Texts().empty());
}

// Enter in the name leaves the dialog as it was (the password is still to come); Enter in the
// password presses OK, with a wrong pair (reported, counted) and then the right one.
TEST_F(LoginTest, EnterInThePasswordLogsInAndEnterInTheNameDoesNot) {
  service->Answer(mrOk);
  for (const bool right : {false, true}) {
    SCOPED_TRACE(right ? "right pair" : "wrong pair");
    bool stayed = false;
    auto screen = CreateForm<TForm070>();
    TForm070* login = screen.get();
    QTimer::singleShot(0, login, [&, login] {
      const size_t messages = service->Texts().size();
      login->activateWindow();
      if (!QTest::qWaitForWindowActive(login)) {
        login->Close();
        return;
      }
      login->frNome->setFocus(Qt::OtherFocusReason);
      QTest::keyClicks(login->frNome, "beto");
      QTest::keyClick(login->frNome, Qt::Key_Return);
      stayed = login->isVisible() && DM->vLogado.empty() && service->Texts().size() == messages;
      login->frSenha->setFocus(Qt::OtherFocusReason);
      QTest::keyClicks(login->frSenha, right ? "lua" : "sol");
      QTest::keyClick(login->frSenha, Qt::Key_Return);
      if (login->isVisible()) login->Close();
    });
    ShowModalAndFree(std::move(screen));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(DM->vLogado, right ? "S" : "");
    EXPECT_EQ(TForm070::Failures(), 1);
    ClearTerminateRequest();
  }
  EXPECT_EQ(service->Texts(), std::vector<std::string>{kWrong});
}

TEST_F(LoginTest, WrongPairsAreCountedOverTheRunAndTheThirdEndsTheProgram) {
  // A wrong password, a deleted user, an unknown one: each reported; the third ends the run,
  // its message still shown.
  service->Answer(mrOk).Answer(mrOk);
  Login({{"ANA", "LUA"}, {"CAIO", "MAR"}}, /*finish=*/true);
  EXPECT_EQ(TForm070::Failures(), 2);
  EXPECT_EQ(DM->vLogado, "");
  EXPECT_TRUE(TerminateRequested());  // closed without a login
  ClearTerminateRequest();
  service->Answer(mrOk);
  Login({{"ZECA", "X"}});
  EXPECT_EQ(service->Texts(), (std::vector<std::string>{kWrong, kWrong, kWrong}));
  EXPECT_TRUE(TerminateRequested());
  EXPECT_EQ(DM->vNumUsuario, 0);
}

TEST_F(LoginTest, ClosingOrFimWithoutALoginEndsTheProgram) {
  for (bool by_fim : {false, true}) {
    ClearTerminateRequest();
    auto screen = CreateForm<TForm070>();
    TForm070* login = screen.get();
    QTimer::singleShot(0, login, [login, by_fim] {
      if (by_fim)
        login->BotaoFim->click();
      else
        login->Close();
    });
    ShowModalAndFree(std::move(screen));
    EXPECT_TRUE(TerminateRequested()) << by_fim;
  }
}

TEST_F(LoginTest, TheStartLogsInAndDisablesExactlyTheUsersDeniedCaptions) {
  qdb::TQDBDatabase& database = *DM->Database1;
  // The report by location shows, so that only denials leave an action disabled.
  Exec(database, "Update T03_CONF Set T03_PedeSenha = True, T03_ExibirLocal = True");
  // BETO's rows: two actions and a group (which names no action); the other rows are another
  // user's and one differs from a caption in letter case only.
  for (const char* row :
       {"(2, 'Inclusão de Leitores', 'N')", "(2, 'Realiza Cópia de Segurança (Backup)', 'N')",
        "(2, '- Cadastro', 'N')", "(2, 'alteração de leitores', 'N')",
        "(1, 'Alteração de Leitores', 'N')"})
    Exec(database, std::string("Insert Into T02_ACES (T02_NumUsuario, T02_Acao, T02_Acesso) "
                               "Values ") +
                       row);
  RegisterLoginHook(ScreenRegistry());
  for (const TActionEntry& entry : ActionTable()) Stub(entry.name);
  QTimer::singleShot(0, [] {
    auto* login = dynamic_cast<TForm070*>(TForm::ActiveForm());
    ASSERT_NE(login, nullptr);
    QTest::keyClicks(login->frNome, "BETO");
    QTest::keyClicks(login->frSenha, "LUA");
    login->BotaoOK->click();
  });
  TForm000& window = Start();
  EXPECT_EQ(DM->vNumUsuario, 2);
  std::vector<std::string> disabled;
  for (const TActionEntry& entry : ActionTable())
    if (!window.Actions().Find(entry.name)->Enabled()) disabled.push_back(entry.caption);
  std::sort(disabled.begin(), disabled.end());
  EXPECT_EQ(disabled, (std::vector<std::string>{"Inclusão de Leitores",
                                                "Realiza Cópia de Segurança (Backup)"}));
}

class PasswordTest : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    DM->vNumUsuario = 2;
    DM->vUsuario = "BETO";
    DM->vSenha = "LUA";
    DM->vLogado = "S";
  }
  // One opening; each attempt types the current and new password and presses OK.
  void Change(std::vector<std::pair<std::string, std::string>> attempts) {
    auto screen = CreateForm<TForm013>();
    TForm013* form = screen.get();
    EXPECT_EQ(form->frUsuario->Text(), "BETO");
    QTimer::singleShot(0, form, [form, attempts] {
      for (const auto& [current, fresh] : attempts) {
        if (!TForm::IsLive(form) || !form->isVisible()) return;
        form->frSenha->SetText(current);
        form->frNovaSenha->SetText(fresh);
        form->BotaoOK->click();
      }
      if (TForm::IsLive(form) && form->isVisible()) form->Close();
    });
    ShowModalAndFree(std::move(screen));
  }
  std::string StoredPassword() {
    return Column(*DM->Database1, "Select T01_Senha From T01_USUA Where T01_NumUsuario = 2")[0];
  }
};

TEST_F(PasswordTest, ThreeWrongCurrentPasswordsInOneOpeningEndTheProgram) {
  service->Answer(mrOk).Answer(mrOk);
  Change({{"SOL", "NOVA"}, {"lua", "NOVA"}});  // exact comparison: "lua" is not "LUA"
  EXPECT_FALSE(TerminateRequested());
  // A new opening counts from zero again.
  service->Answer(mrOk).Answer(mrOk).Answer(mrOk);
  Change({{"X", "NOVA"}, {"Y", "NOVA"}, {"Z", "NOVA"}});
  EXPECT_TRUE(TerminateRequested());
  EXPECT_EQ(service->Texts().back(), "Senha atual incorreta.");
  EXPECT_EQ(StoredPassword(), "LUA");
}

TEST_F(PasswordTest, ABlankNewPasswordIsRefusedAndAGoodOneIsStored) {
  service->Answer(mrOk).Answer(mrOk);
  Change({{"LUA", "   "}, {"LUA", "ESTRELA"}});
  EXPECT_EQ(service->Texts(),
            (std::vector<std::string>{"Informe a nova senha.", "Senha alterada com sucesso."}));
  EXPECT_EQ(StoredPassword(), "ESTRELA");
  EXPECT_EQ(DM->vSenha, "ESTRELA");
  EXPECT_EQ(Column(*DM->Database1, "Select T01_Senha From T01_USUA Where T01_NumUsuario = 1")[0],
            "SOL");
}

}  // namespace
}  // namespace app_testing
