// The first start in an empty folder makes the sixteen tables and the configuration row; a later
// start, or a folder holding some of the tables, changes nothing.
#include <filesystem>

#include "tests/app/core/app_core_test_support.h"

namespace app_testing {
namespace {

using BootstrapTest = AppCoreTest;

// Module() alone must leave the tables made, since the test calls no creating routine. Each table
// is then opened through a component of its own and compared with the list below.
TEST_F(BootstrapTest, AnEmptyFolderGetsTheSixteenTablesAndOneConfigurationRow) {
  TDM& dm = Module();
  struct TExpected {
    const char* table;
    int fields;
    std::vector<std::string> indexes;  // name=fields, the primary index unnamed
  };
  // Indexes are compared as an ordered list, so their order here matters as much as their names. A
  // semicolon separates the fields of a compound index, as in I12_NUMACERVO. I13_DATA and
  // I13_DATADESC look alike in this form because it does not show direction; that is checked after
  // the loop.
  const TExpected expected[] = {
      {"T01_USUA", 8, {"=T01_NumUsuario"}},
      {"T02_ACES", 4, {"=T02_NUMACESSO"}},
      // No index of its own: only the engine's record-ID order of a table without a key.
      {"T03_CONF", 33, {"=RecordID"}},
      {"T04_LEIT", 33, {"=T04_NumLeitor", "I04_LEITOR=T04_Leitor"}},
      {"T05_AUTO", 3, {"=T05_NumAutor", "I05_AUTOR=T05_Autor"}},
      {"T06_EDIT", 4, {"=T06_NumEditora", "I06_EDITORA=T06_Editora"}},
      {"T07_CLAS", 3, {"=T07_NumClassific", "I07_CLASSIFICACAO=T07_Classificacao"}},
      {"T08_TIPO", 4, {"=T08_NumTipoItem", "I08_TIPOITEM=T08_TipoItem"}},
      {"T09_ACER", 33,
       {"=T09_NumAcervo", "I09_TITULO=T09_Titulo", "I09_TOMBO=T09_Tombo",
        "I09_NUMEDITORA=T09_NumEditora", "I09_NUMTIPOITEM=T09_NumTipoItem",
        "I09_NUMCLASSIFIC=T09_NumClassific", "I09_NUMIDIOMA=T09_NumIdioma"}},
      {"T10_AUAC", 3, {"=T10_Sequencia", "I10_NUMACERVO=T10_NumAcervo"}},
      {"T11_MOVI", 9,
       {"=T11_NumMovimento", "I11_NUMACERVO=T11_NumAcervo",
        "I11_NUMEMPRESTIMO=T11_NumEmprestimo", "I11_DEVOLUCAO=T11_Devolucao"}},
      {"T12_INDC", 4,
       {"=T12_SEQUENCIAL", "I12_NUMLEITOR=T12_Indice", "I12_NUMACERVO=T12_NumAcervo;T12_Pagina"}},
      {"T13_MOVM", 4,
       {"=T13_NumEmprestimo", "I13_NUMLEITOR=T13_NumLeitor", "I13_DATA=T13_Data",
        "I13_DATADESC=T13_Data"}},
      {"T14_IDIO", 3, {"=T14_NumIdioma", "I14_IDIOMA=T14_Idioma"}},
      {"T15_RESE", 8,
       {"=T15_NumReserva", "I15_NUMLEITOR=T15_NumLeitor", "I15_NUMACERVO=T15_NumAcervo",
        "I15_VALIDADE1=T15_Validade1", "I15_VALIDADE2=T15_Validade2"}},
      {"T16_TURM", 3, {"=T16_NumTurma", "I16_TURMA=T16_Turma"}},
  };
  for (const TExpected& table : expected) {
    // Names the table in a failure message, as the checks in this loop are the same for the
    // sixteen tables.
    SCOPED_TRACE(table.table);
    qdb::TQDBTable component;
    // The component joins the module's session, so that "Database1" means the database that module
    // connected and not one of the same name in another session.
    component.SetSessionName(dm.Database1->SessionName());
    component.SetDatabaseName("Database1");
    component.SetTableName(table.table);
    component.Open();
    EXPECT_EQ(component.FieldCount(), table.fields);
    // The definitions are read from the table itself before they are counted.
    component.IndexDefs().Update();
    std::vector<std::string> indexes;
    for (int i = 0; i < component.IndexDefs().Count(); ++i) {
      const qdb::TQDBIndexDef& index = *component.IndexDefs().Items(i);
      indexes.push_back(index.Name() + "=" + index.Fields());
    }
    EXPECT_EQ(indexes, table.indexes);
    // The primary index must come first, matching the unnamed first entry of each expected list.
    // This holds for T03_CONF too, whose record-ID order is reported as primary.
    EXPECT_TRUE(component.IndexDefs().Items(0)->Options().Contains(ixPrimary));
  }
  // Both date indexes of T13_MOVM cover T13_Data, so only their options tell them apart. The table
  // is not opened here; updating the definitions is enough to read them.
  qdb::TQDBTable movm;
  movm.SetSessionName(dm.Database1->SessionName());
  movm.SetDatabaseName("Database1");
  movm.SetTableName("T13_MOVM");
  movm.IndexDefs().Update();
  EXPECT_TRUE(movm.IndexDefs().FindDef("I13_DATADESC")->Options().Contains(ixDescending));
  EXPECT_FALSE(movm.IndexDefs().FindDef("I13_DATA")->Options().Contains(ixDescending));

  // One row: the upgrade's defaults, no login, a 10 mm margin, every cache flag down.
  EXPECT_EQ(Column(*dm.Database1,
                   "Select T03_PedeSenha, T03_TamCar, T03_MarSup, T03_SKIN, T03_LimiteItensEmpr, "
                   "T03_ImpRecibo, T03_MsgEmAtraso, T03_Relatorio, T03_MultaDia From T03_CONF")
                .size(),
            1u);
  // The row is read again through a query of its own, because the typed checks below need field
  // objects and not the texts that Column returns.
  qdb::TQDBQuery row;
  row.SetSessionName(dm.Database1->SessionName());
  row.SetDatabaseName("Database1");
  row.SetSQLText("Select * From T03_CONF");
  row.Open();
  EXPECT_FALSE(row.FieldByName("T03_PedeSenha")->AsBoolean());
  EXPECT_FALSE(row.FieldByName("T03_TamCar")->AsBoolean());
  // Together with the line before, this tells a stored False from a column left without a value.
  EXPECT_FALSE(row.FieldByName("T03_TamCar")->IsNull());
  EXPECT_EQ(row.FieldByName("T03_MarSup")->AsInteger(), 10);
  EXPECT_EQ(row.FieldByName("T03_SKIN")->AsInteger(), 4);
  EXPECT_EQ(row.FieldByName("T03_LimiteItensEmpr")->AsInteger(), 999);
  EXPECT_TRUE(row.FieldByName("T03_ImpRecibo")->AsBoolean());
  EXPECT_TRUE(row.FieldByName("T03_MsgEmAtraso")->AsBoolean());
  EXPECT_TRUE(row.FieldByName("T03_Relatorio")->AsBoolean());
  EXPECT_FALSE(row.FieldByName("T03_ReciboA5")->AsBoolean());
  EXPECT_EQ(row.FieldByName("T03_MultaDia")->AsFloat(), 0.0);
  // The flags must hold a real False. A null would not match a condition such as "= False" in SQL,
  // so null and False are not interchangeable.
  for (const char* flag :
       {"T03_AtualizaAutor", "T03_AtualizaTipoItem", "T03_AtualizaIdioma", "T03_AtualizaAcervo",
        "T03_AtualizaLeitor", "T03_AtualizaEditora", "T03_AtualizaClassific",
        "T03_AtualizaTurma"}) {
    EXPECT_FALSE(row.FieldByName(flag)->IsNull()) << flag;
    EXPECT_FALSE(row.FieldByName(flag)->AsBoolean()) << flag;
  }
}

// Each insert names a single column, so the other values read back come from the column defaults
// or the automatic numbering.
TEST_F(BootstrapTest, NewRowsTakeTheColumnDefaultsAsUpgradedTablesDo) {
  TDM& dm = Module();
  Exec(*dm.Database1, "Insert Into T08_TIPO (T08_TipoItem) Values ('Livro')");
  Exec(*dm.Database1, "Insert Into T09_ACER (T09_Titulo) Values ('Dom Casmurro')");
  Exec(*dm.Database1, "Insert Into T11_MOVI (T11_NumAcervo) Values (1)");
  Exec(*dm.Database1, "Insert Into T04_LEIT (T04_Leitor) Values ('Ana')");
  Exec(*dm.Database1, "Insert Into T01_USUA (T01_Usuario) Values ('ANA')");
  EXPECT_EQ(Column(*dm.Database1, "Select T08_QtdDias From T08_TIPO"),
            std::vector<std::string>{"7"});
  // The Where clause is part of the check: the row is found only if T09_Reservado is False and
  // T09_Paginas is 0. With either default missing the comparison with null fails, the result is
  // empty and differs from the expected {"1"}.
  EXPECT_EQ(Column(*dm.Database1,
                   "Select T09_NumIdioma From T09_ACER Where T09_Reservado = False and "
                   "T09_Paginas = 0"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(Column(*dm.Database1,
                   "Select T11_NumEmprestimo From T11_MOVI Where T11_Multa = 0"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(Column(*dm.Database1, "Select T04_NumTurma From T04_LEIT"),
            std::vector<std::string>{"1"});
  // The three permission columns must default to True for this row to be selected at all; the
  // selected T01_SKIN must then be 1.
  EXPECT_EQ(Column(*dm.Database1,
                   "Select T01_SKIN From T01_USUA Where T01_INCLUI and T01_ALTERA and T01_EXCLUI"),
            std::vector<std::string>{"1"});
}

TEST_F(BootstrapTest, ASecondStartAndAFolderWithSomeTablesAreLeftAlone) {
  {
    TDM& dm = Module();
    // 25 differs from the 10 a new configuration row gets, so a row written afresh would show in
    // the checks below.
    Exec(*dm.Database1, "Update T03_CONF Set T03_MarSup = 25");
    // Called directly on a folder that already has its tables, the creating routine answers false,
    // meaning it made nothing.
    EXPECT_FALSE(CriaTabelasIniciais(*dm.Database1));
  }
  // A second module on the same folder stands for the next start of the program.
  TDM& again = Module();
  EXPECT_EQ(Column(*again.Database1, "Select T03_MarSup From T03_CONF"),
            std::vector<std::string>{"25"});

  // A folder holding only some tables (here all but two) gets nothing.
  again.Database1->Close();
  // The database is closed first, so the files are not removed under this module's open
  // connection. Both names are exactly eight characters long, so comparing eight characters
  // matches a table's files whatever their extension, and the comparison ignores case.
  for (const char* gone : {"T05_AUTO", "T16_TURM"}) {
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
      const std::string name = entry.path().filename().string();
      if (strncasecmp(name.c_str(), gone, 8) == 0) std::filesystem::remove(entry.path());
    }
  }
  TDM& third = Module();
  qdb::TQDBTable authors;
  authors.SetSessionName(third.Database1->SessionName());
  authors.SetDatabaseName("Database1");
  authors.SetTableName("T05_AUTO");
  // Connecting must not fill the gap: a missing table in a folder that has others stays missing,
  // and the configuration row keeps its 25.
  EXPECT_FALSE(authors.Exists());
  EXPECT_EQ(Column(*third.Database1, "Select T03_MarSup From T03_CONF"),
            std::vector<std::string>{"25"});
}

// The tables the program makes, with rows in their indexes (a descending one among them), are
// sound as the engine checks them: each verifies clean, a repair finds nothing to mend, and the
// table verifies clean after it.
TEST_F(BootstrapTest, EveryTableWithRowsVerifiesAndRepairsClean) {
  // The rows are chosen to put entries in different kinds of index: accented text in the author
  // index, a non-ASCII character in the class index, and two dates in both the ascending and the
  // descending index of T13_MOVM.
  TDM& dm = Module();
  Exec(*dm.Database1, "Insert Into T05_AUTO (T05_Autor) Values ('Machado de Assis')");
  Exec(*dm.Database1, "Insert Into T05_AUTO (T05_Autor) Values ('Cecília Meireles')");
  Exec(*dm.Database1, "Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (1, '2024-03-10')");
  Exec(*dm.Database1, "Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (2, '2024-03-01')");
  Exec(*dm.Database1, "Insert Into T16_TURM (T16_Turma) Values ('5º ano B')");
  // The module's own connection is closed before the loop asks for each table exclusively. Its
  // session name stays usable for the components below.
  dm.Database1->Close();
  // The loop follows the program's own schema list, so a table added there is checked here without
  // a change to this test. Tables that got no row are verified as well.
  for (const schema::TSchemaTable& definition : schema::ApplicationTables()) {
    SCOPED_TRACE(definition.Name);
    qdb::TQDBTable table;
    table.SetSessionName(dm.Database1->SessionName());
    table.SetDatabaseName("Database1");
    table.SetTableName(definition.Name);
    // Exclusive use is requested while the component is still closed, ahead of the verify and
    // repair calls.
    table.SetExclusive(true);
    EXPECT_TRUE(table.VerifyTable());
    // True only when the repair found nothing to mend.
    EXPECT_TRUE(table.RepairTable(false));
    // The second check is there because a repair may rewrite a table; it must leave a sound one
    // behind.
    EXPECT_TRUE(table.VerifyTable());
  }
}

}  // namespace
}  // namespace app_testing
