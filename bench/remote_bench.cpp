// What a call through the database server costs beside the same call on the local files: a qdbsrv
// child and a local session share one folder. Prints the time of 10,000 existence tests each way
// (the floor of every remote call) and of backing up a table of 100,000 records through the
// server, plain, compressed (level 6) and encrypted, against a local backup. Then cursors on a
// keyed table of 100,000 rows: 10,000 finds of random keys, a front-to-back scan reading every
// field at read-ahead 100 and 1, and a scan by record blocks of 100, remote against local.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "engine/cursor/remote_table_cursor.h"
#include "engine/storage/data_file.h"
#include "tests/server/book_table_fixture.h"
#include "tests/engine/storage/database_test_support.h"
#include "tests/support/qdbsrv_process.h"

namespace {

using namespace qdb;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 10000;
constexpr int kRecords = 100000;

double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A table of kRecords records, appended under one write lock and flushed once.
void MakeBenchTable(TDataDirectory& directory) {
  storage_testing::CreateTestTable(directory, "T_BENCH");
  TDataTable* table = directory.OpenDataTable("T_BENCH", "T_BENCH");
  table->WriteLockTable();
  for (int i = 0; i < kRecords; ++i) {
    if (TRecordPin record = table->DataFile()->AllocateRecord(nullptr)) {
      record->SetStatus(kRecordActive);
      record->SetID(table->DataFile()->GetNextRecordID());
      table->DataFile()->IncRecordCount();
    }
  }
  table->FlushBuffers();
  table->WriteUnlockTable();
  directory.CloseDataTable(table);
}

// "Livros" with kRecords rows, written through an exclusive cursor so the writes stay cached.
void MakeKeyedTable(TDataDirectory& directory) {
  TDataCursor& filler = book_table::Make(directory, 0);
  directory.FreeDataCursor(&filler);
  TDataCursor* cursor = TDataCursor::Create(directory);
  cursor->SetTableName(book_table::kTableName);
  cursor->SetExclusive(true);
  cursor->OpenCursor();
  for (int32_t code = 1; code <= kRecords; ++code) {
    std::vector<uint8_t> row = book_table::Row(*cursor, code, "Nome" + std::to_string(code));
    cursor->AppendRecord(row.data(), {.SetRecordHash = true});
  }
  directory.FreeDataCursor(cursor);
}

// The cursor cases: finds, scans by read-ahead and by blocks, remote against local.
void BenchCursors(TDataDirectory& library, TDataDirectory& remote, const char* traffic,
                  bool all) {
  TDataCursor* local = TDataCursor::Create(library);
  local->SetTableName(book_table::kTableName);
  local->OpenCursor();
  TRemoteTableCursor cursor(remote);
  cursor.OpenCursor(book_table::kTableName);
  std::vector<uint8_t> record(local->RecordSize());
  int32_t code = 0;
  char name[32];
  const auto readFields = [&](TDataCursor& fields, const uint8_t* row) {
    fields.GetField(1, row, &code);
    fields.GetField(2, row, name);
  };

  if (all) {
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> keys;
    for (int i = 0; i < kCalls; ++i) {
      std::vector<uint8_t> row = book_table::Row(
          *local, static_cast<int32_t>(random() % kRecords) + 1, "x");
      std::vector<uint8_t> key(kKeyBufferSize, 0);
      local->GetKeyValues(row.data(), key.data());
      keys.push_back(std::move(key));
    }
    const double localFind = Seconds([&] {
      for (const auto& key : keys)
        local->Find(key.data(), {.KeyProvided = true}, record.data());
    });
    const double remoteFind = Seconds([&] {
      for (const auto& key : keys) cursor.Find(key.data(), 0, false, record.data());
    });
    std::printf("Find x %d random keys: local %.2f us, remote %.2f us a find, ratio %.1f (goal: "
                "at most 3.0)\n",
                kCalls, localFind * 1e6 / kCalls, remoteFind * 1e6 / kCalls,
                remoteFind / localFind);
  }

  const double localScan = Seconds([&] {
    local->SetToBegin();
    while (local->GetNextRecord(record.data()) == 0) readFields(*local, record.data());
  });
  for (const int32_t readSize : {100, 1}) {
    if (!all && readSize == 1) continue;
    cursor.Link().SetRecordsToRead(readSize);
    const double remoteScan = Seconds([&] {
      cursor.SetToBegin();
      while (cursor.GetNextRecord(record.data()) == 0) readFields(*local, record.data());
    });
    std::printf("Scan of %d rows, %s, read-ahead %d: local %.3f s, remote %.3f s, ratio %.2f%s\n",
                kRecords, traffic, readSize, localScan, remoteScan, remoteScan / localScan,
                readSize == 100 ? " (goal: at most 1.5)" : " (reported)");
  }

  constexpr int32_t kBlock = 100;
  std::vector<uint8_t> rows(static_cast<size_t>(kBlock) * local->RecordSize());
  std::vector<uint8_t> bookmarks(static_cast<size_t>(kBlock) * kKeyBufferSize);
  const auto blockScan = [&](auto& reader) {
    reader.SetToBegin();
    for (;;) {
      int32_t count = kBlock;
      const uint16_t result = reader.ReadNextRecordBlock(count, rows.data(), bookmarks.data());
      for (int32_t i = 0; i < count; ++i)
        readFields(*local, rows.data() + static_cast<size_t>(i) * local->RecordSize());
      if (result != 0 || count == 0) break;
    }
  };
  const double localBlocks = Seconds([&] { blockScan(*local); });
  const double remoteBlocks = Seconds([&] { blockScan(cursor); });
  std::printf("Record blocks of %d, %s: local %.3f s, remote %.3f s, ratio %.2f (goal: at most "
              "1.3)\n",
              kBlock, traffic, localBlocks, remoteBlocks, remoteBlocks / localBlocks);
  library.FreeDataCursor(local);
}

}  // namespace

