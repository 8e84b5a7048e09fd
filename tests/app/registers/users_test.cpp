// The user screens: the inclusion's checks, its transaction and the number it hands on, the
// login switch written by each click and never by the load, the two lists' filters (quotes
// included), the deletion's date and the first user that is never deleted, and the failures of
// a save (a refused post, another workstation's transaction) that never end in a success.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <stdexcept>

#include "app/core/screen_registry.h"
#include "app/registers/form052_access_denials.h"
#include "app/registers/form060_user_inclusion.h"
#include "app/registers/form062_user_alteration.h"
#include "app/registers/form064_user_deletion.h"
#include "app/registers/user_lists.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/page_control.h"
#include "platform/ui/style_manager.h"
#include "tests/app/core/workstation_process.h"
#include "tests/app/registers/registers_test_support.h"
#include "tests/platform/ui/ui_fixture.h"

namespace registers_testing {
namespace {

// Compared whole with what the screen says. Each "\r" is a line break inside the message, and the
// adjacent literals join into one text, so the split after "pode " carries no break of its own.
constexpr const char* kDuplicado =
    "Um usuário com este nome já foi cadastrado anteriormente.\rA gravação dos dados não pode "
    "ser efetuada.";
constexpr const char* kSucessoInclusao =
    "Inclusão efetuada com sucesso.\rDeseja marcar as opções que o usuário NÃO poderá acessar ?";
// Only the beginning of the inclusion's error message: the text of the caught error follows it. A
// test can append a text it chose itself, or check just this beginning when the engine supplies
// the rest.
constexpr const char* kErroOriginal =
    "Ocorreu um erro na gravação dos dados. \rMensagem de erro original: ";

class UsersTest : public RegistersTest {
 protected:
  // The order of the inserts matters, because the tests refer to users by number: ADMIN is 1, JOAO
  // 2, JOSE 3, MARIA JOANA 4, D'AVILA 5 and JORGE 6, so the first user included by a test gets 7.
  // A user added here shifts those expectations.
  UsersTest() {
    Exec("Delete From T01_USUA");
    // The names are pasted into an SQL literal, so the quote is doubled here: the row holds
    // D'AVILA.
    for (const char* user : {"ADMIN", "JOAO", "JOSE", "MARIA JOANA", "D''AVILA"})
      Exec(std::string("Insert Into T01_USUA (T01_Usuario, T01_Senha) Values ('") + user +
           "', 'SENHA')");
    // JORGE already has a deletion date. His name begins with JO, so he would turn up under the
    // filter "JO" if a list stopped leaving deleted users out.
    Exec(
        "Insert Into T01_USUA (T01_Usuario, T01_Senha, T01_Exclusao) "
        "Values ('JORGE', 'SENHA', '2024-01-10')");
  }

  // FormActivate, called by hand after show, does the screen's loading: the first list, the blank
  // row or the state of the login box. A test that changes what the screen loads must do so before
  // calling Make, or call FormActivate again.
  template <typename Screen>
  std::unique_ptr<Screen> Make() {
    auto screen = CreateForm<Screen>();
    screen->resize(1000, 640);
    screen->show();
    screen->FormActivate();
    return screen;
  }

  // Writes straight to the fields of the row and not through the edits, so the edits' length limit
  // and upper case play no part. The row must already be in insert or edit state.
  static void Type(TClientDataSet& row, const std::string& name, const std::string& password) {
    row.FieldByName("T01_Usuario")->SetAsString(name);
    row.FieldByName("T01_Senha")->SetAsString(password);
  }

  // Once the denials screen shows, notes the user it shows and closes it.
  static void CloseDenialsOnceShown(int& shown_for) {
    // Must be called before the click that opens the denials, since that click does not return
    // until the modal screen closes. The lambda keeps a reference to the caller's variable, which
    // has to outlive it. A caller starts with 0, and 0 left over means the screen never showed.
    WhenModal([&shown_for](QWidget* modal) {
      if (auto* denials = dynamic_cast<TForm052*>(modal)) {
        shown_for = DM->vConsulta;
        denials->Close();
      }
    });
  }

