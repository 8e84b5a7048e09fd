// The whole-table operations of the table component on a remote database, against a real qdbsrv
// whose folder a local database shares: each runs on the server, its progress, log lines and
// data-lost questions reach the component's events in the order a local run gives them, the
// answers given there hold, and the rights of the server's user are checked before the server
// reads anything. A second client process killed while the server waits for its answer to a
// data-lost question leaves the table as it was and unlocked once its session expires.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "components/qdb_database.h"
#include "components/qdb_record_dataset.h"
#include "components/qdb_session.h"
#include "components/qdb_table.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "tests/components/components_test_support.h"
#include "tests/components/remote_session_support.h"
#include "tests/support/child_process.h"
#include "tests/support/older_table_writer.h"
#include "tests/support/qdbsrv_process.h"
#include "tests/support/server_waits.h"

namespace qdb {
namespace {

using components_testing::ComponentsTest;
using components_testing::ErrorOf;
using components_testing::OpenLocalDatabase;
using components_testing::OpenRemoteDatabase;
using components_testing::OpenRemoteSession;

constexpr int32_t kRows = 30;

// What the events of one operation said, in order.
struct TEventLog {
  std::vector<std::string> Lines;
  void Watch(TQDBTable& table, bool continueOn = true) {
    auto progress = [this](TQDBDataSet*, int percent) {
      Lines.push_back("progress " + std::to_string(percent));
    };
    auto stepped = [this](TQDBDataSet*, const std::string& step, int percent) {
      Lines.push_back("step " + step + " " + std::to_string(percent));
    };
    // The date and time that end the first and last lines differ between two runs.
    auto log = [this](TQDBDataSet*, const std::string& line) {
      const size_t at = line.find(" at ");
      Lines.push_back("log " + line.substr(0, at));
    };
    table.OnAlterProgress = table.OnCopyProgress = table.OnOptimizeProgress = progress;
    table.OnIndexProgress = table.OnImportProgress = table.OnExportProgress = progress;
    table.OnSaveToStreamProgress = table.OnLoadFromStreamProgress = progress;
    table.OnVerifyProgress = table.OnRepairProgress = table.OnUpgradeProgress = stepped;
    table.OnVerifyLog = table.OnRepairLog = table.OnUpgradeLog = log;
    table.OnDataLost = [this, continueOn](TQDBDataSet*, TDataLossCause cause,
                                          const std::string& context, bool& go, bool&) {
      Lines.push_back("lost " + std::to_string(static_cast<int>(cause)) + " " + context);
      go = continueOn;
    };
  }
  size_t Count(const std::string& prefix) const {
    size_t count = 0;
    for (const std::string& line : Lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }
};

class RemoteMaintenanceTest : public ComponentsTest {
 protected:
  void SetUp() override {
    server_ = std::make_unique<qdbsrv_test::TQdbsrv>();
    local_.SetSessionName("Local");
    localDatabase_ = std::make_unique<TQDBDatabase>(&local_);
    OpenLocalDatabase(*localDatabase_, "Acervo", server_->DataPath());
    CreateBooks("Livros");
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_->LogText();
    tables_.clear();
    if (remoteDatabase_) remoteDatabase_->Close();
    remoteDatabase_.reset();
    remote_.reset();
    localDatabase_->Close();
  }

  // Codigo (integer, primary), Nome (20, unique "PorNome"), Ano (non-unique "PorAno", three
  // values over the rows: 1900, 1901, 1902).
  void CreateBooks(const std::string& name) {
    TQDBTable& table = Table("Local", "Acervo", name);
    table.FieldDefs().Add("Codigo", ftInteger, 0, true);
    table.FieldDefs().Add("Nome", ftString, 20);
    table.FieldDefs().Add("Ano", ftInteger);
    table.IndexDefs().Add("", "Codigo", TIndexOptions{ixPrimary, ixUnique});
    table.IndexDefs().Add("PorNome", "Nome", TIndexOptions{ixUnique});
    table.IndexDefs().Add("PorAno", "Ano", TIndexOptions{});
    table.CreateTable();
    table.Open();
    for (int32_t code = 1; code <= kRows; ++code) {
      table.Append();
      table.FieldByName("Codigo")->SetAsInteger(code);
      table.FieldByName("Nome")->SetAsString("Nome" + std::to_string(code));
      table.FieldByName("Ano")->SetAsInteger(1900 + code % 3);
      table.Post();
    }
    table.Close();
  }

