// The six small registers through their generic screens, one table of members: the statements
// they send, inclusion, alteration and deletion with their checks, the rows that block a
// deletion, and the lookup-cache flag after every write and never after a failure.
#include <QLabel>

#include "app/registers/simple_register_checker.h"
#include "app/core/program_rules.h"
#include "app/registers/simple_register_forms.h"
#include "components/qdb_query.h"
#include "platform/rtl/string_list.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/page_control.h"
#include "tests/app/registers/registers_test_support.h"

namespace registers_testing {
namespace {

// What a test expects of one register that the register's own description does not give. The tests
// loop over these entries, so a new register is covered by adding one entry to Members().
struct Member {
  // Points to the program's own description, so its table, columns and messages are not repeated
  // here.
  const TSimpleRegister* registro;
  // The duplicate check of an alteration of row 5, line by line.
  std::vector<std::string> check;
  // The list with the filter D'AVILA.
  std::string list;
  // Makes a row that refers to the register's row `key` and is still live.
  std::string uses;
};

// Built at the first call and kept for the rest of the run. The padding and spaces at the ends of
// the check lines belong to the expected text, because the lines are compared exactly. Where a
// statement has {key}, Replace puts in the number of a row made by the test.
const std::vector<Member>& Members() {
  static const std::vector<Member> members{
      {&kTiposDeItens,
       {"Select T08_NumTipoItem ", "From T08_TIPO ", "Where ", "T08_Exclusao is null and ",
        "T08_TipoItem = :p00      ", "and T08_NumTipoItem <> :p01"},
       "Select * From T08_TIPO Where T08_Exclusao is Null and T08_TipoItem like '%D''AVILA%' Order "
       "By T08_TipoItem ",
       "Insert Into T09_ACER (T09_Titulo, T09_NumTipoItem, T09_Baixa) Values ('X', {key}, "
       "'2024-01-01')"},
      {&kAutores,
       {"Select T05_NumAutor ", "From T05_AUTO ", "Where ", "T05_Exclusao is null and ",
        "Upper(T05_Autor) = :p00  ", "and T05_NumAutor <> :p01"},
       "Select * From T05_AUTO Where T05_Exclusao is Null and Upper(T05_Autor) like '%D''AVILA%' "
       "Order By T05_Autor ",
       "Insert Into T10_AUAC (T10_NumAcervo, T10_NumAutor) Values (1, {key})"},
      {&kEditoras,
       {"Select T06_NumEditora ", "From T06_EDIT ", "Where ", "T06_Exclusao is null and ",
        "T06_Editora = :p00       ", "and T06_NumEditora <> :p01"},
       "Select * From T06_EDIT Where T06_Exclusao is Null and T06_Editora like '%D''AVILA%' Order "
       "By T06_Editora ",
       "Insert Into T09_ACER (T09_Titulo, T09_NumEditora) Values ('X', {key})"},
      {&kClassificacoes,
       {"Select T07_NumClassific ", "From T07_CLAS ", "Where ", "T07_Exclusao is null and ",
        "T07_Classificacao = :p00 ", "and T07_NumClassific <> :p01"},
       "Select * From T07_CLAS Where T07_Exclusao is Null and T07_Classificacao like '%D''AVILA%' "
       "Order By T07_Classificacao ",
       "Insert Into T09_ACER (T09_Titulo, T09_NumClassific) Values ('X', {key})"},
      {&kIdiomas,
       {"Select T14_NumIdioma ", "From T14_IDIO ", "Where ", "T14_Exclusao is null and ",
        "T14_Idioma = :p00 ", "and T14_NumIdioma <> :p01"},
       "Select * From T14_IDIO Where T14_Exclusao is Null and T14_Idioma like '%D''AVILA%' Order "
       "By T14_Idioma ",
       "Insert Into T09_ACER (T09_Titulo, T09_NumIdioma) Values ('X', {key})"},
      {&kTurmas,
       {"Select T16_NumTurma ", "From T16_TURM ", "Where ", "T16_Exclusao is null and ",
        "T16_Turma = :p00 ", "and T16_NumTurma <> :p01"},
       "Select * From T16_TURM Where T16_Exclusao is Null and T16_Turma like '%D''AVILA%' Order By "
       "T16_Turma ",
       "Insert Into T04_LEIT (T04_Leitor, T04_NumTurma, T04_Desativado) Values ('X', {key}, "
       "True)"},
  };
  return members;
}

// Copies the list into a vector, which can be compared in one step and which a failed check prints
// line by line.
std::vector<std::string> Lines(const TStringList& sql) {
  std::vector<std::string> lines;
  for (int i = 0; i < sql.Count(); ++i) lines.push_back(sql[i]);
  return lines;
}

// Replaces the first {key}, whose length is the 5: with key 3, "Values (1, {key})" becomes "Values
// (1, 3)". A text without the mark throws std::out_of_range, since find then returns npos.
std::string Replace(std::string text, const std::string& key) {
  text.replace(text.find("{key}"), 5, key);
  return text;
}

class SimpleRegistersTest : public RegistersTest {
 protected:
  // Empties the registers and the tables that refer to them, so that the exact comparisons below
  // see just the rows a test adds and no earlier row can block a deletion.
  SimpleRegistersTest() {
    for (const char* table : {"T08_TIPO", "T05_AUTO", "T06_EDIT", "T07_CLAS", "T14_IDIO",
                              "T16_TURM", "T09_ACER", "T10_AUAC", "T04_LEIT"})
      Exec(std::string("Delete From ") + table);
  }

