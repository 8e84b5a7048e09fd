// The table component on a remote database against a real qdbsrv, through a relay that counts the
// requests: one table of steps runs on a remote and a local TQDBTable over the same folder, at
// RemoteReadSize 1 and 10, and both show the same position, counts, bookmark, LastUpdated and
// values after every step; ten Next at read size 10 make one request and a FindKey one; the
// read-only user "leitor" sees the table read-only; a workstation that keeps the table open sees
// a row the server changed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/qdb_database.h"
#include "components/qdb_session.h"
#include "components/qdb_table.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "platform/data/field.h"
#include "tests/components/components_test_support.h"
#include "tests/components/remote_session_support.h"
#include "tests/support/qdbsrv_process.h"
#include "tests/support/relay.h"

namespace qdb {
namespace {

using components_testing::ComponentsTest;
using components_testing::ErrorOf;
using components_testing::OpenLocalDatabase;
using components_testing::OpenRemoteDatabase;
using components_testing::OpenRemoteSession;

constexpr int32_t kRows = 25;

class RemoteTableTest : public ComponentsTest {
 protected:
  void SetUp() override {
    server_ = std::make_unique<qdbsrv_test::TQdbsrv>();
    local_.SetSessionName("Local");
    localDatabase_ = std::make_unique<TQDBDatabase>(&local_);
    OpenLocalDatabase(*localDatabase_, "Acervo", server_->DataPath());
    CreateBooks();
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_->LogText();
    remoteTables_.clear();
    if (remoteDatabase_) remoteDatabase_->Close();
    remoteDatabase_.reset();
    remote_.reset();
    relay_.reset();
    localDatabase_->Close();
  }

  // Livros: Codigo (integer, the primary index), Nome (20, unique index "PorNome"), Ano, with
  // the codes 10, 20, .. and the names "Nome10", "Nome20", ..
  void CreateBooks() {
    TQDBTable table;
    Bind(table, "Local", "Acervo");
    table.FieldDefs().Add("Codigo", ftInteger, 0, true);
    table.FieldDefs().Add("Nome", ftString, 20);
    table.FieldDefs().Add("Ano", ftInteger);
    table.IndexDefs().Add("", "Codigo", TIndexOptions{ixPrimary, ixUnique});
    table.IndexDefs().Add("PorNome", "Nome", TIndexOptions{ixUnique});
    table.CreateTable();
    table.Open();
    for (int32_t code = 10; code <= kRows * 10; code += 10) AddBook(table, code);
    table.Close();
  }

  static void Bind(TQDBTable& table, const std::string& session, const std::string& database) {
    table.SetSessionName(session);
    table.SetDatabaseName(database);
    table.SetTableName("Livros");
  }

  static void AddBook(TQDBTable& table, int32_t code, const std::string& name = {}) {
    table.Append();
    table.FieldByName("Codigo")->SetAsInteger(code);
    table.FieldByName("Nome")->SetAsString(name.empty() ? "Nome" + std::to_string(code) : name);
    table.FieldByName("Ano")->SetAsInteger(1900 + code % 100);
    table.Post();
  }

  // The remote session logged in as `user` through the relay, and its database "Remoto".
  void OpenRemote(const std::string& user = "ana",
                  const std::string& password = qdbsrv_test::kAnaPassword) {
    relay_ = std::make_unique<test_support::TRelay>(server_->MainPort());
    remote_ = std::make_unique<TQDBSession>();
    OpenRemoteSession(*remote_, "Remota", relay_->Port(), user, password,
                      qdbsrv_test::kTrafficPassword);
    remoteDatabase_ = std::make_unique<TQDBDatabase>(remote_.get());
    OpenRemoteDatabase(*remoteDatabase_, "Remoto");
  }

  TQDBTable& RemoteTable(int readSize) {
    remoteTables_.push_back(std::make_unique<TQDBTable>());
    TQDBTable& table = *remoteTables_.back();
    Bind(table, "Remota", "Remoto");
    table.SetRemoteReadSize(readSize);
    table.Open();
    return table;
  }

