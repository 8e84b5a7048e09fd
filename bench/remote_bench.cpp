// What a call through the database server costs beside the same call on the local files: a qdbsrv
// child and a local session share one folder. Prints the time of 10,000 existence tests each way
// (the floor of every remote call) and of backing up a table of 100,000 records through the
// server, plain, compressed (level 6) and encrypted, against a local backup.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/storage/data_file.h"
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
  return 0;
}
