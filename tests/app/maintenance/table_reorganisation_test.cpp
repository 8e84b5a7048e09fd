// The reorganisation: indexes rebuilt from the schema's definitions, counts, flags and photo
// paths recomputed whatever is ticked, and each table's trouble (held by another workstation,
// missing, damaged, a file of it this user may not write) reported in its own box while the
// others go on.
#include "app/maintenance/table_reorganisation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/maintenance/form040_reorganisation.h"
#include "tests/app/maintenance/maintenance_fixture.h"

namespace app_testing {
namespace {

namespace fs = std::filesystem;

// The length of the ticked list, and the bound of the loops over the results. Boxes are numbered
// from 0, so the last is 14.
constexpr size_t kBoxes = 15;
constexpr size_t kClassBox = 6;     // "Classif. Literárias", T07_CLAS
constexpr size_t kItemsBox = 8;     // "Itens do Acervo"
constexpr size_t kLoansBox = 10;    // "Movimentação"

// Runs the reorganisation on the fixture's program folder without its screen, save in the last
// test, and offers two lists of indexes in one format: those the table has and those its schema
// asks for. Comparing the two shows whether a table's indexes were rebuilt or left in place.
class ReorganisationTest : public MaintenanceTest {
 protected:
  // The run is kept in run_ so that its results outlive this call. The next call destroys it, so a
  // reference into an earlier run's results must not be used after that.
  TTableReorganisation& Reorganise(const std::vector<bool>& ticked) {
    run_ = std::make_unique<TTableReorganisation>(*DM, nullptr);
    run_->Run(ticked);
    return *run_;
  }
  static std::vector<bool> All(bool value) { return std::vector<bool>(kBoxes, value); }

  // "name=fields" of every index of the table, the primary one with an empty name.
  std::vector<std::string> Indexes(const std::string& name) {
    qdb::TQDBTable table;
    table.SetSessionName(DM->Database1->SessionName());
    table.SetDatabaseName("Database1");
    table.SetTableName(name);
    // Update loads the definitions from the table as it stands, so a list taken after a
    // reorganisation shows what that run left. An index on RecordID is skipped below, because
    // SchemaIndexes never lists one.
    table.IndexDefs().Update();
    std::vector<std::string> names;
    for (int i = 0; i < table.IndexDefs().Count(); ++i)
      if (table.IndexDefs().Items(i)->Fields() != "RecordID")
        names.push_back(table.IndexDefs().Items(i)->Name() + "=" +
                        table.IndexDefs().Items(i)->Fields());
    return names;
  }
  // What the schema says the table's indexes are.
  static std::vector<std::string> SchemaIndexes(const schema::TSchemaTable& table) {
    // A keyless table gives an empty list. For the others the first column is the primary key,
    // listed first under an empty name; the order matters, since the tests compare the lists item
    // by item.
    std::vector<std::string> names;
    if (table.Keyless) return names;
    names.push_back("=" + table.Columns.front().Name);
    for (const schema::TSchemaIndex& index : table.Indexes) {
      std::string fields;
      // Positions count from 1, hence the "- 1": an index on positions 2 and 3 gives the names of
      // Columns[1] and Columns[2] joined by ";".
      for (uint16_t position : index.Columns)
        fields += (fields.empty() ? "" : ";") + table.Columns[position - 1].Name;
      names.push_back(index.Name + "=" + fields);
    }
    return names;
  }
  // Finds a file whatever the letter case of its name on disk. The argument must already be in
  // lower case, as only the name found is lowered; with no match the path is empty.
  std::string FileOf(const std::string& lowerName) {
    for (const auto& entry : fs::directory_iterator(Folder())) {
      std::string name = entry.path().filename().string();
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == lowerName) return entry.path().string();
    }
    return {};
  }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::unique_ptr<TTableReorganisation> run_;
};

TEST_F(ReorganisationTest, UntickedBoxesStillCountAndRecomputeFlagsAndPhotos) {
  for (const char* title : {"Um", "Dois", "Tres", "Quatro"})
    Run(std::string("Insert Into T09_ACER (T09_Titulo, T09_Emprestado, T09_Reservado) Values ('") +
        title + "', FALSE, TRUE)");
  // The flags are made wrong on purpose: item 3 is marked lent with no loan line, item 1 has an
  // open line but is marked free, and all four are marked reserved.
  Run("Update T09_ACER Set T09_Emprestado = TRUE Where T09_NumAcervo = 3");
  Run("Update T09_ACER Set T09_Foto = 'C:\\Fotos\\capa.jpg' Where T09_NumAcervo = 1");
  const std::string kept = Folder() + "FotoAcervo/x.jpg";
  Run("Update T09_ACER Set T09_Foto = '" + kept + "' Where T09_NumAcervo = 2");
  Run("Insert Into T04_LEIT (T04_Leitor, T04_Foto) Values ('Ana', 'D:/fotos/ana.png')");
  Run("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (1, '2024-03-10')");
  Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo) Values (1, 1)");
  // This line has its T11_Exclusao date filled in, so it does not make item 2 lent, yet it is
  // still a row and counts towards the two expected for the loans box.
  Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Exclusao) "
      "Values (1, 2, '2024-03-11')");
  // Today is 15/03/2024: item 3 reserved from yesterday to tomorrow, item 4 until yesterday.
  Run("Insert Into T15_RESE (T15_NumLeitor, T15_NumAcervo, T15_Validade1, T15_Validade2) "
      "Values (1, 3, '2024-03-14', '2024-03-16')");
  Run("Insert Into T15_RESE (T15_NumLeitor, T15_NumAcervo, T15_Validade1, T15_Validade2) "
      "Values (1, 4, '2024-03-10', '2024-03-14')");

  const auto& results = Reorganise(All(false)).Results();
  for (size_t box = 0; box < kBoxes; ++box) {
    EXPECT_EQ(results[box].Status, TBoxStatus::None) << box;
    EXPECT_TRUE(results[box].Count.has_value()) << box;
  }
  EXPECT_EQ(*results[kItemsBox].Count, 4);
  EXPECT_EQ(*results[kLoansBox].Count, 2);
  EXPECT_EQ(*results[2].Count, 1);  // the configuration row
  // Item 1 becomes lent from its open line and item 3 loses its stale mark. The item number is
  // selected for the ordering; Values hands back the first column alone, hence four strings and
  // not eight.
  EXPECT_EQ(Values("Select T09_Emprestado, T09_NumAcervo From T09_ACER Order By T09_NumAcervo"),
            (std::vector<std::string>{"True", "False", "False", "False"}));
  // Today falls between the 14th and the 16th, so item 3 stays reserved. Item 4's period ended on
  // the 14th, and items 1 and 2 have no reservation at all.
  EXPECT_EQ(Values("Select T09_Reservado, T09_NumAcervo From T09_ACER Order By T09_NumAcervo"),
            (std::vector<std::string>{"False", "False", "True", "False"}));
  // The first path keeps its file name and gets the program's photo folder, while the second,
  // already there, comes back unchanged. The reader's photo below goes to a folder of its own,
  // FotoLeitor.
  EXPECT_EQ(Values("Select T09_Foto, T09_NumAcervo From T09_ACER Where T09_NumAcervo <= 2 Order By "
                   "T09_NumAcervo"),
            (std::vector<std::string>{Folder() + "FotoAcervo/capa.jpg", kept}));
  EXPECT_EQ(Values("Select T04_Foto From T04_LEIT")[0], Folder() + "FotoLeitor/ana.png");
}