  // Both tables stand on the same record, with the same counts, bookmark and table date.
  static void ExpectSame(TQDBTable& remote, TQDBTable& local, const std::string& step) {
    EXPECT_EQ(remote.RecNo(), local.RecNo()) << step;
    EXPECT_EQ(remote.RecordCount(), local.RecordCount()) << step;
    EXPECT_EQ(remote.PhysicalRecordCount(), local.PhysicalRecordCount()) << step;
    EXPECT_EQ(remote.Bof(), local.Bof()) << step;
    EXPECT_EQ(remote.Eof(), local.Eof()) << step;
    EXPECT_EQ(remote.GetBookmark(), local.GetBookmark()) << step;
    EXPECT_DOUBLE_EQ(remote.LastUpdated(), local.LastUpdated()) << step;
    for (const char* field : {"Codigo", "Nome", "Ano"})
      EXPECT_EQ(remote.FieldByName(field)->AsString(), local.FieldByName(field)->AsString())
          << step << " " << field;
  }

  std::unique_ptr<qdbsrv_test::TQdbsrv> server_;
  TQDBSession local_;
  std::unique_ptr<TQDBDatabase> localDatabase_;
  std::unique_ptr<test_support::TRelay> relay_;
  std::unique_ptr<TQDBSession> remote_;
  std::unique_ptr<TQDBDatabase> remoteDatabase_;
  std::vector<std::unique_ptr<TQDBTable>> remoteTables_;
};

// A step runs on both tables, or writes through the remote one and then brings both to a place.
struct TStep {
  std::string Name;
  std::function<void(TQDBTable&)> Both;
  std::function<void(TQDBTable&)> RemoteWrite = {};
};

TEST_F(RemoteTableTest, ARemoteTableShowsWhatALocalOneShowsAtEveryStep) {
  OpenRemote();
  for (const int readSize : {1, 10}) {
    TQDBTable& remote = RemoteTable(readSize);
    ASSERT_NE(remote.Handle()->RemoteCursor(), nullptr);
    TQDBTable local;
    Bind(local, "Local", "Acervo");
    local.Open();
    const int32_t base = readSize * 1000;
    // The rows written differ between the two rounds, which share the table.
    auto findCode = [](int32_t code) {
      return [code](TQDBTable& t) { EXPECT_TRUE(t.FindKey({Variant(code)})); };
    };
    const std::vector<TStep> steps = {
        {"first", [](TQDBTable& t) { t.First(); }},
        {"last", [](TQDBTable& t) { t.Last(); }},
        {"next three",
         [](TQDBTable& t) {
           t.First();
           t.Next();
           t.Next();
           t.Next();
         }},
        {"prior", [](TQDBTable& t) { t.Prior(); }},
        {"past the end",
         [](TQDBTable& t) {
           t.Last();
           t.Next();
         }},
        {"before the start",
         [](TQDBTable& t) {
           t.First();
           t.Prior();
         }},
        {"record number 7", [](TQDBTable& t) { t.SetRecNo(7); }},
        {"index by name",
         [](TQDBTable& t) {
           t.SetIndexName("PorNome");
           t.First();
         }},
        {"next by name",
         [](TQDBTable& t) {
           t.Next();
           t.Next();
         }},
        {"find exact", [](TQDBTable& t) { EXPECT_TRUE(t.FindKey({Variant("Nome120")})); }},
        {"find missing", [](TQDBTable& t) { EXPECT_FALSE(t.FindKey({Variant("Nome125")})); }},
        {"find soft", [](TQDBTable& t) { t.FindNearest({Variant("Nome125")}); }},
        {"locate case-insensitive",
         [](TQDBTable& t) {
           EXPECT_TRUE(t.Locate("Nome", Variant("nome70"), TLocateOptions{loCaseInsensitive}));
         }},
        {"locate partial",
         [](TQDBTable& t) {
           EXPECT_TRUE(t.Locate("Nome", Variant("Nome24"), TLocateOptions{loPartialKey}));
         }},
        {"primary index",
         [](TQDBTable& t) {
           t.SetIndexName("");
           t.First();
         }},
        {"bookmark",
         [](TQDBTable& t) {
           t.SetRecNo(5);
           const TBookmark mark = t.GetBookmark();
           t.Last();
           t.GotoBookmark(mark);
         }},
        {"range",
         [](TQDBTable& t) {
           t.SetRange({Variant(50)}, {Variant(120)});
           t.Last();
         }},
        {"range first", [](TQDBTable& t) { t.First(); }},
        {"range gone",
         [](TQDBTable& t) {
           t.CancelRange();
           t.Last();
         }},
        {"append", findCode(base + 1), [&](TQDBTable& t) { AddBook(t, base + 1); }},
        {"modify", findCode(30),
         [&](TQDBTable& t) {
           ASSERT_TRUE(t.FindKey({Variant(30)}));
           t.Edit();
           t.FieldByName("Nome")->SetAsString("Mudado" + std::to_string(readSize));
           t.Post();
         }},
        {"cancel", findCode(40),
         [&](TQDBTable& t) {
           ASSERT_TRUE(t.FindKey({Variant(40)}));
           t.Edit();
           t.FieldByName("Nome")->SetAsString("Cancelado");
           t.Cancel();
         }},
        {"delete", [](TQDBTable& t) { t.SetRecNo(5); },
         [&](TQDBTable& t) {
           ASSERT_TRUE(t.FindKey({Variant(readSize == 1 ? 60 : 80)}));
           t.Delete();
         }},
    };
    const std::string size = " at read size " + std::to_string(readSize);
    for (const TStep& step : steps) {
      if (step.RemoteWrite) {
        step.RemoteWrite(remote);
        remote.Refresh();
        local.Refresh();
      }
      step.Both(remote);
      step.Both(local);
      ExpectSame(remote, local, step.Name + size);
    }

    // A key violation names the index and the table, and writes nothing.
    remote.Append();
    remote.FieldByName("Codigo")->SetAsInteger(base + 2);
    remote.FieldByName("Nome")->SetAsString("Nome20");
    try {
      remote.Post();
      ADD_FAILURE() << "no key violation" << size;
    } catch (const EQDBEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), QDB_KEYVIOL) << size;
      EXPECT_EQ(error.ErrorIndexName(), "PorNome") << size;
      EXPECT_EQ(error.ErrorTableName(), "Livros") << size;
    }
    remote.Cancel();
    local.Refresh();
    EXPECT_FALSE(local.FindKey({Variant(base + 2)})) << size;

