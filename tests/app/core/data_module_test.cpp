// The data module's shared methods on a scratch program folder: the message dialog and its
// owner's activation, the list opener, the lookup binder with its caches and the flags shared
// between workstations (a second module in the process, then a real second process), and the
// reservation check.
#include <QEvent>

#include "app/core/data_module.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/provider.h"
#include "platform/ui/form.h"
#include "platform/ui/lookup_combo.h"
#include "tests/app/core/app_core_test_support.h"

namespace app_testing {
namespace {

// Exercises the shared methods of a data module against a program folder whose tables the
// bootstrap makes, and checks what they leave in the database, in the lookup caches and in the
// scripted message service. Tests seed rows through Run, call a method of dm, then look at the
// combo, the client datasets or the flag columns of T03_CONF. A second workstation is either
// another Module() on the same folder or a TWorkstation process. The caches live in the module, so
// the order of the binds in a test decides whether a list is loaded, reused or reloaded.
class DataModuleTest : public AppCoreTest {
 protected:
  // The base fixture owns the module through a vector of unique_ptr, so this reference stays good
  // when a test calls Module() again and the vector grows.
  DataModuleTest() : dm(Module()) {}

  void Run(const std::string& sql) { Exec(*dm.Database1, sql); }
  // Gives the flag as the text "True" or "False", or "" for a null; at(0) throws if T03_CONF has
  // no row.
  std::string Flag(const std::string& column) {
    return Column(*dm.Database1, "Select " + column + " From T03_CONF").at(0);
  }