TEST_F(ReorganisationTest, PhotoPathsAreCutAtEitherSeparator) {
  const std::string prefix = "/p/FotoAcervo/";
  struct Case {
    std::string stored, expected;
  } cases[] = {
      {"C:\\Fotos\\capa.jpg", prefix + "capa.jpg"},
      {"/home/x/capa.jpg", prefix + "capa.jpg"},
      {"capa.jpg", prefix + "capa.jpg"},
      {prefix + "capa.jpg", prefix + "capa.jpg"},
      {"/P/FotoAcervo/capa.jpg", prefix + "capa.jpg"},  // the prefix compares case and all
  };
  // What follows the last separator is put after the prefix: "C:\Fotos\capa.jpg" leaves "capa.jpg"
  // and becomes "/p/FotoAcervo/capa.jpg". A bare name has nothing to cut, and a path that already
  // has the prefix does not get it twice.
  for (const Case& c : cases)
    EXPECT_EQ(TTableReorganisation::PhotoPath(c.stored, prefix), c.expected) << c.stored;
}

TEST_F(ReorganisationTest, EveryTickedTableGetsTheSchemasIndexesAndTheZeroWriteOffIsCleared) {
  // 1899-12-30 is day zero of the TDateTime calendar, a date that stands for none. The run must
  // turn it into an empty field and leave the real date of the second item alone.
  Run("Insert Into T09_ACER (T09_Titulo, T09_Baixa) Values ('Um', '1899-12-30')");
  Run("Insert Into T09_ACER (T09_Titulo, T09_Baixa) Values ('Dois', '2020-01-02')");
  // Upper-case file names are the same table.
  fs::rename(FileOf("t05_auto.dat"), Folder() + "T05_AUTO.DAT");
  fs::rename(FileOf("t05_auto.idx"), Folder() + "T05_AUTO.IDX");
  const auto& results = Reorganise(All(true)).Results();
  for (size_t box = 0; box < kBoxes; ++box)
    EXPECT_EQ(results[box].Status, TBoxStatus::Ok) << box;
  EXPECT_TRUE(service->Shown().empty());
  for (const schema::TSchemaTable& table : schema::ApplicationTables())
    EXPECT_EQ(Indexes(table.Name), SchemaIndexes(table)) << table.Name;
  // The configuration table is keyless. The loop above compares two lists that are both empty for
  // it, so this line pins down that it really has no index.
  EXPECT_TRUE(Indexes("T03_CONF").empty());
  EXPECT_EQ(Values("Select T09_Baixa, T09_NumAcervo From T09_ACER Order By T09_NumAcervo"),
            (std::vector<std::string>{"", "02/01/2020"}));
}

