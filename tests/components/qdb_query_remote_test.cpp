// The query component on a remote database against a real qdbsrv: every statement runs through a
// TQDBQuery on a local session over one folder and on a remote session over the server's folder,
// both built by the same statements, and both must answer the same rows, counts, error codes and
// messages. The SQL tests' scripts run so too. Then what only a server shows: one preparation run
// with several parameter sets, a live result that "leitor" may only read and "ana" may change, a
// transaction on two tables mirrored on the client, and the same plan text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/library/library_generator.h"
#include "bench/library/library_queries.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/qdb_session.h"
#include "components/server_admin_types.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/remote_statement.h"
#include "engine/storage/data_directory.h"
#include "platform/data/field.h"
#include "platform/rtl/string_list.h"
#include "tests/components/components_test_support.h"
#include "tests/engine/storage/storage_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/qdbsrv_process.h"
#include "tests/support/server_waits.h"

namespace qdb {
namespace {

using components_testing::ComponentsTest;

// What one statement gave: its error, or its rows affected and result rows.
struct TAnswer {
  uint16_t Code = 0;
  std::string Message;
  int32_t RowsAffected = 0;
  std::vector<std::string> Rows;
  bool operator==(const TAnswer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TAnswer& answer) {
  out << "error " << answer.Code << " " << answer.Message << ", rows affected "
      << answer.RowsAffected;
  for (const std::string& row : answer.Rows) out << "\n  > " << row;
  return out;
}

// The error's own message; for an engine error without one, its text after the code (which
// names tables and indexes, never the database).
std::string MessageOf(const EQDBEngineError& error) {
  if (!error.ErrorMessage().empty()) return error.ErrorMessage();
  const std::string text = error.what();
  const std::string prefix = "QDB Engine Error # " + std::to_string(error.ErrorCode()) + " ";
  return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
}

// A BLOB's bytes as text: its size and each byte in hex, so a memo and a binary BLOB compare
// byte for byte (a NULL one shows as size 0).
std::string BlobText(TField& field) {
  static const char kDigits[] = "0123456789abcdef";
  const std::vector<uint8_t> bytes = field.AsBytes();
  std::string text = "(" + std::to_string(bytes.size()) + ")";
  for (const uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Each row's values as text, BLOB columns read in full.
std::vector<std::string> RowsOf(TQDBQuery& query) {
  std::vector<std::string> rows;
  for (query.First(); !query.Eof(); query.Next()) {
    std::string line;
    for (int i = 0; i < query.FieldCount(); ++i) {
      TField* field = query.Fields()[i];
      line += (i > 0 ? " | " : "") + (field->IsBlob() ? BlobText(*field) : field->AsString());
    }
    rows.push_back(line);
  }
  return rows;
}

// One parameter value as a script writes it: NULL, 'text', TRUE/FALSE, an integer or a float;
// or, for BLOB columns, "MEMO:" or "BLOB:" followed by the value's bytes.
void SetParameter(TQDBParam& param, const std::string& text) {
  if (text.starts_with("MEMO:")) {
    param.SetAsMemo(text.substr(5));
  } else if (text.starts_with("BLOB:")) {
    param.SetAsBlob(text.substr(5));
  } else if (text == "NULL") {
    param.SetDataType(ftString);
    param.Clear();
  } else if (text.size() >= 2 && text.front() == '\'') {
    param.SetAsString(text.substr(1, text.size() - 2));
  } else if (text == "TRUE" || text == "FALSE") {
    param.SetAsBoolean(text == "TRUE");
  } else if (text.find_first_of(".eE") == std::string::npos) {
    param.SetAsInteger(std::stoi(text));
  } else {
    param.SetAsFloat(std::stod(text));
  }
}

// The text with each "?" outside quotes named :p0, :p1, .. for the component's parameters.
std::string NameParameters(const std::string& sql) {
  std::string named;
  int next = 0;
  char quote = 0;
  for (const char c : sql) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '?') {
      named += ":p" + std::to_string(next++);
      continue;
    }
    named += c;
  }
  return named;
}

class RemoteQueryTest : public ComponentsTest {
 protected:
  void SetUp() override {
    server_ = std::make_unique<qdbsrv_test::TQdbsrv>();
    local_.SetSessionName("Local");
    localDatabase_ = std::make_unique<TQDBDatabase>(&local_);
    localDatabase_->SetSessionName("Local");
    localDatabase_->SetDatabaseName("Acervo");
    localDatabase_->SetDirectory(localFolder_.Path());
    localDatabase_->Open();
    remoteDatabase_ = OpenRemote(remote_, "Remota", "ana", qdbsrv_test::kAnaPassword);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_->LogText();
    for (auto* database : {&remoteDatabase_, &readerDatabase_})
      if (*database) (*database)->Close();
    remoteDatabase_.reset();
    readerDatabase_.reset();
    remote_.reset();
    reader_.reset();
    localDatabase_->Close();
  }