  TDM& dm;
};

using MyMessageTest = DataModuleTest;

TEST_F(MyMessageTest, OkInAnyCaseGivesOneButtonAnyOtherTextYesAndNo) {
  struct TCase {
    const char* buttons;
    int answer;
    TMsgDlgButtons shown;
  };
  // The answer varies apart from the buttons: "YesNo" runs with mrYes and with mrNo to show that
  // the user's choice is passed through. The empty text shows that whatever is not "ok" falls to
  // the two-button case.
  const TCase cases[] = {{"OK", mrOk, {mbOK}},          {"ok", mrOk, {mbOK}},
                         {"Ok", mrOk, {mbOK}},          {"YesNo", mrYes, {mbYes, mbNo}},
                         {"YesNo", mrNo, {mbYes, mbNo}}, {"", mrNo, {mbYes, mbNo}}};
  for (const TCase& c : cases) {
    // The answer has to be queued before the call, because MyMessage returns only once the dialog
    // has been answered.
    service->Answer(c.answer);
    EXPECT_EQ(dm.MyMessage("Texto", c.buttons, mtWarning, nullptr), c.answer) << c.buttons;
    EXPECT_EQ(service->Shown().back().buttons, c.shown) << c.buttons;
    EXPECT_EQ(service->Shown().back().type, mtWarning);
    EXPECT_EQ(service->Shown().back().text, "Texto");
  }
}

TEST_F(MyMessageTest, TheOwnersActivationIsSuspendedWhileTheDialogShowsAndComesBackOnEveryPath) {
  TForm owner;
  int activations = 0;
  owner.OnActivate = [&] { ++activations; };
  owner.Activate();
  ASSERT_EQ(activations, 1);
  // Set to true beforehand so that the false read after the dialog can only come from MyMessage.
  owner.SetAlphaBlend(true);

  bool detachedDuringDialog = false;
  // The answer is a callback because the handler is detached only while the dialog is up; by the
  // time MyMessage returns it is back in place.
  service->Answer([&] {
    detachedDuringDialog = owner.OnActivate == nullptr;
    return int(mrYes);
  });
  EXPECT_EQ(dm.MyMessage("Confirma?", "YesNo", mtConfirmation, &owner), mrYes);
  EXPECT_TRUE(detachedDuringDialog);
  // The dialog handed the activation back without the owner's handler running.
  EXPECT_TRUE(owner.Active());
  // Still 1, from the Activate call above: getting the activation back from the dialog must not
  // run the owner's OnActivate a second time.
  EXPECT_EQ(activations, 1);
  EXPECT_FALSE(owner.AlphaBlend());
  ASSERT_TRUE(owner.OnActivate);

  // A dialog that raises leaves the handler in place too.
  service->Answer([]() -> int { throw std::runtime_error("diálogo falhou"); });
  // The exception has to reach the caller, and the handler must be restored on the way out, or the
  // form would never react to an activation again.
  EXPECT_THROW(dm.MyMessage("Erro", "OK", mtError, &owner), std::runtime_error);
  EXPECT_EQ(activations, 1);
  ASSERT_TRUE(owner.OnActivate);
  // The form is deactivated first so that the next Activate is a fresh one. The count going from 1
  // to 2 shows that the handler put back is the owner's own.
  TForm::DeactivateAll();
  owner.Activate();
  EXPECT_EQ(activations, 2);
}

TEST_F(DataModuleTest, AbreTabelaAnswersFalseSilentlyOnBadSqlAndIgnoresAStaleBookmark) {
  Run("Insert Into T05_AUTO (T05_Autor) Values ('Machado de Assis')");
  Run("Insert Into T05_AUTO (T05_Autor) Values ('Clarice Lispector')");
  Run("Insert Into T05_AUTO (T05_Autor) Values ('Jorge Amado')");
  TDataSetProvider provider;
  provider.SetDataSet(dm.Query1);
  // This option lets the client dataset send its own SQL text through the provider, which a list
  // opened from a statement needs.
  provider.SetOptions({poAllowCommandText});
  TClientDataSet list;
  list.SetProvider(&provider);

  // A failing statement is reported only by the return value: the list stays closed and no dialog
  // is shown, so callers have to test the result.
  EXPECT_FALSE(dm.AbreTabela(&list, "Select Nada From Lugar Nenhum", false));
  EXPECT_FALSE(list.Active());
  EXPECT_TRUE(service->Shown().empty());

  // No bookmark kept: the list opens on its first row.
  ASSERT_TRUE(dm.AbreTabela(&list, "Select T05_Autor From T05_AUTO Order By T05_Autor", true));
  EXPECT_EQ(list.RecordCount(), 3);
  // Clarice was inserted second, so finding her first shows both the Order By and the cursor on
  // the first row.
  EXPECT_EQ(list.FieldByName("T05_Autor")->AsString(), "Clarice Lispector");
  // A bookmark the new list does not have is ignored.
  list.Last();
  dm.vPonteiroDM = list.GetBookmark();
  // Keeps the bookmark's length and overwrites its content, so it looks well formed but matches no
  // row.
  dm.vPonteiroDM.assign(dm.vPonteiroDM.size(), 0xEE);
  EXPECT_TRUE(dm.AbreTabela(&list, "Select T05_Autor From T05_AUTO Where T05_NumAutor = 1", true));
  EXPECT_EQ(list.RecordCount(), 1);
}

using LookupTest = DataModuleTest;

TEST_F(LookupTest, TheFirstBindOfARunLoadsTheCacheAndClearsItsFlag) {
  Run("Insert Into T16_TURM (T16_Turma) Values ('5A')");
  // The flag is raised first, so the "False" read after the bind shows that the bind itself
  // lowered it.
  Run("Update T03_CONF Set T03_AtualizaTurma = True");
  TDBLookupCombo combo;
  dm.PreencheDBlookupRX(&combo, "T16_TURM", "");
  EXPECT_EQ(combo.LookupSource(), dm.DataSourceLook9);
  EXPECT_EQ(combo.LookupField(), "T16_NumTurma");
  EXPECT_EQ(combo.LookupDisplay(), "T16_Turma");
  EXPECT_EQ(combo.ListCount(), 1);
  EXPECT_EQ(Flag("T03_AtualizaTurma"), "False");
  // A bind touches T03_CONF to read and lower the flag, and must leave neither that table open nor
  // a transaction running.
  EXPECT_FALSE(dm.T03_Config->Active());
  EXPECT_FALSE(dm.Database1->InTransaction());
}

TEST_F(LookupTest, AFlagSetByAnotherModuleReloadsTheCacheOnce) {
  Run("Insert Into T05_AUTO (T05_Autor) Values ('Jorge Amado')");
  TDBLookupCombo combo;
  dm.PreencheDBlookupRX(&combo, "T05_AUTO", "");
  EXPECT_EQ(combo.ListCount(), 1);
  EXPECT_EQ(combo.LookupDisplay(), "T05_Autor;T05_NumAutor");

  // A module with caches of its own on the same folder; its insert reaches the table but not the
  // list dm has already loaded.
  TDM& other = Module();
  Exec(*other.Database1, "Insert Into T05_AUTO (T05_Autor) Values ('Cora Coralina')");
  // Without the flag the first module keeps its list.
  dm.PreencheDBlookupRX(&combo, "T05_AUTO", "");
  // The table holds two authors by now, but the cache still answers with the one it loaded.
  EXPECT_EQ(combo.ListCount(), 1);
  other.AtualizaFlagBancoDados("AtualizaAutor", true);
  EXPECT_EQ(Flag("T03_AtualizaAutor"), "True");
  dm.PreencheDBlookupRX(&combo, "T05_AUTO", "");
  EXPECT_EQ(combo.ListCount(), 2);
  // Lowered by the reload, so the next bind can use the cache again.
  EXPECT_EQ(Flag("T03_AtualizaAutor"), "False");
}

TEST_F(LookupTest, AFlagSetByAnotherWorkstationReloadsTheCache) {
  Run("Insert Into T14_IDIO (T14_Idioma) Values ('Português')");
  TDBLookupCombo combo;
  dm.PreencheDBlookupRX(&combo, "T14_IDIO", "");
  EXPECT_EQ(combo.ListCount(), 1);

  TWorkstation other(Folder());
  // The helper prints "ready" once, after connecting. It has to be read before the first Ask, or
  // each reply would be taken for the one before it.
  ASSERT_EQ(other.Answer(), "ready");
  ASSERT_EQ(other.Ask("exec Insert Into T14_IDIO (T14_Idioma) Values ('Inglês')"), "ok");
  ASSERT_EQ(other.Ask("flag AtualizaIdioma 1"), "ok");
  ASSERT_EQ(other.Ask("value Select T03_AtualizaIdioma From T03_CONF"), "True");
  dm.PreencheDBlookupRX(&combo, "T14_IDIO", "");
  EXPECT_EQ(combo.ListCount(), 2);
  // Read from the other process, so the lowered flag has really reached the shared table and is
  // not just dm's own view.
  EXPECT_EQ(other.Ask("value Select T03_AtualizaIdioma From T03_CONF"), "False");
}

TEST_F(LookupTest, AnUnknownFlagOrTableChangesNothingAndSaysNothing) {
  // One flag is raised so that the snapshot mixes values; a call that set or cleared them all
  // would then change the text.
  Run("Update T03_CONF Set T03_AtualizaAcervo = True");
  const auto before = Column(*dm.Database1,
                             "Select CAST(T03_AtualizaAutor as VarChar(5)) || "
                             "CAST(T03_AtualizaAcervo as VarChar(5)) || "
                             "CAST(T03_AtualizaTurma as VarChar(5)) From T03_CONF");
  dm.AtualizaFlagBancoDados("AtualizaNada", true);
  // Option names are matched with their exact letter case, so this spelling is as unknown as the
  // one above.
  dm.AtualizaFlagBancoDados("atualizaautor", true);
  EXPECT_EQ(Column(*dm.Database1,
                   "Select CAST(T03_AtualizaAutor as VarChar(5)) || "
                   "CAST(T03_AtualizaAcervo as VarChar(5)) || "
                   "CAST(T03_AtualizaTurma as VarChar(5)) From T03_CONF"),
            before);
  EXPECT_FALSE(dm.Database1->InTransaction());
  TDBLookupCombo combo;
  dm.PreencheDBlookupRX(&combo, "T99_NADA", "");
  // The combo is left unbound when the table name is not one the binder knows.
  EXPECT_EQ(combo.LookupSource(), nullptr);
  EXPECT_TRUE(service->Shown().empty());
}

TEST_F(LookupTest, ReadersForAnInclusionAreTheActiveOnesOthersEveryReaderNotDeleted) {
  Run("Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('Ana', False)");
  Run("Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('Bia', True)");
  Run("Insert Into T04_LEIT (T04_Leitor, T04_Desativado, T04_Exclusao) "
      "Values ('Caio', False, '2024-01-02')");
  TDBLookupCombo combo;
  dm.PreencheDBlookupRX(&combo, "T04_LEIT", "Inclusão");
  EXPECT_EQ(combo.LookupSource(), dm.DataSourceLook77);
  // Only Ana: Bia is deactivated and Caio carries a deletion date.
  EXPECT_EQ(combo.ListCount(), 1);
  EXPECT_EQ(Flag("T03_AtualizaLeitor"), "False");
  dm.PreencheDBlookupRX(&combo, "T04_LEIT", "");
  EXPECT_EQ(combo.LookupSource(), dm.DataSourceLook78);
  // Ana and Bia, since deactivation does not matter here and deletion still does.
  EXPECT_EQ(combo.ListCount(), 2);

  // The readers' flag reloads the active readers' list, never the list of all readers.
  Run("Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('Davi', False)");
  dm.AtualizaFlagBancoDados("AtualizaLeitor", true);
  dm.PreencheDBlookupRX(&combo, "T04_LEIT", "Alteração");
  // Still Ana and Bia: Davi is in the table, but this list ignores the flag and leaves it raised
  // for the active readers' list.
  EXPECT_EQ(combo.ListCount(), 2);
  EXPECT_EQ(Flag("T03_AtualizaLeitor"), "True");
  dm.PreencheDBlookupRX(&combo, "T04_LEIT", "Inclusão");
  // Also 2, but now Ana and Davi, after the reload that lowers the flag.
  EXPECT_EQ(combo.ListCount(), 2);
  EXPECT_EQ(Flag("T03_AtualizaLeitor"), "False");
}

TEST_F(LookupTest, TheCollectionCacheIsFilteredForLoansAndReturns) {
  Run("Insert Into T08_TIPO (T08_TipoItem) Values ('Livro')");
  // All but the title are SQL literals spliced in as they stand, so a date carries its own quotes
  // and Null has none.
  struct TItem {
    const char* title;
    const char* lent;
    const char* notLendable;
    const char* writtenOff;
    const char* deleted;
  };
  const TItem items[] = {
      {"Disponível", "False", "False", "Null", "Null"},
      {"Emprestado", "True", "False", "Null", "Null"},
      {"Consulta local", "False", "True", "Null", "Null"},
      {"Baixado", "False", "False", "'2023-05-01'", "Null"},
      {"Baixado de consulta", "False", "True", "'2023-05-01'", "Null"},
      {"Excluído", "False", "False", "Null", "'2023-06-01'"},
  };
  for (const TItem& item : items)
    Run(std::string("Insert Into T09_ACER (T09_Titulo, T09_NumTipoItem, T09_Emprestado, "
                    "T09_NaoEmprestar, T09_Baixa, T09_Exclusao) Values ('") +
        item.title + "', 1, " + item.lent + ", " + item.notLendable + ", " + item.writtenOff +
        ", " + item.deleted + ")");
  TDBLookupCombo combo;
  dm.PreencheDBlookupRX(&combo, "MOV_EMPR", "");
  EXPECT_EQ(combo.LookupSource(), dm.DataSourceLook3);
  EXPECT_EQ(combo.LookupField(), "T09_NumAcervo");
  // Only "Disponível" is neither lent, barred from lending, written off nor deleted.
  EXPECT_EQ(combo.ListCount(), 1);
  dm.PreencheDBlookupRX(&combo, "MOV_DEVO", "");
  EXPECT_EQ(combo.ListCount(), 4);
  dm.PreencheDBlookupRX(&combo, "T09_ACER", "");
  // Every item but the deleted one, and no filter left over from the two binds before.
  EXPECT_EQ(combo.ListCount(), 5);
  EXPECT_FALSE(dm.ClientDSlook3->Filtered());
  // The loan days of the item's type come with it, and the list can be patched in place.
  ASSERT_TRUE(dm.ClientDSlook3->Locate("T09_NumAcervo", Variant(1), {}));
  // The type was inserted with a name only, so 7 is a value this test never wrote.
  EXPECT_EQ(dm.ClientDSlook3->FieldByName("T08_QtdDias")->AsInteger(), 7);
  dm.ClientDSlook3->Edit();
  dm.ClientDSlook3->FieldByName("T09_Emprestado")->SetAsBoolean(true);
  dm.ClientDSlook3->Post();
  dm.PreencheDBlookupRX(&combo, "MOV_EMPR", "");
  // The edit was posted to the cache only, and the bind filters that cache again: item 1 now
  // counts as lent, so 1 becomes 0. A reload would have brought the item back.
  EXPECT_EQ(combo.ListCount(), 0);
}

TEST_F(DataModuleTest, ConsultaReservaFindsAnyDaySharedWithAnotherReadersReservation) {
  // Reader 5 holds item 1 from the 10th to the 12th of March.
  Run("Insert Into T15_RESE (T15_NumLeitor, T15_NumAcervo, T15_Validade1, T15_Validade2) "
      "Values (5, 1, '2024-03-10', '2024-03-12')");
  // Ignored: no reader, a negative reader, deleted, last day before the first, another item.
  Run("Insert Into T15_RESE (T15_NumLeitor, T15_NumAcervo, T15_Validade1, T15_Validade2) "
      "Values (0, 1, '2024-03-13', '2024-03-20')");
  // The ignored rows for item 1 lie between the 13th and the 20th, so the case of the 13th to the
  // 15th for reader 7 would come out taken if one of them counted.
  Run("Insert Into T15_RESE (T15_NumLeitor, T15_NumAcervo, T15_Validade1, T15_Validade2) "
      "Values (-1, 1, '2024-03-13', '2024-03-20')");
  Run("Insert Into T15_RESE (T15_NumLeitor, T15_NumAcervo, T15_Validade1, T15_Validade2, "
      "T15_Exclusao) Values (6, 1, '2024-03-13', '2024-03-20', '2024-03-01')");
  Run("Insert Into T15_RESE (T15_NumLeitor, T15_NumAcervo, T15_Validade1, T15_Validade2) "
      "Values (6, 1, '2024-03-20', '2024-03-13')");
  Run("Insert Into T15_RESE (T15_NumLeitor, T15_NumAcervo, T15_Validade1, T15_Validade2) "
      "Values (6, 2, '2024-03-13', '2024-03-20')");

  struct TCase {
    int first, last, reader;
    bool free;
  };
  // Against the 10th to the 12th, 12-15 shares the 12th and is taken, while 13-15 and 8-9 just
  // miss it. 9-13 encloses the reservation, 11-11 lies inside it, and 15-12 is given backwards yet
  // still taken. Reader 5 is free on the same days because the reservation is his own.
  const TCase cases[] = {
      {12, 15, 7, false}, {9, 13, 7, false}, {15, 12, 7, false}, {11, 11, 7, false},
      {13, 15, 7, true},  {8, 9, 7, true},   {10, 12, 5, true},  {9, 13, 5, true},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(dm.ConsultaReserva(1, c.reader, EncodeDate(2024, 3, c.first),
                                 EncodeDate(2024, 3, c.last)),
              c.free)
        << c.first << "-" << c.last << " reader " << c.reader;
  // Times of day do not matter: the 12th in the evening is still the 12th.
  EXPECT_FALSE(dm.ConsultaReserva(1, 7, EncodeDate(2024, 3, 12) + 0.8,
                                  EncodeDate(2024, 3, 14) + 0.1));
  // Item 3 has no reservation, so even the whole month is free.
  EXPECT_TRUE(dm.ConsultaReserva(3, 7, EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31)));
}

}  // namespace
}  // namespace app_testing