    // Record blocks read from the start give the rows and bookmarks a local block read gives.
    TDataCursor& remoteCursor = *remote.Handle();
    TDataCursor& localCursor = *local.Handle();
    remote.SetIndexName("");
    local.SetIndexName("");
    ASSERT_EQ(remoteCursor.RecordSize(), localCursor.RecordSize());
    ASSERT_EQ(remoteCursor.BookmarkSize(), localCursor.BookmarkSize());
    for (int32_t asked : {4, kRows * 2}) {
      std::vector<uint8_t> remoteRows(asked * remoteCursor.RecordSize());
      std::vector<uint8_t> localRows(remoteRows.size());
      std::vector<uint8_t> remoteMarks(asked * remoteCursor.BookmarkSize());
      std::vector<uint8_t> localMarks(remoteMarks.size());
      int32_t remoteCount = asked;
      int32_t localCount = asked;
      EXPECT_EQ(
          remoteCursor.ReadFirstRecordBlock(remoteCount, remoteRows.data(), remoteMarks.data()),
          localCursor.ReadFirstRecordBlock(localCount, localRows.data(), localMarks.data()));
      EXPECT_EQ(remoteCount, localCount) << asked << size;
      EXPECT_EQ(remoteRows, localRows) << asked << size;
      EXPECT_EQ(remoteMarks, localMarks) << asked << size;
    }
  }
}