  void OpenRemote(const std::string& user = "ana",
                  const std::string& password = qdbsrv_test::kAnaPassword) {
    if (remoteDatabase_) remoteDatabase_->Close();
    remoteDatabase_.reset();
    remote_.reset();
    remote_ = std::make_unique<TQDBSession>();
    OpenRemoteSession(*remote_, "Remota", server_->MainPort(), user, password,
                      qdbsrv_test::kTrafficPassword);
    remoteDatabase_ = std::make_unique<TQDBDatabase>(remote_.get());
    OpenRemoteDatabase(*remoteDatabase_, "Remoto");
  }

  TQDBTable& Table(const std::string& session, const std::string& database,
                   const std::string& name) {
    tables_.push_back(std::make_unique<TQDBTable>());
    TQDBTable& table = *tables_.back();
    table.SetSessionName(session);
    table.SetDatabaseName(database);
    table.SetTableName(name);
    return table;
  }
  TQDBTable& Remote(const std::string& name) { return Table("Remota", "Remoto", name); }
  TQDBTable& Local(const std::string& name) { return Table("Local", "Acervo", name); }

  // The rows of a table of the shared folder, read locally: "code name year" in code order.
  std::vector<std::string> Rows(const std::string& name) {
    TQDBTable& table = Local(name);
    table.Open();
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next())
      rows.push_back(table.FieldByName("Codigo")->AsString() + " " +
                     table.FieldByName("Nome")->AsString() + " " +
                     table.FieldByName("Ano")->AsString());
    table.Close();
    return rows;
  }
  std::vector<std::string> IndexNames(const std::string& name) {
    TQDBTable& table = Local(name);
    TStringList names;
    table.GetIndexNames(names);
    std::vector<std::string> result;
    for (int i = 0; i < names.Count(); ++i) result.push_back(names.Strings(i));
    return result;
  }
  bool Exists(const std::string& name) {
    return std::filesystem::exists(server_->DataPath() + name + ".dat");
  }