TEST_F(ReorganisationTest, TablesHeldMissingOrDamagedAreReportedInTheirOwnBoxes) {
  Run("Insert Into T07_CLAS (T07_Classificacao) Values ('Romance')");
  Run("Insert Into T05_AUTO (T05_Autor) Values ('Jorge Amado')");
  // A damaged index file of the authors is rebuilt.
  { std::ofstream(FileOf("t05_auto.idx"), std::ios::binary | std::ios::trunc) << "garbage"; }
  TWorkstation other(Folder());
  ASSERT_EQ(other.Answer(), "ready");
  ASSERT_EQ(other.Ask("lock T07_CLAS"), "ok");
  const std::string index = FileOf("t07_clas.idx");
  // Kept to show that a table refused for being in use has its index file left byte for byte as it
  // was.
  const std::string before = Contents(index);
  service->Answer(mrOk);
  const auto& results = Reorganise(All(true)).Results();
  const std::string held =
      "Não foi possível acessar com exclusividade a tabela T07_CLAS.DAT\rEsta tabela não pode "
      "estar em uso neste momento.";
  EXPECT_EQ(service->Texts(), std::vector<std::string>{held});
  EXPECT_EQ(results[kClassBox].Status, TBoxStatus::Error);
  EXPECT_EQ(Contents(index), before);
  // The lock stops the rebuilding but not the counting: the box shows an error and still gives its
  // one row.
  EXPECT_EQ(*results[kClassBox].Count, 1);
  // Starting just past the refused box shows that the run went on with the tables after it.
  for (size_t box = kClassBox + 1; box < kBoxes; ++box) {
    EXPECT_EQ(results[box].Status, TBoxStatus::Ok) << box;
    EXPECT_TRUE(results[box].Count.has_value()) << box;
  }
  EXPECT_EQ(results[4].Status, TBoxStatus::Ok);  // the authors' damaged index
  EXPECT_EQ(*results[4].Count, 1);
  ASSERT_EQ(other.Ask("unlock"), "ok");

  // The same table gone: its box fails twice over and the run still reaches the end.
  fs::remove(FileOf("t07_clas.dat"));
  fs::remove(FileOf("t07_clas.idx"));
  // Two answers, because the missing table brings up two boxes: one for the file not found and one
  // for the failed opening. Texts keeps the message of the first run as well, which makes three.
  service->Answer(mrOk).Answer(mrOk);
  const auto& again = Reorganise(All(true)).Results();
  const auto texts = service->Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], "A tabela T07_CLAS.DAT não foi encontrada na pasta atual.");
  EXPECT_EQ(texts[2], "Ocorreu um erro ao abrir a tabela T07_CLAS.DAT.\rTente novamente.");
  EXPECT_EQ(again[kClassBox].Status, TBoxStatus::Error);
  EXPECT_FALSE(again[kClassBox].Count.has_value());
  EXPECT_EQ(again[kClassBox + 1].Status, TBoxStatus::Ok);
  EXPECT_TRUE(again[kBoxes - 1].Count.has_value());
}