  // The live users' names, as stored.
  static std::vector<std::string> Live() {
    // Sorted by number, so the names come in order of inclusion and not alphabetically: D'AVILA is
    // after JOSE. The comparisons use the names only; the number is there as the sort key.
    return Column(
        "Select T01_Usuario, T01_NumUsuario From T01_USUA Where T01_Exclusao is Null "
        "Order By T01_NumUsuario");
  }
};

TEST_F(UsersTest, InclusionRefusesBlanksAndTakenNamesAndStoresTheNameAsTyped) {
  auto screen = Make<TForm060>();
  ASSERT_EQ(screen->ClientDS1->State(), dsInsert);
  EXPECT_EQ(screen->frNome->MaxLength(), 20);
  EXPECT_EQ(screen->frNome->CharCase(), ecUpperCase);
  EXPECT_EQ(screen->T01_SENHA->PasswordChar(), '#');
  struct Case {
    const char* name;
    const char* password;
    const char* said;
  };
  // A refused save leaves the row in insert state, which is why each case can type over the
  // previous one without starting a new row. D'AVILA checks that a quote in the name gets through
  // the search for duplicates.
  for (const Case& c : {Case{"  ", "X", "O nome do usuário precisa ser informado."},
                        Case{"NOVO", "  ", "A senha precisa ser informada."},
                        Case{"JOAO", "X", kDuplicado}, Case{"D'AVILA", "X", kDuplicado}}) {
    SCOPED_TRACE(c.name);
    Type(*screen->ClientDS1, c.name, c.password);
    // The answer is set before the click, because the message is asked and answered while
    // BotaoOKClick runs. Each message takes one answer.
    service->Answer(mrOk);
    screen->BotaoOKClick();
    // Said() gives the messages since it was last called, so each case sees only its own.
    EXPECT_EQ(Said(), std::vector<std::string>{c.said});
  }
  // Five live users as at the start: none of the four refusals stored a row, and JORGE is not
  // counted.
  EXPECT_EQ(Live().size(), 5u);

  // The engine keeps no trailing blanks, in a parameter or in a row: "JOAO " is "JOAO", taken.
  // Leading blanks make another name, kept as typed.
  Type(*screen->ClientDS1, "JOAO ", "NOVA");
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), std::vector<std::string>{kDuplicado});
  Type(*screen->ClientDS1, " JOAO", "NOVA");
  // The success message is also a question. No skips the denials screen, so nothing has to close
  // it here.
  service->Answer(mrNo);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), std::vector<std::string>{kSucessoInclusao});
  // Six rows were inserted by the fixture, so this one is number 7. The refused attempts used up
  // no number.
  EXPECT_EQ(Column("Select T01_Usuario From T01_USUA Where T01_NumUsuario = 7"),
            std::vector<std::string>{" JOAO"});
  // The new number is handed on through DM->vConsulta, the same variable the denials screen is
  // read by below.
  EXPECT_EQ(DM->vConsulta, 7);
  EXPECT_EQ(screen->ClientDS1->State(), dsInsert) << "a blank row is ready";
  EXPECT_EQ(screen->ClientDS1->FieldByName("T01_Usuario")->AsString(), "");

  // Yes opens the denials of the new user.
  int shown_for = 0;
  CloseDenialsOnceShown(shown_for);
  Type(*screen->ClientDS1, "LIA", "X");
  service->Answer(mrYes);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), std::vector<std::string>{kSucessoInclusao});
  // LIA follows number 7. The value is read while the denials screen is open, so the number has to
  // be in place before that screen shows.
  EXPECT_EQ(shown_for, 8);
}

TEST_F(UsersTest, TheLoginBoxIsWrittenAtEachClickAndNeverByTheLoad) {
  // Reads the stored row anew at each call, so the checks see what was written and not what the
  // box shows.
  auto pede = [] { return Column("Select T03_PedeSenha From T03_CONF").at(0); };
  // Starting from True makes the first click a deactivation and the second an activation, which
  // fixes the order of the two messages below.
  Exec("Update T03_CONF Set T03_PedeSenha = True");
  auto screen = Make<TForm060>();
  EXPECT_TRUE(screen->CheckBox1->isChecked());
  // The load ticks the box without going through the click's path, which would have given a
  // message.
  EXPECT_TRUE(Said().empty());

  service->Answer(mrOk);
  screen->CheckBox1->click();
  EXPECT_EQ(Said(),
            std::vector<std::string>{"Você desativou o acesso ao sistema através de senha."});
  EXPECT_EQ(pede(), "False");
  service->Answer(mrOk);
  screen->CheckBox1->click();
  EXPECT_EQ(Said(), std::vector<std::string>{
                        "Você ativou o acesso ao sistema através de senha.\rNão esqueça de criar "
                        "um usuário/senha para poder \racessar o sistema quando for acessá-lo da "
                        "próxima vez."});
  EXPECT_EQ(pede(), "True");

  // Another load follows the row without writing it.
  Exec("Update T03_CONF Set T03_PedeSenha = False");
  // The row was changed behind the screen's back, so this load has to untick the box. The absence
  // of a message shows that the change of state did not count as a click.
  screen->FormActivate();
  EXPECT_FALSE(screen->CheckBox1->isChecked());
  EXPECT_TRUE(Said().empty());
  EXPECT_EQ(pede(), "False");
}