  std::unique_ptr<qdbsrv_test::TQdbsrv> server_;
  TQDBSession local_;
  std::unique_ptr<TQDBDatabase> localDatabase_;
  std::unique_ptr<TQDBSession> remote_;
  std::unique_ptr<TQDBDatabase> remoteDatabase_;
  std::vector<std::unique_ptr<TQDBTable>> tables_;
};

TEST_F(RemoteMaintenanceTest, CreateKeepsOrDropsTheDefaultStopWordsAndRefusesAnExistingTable) {
  OpenRemote();
  TStringList none;
  const size_t defaults = [&] {
    TQDBTable& books = Local("Livros");
    books.Open();
    return static_cast<size_t>(books.TextIndexStopWords().Count());
  }();
  ASSERT_GT(defaults, 0u);
  // No list: the engine's words (a count of -1 on the wire); an empty list: none (a count of 0).
  for (const auto& [name, list, words] :
       {std::tuple{"Padrao", static_cast<const TStringList*>(nullptr), defaults},
        std::tuple{"Sem", static_cast<const TStringList*>(&none), size_t{0}}}) {
    TQDBTable& created = Remote(name);
    created.FieldDefs().Add("Codigo", ftInteger, 0, true);
    created.FieldDefs().Add("Texto", ftString, 40);
    created.IndexDefs().Add("", "Codigo", TIndexOptions{ixPrimary, ixUnique});
    TQDBTableSettings settings;
    settings.Description = "Criada pelo servidor";
    settings.IndexPageSize = 4090;
    settings.TextIndexFields = "Texto";
    settings.TextIndexStopWords = list;
    created.CreateTable(settings);
    TQDBTable& seen = Local(name);
    seen.Open();
    EXPECT_EQ(static_cast<size_t>(seen.TextIndexStopWords().Count()), words) << name;
    EXPECT_EQ(seen.Description(), "Criada pelo servidor") << name;
    EXPECT_EQ(seen.IndexPageSize(), 4096) << name;
    seen.Close();
    // Once it exists, a second create without overwriting is refused and changes nothing.
    TQDBTable& again = Remote(name);
    again.FieldDefs().Add("Outro", ftInteger);
    EXPECT_EQ(ErrorOf([&] { again.CreateTable(); }), QDB_TABLEEXISTS) << name;
    seen.Open();
    EXPECT_TRUE(seen.FieldByName("Texto") != nullptr) << name;
    seen.Close();
  }
}

TEST_F(RemoteMaintenanceTest, AlterAsksAboutEachLostRecordAsALocalAlterDoesAndTheAnswerHolds) {
  OpenRemote();
  const std::vector<std::string> before = Rows("Livros");
  // PorAno made unique: every record after the first of each year is lost (cause 1, the index).
  for (const bool goOn : {false, true}) {
    SCOPED_TRACE(goOn ? "go on" : "stop");
    CreateBooks("Gemea");
    TEventLog remoteEvents;
    TEventLog localEvents;
    auto alter = [&](TQDBTable& table, TEventLog& events) {
      events.Watch(table, goOn);
      table.IndexDefs().Update();
      table.FieldDefs().Update();
      table.IndexDefs().FindDef("PorAno")->SetOptions(TIndexOptions{ixUnique});
      table.AlterTable();
    };
    alter(Remote("Livros"), remoteEvents);
    alter(Local("Gemea"), localEvents);
    EXPECT_EQ(remoteEvents.Lines, localEvents.Lines);
    EXPECT_EQ(Rows("Livros"), Rows("Gemea"));
    if (goOn) {
      EXPECT_EQ(remoteEvents.Count("lost 1 PorAno"), static_cast<size_t>(kRows - 3));
      EXPECT_EQ(remoteEvents.Lines.back(), "progress 100");
      EXPECT_EQ(Rows("Livros").size(), 3u);
    } else {
      // The first answer stops the alteration: the table keeps its records and its index.
      EXPECT_EQ(remoteEvents.Count("lost "), 1u);
      EXPECT_EQ(Rows("Livros"), before);
    }
    Local("Gemea").DeleteTable();
  }
}

TEST_F(RemoteMaintenanceTest, VerifyRepairAndUpgradeSendTheirStepsAndLinesAsLocally) {
  OpenRemote();
  CreateBooks("Gemea");
  for (const bool repair : {false, true}) {
    TEventLog remoteEvents;
    TEventLog localEvents;
    auto run = [&](TQDBTable& table, TEventLog& events) {
      events.Watch(table);
      return repair ? table.RepairTable(true) : table.VerifyTable();
    };
    EXPECT_EQ(run(Remote("Livros"), remoteEvents), run(Local("Gemea"), localEvents));
    ASSERT_GT(remoteEvents.Count("log "), 1u);
    ASSERT_GT(remoteEvents.Count("step "), 1u);
    // The lines name their own table.
    for (std::string& line : localEvents.Lines) {
      const size_t at = line.find("Gemea");
      if (at != std::string::npos) line.replace(at, 5, "Livros");
    }
    EXPECT_EQ(remoteEvents.Lines, localEvents.Lines) << (repair ? "repair" : "verify");
  }

  upgrade_testing::TOldTable old;
  old.Fields = {{.Name = "Codigo", .Type = kTypeInteger},
                {.Name = "Nome", .Type = kTypeString, .Length = 20}};
  old.LastRecordID = 2;
  old.Records = {
      {.ID = 1, .Values = {upgrade_testing::Int32Bytes(1), upgrade_testing::TextBytes("Ana")}},
      {.ID = 2, .Values = {upgrade_testing::Int32Bytes(2), upgrade_testing::TextBytes("Bia")}}};
  upgrade_testing::WriteOldTable(server_->DataPath(), "Velho", old);
  TQDBTable& velho = Remote("Velho");
  EXPECT_EQ(velho.VersionNum(), "1.08");
  TEventLog events;
  events.Watch(velho);
  velho.UpgradeTable();
  ASSERT_FALSE(events.Lines.empty());
  EXPECT_GT(events.Count("step "), 0u);
  EXPECT_EQ(events.Lines.back(), "log Upgrade of table Velho to version 4.00 completed");
  EXPECT_EQ(velho.VersionNum(), "4.00");
  TQDBTable& upgraded = Local("Velho");
  upgraded.Open();
  EXPECT_EQ(upgraded.RecordCount(), 2);
}

TEST_F(RemoteMaintenanceTest, WholeTablesAreOptimizedCopiedEmptiedRenamedAndDeletedOnTheServer) {
  OpenRemote();
  const std::vector<std::string> books = Rows("Livros");
  TEventLog events;
  TQDBTable& livros = Remote("Livros");
  events.Watch(livros);
  livros.OptimizeTable("PorNome", true);
  EXPECT_EQ(events.Lines.back(), "progress 100");
  EXPECT_EQ(Rows("Livros"), books);
  // Without backups.
  EXPECT_FALSE(std::filesystem::exists(server_->DataPath() + "Livros.dbk"));

  events.Lines.clear();
  livros.CopyTable("", "Copia", true);
  EXPECT_EQ(events.Lines.back(), "progress 100");
  EXPECT_EQ(Rows("Copia"), books);
  EXPECT_EQ(IndexNames("Copia"), IndexNames("Livros"));

  // Emptied through the open, exclusive table: the dataset and the files say so.
  TQDBTable& copia = Remote("Copia");
  copia.SetExclusive(true);
  copia.Open();
  copia.EmptyTable();
  EXPECT_EQ(copia.RecordCount(), 0);
  EXPECT_TRUE(copia.Eof());
  copia.Close();
  EXPECT_TRUE(Rows("Copia").empty());

  copia.RenameTable("Copia2");
  EXPECT_FALSE(Exists("Copia"));
  EXPECT_TRUE(Exists("Copia2"));
  copia.DeleteTable();
  EXPECT_FALSE(Exists("Copia2"));
  // Gone tables answer as a local session would.
  EXPECT_NE(ErrorOf([&] { copia.DeleteTable(); }), 0);
}

TEST_F(RemoteMaintenanceTest, IndexesAddedAndDeletedOnTheServerAreTheOpenTablesAtOnce) {
  OpenRemote();
  TQDBTable& livros = Remote("Livros");
  livros.SetExclusive(true);
  livros.Open();
  livros.SetIndexName("PorNome");
  // Stopped at the first question the table keeps its indexes and records and the add fails;
  // going on it loses every record after the first of each year.
  for (const bool goOn : {false, true}) {
    TEventLog events;
    events.Watch(livros, goOn);
    EXPECT_EQ(ErrorOf([&] { livros.AddIndex("UmPorAno", "Ano", TIndexOptions{ixUnique}); }),
              goOn ? 0 : QDB_KEYVIOL);
    EXPECT_EQ(events.Count("lost 1 UmPorAno"), goOn ? static_cast<size_t>(kRows - 3) : 1u);
    TStringList names;
    livros.GetIndexNames(names);
    EXPECT_EQ(names.IndexOf("UmPorAno") >= 0, goOn);
    EXPECT_EQ(livros.RecordCount(), goOn ? 3 : kRows);
    // The table stays on its index, at its start.
    EXPECT_EQ(livros.FieldByName("Nome")->AsString(), "Nome1");
  }
  livros.SetIndexName("UmPorAno");
  livros.First();
  EXPECT_EQ(livros.FieldByName("Ano")->AsInteger(), 1900);
  livros.Last();
  EXPECT_EQ(livros.FieldByName("Ano")->AsInteger(), 1902);
  livros.DeleteIndex("UmPorAno");
  TStringList names;
  livros.GetIndexNames(names);
  EXPECT_EQ(names.Text(), "\nPorNome\nPorAno\n");
  livros.DeleteAllIndexes();
  livros.Close();
  EXPECT_EQ(IndexNames("Livros"), std::vector<std::string>{""});
}

// A filtered table keeps its expression filter and its OnFilterRecord across an index added and
// deleted, remotely as locally: the server reopens its cursor for each, and the filters go to it
// again.
TEST_F(RemoteMaintenanceTest, AFilteredTableKeepsItsFiltersAcrossAnIndexAddedAndDeleted) {
  OpenRemote();
  // "count: codes" of the visible records after each step, front to back.
  auto run = [](TQDBTable& livros) {
    std::vector<std::string> seen;
    auto look = [&](const std::string& step) {
      std::string codes = step + " " + std::to_string(livros.RecordCount()) + ":";
      for (livros.First(); !livros.Eof(); livros.Next())
        codes += " " + livros.FieldByName("Codigo")->AsString();
      seen.push_back(codes);
    };
    livros.SetExclusive(true);
    livros.Open();
    livros.SetFilterText("Ano = 1901");
    livros.SetOnFilterRecord([](TDataSet* dataset, bool& accept) {
      accept = dataset->FieldByName("Codigo")->AsInteger() > 10;
    });
    livros.SetFiltered(true);
    look("filtered");
    livros.AddIndex("PorAnoNome", "Ano;Nome", TIndexOptions{});
    look("added");
    livros.DeleteIndex("PorAnoNome");
    look("deleted");
    livros.SetFiltered(false);
    look("unfiltered");
    livros.Close();
    return seen;
  };
  const std::vector<std::string> local = run(Local("Livros"));
  ASSERT_EQ(local.front(), "filtered 6: 13 16 19 22 25 28");
  EXPECT_EQ(run(Remote("Livros")), local);
}

TEST_F(RemoteMaintenanceTest, TextAndStreamsCrossAndAReaderMaySaveToAStreamOnly) {
  const std::vector<std::string> books = Rows("Livros");
  OpenRemote();
  TEventLog events;
  TQDBTable& livros = Remote("Livros");
  events.Watch(livros);
  livros.Open();
  livros.ExportTable("livros.txt", ',', true, nullptr, "dd/mm/yyyy", "hh:nn:ss", '.');
  EXPECT_EQ(events.Lines.back(), "progress 100");
  std::ifstream file(server_->DataPath() + "livros.txt");
  std::string header;
  std::getline(file, header);
  EXPECT_EQ(header.substr(0, header.find_last_not_of("\r") + 1), "Codigo,Nome,Ano");
  TMemoryStream stream;
  livros.SaveToStream(stream);
  EXPECT_GT(stream.Size(), 26);

  // Both load into empty copies made on the server.
  livros.CopyTable("", "DoTexto", false);
  livros.CopyTable("", "DoFluxo", false);
  livros.Close();
  TQDBTable& fromText = Remote("DoTexto");
  fromText.Open();
  fromText.ImportTable("livros.txt", ',', true, nullptr, "dd/mm/yyyy", "hh:nn:ss", '.');
  EXPECT_EQ(fromText.RecordCount(), kRows);
  fromText.Close();
  TQDBTable& fromStream = Remote("DoFluxo");
  fromStream.Open();
  events.Lines.clear();
  events.Watch(fromStream);
  fromStream.LoadFromStream(stream);
  EXPECT_EQ(events.Lines.back(), "progress 100");
  EXPECT_EQ(fromStream.RecordCount(), kRows);
  fromStream.Close();
  EXPECT_EQ(Rows("DoTexto"), books);
  EXPECT_EQ(Rows("DoFluxo"), books);

  // "leitor" holds only the read right: reading out into a stream works; a file written into the
  // database's folder needs the create right, and anything else is refused before the server reads
  // the request's file or table.
  OpenRemote("leitor", qdbsrv_test::kLeitorPassword);
  TQDBTable& reader = Remote("Livros");
  reader.Open();
  TMemoryStream readerStream;
  reader.SaveToStream(readerStream);
  EXPECT_EQ(readerStream.Bytes(), stream.Bytes());
  const std::vector<std::pair<std::string, std::function<void()>>> refused = {
      {"export into the database's folder",
       [&] { reader.ExportTable("leitor.txt", ';', false, nullptr, "", "", '.'); }},
      {"import of a missing file",
       [&] { reader.ImportTable("nenhum.txt", ',', true, nullptr, "", "", '.'); }},
      {"load", [&] { reader.LoadFromStream(readerStream); }},
  };
  for (const auto& [name, action] : refused) EXPECT_EQ(ErrorOf(action), QDB_REMOTENOTAUTH) << name;
  EXPECT_FALSE(std::filesystem::exists(server_->DataPath() + "leitor.txt"));
  reader.Close();
  const std::vector<std::pair<std::string, std::function<void()>>> closed = {
      {"create",
       [&] {
         TQDBTable& created = Remote("Nova");
         created.FieldDefs().Add("Codigo", ftInteger);
         created.CreateTable();
       }},
      {"optimize", [&] { Remote("Livros").OptimizeTable("", true); }},
      {"repair", [&] { Remote("Livros").RepairTable(false); }},
      {"rename", [&] { Remote("Livros").RenameTable("Outro"); }},
      {"delete", [&] { Remote("Livros").DeleteTable(); }},
      {"copy", [&] { Remote("Livros").CopyTable("", "Copia", true); }},
  };
  for (const auto& [name, action] : closed) EXPECT_EQ(ErrorOf(action), QDB_REMOTENOTAUTH) << name;
  EXPECT_EQ(Rows("Livros"), books);
  EXPECT_FALSE(Exists("Copia"));
  EXPECT_FALSE(Exists("Nova"));
}

// The cached changes of a remote table: Codigo 2 renamed "Novo2", which another client gives to
// a new record meanwhile (a key violation of PorNome only the server sees), then Codigo 3 given
// another year; the handler's answer decides whether the apply goes on to the second change.
TEST_F(RemoteMaintenanceTest, AFailingCachedChangeReachesTheErrorHandlerWhoseAnswerHolds) {
  struct TCase {
    TUpdateAction Answer;
    // What the apply raises: "" nothing, "engine" the record's error, "abort" a silent abort.
    std::string Raises;
    int32_t YearOf3;
  };
  OpenRemote();
  for (const TCase& test :
       {TCase{uaSkip, "", 1999}, TCase{uaFail, "engine", 1900}, TCase{uaAbort, "abort", 1900}}) {
    SCOPED_TRACE(static_cast<int>(test.Answer));
    TQDBTable& livros = Remote("Livros");
    livros.Open();
    livros.BeginCachedUpdates();
    ASSERT_TRUE(livros.Locate("Codigo", Variant(2), {}));
    livros.Edit();
    livros.FieldByName("Nome")->SetAsString("Novo2");
    livros.Post();
    ASSERT_TRUE(livros.Locate("Codigo", Variant(3), {}));
    livros.Edit();
    livros.FieldByName("Ano")->SetAsInteger(1999);
    livros.Post();
    TQDBTable& other = Local("Livros");
    other.Open();
    other.Append();
    other.FieldByName("Codigo")->SetAsInteger(99);
    other.FieldByName("Nome")->SetAsString("Novo2");
    other.Post();
    other.Close();
    std::vector<std::string> asked;
    livros.OnCachedUpdateError = [&](TDataSet*, TQDBRecord* record, const std::exception& error,
                                     TUpdateType type, TUpdateAction& action) {
      asked.push_back(std::to_string(static_cast<int>(type)) + " " +
                      record->GetFieldValue("Nome").AsString());
      const auto* engine = dynamic_cast<const EQDBEngineError*>(&error);
      EXPECT_TRUE(engine != nullptr && engine->ErrorIndexName() == "PorNome");
      action = test.Answer;
    };
    std::string raised;
    try {
      livros.ApplyCachedUpdates();
    } catch (const EQDBEngineError& error) {
      raised = error.ErrorCode() == QDB_KEYVIOL ? "engine" : std::to_string(error.ErrorCode());
    } catch (const EAbort&) {
      raised = "abort";
    }
    EXPECT_EQ(raised, test.Raises);
    EXPECT_EQ(asked, std::vector<std::string>{"1 Novo2"});
    livros.Close();
    const std::vector<std::string> rows = Rows("Livros");
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRows + 1));
    EXPECT_EQ(rows[1], "2 Nome2 1902");
    EXPECT_EQ(rows[2], "3 Nome3 " + std::to_string(test.YearOf3));
    // Back as it was for the next answer.
    other.Open();
    ASSERT_TRUE(other.Locate("Codigo", Variant(99), {}));
    other.Delete();
    ASSERT_TRUE(other.Locate("Codigo", Variant(3), {}));
    other.Edit();
    other.FieldByName("Ano")->SetAsInteger(1900);
    other.Post();
    other.Close();
  }
}