  // A remote session named `name` logged in as `user`, and its database "Remoto".
  std::unique_ptr<TQDBDatabase> OpenRemote(std::unique_ptr<TQDBSession>& session,
                                           const std::string& name, const std::string& user,
                                           const std::string& password) {
    session = std::make_unique<TQDBSession>();
    session->SetSessionName(name);
    session->SetSessionType(stRemote);
    session->SetRemoteAddress("127.0.0.1");
    session->SetRemotePort(server_->MainPort());
    session->SetRemoteUser(user);
    session->SetRemotePassword(password);
    session->SetRemoteEncryptionPassword(qdbsrv_test::kTrafficPassword);
    session->Open();
    auto database = std::make_unique<TQDBDatabase>(session.get());
    database->SetSessionName(name);
    database->SetDatabaseName("Remoto" + name);
    database->SetRemoteDatabase("Biblioteca");
    database->Open();
    return database;
  }

  static void Bind(TQDBQuery& query, const TQDBDatabase& database) {
    query.SetSessionName(database.SessionName());
    query.SetDatabaseName(database.DatabaseName());
  }

  // Runs one statement through a new query on the database; `values` fill its "?" in order.
  static TAnswer Run(const TQDBDatabase& database, const std::string& sql,
                     const std::vector<std::string>& values = {}, bool live = false) {
    TQDBQuery query;
    Bind(query, database);
    query.SetRequestLive(live);
    query.SetSQLText(NameParameters(sql));
    for (size_t i = 0; i < values.size(); ++i)
      SetParameter(*query.ParamByName("p" + std::to_string(i)), values[i]);
    TAnswer answer;
    try {
      query.ExecSQL();
      answer.RowsAffected = query.RowsAffected();
      if (query.Active()) answer.Rows = RowsOf(query);
    } catch (const EQDBEngineError& error) {
      answer.Code = error.ErrorCode();
      answer.Message = MessageOf(error);
    }
    return answer;
  }

  // Runs the statement on both sides and expects the same answer.
  void RunBoth(const std::string& sql, const std::vector<std::string>& values = {},
               const std::string& where = {}, bool live = false) {
    TAnswer local = Run(*localDatabase_, sql, values, live);
    TAnswer remote = Run(*remoteDatabase_, sql, values, live);
    // Messages name a local database by its folder, a remote one by the server's name.
    std::string folder = localFolder_.Path();
    folder.pop_back();
    if (const size_t at = local.Message.find(folder); at != std::string::npos)
      local.Message.replace(at, folder.size(), "Biblioteca");
    // The server places a file named without a folder in its database's folder.
    if (const size_t at = remote.Message.find(server_->DataPath()); at != std::string::npos)
      remote.Message.erase(at, server_->DataPath().size());
    EXPECT_EQ(remote, local) << where << sql;
    ++statements_;
    if (local.Code != 0) ++errors_;
  }

  // Livros (codigo, titulo, ano) with the codes 1 to 12, on both sides.
  void CreateBooks() {
    RunBoth(
        "CREATE TABLE Livros (codigo INTEGER, titulo VARCHAR(30), ano INTEGER, "
        "PRIMARY KEY (codigo))");
    RunBoth("CREATE INDEX PorTitulo ON Livros (titulo)");
    for (int code = 1; code <= 12; ++code)
      RunBoth("INSERT INTO Livros VALUES (?, ?, ?)",
              {std::to_string(code), "'Livro " + std::to_string(100 - code) + "'",
               std::to_string(1900 + code * 7)});
  }