  // Gives the column name in the form that Flag and ClearFlag expect for the configuration table.
  static std::string FlagColumn(const TSimpleRegister& r) { return std::string("T03_") + r.Flag; }
  // The texts of the rows not marked as deleted, oldest key first. Column returns the first
  // selected column, so the key is there for the ordering and does not appear in the result.
  static std::vector<std::string> Live(const TSimpleRegister& r) {
    return Column(std::string("Select ") + r.Campo + ", " + r.Chave + " From " + r.Tabela +
                  " Where " + r.Exclusao +
                  " is Null Order By " + r.Chave);
  }
  // Reads the number the database gave to a row. A text that is not in the table makes at(0)
  // throw, which ends the test instead of going on with an empty key.
  static std::string KeyOf(const TSimpleRegister& r, const std::string& text) {
    return Column(std::string("Select ") + r.Chave + " From " + r.Tabela + " Where " + r.Campo +
                  " = '" + LiteralSQL(text) + "'")
        .at(0);
  }
  // Writes to the table directly, without a screen, so no duplicate check runs and no flag is
  // raised by it.
  static void Add(const TSimpleRegister& r, const std::string& text) {
    Exec(std::string("Insert Into ") + r.Tabela + " (" + r.Campo + ") Values ('" +
         LiteralSQL(text) + "')");
  }

  // Types `text` into the inclusion's row and presses OK, answering the one message.
  std::string Include(TSimpleInclusion& screen, const std::string& text) {
    // The answer is queued before the click because the dialog asks for it during the click. The
    // result is the last message shown; if none appeared the result is empty and the unused answer
    // fails the test in the fixture's destructor.
    screen.ClientDS1->FieldByName(screen.Registro().Campo)->SetAsString(text);
    service->Answer(mrOk);
    screen.BotaoOKClick();
    const auto said = Said();
    return said.empty() ? std::string() : said.back();
  }