using test_support::Eventually;

TEST_F(RemoteMaintenanceTest, AClientKilledBeforeItAnswersADataLostQuestionLeavesTheTable) {
  const std::vector<std::string> books = Rows("Livros");
  const std::vector<std::string> indexes = IndexNames("Livros");
  test_support::TChildProcess helper(REMOTE_MAINTENANCE_CLIENT_HELPER_PATH,
                                     {std::to_string(server_->MainPort()), "ana",
                                      qdbsrv_test::kAnaPassword, qdbsrv_test::kTrafficPassword});
  std::string line;
  ASSERT_EQ(helper.ReadLine(line, test_support::kLongWait),
            test_support::TChildProcess::TLineEnd::Newline);
  ASSERT_EQ(line, "asked");
  // The server holds the table exclusively while it waits.
  TQDBTable& held = Local("Livros");
  held.SetExclusive(true);
  EXPECT_NE(ErrorOf([&] { held.Open(); }), 0);
  helper.Kill();
  // The server takes the failure answer (stop), restores the index file, and the session's
  // expiry frees the table.
  EXPECT_TRUE(Eventually([&] { return ErrorOf([&] { held.Open(); }) == 0; }));
  held.Close();
  EXPECT_EQ(Rows("Livros"), books);
  EXPECT_EQ(IndexNames("Livros"), indexes);
}

}  // namespace
}  // namespace qdb