  // A script's "@table name col:TYPE[:KEY] ..." as CREATE TABLE, after the table of that name
  // an earlier script left is dropped on both sides.
  std::string TableStatement(const std::string& text) {
    std::stringstream in(text);
    std::string name;
    in >> name;
    for (const TQDBDatabase* database : {localDatabase_.get(), remoteDatabase_.get()})
      Run(*database, "DROP TABLE " + name);
    std::string columns;
    std::string keys;
    for (std::string column; in >> column;) {
      const size_t colon = column.find(':');
      const size_t key = column.find(":KEY");
      columns +=
          (columns.empty() ? "" : ", ") + column.substr(0, colon) + " " +
          column.substr(colon + 1, key == std::string::npos ? std::string::npos : key - colon - 1);
      if (key != std::string::npos) keys += (keys.empty() ? "" : ", ") + column.substr(0, colon);
    }
    if (!keys.empty()) columns += ", PRIMARY KEY (" + keys + ")";
    return "CREATE TABLE " + name + " (" + columns + ")";
  }

  TScratchFolder localFolder_;
  std::unique_ptr<qdbsrv_test::TQdbsrv> server_;
  TQDBSession local_;
  std::unique_ptr<TQDBDatabase> localDatabase_;
  std::unique_ptr<TQDBSession> remote_;
  std::unique_ptr<TQDBDatabase> remoteDatabase_;
  std::unique_ptr<TQDBSession> reader_;
  std::unique_ptr<TQDBDatabase> readerDatabase_;
  int statements_ = 0;
  int errors_ = 0;
};

TEST_F(RemoteQueryTest, StatementsAnswerAlikeLocallyAndRemotely) {
  CreateBooks();
  struct TCase {
    const char* Sql;
    std::vector<std::string> Values;
  };
  const std::vector<TCase> cases = {
      {"SELECT * FROM Livros", {}},
      {"SELECT codigo, titulo FROM Livros WHERE ano > ? ORDER BY titulo", {"1950"}},
      {"SELECT COUNT(*), MIN(ano), MAX(titulo) FROM Livros", {}},
      {"SELECT ano - 1900 AS idade, UPPER(titulo) FROM Livros WHERE codigo IN (2, 5, 9)", {}},
      {"SELECT * FROM Livros WHERE titulo LIKE ?", {"'%9%'"}},
      {"UPDATE Livros SET ano = ano + 1 WHERE codigo <= ?", {"4"}},
      {"DELETE FROM Livros WHERE codigo = 12", {}},
      {"INSERT INTO Livros VALUES (3, 'repetido', 2000)", {}},
      {"SELECT nada FROM Livros", {}},
      {"SELECT *\nFROM Nenhuma", {}},
      {"INSERT INTO Livros (codigo, titulo) VALUES (20, NULL)", {}},
      {"SELECT codigo, titulo, ano FROM Livros WHERE titulo IS NULL OR ano < 1920", {}},
      {"UPDATE Livros SET titulo = 'x' WHERE codigo = 99", {}},
  };
  for (const TCase& c : cases) RunBoth(c.Sql, c.Values);
  EXPECT_GE(errors_, 3);
}

// Memo and binary BLOBs of a canned and of a live result read byte-equal to the local run: empty,
// NULL, every byte value and one over many BLOB blocks.
TEST_F(RemoteQueryTest, BlobColumnsOfResultsReadAlikeLocallyAndRemotely) {
  RunBoth("CREATE TABLE Capas (codigo INTEGER, nota MEMO, imagem BLOB, PRIMARY KEY (codigo))");
  std::string everyByte;
  for (int i = 0; i < 1024; ++i) everyByte += static_cast<char>(i % 256);
  std::string large(300 * 1024, 'a');
  for (size_t i = 0; i < large.size(); i += 97) large[i] = static_cast<char>(i % 251);
  const std::vector<std::vector<std::string>> rows = {
      {"1", "MEMO:", "BLOB:"},
      {"2", "NULL", "NULL"},
      {"3", "MEMO:Resenha da capa, edi\xc3\xa7\xc3\xa3o 2", "BLOB:" + everyByte},
      {"4", "MEMO:" + std::string(20000, 'm'), "BLOB:" + large},
  };
  for (const auto& row : rows) RunBoth("INSERT INTO Capas VALUES (?, ?, ?)", row);
  for (const bool live : {false, true}) {
    const std::string where = live ? "live: " : "canned: ";
    RunBoth("SELECT * FROM Capas ORDER BY codigo", {}, where, live);
    RunBoth("SELECT codigo, imagem FROM Capas WHERE codigo >= ?", {"3"}, where, live);
  }
  TAnswer remote = Run(*remoteDatabase_, "SELECT imagem FROM Capas WHERE codigo = 4");
  ASSERT_EQ(remote.Rows.size(), 1U);
  EXPECT_TRUE(remote.Rows[0].starts_with("(" + std::to_string(large.size()) + ")"));
}

TEST_F(RemoteQueryTest, TheSqlScriptsAnswerAlikeLocallyAndRemotely) {
  const std::filesystem::path scripts = SQL_SCRIPTS_DIR;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(scripts))
    if (entry.path().extension() == ".sql") files.push_back(entry.path());
  ASSERT_FALSE(files.empty()) << scripts;
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::string> values;
    std::string statement;
    int startLine = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string line = lines[i];
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      const std::string where = file.filename().string() + ":" + std::to_string(i + 1) + ": ";
      if (statement.empty()) {
        if (line.empty() || line.rfind("--", 0) == 0 || line[0] == '=' || line[0] == '!' ||
            line[0] == '~' || line[0] == '>')
          continue;
        if (line.rfind("@table ", 0) == 0) {
          RunBoth(TableStatement(line.substr(7)), {}, where);
          continue;
        }
        if (line[0] == '?') {
          values.clear();
          std::stringstream parts(line.substr(1));
          for (std::string part; std::getline(parts, part, '|');) {
            part.erase(0, part.find_first_not_of(' '));
            part.erase(part.find_last_not_of(' ') + 1);
            values.push_back(part);
          }
          continue;
        }
        startLine = static_cast<int>(i + 1);
      }
      statement += (statement.empty() ? "" : "\n") + line;
      if (!line.empty() && line.back() == ';') {
        statement.pop_back();
        RunBoth(statement, values,
                file.filename().string() + ":" + std::to_string(startLine) + ": ");
        statement.clear();
        values.clear();
      }
    }
  }
  EXPECT_GT(statements_, 100);
}