int main() {
  TDataEngine& engine = GetDataEngine();
  engine.Initialize("qdb.lck");
  RegisterRemoteChannels(engine);
  qdbsrv_test::TQdbsrv server;
  TDataSession local(&engine);
  TDataDirectory* library = local.OpenDataDirectory("Biblioteca", server.DataPath(), false, true);
  MakeBenchTable(*library);

  const auto remoteLibrary = [&](const qdbsrv_test::TTraffic& traffic) {
    auto session = qdbsrv_test::RemoteSession(server, traffic);
    session->Remote().Login();
    return session;
  };
  auto plain = remoteLibrary({"Plain", false, 0});
  TDataDirectory* remote = plain->OpenDataDirectory("Biblioteca", "", false, true);

  const double localExists = Seconds([&] {
    for (int i = 0; i < kCalls; ++i) library->DataTableExists("T_BENCH", false, false);
  });
  const double remoteExists = Seconds([&] {
    for (int i = 0; i < kCalls; ++i) remote->DataTableExists("T_BENCH", false, false);
  });
  std::printf("DataTableExists x %d: local %.2f us, remote %.2f us a call, ratio %.1f (goal: "
              "remote at most 30 us)\n",
              kCalls, localExists * 1e6 / kCalls, remoteExists * 1e6 / kCalls,
              remoteExists / localExists);

  const double localBackup =
      Seconds([&] { library->Backup(server.DataPath() + "local.bkp", "", 0, {"T_BENCH"}); });
  std::printf("Backup of %d records: local %.3f s\n", kRecords, localBackup);
  const qdbsrv_test::TTraffic variants[] = {
      {"plain", false, 0}, {"compressed 6", false, 6}, {"encrypted", true, 0}};
  for (const auto& traffic : variants) {
    auto session = remoteLibrary(traffic);
    TDataDirectory* directory = session->OpenDataDirectory("Biblioteca", "", false, true);
    const std::string name = std::string("remote_") + traffic.Name[0] + ".bkp";
    const double seconds = Seconds([&] { directory->Backup(name, "", 0, {"T_BENCH"}); });
    std::printf("Backup through the server, %s: %.3f s, ratio %.2f (goal: at most 1.2)\n",
                traffic.Name, seconds, seconds / localBackup);
  }

  MakeKeyedTable(*library);
  BenchCursors(*library, *remote, "plain", true);
  for (const auto& traffic : {qdbsrv_test::TTraffic{"compressed 6", false, 6},
                              qdbsrv_test::TTraffic{"encrypted", true, 0}}) {
    auto session = remoteLibrary(traffic);
    BenchCursors(*library, *session->OpenDataDirectory("Biblioteca", "", false, true),
                 traffic.Name, false);
  }
  return 0;
}
