// The table component's filters and BLOB fields on a remote database against a real qdbsrv,
// beside a local TQDBTable on the same folder: the filter text and the record event give the
// records and counts the local table gives; memo and binary fields of 0 bytes, 1 KB and 5 MB
// written through one read back byte-equal through the other, also through TQDBBlobStream; a
// record copied on insert carries its BLOBs.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "components/qdb_blob_stream.h"
#include "components/qdb_database.h"
#include "components/qdb_session.h"
#include "components/qdb_table.h"
#include "engine/cursor/data_cursor.h"
#include "platform/data/fields_blob.h"
#include "tests/components/components_test_support.h"
#include "tests/components/remote_session_support.h"
#include "tests/support/qdbsrv_process.h"

namespace qdb {
namespace {

using components_testing::ComponentsTest;
using components_testing::OpenLocalDatabase;
using components_testing::OpenRemoteDatabase;
using components_testing::OpenRemoteSession;

// Codes run from 10 to 400. The years come from code / 10 % 25, so they wrap after 24 records:
// code 240 gets 2014, code 250 gets 1990 and code 260 starts again at 1991.
constexpr int32_t kRows = 40;

// The same size, kind and seed give the same bytes again, so a test can rebuild the expected
// content instead of keeping it. Text stays within 'a' to 'z', which lets it pass through a string
// field unchanged; size 0 gives an empty vector.
std::vector<uint8_t> Bytes(size_t size, bool text, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& byte : bytes)
    byte = text ? static_cast<uint8_t>('a' + random() % 26) : static_cast<uint8_t>(random());
  return bytes;
}

// Both tables stay open on the same "Obras" files for the whole test. What one posts the other is
// expected to see after a Refresh, so the tests call it before they read across.
class RemoteTableFiltersTest : public ComponentsTest {
 protected:
  void SetUp() override {
    // The server comes first because its data folder and port are needed below, and the works are
    // created locally before either table opens them.
    server_ = std::make_unique<qdbsrv_test::TQdbsrv>();
    local_.SetSessionName("Local");
    localDatabase_ = std::make_unique<TQDBDatabase>(&local_);
    OpenLocalDatabase(*localDatabase_, "Acervo", server_->DataPath());
    CreateWorks();
    OpenRemoteSession(remote_, "Remota", server_->MainPort(), "ana", qdbsrv_test::kAnaPassword,
                      qdbsrv_test::kTrafficPassword);
    remoteDatabase_ = std::make_unique<TQDBDatabase>(&remote_);
    OpenRemoteDatabase(*remoteDatabase_, "Remoto");
    Bind(remoteTable_, "Remota", "Remoto");
    Bind(localTable_, "Local", "Acervo");
    // A read size below the 40 rows means that one read cannot bring the whole table.
    remoteTable_.SetRemoteReadSize(10);
    remoteTable_.Open();
    localTable_.Open();
  }
  void TearDown() override {
    // The log is read while the server object still exists; after that the tables close before the
    // databases they belong to.
    if (HasFailure()) std::cerr << "server log:\n" << server_->LogText();
    remoteTable_.Close();
    localTable_.Close();
    remoteDatabase_->Close();
    localDatabase_->Close();
  }

  // Tables find their session and database by name, so these must match the names given in SetUp.
  static void Bind(TQDBTable& table, const std::string& session, const std::string& database) {
    table.SetSessionName(session);
    table.SetDatabaseName(database);
    table.SetTableName("Obras");
  }

  // Obras: Codigo (the primary index), Nome (index "PorNome"), Ano, the memo Resumo and the
  // binary Capa; codes 10, 20, .., the years 1990 + code / 10 % 25.
  void CreateWorks() {
    TQDBTable table;
    Bind(table, "Local", "Acervo");
    table.FieldDefs().Add("Codigo", ftInteger, 0, true);
    table.FieldDefs().Add("Nome", ftString, 20);
    table.FieldDefs().Add("Ano", ftInteger);
    table.FieldDefs().Add("Resumo", ftMemo);
    table.FieldDefs().Add("Capa", ftBlob);
    table.IndexDefs().Add("", "Codigo", TIndexOptions{ixPrimary, ixUnique});
    // Names must be unique here, which is why added works are called "Nova" plus the code and the
    // copied record gets a name of its own.
    table.IndexDefs().Add("PorNome", "Nome", TIndexOptions{ixUnique});
    table.CreateTable();
    table.Open();
    for (int32_t code = 10; code <= kRows * 10; code += 10) {
      table.Append();
      table.FieldByName("Codigo")->SetAsInteger(code);
      table.FieldByName("Nome")->SetAsString("Obra" + std::to_string(code));
      table.FieldByName("Ano")->SetAsInteger(1990 + code / 10 % 25);
      table.Post();
    }
    table.Close();
  }