TEST_F(RemoteQueryTest, TheLibraryQueriesAnswerAlikeLocallyAndRemotely) {
  const bench::TLibrarySize size = bench::LibrarySizeFor(400);
  for (const std::string& folder : {localFolder_.Path(), server_->DataPath()})
    bench::LoadEngineLibrary(
        folder, [&](const bench::TRowSink& sink) { bench::GenerateLibrary(size, sink); });
  for (const bench::TLibraryQuery& query : bench::LibraryQueries()) {
    const std::string where = query.Name + ": ";
    for (const bool live : {false, true}) {
      if (live && !query.SingleTable) continue;
      if (query.Lookups == 0) {
        RunBoth(query.Text, {}, where, live);
        continue;
      }
      for (const int32_t key : bench::LookupKeys(5, size.Items))
        RunBoth(query.Text, {std::to_string(key)}, where, live);
    }
  }
  EXPECT_EQ(errors_, 0);
}

TEST_F(RemoteQueryTest, OnePreparationRunsWithSeveralParameterSets) {
  CreateBooks();
  TQDBQuery local;
  TQDBQuery remote;
  Bind(local, *localDatabase_);
  Bind(remote, *remoteDatabase_);
  for (TQDBQuery* query : {&local, &remote}) {
    query->SetSQLText("SELECT codigo, titulo FROM Livros WHERE ano >= :desde ORDER BY codigo");
    query->Prepare();
  }
  const TQueryStatement* statement = remote.StmtHandle();
  ASSERT_NE(statement->Remote(), nullptr);
  const int32_t serverHandle = statement->Remote()->RemoteID();
  for (const int32_t since : {1990, 1950, 2100, 1900}) {
    std::vector<std::string> rows[2];
    int i = 0;
    for (TQDBQuery* query : {&local, &remote}) {
      query->ParamByName("desde")->SetAsInteger(since);
      query->Open();
      rows[i++] = RowsOf(*query);
      query->Close();
    }
    EXPECT_EQ(rows[1], rows[0]) << since;
    // Prepared once: the same statement, on the server as here.
    EXPECT_EQ(remote.StmtHandle(), statement);
    EXPECT_EQ(statement->Remote()->RemoteID(), serverHandle);
  }
}