  // Hands the register's description to the form, which is how one screen class serves them all.
  template <typename Screen>
  std::unique_ptr<Screen> Make(const TSimpleRegister& r) {
    auto screen = CreateForm<Screen>(r);
    screen->resize(900, 600);
    screen->show();
    screen->FormActivate();
    return screen;
  }
};

TEST_F(SimpleRegistersTest, InclusionChecksBlankAndDuplicateAndRaisesTheFlagOnlyAfterAWrite) {
  for (const Member& m : Members()) {
    const TSimpleRegister& r = *m.registro;
    SCOPED_TRACE(r.Tabela);
    // Cleared first, so that finding it set later can only come from the write made in between.
    ClearFlag(FlagColumn(r));
    auto screen = Make<TSimpleInclusion>(r);
    EXPECT_EQ(screen->ClientDS1->CommandText(), r.ListaVaziaSQL);
    // The loan days exist in one kind of register alone; asking the others for that field would
    // find none.
    if (r.Extra == TExtraField::LoanDays) {
      EXPECT_EQ(screen->ClientDS1->FieldByName("T08_QtdDias")->AsInteger(), 7);
    }

    EXPECT_EQ(Include(*screen, "   "), r.MsgVazio);
    EXPECT_EQ(Include(*screen, "D'AVILA"), "Inclusão efetuada com sucesso.");
    EXPECT_TRUE(Flag(FlagColumn(r)));
    // Key 0 stands for a row not yet stored. There is no row to leave out of the search, so the
    // statement lacks the final "and ... <> :p01" line, hence the end() - 1.
    EXPECT_EQ(VerificaDuplicado(r, 0, "D'AVILA").lines,
              std::vector<std::string>(m.check.begin(), m.check.end() - 1));
    // Cleared again so that the refused duplicate can be seen to leave it alone.
    ClearFlag(FlagColumn(r));
    EXPECT_EQ(Include(*screen, "D'AVILA"), r.MsgDuplicado);
    EXPECT_FALSE(Flag(FlagColumn(r)));
    // The leading space makes this a different text: it is neither trimmed away nor taken for a
    // duplicate, and it is stored as typed.
    EXPECT_EQ(Include(*screen, " D'AVILA"), "Inclusão efetuada com sucesso.");
    // Authors, stored as typed, compare in capitals.
    if (r.ComparaMaiusculas) {
      // D'AVILA and d'avila are equal once both are in capitals, so the second is refused and the
      // list below still has two rows.
      EXPECT_EQ(Include(*screen, "d'avila"), r.MsgDuplicado);
    }
    EXPECT_EQ(Live(r), (std::vector<std::string>{"D'AVILA", " D'AVILA"}));

    // A new row after a cancel starts over with its defaults.
    screen->ClientDS1->FieldByName(r.Campo)->SetAsString("X");
    if (r.Extra == TExtraField::LoanDays) screen->ClientDS1->FieldByName("T08_QtdDias")->SetAsInteger(30);
    // The row now has content, so leaving it brings up a question and needs an answer.
    service->Answer(mrYes);
    screen->BotaoCancelaClick();
    EXPECT_EQ(Said(), std::vector<std::string>{"Confirma o cancelamento da inclusão ?"});
    EXPECT_EQ(screen->ClientDS1->FieldByName(r.Campo)->AsString(), "");
    if (r.Extra == TExtraField::LoanDays) {
      EXPECT_EQ(screen->ClientDS1->FieldByName("T08_QtdDias")->AsInteger(), 7);
    }
    screen->BotaoCancelaClick();  // a blank row asks nothing
  }
}

TEST_F(SimpleRegistersTest, AlterationListsWithTheFilterAndChecksAgainstOtherLiveRows) {
  for (const Member& m : Members()) {
    const TSimpleRegister& r = *m.registro;
    SCOPED_TRACE(r.Tabela);
    for (const char* text : {"D'AVILA", "OUTRO", "APAGADO"}) Add(r, text);
    // The row stays in the table with a deletion date, so it must disappear from the list and stop
    // counting as a duplicate.
    Exec(std::string("Update ") + r.Tabela + " Set " + r.Exclusao + " = '2024-01-01' Where " +
         r.Campo + " = 'APAGADO'");
    ClearFlag(FlagColumn(r));
    auto screen = Make<TSimpleAlteration>(r);
    // The screen opens without a list; the grid waits for the first filter run.
    EXPECT_FALSE(screen->DBGrid1->isVisible());
    EXPECT_EQ(screen->Label6->text().toStdString(), r.FiltroAlteracao);

    screen->frFiltro->SetText("D'AVILA");
    screen->BotaoFiltrarClick();
    // The filter has one quote and the expected statement has two, so this also checks that the
    // text was made fit for SQL.
    EXPECT_EQ(screen->ClientDS1->CommandText(), m.list);
    EXPECT_EQ(Values(*screen->ClientDS1, r.Campo), std::vector<std::string>{"D'AVILA"});
    EXPECT_EQ(screen->ClientDS1->FieldByName(r.Campo)->DisplayLabel(), r.ColunaAlteracao);

    // Unchanged: the row itself is no duplicate.
    screen->BotaoAlteraClick();
    service->Answer(mrOk);
    screen->BotaoOKClick();
    EXPECT_EQ(Said(), std::vector<std::string>{"Alteração efetuada com sucesso."});
    // With a real key the statement gains its last line, which leaves the row itself out of the
    // search; without it an unchanged row would be refused as its own duplicate.
    EXPECT_EQ(VerificaDuplicado(r, std::stoi(KeyOf(r, "D'AVILA")), "D'AVILA").lines, m.check);
    EXPECT_TRUE(Flag(FlagColumn(r)));
    ClearFlag(FlagColumn(r));

    // Another live row's text is refused and the page stays; a deleted row's text is taken.
    screen->BotaoAlteraClick();
    screen->ClientDS1->FieldByName(r.Campo)->SetAsString("OUTRO");
    service->Answer(mrOk);
    screen->BotaoOKClick();
    EXPECT_EQ(Said(), std::vector<std::string>{r.MsgDuplicado});
    EXPECT_EQ(screen->PageControl1->ActivePage(), screen->TabSheet2);
    EXPECT_FALSE(Flag(FlagColumn(r)));
    // The refusal left the page open with the row still being edited, so a new text can be set
    // without choosing the row again.
    screen->ClientDS1->FieldByName(r.Campo)->SetAsString("APAGADO");
    service->Answer(mrOk);
    screen->BotaoOKClick();
    EXPECT_EQ(Said(), std::vector<std::string>{"Alteração efetuada com sucesso."});
    EXPECT_EQ(screen->PageControl1->ActivePage(), screen->TabSheet1);
    // The order is by key: the first row, once D'AVILA, now carries APAGADO and keeps its place
    // before OUTRO. The older APAGADO is still marked as deleted and does not appear.
    EXPECT_EQ(Live(r), (std::vector<std::string>{"APAGADO", "OUTRO"}));
    EXPECT_TRUE(Flag(FlagColumn(r)));
  }
}

// Each register's filter, typed in capitals, finds a name with Portuguese letters: stored in
// capitals where the register's edit makes them, and as typed for the authors, whose filter
// compares the name in capitals.
TEST_F(SimpleRegistersTest, TheFilterFindsNamesWithPortugueseLetters) {
  for (const Member& m : Members()) {
    const TSimpleRegister& r = *m.registro;
    SCOPED_TRACE(r.Tabela);
    // Registers that store capitals get CÉU, the others Céu, which matches the filter CÉ only when
    // é is also turned into É.
    const std::string nome = r.Maiusculas ? "CÉU" : "Céu";
    // CEU is there to be left out: finding it too would mean that the accent was ignored.
    for (const std::string& text : {nome, std::string("CEU")}) Add(r, text);
    auto screen = Make<TSimpleAlteration>(r);
    screen->frFiltro->SetText("CÉ");
    screen->BotaoFiltrarClick();
    EXPECT_EQ(Values(*screen->ClientDS1, r.Campo), std::vector<std::string>{nome});
  }
}

TEST_F(SimpleRegistersTest, DeletionIsRefusedWhileARowRefersToItAndTheLastRowGivesTheNotice) {
  for (const Member& m : Members()) {
    const TSimpleRegister& r = *m.registro;
    SCOPED_TRACE(r.Tabela);
    Add(r, "USADO");
    // Makes the row that blocks the deletion, pointing at the number USADO has just received.
    Exec(Replace(m.uses, KeyOf(r, "USADO")));
    ClearFlag(FlagColumn(r));
    auto screen = Make<TSimpleExclusion>(r);
    screen->BotaoFiltrarClick();
    // The refusal is a message with one button, so OK is the answer and no confirmation is asked.
    service->Answer(mrOk);
    screen->BotaoExcluiClick();
    EXPECT_EQ(Said(), std::vector<std::string>{r.MsgEmUso});
    // Query0 still holds the statement of the dependency check, which is compared line by line
    // with the register's own.
    EXPECT_EQ(Lines(screen->Query0->SQL()), std::vector<std::string>(r.Dependencia.begin(), r.Dependencia.end()));
    EXPECT_EQ(Live(r), std::vector<std::string>{"USADO"});
    EXPECT_FALSE(Flag(FlagColumn(r)));

    // No: nothing changes. Yes on the only row: stamped with today, the list shows the notice.
    Exec(std::string("Delete From T09_ACER"));
    // All three referring tables are emptied for each register, so the loop need not know which
    // one held the blocking row.
    Exec(std::string("Delete From T10_AUAC"));
    Exec(std::string("Delete From T04_LEIT"));
    // After No the row must still be live; the same button is then pressed again with Yes.
    service->Answer(mrNo);
    screen->BotaoExcluiClick();
    EXPECT_EQ(Live(r), std::vector<std::string>{"USADO"});
    service->Answer(mrYes);
    screen->BotaoExcluiClick();
    EXPECT_EQ(Said(), (std::vector<std::string>{"Confirma a exclusão ?", "Confirma a exclusão ?"}));
    EXPECT_TRUE(Live(r).empty());
    // The row is still in the table, stamped with the fixture's fixed day. The scripted clock
    // stands at noon, but the column gives back the date alone.
    EXPECT_EQ(Column(std::string("Select ") + r.Exclusao + " From " + r.Tabela),
              std::vector<std::string>{"15/03/2024"});
    EXPECT_TRUE(Flag(FlagColumn(r)));
    EXPECT_FALSE(screen->DBGrid1->isVisible());
    EXPECT_EQ(screen->frAviso->text().toStdString(), kSemInformacoes);
    Exec(std::string("Delete From ") + r.Tabela);
  }
}

TEST_F(SimpleRegistersTest, DependencyRulesFollowEachRegister) {
  // An item type used only by deleted items may go, one used by a written-off live item may not;
  // an author linked to a deleted item may not; a class with a deactivated reader may not.
  Add(kTiposDeItens, "LIVRO");
  // The item that uses LIVRO is itself marked as deleted, so it does not hold the type back.
  Exec("Insert Into T09_ACER (T09_Titulo, T09_NumTipoItem, T09_Exclusao) Values ('X', " +
       KeyOf(kTiposDeItens, "LIVRO") + ", '2024-01-01')");
  Add(kAutores, "ANA");
  Exec("Insert Into T09_ACER (T09_Titulo, T09_Exclusao) Values ('Y', '2024-01-01')");
  Exec("Insert Into T10_AUAC (T10_NumAcervo, T10_NumAutor) Values (99, " + KeyOf(kAutores, "ANA") +
       ")");
  struct Case {
    const TSimpleRegister* registro;
    bool refused;
  };
  for (const Case& c : {Case{&kTiposDeItens, false}, Case{&kAutores, true}}) {
    SCOPED_TRACE(c.registro->Tabela);
    auto screen = Make<TSimpleExclusion>(*c.registro);
    screen->BotaoFiltrarClick();
    // A refused deletion shows the in-use message, answered with OK; an allowed one asks for
    // confirmation, answered with Yes.
    service->Answer(c.refused ? mrOk : mrYes);
    screen->BotaoExcluiClick();
    EXPECT_EQ(Said(), std::vector<std::string>{c.refused ? c.registro->MsgEmUso
                                                         : "Confirma a exclusão ?"});
    // The only row of the register is gone from the live ones exactly when the deletion was
    // allowed.
    EXPECT_EQ(Live(*c.registro).empty(), !c.refused);
  }
}

TEST_F(SimpleRegistersTest, APostRefusedByAFieldWritesNothingAndRaisesNoFlag) {
  ClearFlag("T03_AtualizaTipoItem");
  auto screen = Make<TSimpleInclusion>(kTiposDeItens);
  // A required field left null makes the post itself fail after the blank and duplicate checks
  // have passed, which is a different path from a refused text.
  screen->ClientDS1->FieldByName("T08_QtdDias")->SetRequired(true);
  screen->ClientDS1->FieldByName("T08_QtdDias")->Clear();
  EXPECT_EQ(Include(*screen, "LIVRO"), kErroGravacao);
  EXPECT_TRUE(Live(kTiposDeItens).empty());
  EXPECT_FALSE(Flag("T03_AtualizaTipoItem"));
  // The row stays for another try.
  screen->ClientDS1->FieldByName("T08_QtdDias")->SetAsInteger(7);
  // Include sets the text again on the same row; with the days filled in, the post now goes
  // through and a single row is stored.
  EXPECT_EQ(Include(*screen, "LIVRO"), "Inclusão efetuada com sucesso.");
  EXPECT_EQ(Live(kTiposDeItens), std::vector<std::string>{"LIVRO"});
}

TEST_F(SimpleRegistersTest, TheCheckerReportsADatabaseErrorWithItsText) {
  // Without its table the duplicate query cannot run, which produces a real database error.
  Exec("Drop Table T14_IDIO");
  TContrT14_IDIO checker(ProgramRules());
  // A failed query must count as not valid; taking it for "no duplicate found" would let the write
  // go on.
  EXPECT_FALSE(checker.ValidarCadastro(0, "INGLÊS"));
  EXPECT_EQ(checker.MSG_Foco, 1);
  // rfind with position 0 tests whether the message starts with the fixed text; the size check
  // after it shows that something more, the error's own text, follows.
  EXPECT_EQ(checker.MSG_Mensagem.rfind(kErroAcessoBanco, 0), 0u) << checker.MSG_Mensagem;
  EXPECT_GT(checker.MSG_Mensagem.size(), std::string(kErroAcessoBanco).size());
  // Accented letters are turned into capitals too, and the quote is left as it is.
  EXPECT_EQ(MaiusculasLocais("joão d'ávila"), "JOÃO D'ÁVILA");
}

}  // namespace
}  // namespace registers_testing
