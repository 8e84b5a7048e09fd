// The schema upgrade on folders of older layouts made by code: the loan split, the readers' new
// codes, the collection's key, format-3 tables written byte by byte with upper-case file names,
// the leftover copies, an idle second run, and a configuration table held by another process.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/core/schema_upgrade.h"
#include "tests/app/core/app_core_test_support.h"
#include "tests/support/older_table_writer.h"

namespace app_testing {
namespace {

namespace fs = std::filesystem;
using schema::TColumnKind;
using schema::TSchemaColumn;
using schema::TSchemaTable;

// The current layout of a table without some of its columns (and without its named indexes,
// which older layouts did not all have).
TSchemaTable Without(schema::TTableId id, const std::vector<std::string>& dropped) {
  // The change is made on a local copy of the layout. Names are matched exactly, letter case
  // included, and one that matches no column is passed over silently. A misspelt name therefore
  // leaves its column in the table, which is why the tests check field counts.
  TSchemaTable table = schema::ApplicationTable(id);
  table.Indexes.clear();
  std::erase_if(table.Columns, [&](const TSchemaColumn& column) {
    return std::find(dropped.begin(), dropped.end(), column.Name) != dropped.end();
  });
  return table;
}

// Loan lines as they were before loan headers: one row per item with its reader and date.
TSchemaTable OldLoanLines() {
  // These are six columns, with no loan number, fine or exclusion among them. The upgrade has to
  // bring the table to eleven.
  return {"T11_MOVI",
          {{"T11_NumMovimento", TColumnKind::AutoInc},
           {"T11_NumAcervo", TColumnKind::Integer},
           {"T11_NumLeitor", TColumnKind::Integer},
           {"T11_Data", TColumnKind::Date},
           {"T11_Previsao", TColumnKind::Date},
           {"T11_Devolucao", TColumnKind::Date}},
          {}};
}

// The collection with its key a plain integer and 6 of the 14 columns the upgrade adds.
TSchemaTable OldItems(bool withThirdKeywords) {
  // Seven names always go, which leaves 26 of the current 33 columns.
  std::vector<std::string> dropped = {"T09_Reservado", "T09_Palavras4", "T09_Palavras5",
                                      "T09_AnoEdicao2", "T09_CDU", "T09_Paginas", "T09_NumIdioma"};
  // Dropping this eighth column gives 25 fields instead of 26, and that one field decides whether
  // the upgrade treats the table as old.
  if (!withThirdKeywords) dropped.push_back("T09_Palavras3");
  TSchemaTable table = Without(schema::kItems, dropped);
  // This relies on the key T09_NumAcervo being the first column of the layout. Erasing the other
  // columns keeps their order, so the position still holds here.
  table.Columns[0].Kind = TColumnKind::Integer;
  return table;
}

// Fixture for upgrade runs on a real folder. A test first swaps current tables for older layouts
// with Replace, then fills them, calls Upgrade and reads the result back through SQL, field counts
// and index definitions. All helpers work through the same dm, so they see one session and one
// database.
class SchemaUpgradeTest : public AppCoreTest {
 protected:
  SchemaUpgradeTest() : dm(Module()) {}