TEST_F(UsersTest, ARefusedPostOrAnotherWorkstationsTransactionEndsTheSaveWithTheError) {
  auto screen = Make<TForm060>();
  const std::vector<std::string> before = Live();

  // The handler runs as the row is posted and its exception refuses the post. Its text must come
  // out after the fixed beginning of the message.
  screen->ClientDS1->BeforePost = [](TDataSet*) { throw std::runtime_error("linha recusada"); };
  Type(*screen->ClientDS1, "BIA", "X");
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), std::vector<std::string>{std::string(kErroOriginal) + "linha recusada"});
  // Removed so that the next attempts get as far as the engine and fail, or succeed, there.
  screen->ClientDS1->BeforePost = nullptr;
  EXPECT_EQ(Live(), before);

  // A second process on the same data folder. It must report "ready" before it is asked anything,
  // and its update stays uncommitted until the rollback below, so its transaction is open during
  // the next save.
  app_testing::TWorkstationProcess other(WORKSTATION_HELPER_PATH, Folder());
  ASSERT_EQ(other.Answer(), "ready");
  ASSERT_EQ(other.Ask("start"), "ok");
  ASSERT_EQ(other.Ask("exec Update T01_USUA Set T01_Senha = 'OUTRA' Where T01_NumUsuario = 1"),
            "ok");
  // What was typed is still there for another try.
  EXPECT_EQ(screen->ClientDS1->State(), dsInsert);
  // The refused post kept the row and its contents, so the two attempts that follow click again
  // without typing.
  EXPECT_EQ(screen->ClientDS1->FieldByName("T01_Usuario")->AsString(), "BIA");
  service->Answer(mrOk);
  screen->BotaoOKClick();
  // Kept in a variable because a second call to Said() would no longer return these messages, and
  // three checks need them.
  const std::vector<std::string> said = Said();
  ASSERT_EQ(said.size(), 1u);
  // rfind with position 0 can match only at the start, so this asks whether the message begins
  // with kErroOriginal. What follows is the engine's wording and is not compared.
  EXPECT_EQ(said[0].rfind(kErroOriginal, 0), 0u) << said[0];
  EXPECT_GT(said[0].size(), std::string(kErroOriginal).size()) << "the engine's own text";
  // The failed save must have closed its own transaction, or the attempt after the rollback would
  // start inside a leftover one.
  EXPECT_FALSE(DM->Database1->InTransaction());
  ASSERT_EQ(other.Ask("rollback"), "ok");
  EXPECT_EQ(Live(), before);

  service->Answer(mrNo);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), std::vector<std::string>{kSucessoInclusao});
  // Three attempts were made with the same row and only the last one stored it.
  EXPECT_EQ(Column("Select Count(*) From T01_USUA Where T01_Usuario = 'BIA'"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(std::to_string(DM->vConsulta),
            Column("Select T01_NumUsuario From T01_USUA Where T01_Usuario = 'BIA'").at(0));
}

TEST_F(UsersTest, TheListsFindNamesBeginningOrContainingTheFilterQuotesIncluded) {
  auto alteration = Make<TForm062>();
  auto deletion = Make<TForm064>();
  // Without a quote the statements are the screens' own, byte for byte.
  alteration->frFiltro->SetText("JO");
  // The alteration list looks for names beginning with the filter ('JO%'), the deletion list for
  // names containing it ('%JO%'). The blank at the end of the statement is part of the comparison.
  EXPECT_EQ(UserListSQL(TUserFilter::Beginning, *alteration),
            "Select * From T01_USUA Where T01_Exclusao is Null and T01_Usuario like 'JO%' Order "
            "By T01_Usuario ");
  deletion->frFiltro->SetText("JO");
  EXPECT_EQ(UserListSQL(TUserFilter::Containing, *deletion),
            "Select * From T01_USUA Where T01_Exclusao is Null and T01_Usuario like '%JO%' Order "
            "By T01_Usuario ");
  // A filter of blanks only counts as none: the like condition goes away, and the two blanks
  // before "Order" are what remains around its place.
  deletion->frFiltro->SetText("  ");
  EXPECT_EQ(UserListSQL(TUserFilter::Containing, *deletion),
            "Select * From T01_USUA Where T01_Exclusao is Null  Order By T01_Usuario ");

  struct Case {
    const char* filter;
    std::vector<std::string> beginning;
    std::vector<std::string> containing;
  };
  // AVILA tells the two searches apart: D'AVILA contains it but does not begin with it, so one
  // list is empty and the other has one name. The names are expected in alphabetical order.
  for (const Case& c : {Case{"JO", {"JOAO", "JOSE"}, {"JOAO", "JOSE", "MARIA JOANA"}},
                        Case{"D'AVILA", {"D'AVILA"}, {"D'AVILA"}}, Case{"AVILA", {}, {"D'AVILA"}},
                        Case{"",
                             {"ADMIN", "D'AVILA", "JOAO", "JOSE", "MARIA JOANA"},
                             {"ADMIN", "D'AVILA", "JOAO", "JOSE", "MARIA JOANA"}}}) {
    SCOPED_TRACE(c.filter);
    for (TRegisterListTemplate* screen : {static_cast<TRegisterListTemplate*>(alteration.get()),
                                          static_cast<TRegisterListTemplate*>(deletion.get())}) {
      const auto& expected = screen == alteration.get() ? c.beginning : c.containing;
      screen->frFiltro->SetText(c.filter);
      screen->BotaoFiltrarClick();
      // An empty result hides the grid and shows the notice in its place, so the rows are compared
      // only when some are expected.
      EXPECT_EQ(screen->DBGrid1->isHidden(), expected.empty());
      if (expected.empty())
        EXPECT_EQ(screen->frAviso->text().toStdString(), kSemInformacoes);
      else
        EXPECT_EQ(Values(*screen->ClientDS1, "T01_Usuario"), expected);
    }
  }
  EXPECT_TRUE(Said().empty());
}

TEST_F(UsersTest, DeletionStampsTodayAndNeverTakesTheFirstUser) {
  auto screen = Make<TForm064>();
  ASSERT_EQ(Values(*screen->ClientDS1, "T01_Usuario").size(), 5u) << "the first filter lists all";

  screen->frFiltro->SetText("ADMIN");
  screen->BotaoFiltrarClick();
  // One answer is enough, since the first user is refused before any confirmation is asked.
  service->Answer(mrOk);
  screen->BotaoExcluiClick();
  EXPECT_EQ(Said(), std::vector<std::string>{"Este usuário (001) não pode ser excluído.\rVocê "
                                             "pode alterar o nome e senha ao invés de "
                                             "excluí-lo."});

  screen->frFiltro->SetText("JO");
  screen->BotaoFiltrarClick();
  // By name, the rows containing JO are JOAO, JOSE and MARIA JOANA, so the last is the one to
  // delete.
  screen->ClientDS1->Last();  // MARIA JOANA
  service->Answer(mrNo);
  screen->BotaoExcluiClick();
  // The second click goes without moving the cursor: after a No the list must still stand on the
  // same user.
  service->Answer(mrYes);
  screen->BotaoExcluiClick();
  EXPECT_EQ(Said(), (std::vector<std::string>{"Confirma a exclusão ?", "Confirma a exclusão ?"}));
  // The deletion keeps the row and fills in its date, which is why it can still be read here.
  EXPECT_EQ(Column("Select T01_Exclusao From T01_USUA Where T01_Usuario = 'MARIA JOANA'"),
            std::vector<std::string>{"15/03/2024"});
  EXPECT_EQ(Live(), (std::vector<std::string>{"ADMIN", "JOAO", "JOSE", "D'AVILA"}));
  // The list was reloaded with its filter still on, without another click on the filter button.
  EXPECT_EQ(Values(*screen->ClientDS1, "T01_Usuario"), (std::vector<std::string>{"JOAO", "JOSE"}));
}

TEST_F(UsersTest, AlterationSavesChecksTheNameAgainstOthersAndNeverClaimsAFailedSave) {
  auto screen = Make<TForm062>();
  // Only JOSE begins with JOS, so the alteration opens his row without any cursor move.
  screen->frFiltro->SetText("JOS");
  screen->BotaoFiltrarClick();
  screen->BotaoAlteraClick();
  ASSERT_EQ(screen->PageControl1->ActivePage(), screen->TabSheet2);
  TClientDataSet& row = *screen->ClientDS1;

  struct Case {
    const char* name;
    const char* password;
    const char* said;
  };
  // The last case keeps the name JOSE and is accepted, so the search for duplicates must leave out
  // the row being altered. It comes last because it is the one that saves.
  for (const Case& c :
       {Case{" ", "X", "O nome do usuário precisa ser informado."},
        Case{"JOSE", "", "A senha precisa ser informada."}, Case{"JOAO", "X", kDuplicado},
        Case{"JOSE", "NOVA", "Alteração efetuada com sucesso."}}) {
    SCOPED_TRACE(c.name);
    // Edit is called only for a row at rest; one still being edited after a refusal is typed over
    // as it is.
    if (row.State() == dsBrowse) row.Edit();
    Type(row, c.name, c.password);
    service->Answer(mrOk);
    screen->BotaoOKClick();
    EXPECT_EQ(Said(), std::vector<std::string>{c.said});
  }
  EXPECT_EQ(Column("Select T01_Senha From T01_USUA Where T01_Usuario = 'JOSE'"),
            std::vector<std::string>{"NOVA"});

  row.Edit();
  Type(row, "JOSUE", "NOVA");
  row.BeforePost = [](TDataSet*) { throw std::runtime_error("linha recusada"); };
  service->Answer(mrOk);
  screen->BotaoOKClick();
  row.BeforePost = nullptr;
  // Unlike the inclusion, the alteration does not show the error's own text, so "linha recusada"
  // must not appear.
  EXPECT_EQ(Said(),
            std::vector<std::string>{"Ocorreu um erro na gravação dos dados. Tente novamente."});
  EXPECT_EQ(Column("Select Count(*) From T01_USUA Where T01_Usuario = 'JOSUE'"),
            std::vector<std::string>{"0"});
}

TEST_F(UsersTest, TheAccessButtonOpensTheChosenUsersDenials) {
  auto screen = Make<TForm062>();
  screen->frFiltro->SetText("NINGUEM");
  screen->BotaoFiltrarClick();
  screen->BotaoAcessosClick();  // no row: nothing
  EXPECT_TRUE(Said().empty());
  screen->frFiltro->SetText("JOSE");
  screen->BotaoFiltrarClick();
  int shown_for = 0;
  CloseDenialsOnceShown(shown_for);
  // This answers the explanation, which comes before the denials screen; closing that screen was
  // arranged two lines above.
  service->Answer(mrOk);
  screen->BotaoAcessosClick();
  EXPECT_EQ(Said(), std::vector<std::string>{
                        "Você deverá marcar apenas as opções que o usuário NÃO poderá acessar."
                        "\r\rPor padrão todas as opções estarão disponíveis."});
  // JOSE was the third user inserted by the fixture.
  EXPECT_EQ(shown_for, 3);
}

TEST_F(UsersTest, RendersTheThreeScreens) {
  // The style is shared by the whole program, so the previous one is put back at the end. The
  // checks in between are EXPECT, which lets that line run even when a snapshot fails.
  const std::string previous = TStyleManager::ActiveStyle();
  TStyleManager::SetStyle("Cyan Night");
  auto inclusion = Make<TForm060>();
  Type(*inclusion->ClientDS1, "CARLA", "SEGREDO");
  EXPECT_TRUE(SaveSnapshot(inclusion->grab().toImage(), "form060_user_inclusion.png"));
  auto alteration = Make<TForm062>();
  EXPECT_TRUE(SaveSnapshot(alteration->grab().toImage(), "form062_user_list.png"));
  // Moves from ADMIN to the next name, D'AVILA, so the page is drawn with a quote in the name.
  alteration->ClientDS1->Next();
  alteration->BotaoAlteraClick();
  EXPECT_TRUE(SaveSnapshot(alteration->grab().toImage(), "form062_user_page.png"));
  auto deletion = Make<TForm064>();
  EXPECT_TRUE(SaveSnapshot(deletion->grab().toImage(), "form064_user_deletion.png"));
  TStyleManager::SetStyle(previous);
}

}  // namespace
}  // namespace registers_testing
