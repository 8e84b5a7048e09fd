// qdbsrv's start on the configuration it finds. Only where neither the file nor its backup is there
// does it make a new one; a file missing beside its backup, or a file it cannot read, stops the
// start (exit 2) with a message that names the files, leaves them as they are, and the log says
// nothing of starting on defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "server/configuration.h"
#include "tests/engine/storage/storage_test_support.h"
#include "tests/server/qdbsrv_process.h"

namespace qdb {
namespace {

namespace fs = std::filesystem;
using server_test::kAdminPassword;
using server_test::TQdbsrvProcess;
using server_test::TQdbsrvStart;

std::string BackupOf(const std::string& file) {
  return file.substr(0, file.size() - 4) + ".scb";
}

// A configuration with a user of its own, written twice so that its backup is there as well.
void WriteWithBackup(const std::string& file) {
  TConfiguration config;
  config.SetConfigFileName(file);
  config.SetPassword(TConfiguration::kDefaultPassword);
  config.ReadFromFile();
  config.ModifyUserPassword("Admin", kAdminPassword);
  config.AddUser("ana", {.Password = "ana-2026", .Description = {}});
}

TEST(ConfigurationStart, OnlyAConfigurationWithNeitherFileNorBackupIsMadeAnew) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> prepare;
    bool starts;
    bool fileThere;
  };
  const Case cases[] = {
      {"neither file nor backup", [](const std::string&) {}, true, false},
      {"file and backup", WriteWithBackup, true, true},
      {"backup only",
       [](const std::string& file) {
         WriteWithBackup(file);
         fs::remove(file);
       },
       false, false},
      {"damaged file",
       [](const std::string& file) {
         WriteWithBackup(file);
         WriteFileBytes(file, std::vector<uint8_t>(64, 0x5A));
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file;
    std::vector<uint8_t> backup;
    TQdbsrvStart start;
    start.PrepareConfig = [&](const std::string& name) {
      c.prepare(name);
      if (fs::exists(name)) file = ReadFileBytes(name);
      if (fs::exists(BackupOf(name))) backup = ReadFileBytes(BackupOf(name));
    };
    TQdbsrvProcess host(start);
    const std::string configFile = host.ConfigFile();
    const std::string errors = TQdbsrvProcess::ReadFile(host.ErrorFile());
    EXPECT_EQ(host.Ready(), c.starts) << errors;
    const std::string log = host.LogText();
    EXPECT_EQ(log.find("default settings"), std::string::npos) << log;
    if (host.Ready()) {
      EXPECT_EQ(host.Stop(), 0);
      continue;
    }
    EXPECT_EQ(host.WaitForExit(test_support::kLongWaitMs), 2);
    // The message names the files, and for a lost file how to restore it from its backup.
    EXPECT_NE(errors.find(configFile), std::string::npos) << errors;
    if (!c.fileThere) {
      EXPECT_NE(errors.find("copy " + BackupOf(configFile) + " to " + configFile),
                std::string::npos)
          << errors;
    }
    // The log ends on the refusal, after what it found of the file.
    const size_t refusal = log.find("Server not started");
    EXPECT_NE(refusal, std::string::npos) << log;
    if (c.fileThere) {
      const size_t damage = log.find("Configuration file corrupted or invalid");
      EXPECT_LT(damage, refusal) << log;
    }
    EXPECT_EQ(fs::exists(configFile), c.fileThere);
    if (c.fileThere) {
      EXPECT_EQ(ReadFileBytes(configFile), file);
    }
    EXPECT_EQ(ReadFileBytes(BackupOf(configFile)), backup);
  }
}

}  // namespace
}  // namespace qdb