  // Moves the table's cursor: the scan follows the active index and ends past the last record,
  // where the caller finds it afterwards.
  static std::vector<int32_t> Codes(TQDBTable& table) {
    std::vector<int32_t> codes;
    for (table.First(); !table.Eof(); table.Next())
      codes.push_back(table.FieldByName("Codigo")->AsInteger());
    return codes;
  }

  // Appends a work with its memo set as a text and its cover written through a stream.
  static void AddWork(TQDBTable& table, int32_t code, const std::vector<uint8_t>& resumo,
                      const std::vector<uint8_t>& capa) {
    table.Append();
    table.FieldByName("Codigo")->SetAsInteger(code);
    table.FieldByName("Nome")->SetAsString("Nova" + std::to_string(code));
    table.FieldByName("Resumo")->SetAsString(std::string(resumo.begin(), resumo.end()));
    {
      // The inner block destroys the stream before Post, so the cover is completely written when
      // the record is stored.
      std::unique_ptr<TStream> stream = table.CreateBlobStream(table.FieldByName("Capa"), ::bmWrite);
      stream->WriteBytes(capa);
    }
    table.Post();
  }

  // Reads the current record, so the caller positions the table first. The cover goes through a
  // stream and the memo through AsString, which covers both ways of reading a BLOB.
  static std::vector<uint8_t> Cover(TQDBTable& table) {
    std::unique_ptr<TStream> stream = table.CreateBlobStream(table.FieldByName("Capa"), ::bmRead);
    return stream->ReadAll();
  }
  static std::vector<uint8_t> Summary(TQDBTable& table) {
    const std::string text = table.FieldByName("Resumo")->AsString();
    return {text.begin(), text.end()};
  }