TEST_F(RemoteQueryTest, ALiveResultChangesTheTableButNotForLeitor) {
  CreateBooks();
  // Every column, and some of them under a condition: both live on either side.
  for (const char* sql :
       {"SELECT * FROM Livros", "SELECT titulo, codigo FROM Livros WHERE ano > 1950"}) {
    TQDBQuery local;
    TQDBQuery remote;
    std::vector<std::string> rows[2];
    int i = 0;
    for (auto [query, database] :
         {std::pair{&local, localDatabase_.get()}, std::pair{&remote, remoteDatabase_.get()}}) {
      Bind(*query, *database);
      query->SetRequestLive(true);
      query->SetSQLText(sql);
      query->Open();
      EXPECT_TRUE(query->ResultIsLive()) << sql;
      EXPECT_TRUE(query->CanModify()) << sql;
      rows[i++] = RowsOf(*query);
      query->First();
      query->Edit();
      query->FieldByName("titulo")->SetAsString("Mudado");
      query->Post();
      query->Close();
    }
    EXPECT_EQ(rows[1], rows[0]) << sql;
    RunBoth("SELECT codigo FROM Livros WHERE titulo = 'Mudado'");
    RunBoth("UPDATE Livros SET titulo = 'Outro' WHERE titulo = 'Mudado'");
  }
  readerDatabase_ = OpenRemote(reader_, "Leitura", "leitor", qdbsrv_test::kLeitorPassword);
  TQDBQuery reader;
  Bind(reader, *readerDatabase_);
  reader.SetRequestLive(true);
  reader.SetSQLText("SELECT * FROM Livros");
  reader.Open();
  EXPECT_TRUE(reader.ResultIsLive());
  EXPECT_FALSE(reader.CanModify());
  EXPECT_EQ(reader.RecordCount(), 12);
  EXPECT_EQ(Run(*readerDatabase_, "UPDATE Livros SET ano = 1").Code, QDB_REMOTENOTAUTH);
}

TEST_F(RemoteQueryTest, AnUpdateStoppedFromItsProgressEventEndsAlike) {
  CreateBooks();
  TAnswer answers[2];
  std::vector<int> heard[2];
  int i = 0;
  for (const TQDBDatabase* database : {localDatabase_.get(), remoteDatabase_.get()}) {
    TQDBQuery query;
    Bind(query, *database);
    query.SetSQLText("UPDATE Livros SET ano = 0 WHERE codigo > 2");
    std::vector<int>& percents = heard[i];
    query.OnQueryProgress = [&percents](TQDBQuery*, int percent, bool& abort) {
      percents.push_back(percent);
      abort = percent >= 50;
    };
    try {
      query.ExecSQL();
      answers[i].RowsAffected = query.RowsAffected();
    } catch (const EQDBEngineError& error) {
      answers[i].Code = error.ErrorCode();
      answers[i].Message = MessageOf(error);
    }
    ++i;
  }
  EXPECT_GE(heard[0].size(), 2u);
  EXPECT_EQ(heard[1], heard[0]);
  EXPECT_EQ(answers[1], answers[0]);
  // Stopped, the update's own transaction rolled back on either side.
  EXPECT_EQ(Run(*remoteDatabase_, "SELECT COUNT(*) FROM Livros WHERE ano = 0").Rows,
            std::vector<std::string>{"0"});
  RunBoth("SELECT codigo, ano FROM Livros");
}

TEST_F(RemoteQueryTest, ATransactionOnTwoTablesIsMirroredOnTheClient) {
  CreateBooks();
  RunBoth("CREATE TABLE Copias (numero INTEGER, livro INTEGER, PRIMARY KEY (numero))");
  RunBoth("START TRANSACTION WITH Livros, Copias");
  for (const TQDBDatabase* database : {localDatabase_.get(), remoteDatabase_.get()}) {
    EXPECT_TRUE(database->InTransaction());
    EXPECT_TRUE(database->Handle()->RestrictedTransaction());
  }
  RunBoth("INSERT INTO Copias VALUES (1, 3)");
  RunBoth("DELETE FROM Livros WHERE codigo > 6");
  RunBoth("ROLLBACK");
  for (const TQDBDatabase* database : {localDatabase_.get(), remoteDatabase_.get()})
    EXPECT_FALSE(database->InTransaction());
  RunBoth("SELECT COUNT(*) FROM Copias");
  RunBoth("SELECT COUNT(*) FROM Livros");
  RunBoth("START TRANSACTION");
  EXPECT_TRUE(remoteDatabase_->InTransaction());
  EXPECT_FALSE(remoteDatabase_->Handle()->RestrictedTransaction());
  RunBoth("INSERT INTO Copias VALUES (2, 4)");
  RunBoth("COMMIT");
  EXPECT_FALSE(remoteDatabase_->InTransaction());
  // A COMMIT without a transaction leaves the client as it was.
  RunBoth("COMMIT");
  EXPECT_FALSE(remoteDatabase_->InTransaction());
  RunBoth("SELECT * FROM Copias");
}