  // Puts a table of another layout in the place of the current one.
  void Replace(const TSchemaTable& layout) {
    // The current table must go first because the new one takes the same name. Its rows go with
    // it, so a test inserts its data after Replace, not before.
    Drop(layout.Name);
    MakeTable(*dm.Database1, layout);
  }
  void Drop(const std::string& name) {
    // The table component is bound by hand to the session of Database1, so that the name
    // "Database1" is looked up in the connection the test uses.
    qdb::TQDBTable table;
    table.SetSessionName(dm.Database1->SessionName());
    table.SetDatabaseName("Database1");
    table.SetTableName(name);
    table.DeleteTable();
  }
  bool Upgrade(TUpgradeMessages messages = TUpgradeMessages::Silent) {
    // Each call builds a new TSchemaUpgrade, so a second run in the same test can only learn what
    // was done from the tables and files themselves.
    return TSchemaUpgrade(dm, messages).NovosCamposNasTabelas();
  }
  int Fields(const std::string& table) { return FieldCount(*dm.Database1, table); }
  std::vector<std::string> Values(const std::string& sql) { return Column(*dm.Database1, sql); }
  void Run(const std::string& sql) { Exec(*dm.Database1, sql); }
  std::vector<std::string> IndexNames(const std::string& name) {
    qdb::TQDBTable table;
    table.SetSessionName(dm.Database1->SessionName());
    table.SetDatabaseName("Database1");
    table.SetTableName(name);
    // The definitions are refreshed from the table before they are counted. Entries on RecordID
    // alone are skipped, so an empty result means no other index exists. The others are returned
    // as name=fields.
    table.IndexDefs().Update();
    std::vector<std::string> names;
    for (int i = 0; i < table.IndexDefs().Count(); ++i)
      if (table.IndexDefs().Items(i)->Fields() != "RecordID")
        names.push_back(table.IndexDefs().Items(i)->Name() + "=" +
                        table.IndexDefs().Items(i)->Fields());
    return names;
  }
  TFieldType TypeOf(const std::string& tableName, const std::string& column) {
    qdb::TQDBTable table;
    table.SetSessionName(dm.Database1->SessionName());
    table.SetDatabaseName("Database1");
    table.SetTableName(tableName);
    // The field definitions are refreshed first, so the type is the one the table has after an
    // upgrade. The column must exist, since the definition found is used directly.
    table.FieldDefs().Update();
    return table.FieldDefs().FindDef(column)->DataType();
  }
  // Every file of the folder but the lock file, with its bytes.
  std::map<std::string, std::vector<uint8_t>> Files() {
    // Keying by file name makes two snapshots comparable whatever order the folder is listed in.
    // An added, removed or renamed file shows up as well as changed bytes.
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(Folder())) {
      const std::string name = entry.path().filename().string();
      if (name != "qdb.lck") files[name] = qdb::ReadFileBytes(entry.path().string());
    }
    return files;
  }