// A table with a file this user may not write (another system user's file of 0644 is so to this
// one): its box fails naming that file, and the table is left whole, its index in place, to
// reorganise once the file may be written.
TEST_F(ReorganisationTest, ATableFileItMayNotWriteIsNamedAndTheTableIsLeftWhole) {
  Run("Insert Into T07_CLAS (T07_Classificacao) Values ('Romance')");
  std::vector<bool> ticked = All(false);
  ticked[kClassBox] = true;
  for (const char* file : {"t07_clas.dat", "t07_clas.idx"}) {
    SCOPED_TRACE(file);
    const std::string path = FileOf(file);
    // Read again for each file, since the comparison is with the index as it stood just before
    // this run.
    const std::string index = Contents(FileOf("t07_clas.idx"));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    service->Answer(mrOk);
    const auto& results = Reorganise(ticked).Results();
    // Write permission comes back before the checks, so a failed one does not leave the file
    // read-only, and the next turn has a single refused file to name.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    EXPECT_EQ(service->Texts().back(),
              "QDB Engine Error # 11013 Access denied to table or backup file '" +
                  fs::path(path).filename().string() + "'");
    EXPECT_EQ(results[kClassBox].Status, TBoxStatus::Error);
    // Compared inside EXPECT_TRUE so that a failure prints the message and not the bytes of two
    // index files.
    EXPECT_TRUE(Contents(FileOf("t07_clas.idx")) == index) << "the index file is left as it was";
    EXPECT_EQ(Values("Select T07_Classificacao From T07_CLAS"),
              std::vector<std::string>{"Romance"});
    EXPECT_EQ(Indexes("T07_CLAS"),
              SchemaIndexes(schema::ApplicationTable(schema::kClassifications)));
  }
  EXPECT_EQ(Reorganise(ticked).Results()[kClassBox].Status, TBoxStatus::Ok);
}

TEST_F(ReorganisationTest, OldLoanColumnsGoOnlyWhenEveryLineHasItsHeader) {
  Run("ALTER TABLE T11_MOVI ADD T11_NumLeitor INTEGER, ADD T11_Data DATE");
  Run("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (1, '2024-03-10')");
  Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_NumLeitor) Values (1, 1, 1)");
  // Loan 7 has no header in T13_MOVM, while loan 1 has the one inserted above. The old columns may
  // hold the sole record of who took loan 7, so this one line is enough to keep them for the whole
  // table.
  Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_NumLeitor) Values (7, 2, 1)");
  // Counted after the ALTER, so it includes the two old columns; the last run must bring it down
  // by exactly two.
  const int fields = FieldCount(*DM->Database1, "T11_MOVI");
  service->Answer(mrOk);
  auto ticked = All(false);
  ticked[kLoansBox] = true;
  // Keeping the columns is not a failure of the box: the user gets the message, but the status is
  // still Ok.
  EXPECT_EQ(Reorganise(ticked).Results()[kLoansBox].Status, TBoxStatus::Ok);
  EXPECT_EQ(service->Texts(),
            std::vector<std::string>{"Não foi possível excluir as colunas antigas da tabela "
                                     "T11_MOVI.DAT.\rHá empréstimos sem o seu lançamento na "
                                     "tabela T13_MOVM.DAT."});
  EXPECT_EQ(FieldCount(*DM->Database1, "T11_MOVI"), fields);

  // The number is given explicitly so that the header matches the orphan line. The next run then
  // drops both columns with no box to answer, and the two loan lines remain.
  Run("Insert Into T13_MOVM (T13_NumEmprestimo, T13_NumLeitor) Values (7, 1)");
  EXPECT_EQ(Reorganise(ticked).Results()[kLoansBox].Status, TBoxStatus::Ok);
  EXPECT_EQ(FieldCount(*DM->Database1, "T11_MOVI"), fields - 2);
  EXPECT_EQ(Values("Select Count(*) From T11_MOVI")[0], "2");
}

TEST_F(ReorganisationTest, ScreenShowsStatusesAndCounts) {
  Run("Insert Into T05_AUTO (T05_Autor) Values ('Jorge Amado')");
  fs::remove(FileOf("t07_clas.dat"));
  fs::remove(FileOf("t07_clas.idx"));
  auto screen = CreateForm<TForm040>();
  // An unticked box must show a blank status, neither "OK" nor "Erro".
  screen->CheckBoxes[0]->setChecked(false);
  // One answer for each of the two boxes that the missing T07_CLAS brings up during the click.
  service->Answer(mrOk).Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(screen->Status[0]->text(), "");
  EXPECT_EQ(screen->Status[4]->text(), "OK");
  EXPECT_EQ(screen->Counts[4]->text(), "1");
  EXPECT_EQ(screen->Status[kClassBox]->text(), "Erro");
  // A table that could not be opened has no count, and the screen leaves the field blank instead
  // of showing a zero.
  EXPECT_EQ(screen->Counts[kClassBox]->text(), "");
  screen->show();
  QApplication::processEvents();
  // The picture is saved only when the variable names a folder; without it the test just shows the
  // screen and lets it paint.
  if (const char* out = std::getenv("PRADIMO_RENDER_DIR"))
    screen->grab().save(QString::fromStdString(std::string(out) + "/form040.png"));
}

}  // namespace
}  // namespace app_testing