// The field values of a block write: per field a flag and the value bytes (no BLOB fields here).
std::vector<uint8_t> BlockValues(TDataCursor& cursor, int32_t code, const std::string& name,
                                 int32_t year) {
  std::vector<uint8_t> values;
  for (uint16_t position = 1; position <= cursor.FieldCount(); ++position) {
    const TFieldDefinition& field = cursor.GetFieldDefinition(position);
    std::vector<uint8_t> entry(field.DataSize + 1u, 0);
    entry[0] = 1;
    if (position == 1) std::memcpy(entry.data() + 1, &code, 4);
    if (position == 2) std::memcpy(entry.data() + 1, name.data(), name.size());
    if (position == 3) std::memcpy(entry.data() + 1, &year, 4);
    values.insert(values.end(), entry.begin(), entry.end());
  }
  return values;
}

TEST_F(RemoteTableTest, RemoteBlockWritesReportEachRowAndTheWorkstationSeesThem) {
  OpenRemote();
  TQDBTable& remote = RemoteTable(1);
  TDataCursor& cursor = *remote.Handle();
  TQDBTable local;
  Bind(local, "Local", "Acervo");
  local.Open();
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  std::vector<uint8_t> bookmark(cursor.BookmarkSize(), 0);
  int32_t written = -1;

  // An added row comes back written, with its bookmark; a key violation is the row's status 2.
  std::vector<uint8_t> values = BlockValues(cursor, 900, "DoBloco", 1999);
  cursor.AddRecordBlock(written, values.data(), record.data(), bookmark.data());
  EXPECT_EQ(written, 1);
  EXPECT_EQ(record[0], 0);
  local.Refresh();
  ASSERT_TRUE(local.FindKey({Variant(900)}));
  EXPECT_EQ(local.FieldByName("Nome")->AsString(), "DoBloco");
  EXPECT_EQ(local.GetBookmark(), TBookmark(bookmark.begin(), bookmark.end()));
  std::vector<uint8_t> twin = BlockValues(cursor, 901, "Nome20", 1999);
  std::vector<uint8_t> twinRecord(cursor.RecordSize(), 0);
  std::vector<uint8_t> twinMark(cursor.BookmarkSize(), 0);
  cursor.AddRecordBlock(written, twin.data(), twinRecord.data(), twinMark.data());
  EXPECT_EQ(written, 0);
  EXPECT_EQ(twinRecord[0], 2);
  int32_t code = 0;
  std::memcpy(&code, twinRecord.data() + 1, 4);
  EXPECT_EQ(code, QDB_KEYVIOL);

  // The row, as read, updated by its bookmark, then deleted by it.
  auto reread = [&] {
    ASSERT_TRUE(cursor.SetToBookmark(bookmark.data(), false, false));
    ASSERT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
  };
  reread();
  values = BlockValues(cursor, 900, "Mudado", 2000);
  cursor.UpdateRecordBlock(written, values.data(), record.data(), bookmark.data());
  EXPECT_EQ(written, 1);
  local.Refresh();
  ASSERT_TRUE(local.FindKey({Variant(900)}));
  EXPECT_EQ(local.FieldByName("Nome")->AsString(), "Mudado");
  reread();
  int32_t deleted = 0;
  cursor.DeleteRecordBlock(1, deleted, record.data(), bookmark.data());
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(record[0], 1);
  local.Refresh();
  EXPECT_FALSE(local.FindKey({Variant(900)}));
  EXPECT_EQ(local.RecordCount(), kRows);
}

TEST_F(RemoteTableTest, ReadAheadMakesOneRequestForTenNextAndAFindKeyIsOne) {
  OpenRemote();
  TQDBTable& remote = RemoteTable(10);
  remote.First();
  int32_t frames = relay_->Frames();
  for (int i = 0; i < 9; ++i) remote.Next();
  EXPECT_EQ(remote.FieldByName("Codigo")->AsInteger(), 100);
  EXPECT_EQ(relay_->Frames() - frames, 0);  // the first read brought ten rows
  remote.Next();
  EXPECT_EQ(relay_->Frames() - frames, 1);
  frames = relay_->Frames();
  for (int i = 0; i < 9; ++i) remote.Next();
  EXPECT_EQ(relay_->Frames() - frames, 0);
  EXPECT_EQ(remote.FieldByName("Codigo")->AsInteger(), 200);

  // A request of another code between makes the next read ask again.
  remote.SetRecNo(3);
  frames = relay_->Frames();
  remote.Next();
  EXPECT_EQ(relay_->Frames() - frames, 1);
  EXPECT_EQ(remote.FieldByName("Codigo")->AsInteger(), 40);

  frames = relay_->Frames();
  EXPECT_TRUE(remote.FindKey({Variant(170)}));
  EXPECT_EQ(relay_->Frames() - frames, 1);
  EXPECT_EQ(remote.FieldByName("Nome")->AsString(), "Nome170");

  // RemoteReadSize set on the open table takes effect at the next read.
  remote.SetRemoteReadSize(1);
  remote.First();
  frames = relay_->Frames();
  remote.Next();
  remote.Next();
  EXPECT_EQ(relay_->Frames() - frames, 2);
}