using test_support::Eventually;

TEST_F(RemoteQueryTest, AClientKilledInAnUpdatesProgressLeavesTheTableAsItWas) {
  CreateBooks();
  // The server's sessions keep their work tables in a folder of the test's, to be looked at.
  TScratchFolder temporary;
  auto admin = std::make_unique<TQDBSession>();
  admin->SetSessionName("Administrador");
  admin->SetSessionType(stRemote);
  admin->SetRemoteAddress("127.0.0.1");
  admin->SetRemotePort(server_->AdminPort());
  admin->SetRemoteEncryption(true);
  admin->SetRemoteEncryptionPassword(qdbsrv_test::kTrafficPassword);
  admin->SetRemoteUser("Admin");
  admin->SetRemotePassword(qdbsrv_test::kAdminPassword);
  admin->Open();
  TServerConfig config;
  TStringList authorized;
  TStringList blocked;
  admin->GetRemoteConfig(config, authorized, blocked);
  config.TempDirectory = temporary.Path();
  admin->ModifyRemoteConfig(config, authorized, blocked);
  const int32_t sessions = admin->GetRemoteSessionCount();
  const auto workFiles = [&] {
    std::vector<std::string> names;
    // The folder's lock file stays with the server's use of the folder.
    for (const auto& entry : std::filesystem::directory_iterator(temporary.Path()))
      if (entry.path().filename() != "qdb.lck") names.push_back(entry.path().filename().string());
    return names;
  };
  const TAnswer before = Run(*remoteDatabase_, "SELECT * FROM Livros");

  test_support::TChildProcess client(QUERY_CLIENT_HELPER_PATH,
                                     {std::to_string(server_->MainPort()), "ana",
                                      qdbsrv_test::kAnaPassword, qdbsrv_test::kTrafficPassword});
  std::string line;
  ASSERT_EQ(client.ReadLine(line, test_support::kLongWait),
            test_support::TChildProcess::TLineEnd::Newline);
  ASSERT_EQ(line, "ready");
  // The canned result of the client's SELECT is a table in the server's work folder.
  EXPECT_FALSE(workFiles().empty());
  ASSERT_EQ(client.ReadLine(line, test_support::kLongWait),
            test_support::TChildProcess::TLineEnd::Newline);
  ASSERT_EQ(line, "progress");
  // The server waits for the answer with some rows already changed in the update's transaction.
  client.Kill();

  EXPECT_TRUE(Eventually([&] { return admin->GetRemoteSessionCount() == sessions; }));
  EXPECT_EQ(Run(*remoteDatabase_, "SELECT * FROM Livros"), before);
  const TAnswer changed = Run(*remoteDatabase_, "UPDATE Livros SET ano = ano + 1");
  EXPECT_EQ(changed.Code, 0) << changed;
  EXPECT_EQ(changed.RowsAffected, 12);
  EXPECT_EQ(workFiles(), std::vector<std::string>{});
}

TEST_F(RemoteQueryTest, ThePlanIsTheSame) {
  CreateBooks();
  const char* sql = "SELECT titulo FROM Livros WHERE codigo > 3 AND ano < 1980 ORDER BY titulo";
  std::string plans[2];
  int i = 0;
  for (const TQDBDatabase* database : {localDatabase_.get(), remoteDatabase_.get()}) {
    TQDBQuery query;
    Bind(query, *database);
    query.SetGeneratePlan(true);
    query.SetSQLText(sql);
    query.Open();
    std::string plan = query.Plan().Text();
    // The time the run took differs, the rest may not.
    const size_t from = plan.find(" rows affected in ");
    const size_t to = plan.find(" seconds", from);
    if (from != std::string::npos && to != std::string::npos) plan.erase(from, to - from);
    plans[i++] = plan;
  }
  EXPECT_NE(plans[0].find("Livros"), std::string::npos) << plans[0];
  EXPECT_EQ(plans[1], plans[0]);
}

}  // namespace
}  // namespace qdb