  // A reference to the base fixture's module: tests close and reconnect Database1 through it, and
  // the helpers then work on the new connection.
  TDM& dm;
};

// Covers the case where the header table is empty, so the headers have to be built from the lines
// themselves.
TEST_F(SchemaUpgradeTest, OldLoanLinesBecomeOneHeaderEachWhenThereAreNoHeaders) {
  Replace(OldLoanLines());
  Run("Insert Into T11_MOVI (T11_NumAcervo, T11_NumLeitor, T11_Data, T11_Previsao) "
      "Values (10, 7, '2019-03-01', '2019-03-08')");
  Run("Insert Into T11_MOVI (T11_NumAcervo, T11_NumLeitor, T11_Data, T11_Previsao) "
      "Values (11, 7, '2019-03-01', '2019-03-08')");
  Run("Insert Into T11_MOVI (T11_NumAcervo, T11_NumLeitor, T11_Data, T11_Previsao) "
      "Values (12, 9, '2019-04-02', '2019-04-09')");

  EXPECT_TRUE(Upgrade());
  EXPECT_EQ(Values("Select CAST(T13_NumEmprestimo as VarChar(5)) || '/' || "
                   "CAST(T13_NumLeitor as VarChar(5)) || '/' || "
                   "CAST(T13_Data as VarChar(10)), T13_NumEmprestimo From T13_MOVM "
                   "Order By T13_NumEmprestimo"),
            (std::vector<std::string>{"1/7/2019-03-01", "2/7/2019-03-01", "3/9/2019-04-02"}));
  // Each line must point at the header made from it, so its loan number equals its own movement
  // number in all three rows.
  EXPECT_EQ(Values("Select Count(*) From T11_MOVI Where T11_NumEmprestimo = T11_NumMovimento"),
            std::vector<std::string>{"3"});
  EXPECT_EQ(Fields("T11_MOVI"), 11);
  // Existing lines start with a fine of zero, while the payment and exclusion columns stay null.
  EXPECT_EQ(Values("Select Count(*) From T11_MOVI Where T11_Multa = 0 and T11_PgtoMulta is Null "
                   "and T11_Exclusao is Null"),
            std::vector<std::string>{"3"});
  EXPECT_TRUE(IndexNames("T13_MOVM").empty());
  // A loan made afterwards takes a number above the copied ones.
  Run("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (7, '2024-03-15')");
  // Three headers were copied with their numbers, so the automatic counter has to continue from 3.
  // A counter left at its start would collide with a copied number.
  EXPECT_EQ(Values("Select Max(T13_NumEmprestimo) From T13_MOVM"), std::vector<std::string>{"4"});
}

TEST_F(SchemaUpgradeTest, OldLoanLinesBesideExistingHeadersAreOnlyNumbered) {
  Replace(OldLoanLines());
  // One header is enough to stop the copying. It belongs to reader 3, who has no loan line here,
  // so any header made from a line would show up as reader 7 or 8.
  Run("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (3, '2019-01-10')");
  Run("Insert Into T11_MOVI (T11_NumAcervo, T11_NumLeitor, T11_Data) "
      "Values (10, 7, '2019-03-01')");
  Run("Insert Into T11_MOVI (T11_NumAcervo, T11_NumLeitor, T11_Data) "
      "Values (11, 8, '2019-03-02')");

  EXPECT_TRUE(Upgrade());
  EXPECT_EQ(Values("Select T13_NumLeitor From T13_MOVM"), std::vector<std::string>{"3"});
  EXPECT_TRUE(IndexNames("T13_MOVM").empty());
  EXPECT_EQ(Values("Select T11_NumEmprestimo, T11_NumMovimento From T11_MOVI Order By T11_NumMovimento"),
            (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Fields("T11_MOVI"), 11);
}

TEST_F(SchemaUpgradeTest, ReadersGetTheirSexAndShiftTextsFromTheOldCodes) {
  Replace(Without(schema::kReaders, {"T04_Foto", "T04_SEXO2", "T04_Turno2", "T04_NumTurma"}));
  // 33 columns less the four dropped. The assertion stops the test here if a dropped name no
  // longer matches the layout.
  ASSERT_EQ(Fields("T04_LEIT"), 29);
  // The four rows cover each known code and the values outside them. Sex 1 becomes F and 0 becomes
  // M, while 2 and null give an empty text. Shift 0, 1 and 2 become Matutino, Vespertino and
  // Noturno, and 7 gives an empty text.
  Run("Insert Into T04_LEIT (T04_Leitor, T04_SEXO, T04_TURNO) Values ('Ana', 1, 0)");
  Run("Insert Into T04_LEIT (T04_Leitor, T04_SEXO, T04_TURNO) Values ('Bruno', 0, 1)");
  Run("Insert Into T04_LEIT (T04_Leitor, T04_SEXO, T04_TURNO) Values ('Caio', 2, 2)");
  Run("Insert Into T04_LEIT (T04_Leitor, T04_SEXO, T04_TURNO) Values ('Davi', Null, 7)");

  EXPECT_TRUE(Upgrade());
  EXPECT_EQ(Fields("T04_LEIT"), 33);
  // Sorting by reader number returns the rows in the order they were inserted, so each expected
  // text lines up with its insert above.
  EXPECT_EQ(Values("Select T04_SEXO2, T04_NumLeitor From T04_LEIT Order By T04_NumLeitor"),
            (std::vector<std::string>{"F", "M", "", ""}));
  EXPECT_EQ(Values("Select T04_Turno2, T04_NumLeitor From T04_LEIT Order By T04_NumLeitor"),
            (std::vector<std::string>{"Matutino", "Vespertino", "Noturno", ""}));
}

TEST_F(SchemaUpgradeTest, TheCollectionOfTwentyFiveFieldsGetsAnAutomaticKeyAndItsEditionYear) {
  // Twenty-six fields: already past that upgrade, left as it is.
  Replace(OldItems(true));
  ASSERT_EQ(Fields("T09_ACER"), 26);
  EXPECT_TRUE(Upgrade());
  EXPECT_EQ(Fields("T09_ACER"), 26);
  // The key is still a plain integer, which shows that the table was not rebuilt in part.
  EXPECT_EQ(TypeOf("T09_ACER", "T09_NumAcervo"), ftInteger);

  Replace(OldItems(false));
  ASSERT_EQ(Fields("T09_ACER"), 25);
  // One item has an edition year and one has none, so the copy into the new column is checked for
  // both: 1865 becomes the text 1865 and the missing year stays empty.
  Run("Insert Into T09_ACER (T09_NumAcervo, T09_Titulo, T09_AnoEdicao) Values (5, 'Iracema', 1865)");
  Run("Insert Into T09_ACER (T09_NumAcervo, T09_Titulo) Values (6, 'Sem ano')");
  EXPECT_TRUE(Upgrade());
  EXPECT_EQ(Fields("T09_ACER"), 33);
  EXPECT_EQ(TypeOf("T09_ACER", "T09_NumAcervo"), ftAutoInc);
  EXPECT_EQ(Values("Select T09_AnoEdicao2, T09_NumAcervo From T09_ACER Order By T09_NumAcervo"),
            (std::vector<std::string>{"1865", ""}));
  // No key is given here. The highest existing one is 6, so the automatic key must hand out 7; the
  // keys already in the table count towards it.
  Run("Insert Into T09_ACER (T09_Titulo) Values ('Novo')");
  EXPECT_EQ(Values("Select T09_NumAcervo From T09_ACER Where T09_Titulo = 'Novo'"),
            std::vector<std::string>{"7"});
}

TEST_F(SchemaUpgradeTest, FormatThreeTablesUpToTheLoanLinesAreConverted) {
  namespace old = qdb::upgrade_testing;
  // The connection is closed before the table files are replaced underneath it, and opened again
  // once the old files are in place.
  dm.Database1->Close();
  old::TOldTable users;
  users.Version = 5;  // the files of the "3.00" engine
  users.Password.clear();
  users.Fields = {{.Name = "T01_NumUsuario", .Type = qdb::kTypeInteger,
                   .SubType = qdb::kSubTypeAutoInc},
                  {.Name = "T01_Usuario", .Type = qdb::kTypeString, .Length = 20},
                  {.Name = "T01_Senha", .Type = qdb::kTypeString, .Length = 20}};
  // The last record ID is set by hand and has to agree with the highest ID in the records below.
  users.LastRecordID = 2;
  users.Records = {{.ID = 1, .Values = {old::Int32Bytes(1), old::TextBytes("ADMIN"),
                                        old::TextBytes("1234")}},
                   {.ID = 2, .Values = {old::Int32Bytes(2), old::TextBytes("ANA"),
                                        old::TextBytes("abc")}}};
  // Copying the users' table carries over its version and password settings. Fields, records and
  // the last record ID are then replaced, which leaves an empty table of the same old format.
  old::TOldTable topics = users;
  topics.Fields = {{.Name = "T12_SEQUENCIAL", .Type = qdb::kTypeInteger,
                    .SubType = qdb::kSubTypeAutoInc},
                   {.Name = "T12_NumAcervo", .Type = qdb::kTypeInteger},
                   {.Name = "T12_Indice", .Type = qdb::kTypeString, .Length = 60},
                   {.Name = "T12_Pagina", .Type = qdb::kTypeInteger}};
  topics.Records = {};
  topics.LastRecordID = 0;
  // Files as the older program left them: upper-case names.
  for (const auto& [name, table] : {std::pair{"T01_USUA", users}, std::pair{"T12_INDC", topics}}) {
    // Both table names are eight characters long, so comparing eight characters without regard to
    // case finds every file of the table, whatever its extension. Current files left beside the
    // upper-case ones would give the table two sets.
    for (const auto& entry : fs::directory_iterator(Folder()))
      if (strncasecmp(entry.path().filename().c_str(), name, 8) == 0) fs::remove(entry.path());
    old::WriteOldTable(Folder(), name, table);
    fs::rename(Folder() + name + ".dat", Folder() + name + ".DAT");
    fs::rename(Folder() + name + ".idx", Folder() + name + ".IDX");
  }
  dm.ConectaBancoDados(Folder());

  EXPECT_TRUE(Upgrade());
  qdb::TQDBTable upgraded;
  upgraded.SetSessionName(dm.Database1->SessionName());
  upgraded.SetDatabaseName("Database1");
  upgraded.SetTableName("T01_USUA");
  EXPECT_EQ(upgraded.VersionNum(), "4.00");
  // The three old columns plus five added ones.
  EXPECT_EQ(Fields("T01_USUA"), 8);
  // The old rows keep name and password, and the new columns are filled for them: skin 1 and the
  // inclusion right set to true.
  EXPECT_EQ(Values("Select T01_Usuario || ':' || T01_Senha || ':' || CAST(T01_SKIN as VarChar(5)) "
                   "From T01_USUA "
                   "Where T01_INCLUI Order By 1"),
            (std::vector<std::string>{"ADMIN:1234:1", "ANA:abc:1"}));
  qdb::TQDBTable untouched;
  untouched.SetSessionName(dm.Database1->SessionName());
  untouched.SetDatabaseName("Database1");
  untouched.SetTableName("T12_INDC");
  // T12 comes after the loan lines, T11, so it stays in its old format and is still readable by
  // name.
  EXPECT_EQ(untouched.VersionNum(), "3.00");
}

TEST_F(SchemaUpgradeTest, OlderRegistersGainTheirColumnsLeftoversGoAndASecondRunIsIdle) {
  // Dropping 26 of the 33 columns leaves seven, among them the two filled by the insert below.
  Replace(Without(schema::kConfiguration,
                  {"T03_SKIN", "T03_LimiteItensEmpr", "T03_CADASTROSIMPLES", "T03_ImpRecibo",
                   "T03_ReciboA5", "T03_ExibirLocal", "T03_ULTREORDENA", "T03_ArqFoto",
                   "T03_AtualizaAutor", "T03_AtualizaTipoItem", "T03_AtualizaIdioma",
                   "T03_AtualizaAcervo", "T03_AtualizaLeitor", "T03_AtualizaEditora",
                   "T03_AtualizaClassific", "T03_ReciboDevolucao", "T03_MsgEmAtraso",
                   "T03_PastaBackup", "T03_Relatorio", "T03_AtualizaTurma", "T03_CartaCobranca1",
                   "T03_CartaCobranca2", "T03_CartaCobranca3", "T03_CartaCobranca4",
                   "T03_CartaCobranca5", "T03_MultaDia"}));
  Run("Insert Into T03_CONF (T03_PedeSenha, T03_MarSup) Values (True, 12)");
  Replace(Without(schema::kUsers, {"T01_Exclusao", "T01_SKIN", "T01_INCLUI"}));
  Replace(Without(schema::kPublishers, {"T06_Localizacao"}));
  Replace(Without(schema::kItemTypes, {"T08_QtdDias"}));
  Run("Insert Into T08_TIPO (T08_TipoItem) Values ('Livro')");
  // Four names have a table-like stem and a backup extension, in either letter case, and must go.
  // X01.DBK does not begin with T and T01.DBKX has a longer extension, so both must survive the
  // clean-up.
  for (const char* leftover :
       {"T01_USUA.DBK", "t05_auto.ibk", "T09_ACER.DUP", "T03_CONF.IUP", "X01.DBK", "T01.DBKX"})
    std::ofstream(Folder() + leftover) << "copia";

  EXPECT_TRUE(Upgrade());
  EXPECT_EQ(Fields("T03_CONF"), 33);
  EXPECT_EQ(Fields("T01_USUA"), 8);
  EXPECT_EQ(Fields("T06_EDIT"), 4);
  EXPECT_EQ(Fields("T08_TIPO"), 4);
  // The item type existed before the column did, so its row must be given the default of 7 days.
  EXPECT_EQ(Values("Select T08_QtdDias From T08_TIPO"), std::vector<std::string>{"7"});
  EXPECT_EQ(Values("Select T03_MarSup From T03_CONF Where T03_PedeSenha"),
            std::vector<std::string>{"12"});
  for (const char* gone : {"T01_USUA.DBK", "t05_auto.ibk", "T09_ACER.DUP", "T03_CONF.IUP"})
    EXPECT_FALSE(fs::exists(Folder() + gone)) << gone;
  EXPECT_TRUE(fs::exists(Folder() + "X01.DBK"));
  EXPECT_TRUE(fs::exists(Folder() + "T01.DBKX"));

  // Reconnecting before the snapshot separates the first run from the second, so a difference in
  // the bytes can be put down to the second Upgrade.
  dm.Database1->Close();
  dm.ConectaBancoDados(Folder());
  const auto before = Files();
  EXPECT_TRUE(Upgrade());
  EXPECT_TRUE(Files() == before);
}

TEST_F(SchemaUpgradeTest, AConfigurationHeldByAnotherWorkstationStopsTheUpgradeWithOneMessage) {
  const TSchemaTable oldConfiguration = Without(
      schema::kConfiguration,
      {"T03_SKIN", "T03_LimiteItensEmpr", "T03_CADASTROSIMPLES", "T03_ImpRecibo", "T03_ReciboA5",
       "T03_ExibirLocal", "T03_ULTREORDENA", "T03_ArqFoto", "T03_AtualizaAutor",
       "T03_AtualizaTipoItem", "T03_AtualizaIdioma", "T03_AtualizaAcervo", "T03_AtualizaLeitor",
       "T03_AtualizaEditora", "T03_AtualizaClassific", "T03_ReciboDevolucao", "T03_MsgEmAtraso",
       "T03_PastaBackup", "T03_Relatorio", "T03_AtualizaTurma", "T03_CartaCobranca1",
       "T03_CartaCobranca2", "T03_CartaCobranca3", "T03_CartaCobranca4", "T03_CartaCobranca5",
       "T03_MultaDia"});
  Replace(oldConfiguration);
  Run("Insert Into T03_CONF (T03_PedeSenha, T03_MarSup) Values (False, 10)");
  // Readers and publishers are made old too, and a leftover copy is added, so the test can see how
  // far the upgrade gets after the configuration table fails.
  Replace(Without(schema::kReaders, {"T04_Foto", "T04_SEXO2", "T04_Turno2", "T04_NumTurma"}));
  Replace(Without(schema::kPublishers, {"T06_Localizacao"}));
  std::ofstream(Folder() + "T06_EDIT.DBK") << "copia";

  TWorkstation other(Folder());
  // The other process must have reported ready and hold the lock before Upgrade starts, otherwise
  // the configuration would simply be upgraded.
  ASSERT_EQ(other.Answer(), "ready");
  ASSERT_EQ(other.Ask("lock T03_CONF"), "ok");

  // The reply is set up beforehand because the message is shown while Upgrade is running.
  service->Answer(mrOk);
  EXPECT_FALSE(Upgrade(TUpgradeMessages::Shown));
  ASSERT_EQ(service->Texts().size(), 1u);
  EXPECT_EQ(service->Texts()[0],
            "Não foi possível adicionar novo campo na tabela T03_CONF.DAT\rO sistema não pode "
            "estar em uso neste momento em outro computador.\rTente novamente. Se essa mensagem "
            "persistir contacte o suporte.");
  EXPECT_EQ(service->Shown()[0].type, mtError);
  // Nothing has moved: the configuration keeps its 7 fields, readers 29 and publishers 3, and the
  // leftover copy is still there. The failure ends the run before the later steps.
  EXPECT_EQ(Fields("T03_CONF"), 7);
  EXPECT_EQ(Fields("T04_LEIT"), 29);
  EXPECT_EQ(Fields("T06_EDIT"), 4 - 1);
  EXPECT_TRUE(fs::exists(Folder() + "T06_EDIT.DBK"));

  // At start the same failure says nothing; once the other workstation is done it all goes on.
  EXPECT_FALSE(Upgrade(TUpgradeMessages::Silent));
  // The count is still the one message from the first attempt.
  EXPECT_EQ(service->Texts().size(), 1u);
  ASSERT_EQ(other.Ask("unlock"), "ok");
  // The stopped run left the tables in a state from which a later run can finish: all columns are
  // added and the leftover copy is removed.
  EXPECT_TRUE(Upgrade(TUpgradeMessages::Shown));
  EXPECT_EQ(Fields("T03_CONF"), 33);
  EXPECT_EQ(Fields("T04_LEIT"), 33);
  EXPECT_FALSE(fs::exists(Folder() + "T06_EDIT.DBK"));
}

// A table's file under whatever letter case the folder has it.
std::string OnDisk(const std::string& folder, const std::string& name) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string found = entry.path().filename().string();
    // The sizes are compared first because std::equal reads as many characters of name as found
    // has, and would run past the end of a shorter one.
    if (found.size() == name.size() &&
        std::equal(found.begin(), found.end(), name.begin(),
                   [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
      return folder + found;
  }
  // With no match the name is returned as given. A rename from that path then throws, but opening
  // it for writing would create a new file.
  return folder + name;
}

// A replacement of the collection's files cut between its renames, as an older engine left it
// (its data and index files under the backup extensions, no data file), and a publishers' table
// whose data file cannot be read: their copies are all that is left of them, and stay. The copy
// of a table that opens goes.
TEST_F(SchemaUpgradeTest, TheCopiesOfATableThatIsMissingOrUnreadableStay) {
  // The files are renamed and overwritten only while the database is closed; the connection made
  // afterwards meets the damaged folder as a fresh start would.
  dm.Database1->Close();
  fs::rename(OnDisk(Folder(), "T09_ACER.DAT"), Folder() + "T09_ACER.DBK");
  fs::rename(OnDisk(Folder(), "T09_ACER.IDX"), Folder() + "T09_ACER.IBK");
  std::ofstream(Folder() + "T06_EDIT.DBK") << "copia";
  // Truncating first removes the real table contents, so only this text is left and the file
  // exists but cannot be opened as a table.
  std::ofstream(OnDisk(Folder(), "T06_EDIT.DAT"), std::ios::trunc) << "not a table";
  std::ofstream(Folder() + "T01_USUA.DBK") << "copia";
  dm.ConectaBancoDados(Folder());

  // A missing table and an unreadable one do not make the upgrade report failure.
  EXPECT_TRUE(Upgrade());
  for (const char* kept : {"T09_ACER.DBK", "T09_ACER.IBK", "T06_EDIT.DBK"})
    EXPECT_TRUE(fs::exists(Folder() + kept)) << kept;
  // T01_USUA still opens, so its copy is not needed and is removed. This shows the clean-up did
  // run and spared the other three on purpose.
  EXPECT_FALSE(fs::exists(Folder() + "T01_USUA.DBK"));
}

}  // namespace
}  // namespace app_testing