TEST_F(RemoteTableTest, AReadOnlyUserSeesTheTableReadOnly) {
  OpenRemote("leitor", qdbsrv_test::kLeitorPassword);
  TQDBTable& remote = RemoteTable(1);
  EXPECT_TRUE(remote.ReadOnly());
  EXPECT_FALSE(remote.CanModify());
  // The header of a closed remote table comes from the server.
  TQDBTable closed;
  Bind(closed, "Remota", "Remoto");
  TQDBTable local;
  Bind(local, "Local", "Acervo");
  EXPECT_DOUBLE_EQ(closed.LastUpdated(), local.LastUpdated());
  EXPECT_EQ(closed.VersionNum(), "4.00");
  // The full-text parameters are the table's, read through the server.
  local.Open();
  EXPECT_EQ(remote.TextIndexStopWords().Text(), local.TextIndexStopWords().Text());
  EXPECT_GT(remote.TextIndexStopWords().Count(), 0);
  EXPECT_EQ(remote.TextIndexSpaceChars(), local.TextIndexSpaceChars());
  EXPECT_EQ(remote.TextIndexIncludeChars(), local.TextIndexIncludeChars());
  EXPECT_EQ(remote.TableSize(), local.TableSize());
  EXPECT_GT(remote.TableSize(), 0);

  // A second remote table comes to the first one's record (one request naming both cursors).
  remote.SetRecNo(9);
  TQDBTable& second = RemoteTable(1);
  second.GotoCurrent(remote);
  EXPECT_EQ(second.FieldByName("Codigo")->AsInteger(), 90);
  EXPECT_EQ(second.RecNo(), 9);
  EXPECT_EQ(remote.RecordCount(), kRows);
  remote.Last();
  EXPECT_EQ(remote.FieldByName("Codigo")->AsInteger(), kRows * 10);
  std::vector<uint8_t> row(remote.Handle()->RecordSize(), 0);
  EXPECT_NE(ErrorOf([&] { remote.Handle()->AppendRecord(row.data(), {.RefreshFilter = true}); }),
            0);
}

// A workstation keeps the table open while the server changes a row: a second table the
// workstation opens then shows the server's value at once under strict change detection, and
// otherwise once it is refreshed (the first table's cached blocks serve it until then).
TEST_F(RemoteTableTest, AWorkstationThatKeepsTheTableOpenSeesTheServersEdit) {
  OpenRemote();
  TQDBTable& remote = RemoteTable(1);
  for (bool strict : {true, false}) {
    SCOPED_TRACE(strict ? "strict" : "stamps only");
    local_.SetStrictChangeDetection(strict);
    TQDBTable keeper;
    Bind(keeper, "Local", "Acervo");
    keeper.Open();
    ASSERT_TRUE(keeper.FindKey({Variant(30)}));
    const int32_t year = strict ? 1777 : 1888;
    ASSERT_TRUE(remote.FindKey({Variant(30)}));
    remote.Edit();
    remote.FieldByName("Ano")->SetAsInteger(year);
    remote.Post();

    TQDBTable second;
    Bind(second, "Local", "Acervo");
    second.Open();
    if (!strict) second.Refresh();
    ASSERT_TRUE(second.FindKey({Variant(30)}));
    EXPECT_EQ(second.FieldByName("Ano")->AsInteger(), year);
    second.Close();
    keeper.Close();
  }
}

}  // namespace
}  // namespace qdb
