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
      {"empty file beside its backup",
       [](const std::string& file) {
         WriteWithBackup(file);
         WriteFileBytes(file, {});
       },
       false, true},
      {"directory in place of the file, beside its backup",
       [](const std::string& file) {
         WriteWithBackup(file);
         fs::remove(file);
         fs::create_directory(file);
       },
       false, true},
      {"dangling link in place of the file, beside its backup",
       [](const std::string& file) {
         WriteWithBackup(file);
         fs::remove(file);
         fs::create_symlink(file + ".gone", file);
       },
       false, false},
      {"backup a dangling link, file missing",
       [](const std::string& file) { fs::create_symlink(file + ".unmounted", BackupOf(file)); },
       false, false},
      {"backup a link to a directory, file missing",
       [](const std::string& file) {
         fs::create_directory(file + ".d");
         fs::create_symlink(file + ".d", BackupOf(file));
       },
       false, false},
      {"backup a loop of links, file missing",
       [](const std::string& file) {
         fs::create_symlink(file + ".loop", BackupOf(file));
         fs::create_symlink(BackupOf(file), file + ".loop");
       },
       false, false},
      {"backup with no rights to read it, file missing",
       [](const std::string& file) {
         WriteWithBackup(file);
         fs::remove(file);
         fs::permissions(BackupOf(file), fs::perms::none);
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file;
    std::vector<uint8_t> backup;
    fs::file_type fileType = fs::file_type::not_found;
    TQdbsrvStart start;
    start.PrepareConfig = [&](const std::string& name) {
      c.prepare(name);
      std::error_code ignored;
      fileType = fs::symlink_status(name).type();
      if (fs::is_regular_file(name)) file = ReadFileBytes(name);
      if (fs::is_regular_file(BackupOf(name), ignored)) {
        const fs::perms perms = fs::status(BackupOf(name)).permissions();
        fs::permissions(BackupOf(name), fs::perms::owner_read, fs::perm_options::add);
        backup = ReadFileBytes(BackupOf(name));
        fs::permissions(BackupOf(name), perms);
      }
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
      EXPECT_NE(errors.find(BackupOf(configFile)), std::string::npos) << errors;
    }
    std::error_code ignored;
    if (!c.fileThere && fs::is_regular_file(BackupOf(configFile), ignored)) {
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
    EXPECT_EQ(fs::symlink_status(configFile).type(), fileType);
    if (fs::is_regular_file(configFile)) {
      EXPECT_EQ(ReadFileBytes(configFile), file);
    }
    if (!fs::is_regular_file(BackupOf(configFile), ignored)) {
      EXPECT_TRUE(fs::is_symlink(BackupOf(configFile)));
      continue;
    }
    fs::permissions(BackupOf(configFile), fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ(ReadFileBytes(BackupOf(configFile)), backup);
  }
}

}  // namespace
}  // namespace qdb