  // Members are destroyed in reverse order: the tables first, then each database before the
  // session it points to, and the server last.
  std::unique_ptr<qdbsrv_test::TQdbsrv> server_;
  TQDBSession local_;
  std::unique_ptr<TQDBDatabase> localDatabase_;
  TQDBSession remote_;
  std::unique_ptr<TQDBDatabase> remoteDatabase_;
  TQDBTable remoteTable_;
  TQDBTable localTable_;
};

TEST_F(RemoteTableFiltersTest, DatasetFiltersShowTheLocalRecordsAndCounts) {
  struct TCase {
    std::string Text;
    ::TFilterOptions Options;
    bool OddYearsOnly;
  };
  // The filter on the year 2000 matches two records, codes 100 and 350, because the years wrap.
  // The last case needs text and event together: of the 20 codes up to 200, the event keeps the
  // ten with an odd year, 10, 30, .., 190.
  const std::vector<TCase> cases = {
      {"Codigo > 250", {}, false},
      {"Ano = 2000", {}, false},
      {"Nome = 'obra120'", ::TFilterOptions{foCaseInsensitive}, false},
      {"Nome = 'Obra1*'", {}, false},
      {"Nome = 'Obra1*'", ::TFilterOptions{foNoPartialCompare}, false},
      {"", {}, true},
      {"Codigo <= 200", {}, true},
  };
  for (const TCase& c : cases) {
    for (TQDBTable* table : {&remoteTable_, &localTable_}) {
      table->SetFilterText(c.Text);
      table->SetFilterOptions(c.Options);
      if (c.OddYearsOnly)
        table->SetOnFilterRecord([](TDataSet* dataset, bool& accept) {
          accept = dataset->FieldByName("Ano")->AsInteger() % 2 == 1;
        });
      table->SetFiltered(true);
    }
    const std::string name = c.Text + (c.OddYearsOnly ? " and odd years" : "");
    EXPECT_EQ(remoteTable_.RecordCount(), localTable_.RecordCount()) << name;
    EXPECT_EQ(Codes(remoteTable_), Codes(localTable_)) << name;
    EXPECT_EQ(remoteTable_.FilterOptimizeLevel(), localTable_.FilterOptimizeLevel()) << name;
    // Text, event and the filtered state are cleared on both tables, or a case without an event
    // would inherit the one before it. The count of 40 then shows that the remote filter is really
    // gone.
    for (TQDBTable* table : {&remoteTable_, &localTable_}) {
      table->SetFiltered(false);
      table->SetOnFilterRecord(nullptr);
      table->SetFilterText("");
    }
    EXPECT_EQ(remoteTable_.RecordCount(), kRows) << name;
  }
}

// A record event that reads a memo asks the server for it while the server waits for the
// event's answer.
TEST_F(RemoteTableFiltersTest, ARecordEventMayReadAMemo) {
  // Only these three records get a memo; the others have none, so the event below rejects them.
  for (const int32_t code : {30, 70, 110}) {
    ASSERT_TRUE(localTable_.FindKey({Variant(code)}));
    localTable_.Edit();
    localTable_.FieldByName("Resumo")->SetAsString("marcado " + std::to_string(code));
    localTable_.Post();
  }
  // The memos were posted through the local table, behind the remote one's back.
  remoteTable_.Refresh();
  remoteTable_.SetOnFilterRecord([](TDataSet* dataset, bool& accept) {
    accept = dataset->FieldByName("Resumo")->AsString().starts_with("marcado");
  });
  remoteTable_.SetFiltered(true);
  EXPECT_EQ(Codes(remoteTable_), (std::vector<int32_t>{30, 70, 110}));
  EXPECT_EQ(remoteTable_.RecordCount(), 3);
  // Codes ran to the end, so the current record is the last one accepted, 110.
  EXPECT_EQ(remoteTable_.FieldByName("Resumo")->AsString(), "marcado 110");
  // The memos read inside the event must not stay open on the cursor.
  EXPECT_EQ(remoteTable_.Handle()->OpenBlobCount(), 0);
}

TEST_F(RemoteTableFiltersTest, MemoAndBinaryFieldsReadByteEqualOnTheOtherSide) {
  struct TWay {
    const char* Name;
    TQDBTable* Writer;
    TQDBTable* Reader;
    int32_t Base;
  };
  // The bases keep the two directions apart: codes 1001 to 1003 are written remotely, 2001 to 2003
  // locally.
  for (const TWay way : {TWay{"remote to local", &remoteTable_, &localTable_, 1000},
                         TWay{"local to remote", &localTable_, &remoteTable_, 2000}}) {
    int32_t code = way.Base;
    for (const size_t size : {size_t{0}, size_t{1024}, size_t{5} << 20}) {
      ++code;
      const auto resumo = Bytes(size, true, code);
      const auto capa = Bytes(size, false, code + 1);
      AddWork(*way.Writer, code, resumo, capa);
      way.Reader->Refresh();
      ASSERT_TRUE(way.Reader->FindKey({Variant(code)})) << way.Name << " " << size;
      // Compared with == inside EXPECT_TRUE so that a failure does not print up to 5 MB of bytes.
      EXPECT_TRUE(Summary(*way.Reader) == resumo) << way.Name << " memo of " << size;
      EXPECT_TRUE(Cover(*way.Reader) == capa) << way.Name << " binary of " << size;
    }
  }

  // A record copied on insert (the one it goes before) takes its BLOBs along.
  remoteTable_.SetCopyOnAppend(true);
  // Code 2002 is the second size of the local-to-remote round, so it carries 1 KB in each BLOB.
  ASSERT_TRUE(remoteTable_.FindKey({Variant(2002)}));
  remoteTable_.Insert();
  // Both fields have unique indexes, so the copied values must be replaced before Post.
  remoteTable_.FieldByName("Codigo")->SetAsInteger(3000);
  remoteTable_.FieldByName("Nome")->SetAsString("Copia");
  remoteTable_.Post();
  localTable_.Refresh();
  ASSERT_TRUE(localTable_.FindKey({Variant(3000)}));
  // The seeds repeat those used for 2002: the code itself for the memo, code + 1 = 2003 for the
  // cover.
  EXPECT_TRUE(Summary(localTable_) == Bytes(1024, true, 2002));
  EXPECT_TRUE(Cover(localTable_) == Bytes(1024, false, 2003));
  EXPECT_EQ(remoteTable_.Handle()->OpenBlobCount(), 0);
}

}  // namespace
}  // namespace qdb
