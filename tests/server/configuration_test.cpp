/*
 * Checks the server's configuration: what it holds when its file is absent, damaged or under
 * another password, what its changes write to disk, and how it answers on users, rights, addresses
 * and events. A usual path is to change one configuration and let a second one read the same file,
 * then compare body images or logins. The attached configurations write to one shared log, so an
 * empty log also means that no reading complained. Files and images of older versions are built by
 * hand, since the configuration saves in its present version.
 */
#include "server/configuration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/sortable_keys.h"
#include "engine/storage/engine_compression.h"
#include "engine/storage/stored_layout.h"
#include "server/config_image.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

// A configuration on a file in a scratch folder, with its log entries collected.
class ConfigurationTest : public ::testing::Test {
 protected:
  // The body runs once all the members exist, so the folder's path and the log are ready for use
  // here.
  ConfigurationTest() { Attach(config_); }

  // Tests call this for their second configurations too, which puts them on the same file and the
  // same log as config_. No password is set, so such a reader works under the default one until a
  // test sets another.
  void Attach(TConfiguration& config) {
    config.SetConfigFileName(FileName());
    config.SetLogSink([this](const TDataLogRecord& record) { log_.push_back(record); });
  }
  std::string FileName() const { return folder_.Path() + "dbsrvr.scf"; }
  bool FileExists() const { return std::filesystem::exists(FileName()); }
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    for (const auto& record : log_) texts.push_back(record.Text);
    return texts;
  }

  // Members are destroyed in reverse order, so config_ goes first, while the log its sink writes
  // to and the folder of its file still exist.
  TScratchFolder folder_;
  std::vector<TDataLogRecord> log_;
  TConfiguration config_;
};

// A file as the server writes it, of any version, under the default password.
void WriteConfigFile(const std::string& fileName, int64_t version,
                     const std::vector<uint8_t>& image) {
  // Compression comes before encryption, and the reader has to undo them in the opposite order;
  // encrypted bytes would hardly compress.
  std::vector<uint8_t> packed = Compress(image.data(), static_cast<int32_t>(image.size()), 9);
  TCipherKey(TConfiguration::kDefaultPassword)
      .Encrypt(packed.data(), static_cast<int64_t>(packed.size()));
  // The version stands before the packed image as 8 plain little-endian bytes, so it can be read
  // without the password.
  std::vector<uint8_t> file(8);
  PutInt64LE(file.data(), version);
  file.insert(file.end(), packed.begin(), packed.end());
  WriteFileBytes(fileName, file);
}

// One text covers damage and a wrong password alike; the tests compare the whole log with it, so a
// second entry would fail them too.
const char* const kCorruptText =
    "Configuration file corrupted or invalid, or read with another configuration password";

// The new administrator's password is random: neither a built-in text nor empty, nor the same
// in two new configurations.
TEST_F(ConfigurationTest, NoFileStartsWithAdminAndEveryAddressAndWritesNothing) {
  config_.ReadFromFile();
  // The defaults live in memory alone: they do not count as unsaved changes, and reading does not
  // create the file.
  EXPECT_TRUE(config_.UsedDefaults());
  EXPECT_FALSE(config_.IsDirty());
  EXPECT_FALSE(FileExists());
  TUserSettings admin;
  ASSERT_TRUE(config_.GetUser("Admin", admin));
  EXPECT_EQ(admin.Password.size(), 32u);
  EXPECT_TRUE(config_.LoginUser("admin", admin.Password));
  EXPECT_FALSE(config_.LoginUser("Admin", "KpWelst"));
  EXPECT_FALSE(config_.LoginUser("Admin", ""));
  TConfiguration other;
  other.ReadFromFile();
  TUserSettings otherAdmin;
  ASSERT_TRUE(other.GetUser("Admin", otherAdmin));
  EXPECT_NE(otherAdmin.Password, admin.Password);
  EXPECT_TRUE(config_.CheckForAdministrator("ADMIN"));
  EXPECT_TRUE(config_.CheckIPAddress("192.168.0.10"));
  const TServerSettings settings = config_.GetServer();
  EXPECT_EQ(settings.MaxConnections, 100);
  EXPECT_EQ(settings.Timeout, 300);
  EXPECT_EQ(settings.DeadSessionInterval, 30);
  EXPECT_EQ(settings.DeadSessionExpires, 43200);
  EXPECT_EQ(settings.MaxDeadSessions, 64);
  EXPECT_FALSE(settings.TemporaryDirectory.empty());
  EXPECT_TRUE(log_.empty());

  // A change saves by itself, with no separate call: the first one creates the file and leaves
  // nothing unsaved.
  ASSERT_TRUE(config_.AddProcedure("Relatorio", "mensal"));
  EXPECT_TRUE(FileExists());
  EXPECT_FALSE(config_.IsDirty());
}

// Only a configuration with neither its file nor the file's backup is new; a missing file beside
// its backup is told apart, and the backup is left as it is.
TEST_F(ConfigurationTest, AMissingFileBesideItsBackupIsToldApartFromANewOne) {
  namespace fs = std::filesystem;
  const std::string backup = folder_.Path() + "dbsrvr.scb";
  EXPECT_EQ(config_.BackupFileName(), backup);
  config_.ReadFromFile();
  EXPECT_TRUE(config_.UsedDefaults());
  EXPECT_FALSE(config_.OnlyBackupFound());
  // Two changes are needed, because the first save finds no earlier file that could become the
  // backup.
  ASSERT_TRUE(config_.AddUser("ana", {"1", "", false, 100}));
  ASSERT_TRUE(config_.AddUser("bia", {"2", "", false, 100}));
  ASSERT_TRUE(fs::exists(backup));
  const std::vector<uint8_t> kept = ReadFileBytes(backup);

  TConfiguration reader;
  Attach(reader);
  reader.ReadFromFile();
  EXPECT_FALSE(reader.OnlyBackupFound());
  EXPECT_TRUE(reader.LoginUser("ana", "1"));

  fs::remove(FileName());
  // The same reader reads again, so its flags must be worked out anew at each reading:
  // OnlyBackupFound goes from false to true here and back to false once the backup is gone too.
  reader.ReadFromFile();
  EXPECT_TRUE(reader.OnlyBackupFound());
  EXPECT_TRUE(reader.UsedDefaults());
  EXPECT_FALSE(reader.FileUnreadable());
  EXPECT_FALSE(FileExists());
  EXPECT_EQ(ReadFileBytes(backup), kept);

  fs::remove(backup);
  reader.ReadFromFile();
  EXPECT_FALSE(reader.OnlyBackupFound());
  EXPECT_TRUE(log_.empty());
}

// The file and its backup hold the users' passwords: only their owner may read them, also when
// the file was written earlier with wider rights.
TEST_F(ConfigurationTest, FileAndBackupAreReadableByTheOwnerOnly) {
  namespace fs = std::filesystem;
  config_.ReadFromFile();
  ASSERT_TRUE(config_.AddProcedure("Relatorio", "mensal"));
  ASSERT_TRUE(FileExists());
  // The rights are widened to 0644 behind the configuration's back. The next save has to narrow
  // both the new file and the backup, which holds the old content.
  fs::permissions(FileName(), fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(config_.AddProcedure("Semanal", ""));
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(fs::status(FileName()).permissions(), ownerOnly);
  const std::string backup = FileName().substr(0, FileName().size() - 4) + ".scb";
  ASSERT_TRUE(fs::exists(backup)) << backup;
  EXPECT_EQ(fs::status(backup).permissions(), ownerOnly);
}

TEST_F(ConfigurationTest, FileRoundTripsAndAnotherPasswordGivesDefaultsAndALogEntry) {
  config_.ReadFromFile();
  bool directoryError = false;
  ASSERT_TRUE(config_.AddUser("maria", {"segredo", "bibliotecária", false, 2}));
  ASSERT_TRUE(
      config_.AddDatabase("Acervo", "livros", folder_.Path() + "dados/acervo", directoryError));
  ASSERT_TRUE(config_.AddDatabaseUser("Acervo", "*", drRead));
  // There is no procedure named "x", so the grant has nothing to attach to and is refused.
  ASSERT_TRUE(config_.AddProcedureUser("x", "*", prExecute) == false);
  ASSERT_TRUE(config_.AddEvent(
      "Limpeza",
      {.Description = "noturna", .RunType = rtDaily, .Interval = 5, .Days = {true, true}}));

  TConfiguration again;
  Attach(again);
  again.ReadFromFile();
  // Comparing the body images covers the users, databases, grants and events at once, without
  // naming their fields.
  EXPECT_EQ(again.BuildBodyImage(), config_.BuildBodyImage());
  EXPECT_TRUE(log_.empty());

  // With the wrong password the reading does not throw: it logs one error and falls back to the
  // defaults, so "maria" is unknown while "Admin" exists.
  TConfiguration stranger;
  Attach(stranger);
  stranger.SetPassword("outra senha");
  stranger.ReadFromFile();
  EXPECT_EQ(LogTexts(), std::vector<std::string>{kCorruptText});
  EXPECT_EQ(log_[0].Category, lcError);
  EXPECT_EQ(log_[0].EventType, leConfiguration);
  EXPECT_EQ(log_[0].ServerVersion, 44300);
  EXPECT_FALSE(stranger.LoginUser("maria", "segredo"));
  EXPECT_TRUE(stranger.UsedDefaults());
  EXPECT_TRUE(stranger.CheckForAdministrator("Admin"));
  // The defaults are not marked as a change, so they are not waiting to be saved over a file that
  // the right password still opens.
  EXPECT_FALSE(stranger.IsDirty());
}

TEST_F(ConfigurationTest, PasswordDifferingOnlyInCaseKeepsTheOldOne) {
  config_.SetPassword("Segredo");
  // The new password is compared without regard to case and so is ignored. The reader below proves
  // which one encrypted the file, as a wrong password would leave an entry in the log.
  config_.SetPassword("SEGREDO");
  EXPECT_EQ(config_.Password(), "Segredo");
  config_.ReadFromFile();
  ASSERT_TRUE(config_.AddProcedure("p", ""));
  TConfiguration reader;
  Attach(reader);
  reader.SetPassword("Segredo");
  reader.ReadFromFile();
  EXPECT_TRUE(log_.empty());
}

// "*" sorts before any name, so its grant is found first even for a user named in another grant.
TEST_F(ConfigurationTest, AsteriskGrantWinsOverANamedGrant) {
  bool directoryError = false;
  ASSERT_TRUE(config_.AddUser("maria", {"s", "", false, 100}));
  ASSERT_TRUE(config_.AddDatabase("Acervo", "", "", directoryError));
  // The named grant is added first and still ends up behind "*", so the order comes from sorting
  // and not from the order of the calls. "MARIA" is then refused as a duplicate of "maria".
  ASSERT_TRUE(config_.AddDatabaseUser("Acervo", "maria", kAdminRights));
  ASSERT_TRUE(config_.AddDatabaseUser("Acervo", "*", drRead));
  EXPECT_FALSE(config_.AddDatabaseUser("Acervo", "MARIA", drRead));
  // The first match decides and rights are not merged: maria's own administrator rights are passed
  // over for the read right of "*".
  EXPECT_EQ(config_.GetDatabaseRights("MARIA", "acervo"), drRead);
  std::vector<std::string> patterns;
  ASSERT_TRUE(config_.GetDatabaseUserList("Acervo", patterns));
  EXPECT_EQ(patterns, (std::vector<std::string>{"*", "maria"}));
  std::string path;
  EXPECT_TRUE(config_.CheckForDatabase("MARIA", "Acervo", path));

  // The insert right alone does not let a user open the database; reading is what CheckForDatabase
  // asks for.
  ASSERT_TRUE(config_.ModifyDatabaseUser("Acervo", "*", drInsert));
  EXPECT_FALSE(config_.CheckForDatabase("maria", "Acervo", path));
  std::vector<std::string> visible;
  // With true the list holds the databases the user may open, here none; with false it holds them
  // regardless of rights.
  config_.GetDatabaseList("maria", true, visible);
  EXPECT_TRUE(visible.empty());
  config_.GetDatabaseList("maria", false, visible);
  EXPECT_EQ(visible, std::vector<std::string>{"Acervo"});
}

TEST_F(ConfigurationTest, AddressPatterns) {
  TServerSettings settings = config_.GetServer();
  settings.AuthorizedAddresses = {"*"};
  settings.BlockedAddresses = {"10.0.0.*"};
  config_.ModifyServer(settings);
  EXPECT_FALSE(config_.CheckIPAddress("10.0.0.7"));
  EXPECT_TRUE(config_.CheckIPAddress("10.0.1.7"));
  // An empty authorized list admits nobody; it does not stand for every address.
  settings.AuthorizedAddresses.clear();
  config_.ModifyServer(settings);
  EXPECT_FALSE(config_.CheckIPAddress("10.0.1.7"));
}

TEST_F(ConfigurationTest, UserConnectionLimits) {
  ASSERT_TRUE(config_.AddUser("zero", {"s", "", false, 0}));
  ASSERT_TRUE(config_.AddUser("dois", {"s", "", false, 2}));
  // A limit of 0 means no connections at all, not an unlimited number, and an unknown user is
  // refused in the same way.
  EXPECT_FALSE(config_.CheckUserMaxConnections("zero"));
  EXPECT_FALSE(config_.CheckUserMaxConnections("ninguem"));
  // The check also takes a connection when it succeeds. Two calls use up the limit of 2, under
  // whichever case the name is written, the third is refused, and DisconnectUser gives one place
  // back.
  EXPECT_TRUE(config_.CheckUserMaxConnections("dois"));
  EXPECT_TRUE(config_.CheckUserMaxConnections("DOIS"));
  EXPECT_FALSE(config_.CheckUserMaxConnections("dois"));
  config_.DisconnectUser("dois");
  EXPECT_TRUE(config_.CheckUserMaxConnections("dois"));
}

TEST_F(ConfigurationTest, DatabasePathsAreStoredWithBackslashesAndUsedWithSlashes) {
  config_.ReadFromFile();
  ASSERT_TRUE(config_.AddProcedure("p", ""));
  const std::vector<uint8_t> before = ReadFileBytes(FileName());

  struct Case {
    const char* name;
    std::string path;
    bool accepted;
  };
  // A folder under a plain file can never be created.
  WriteFileBytes(folder_.Path() + "plain", {1});
  const Case cases[] = {
      {"drive letter", "C:\\dados", false},
      {"folder that cannot be made", folder_.Path() + "plain/sub", false},
  };
  // A refused path must set directoryError and leave the file byte for byte as it was, so nothing
  // of the database was saved.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool directoryError = false;
    EXPECT_FALSE(config_.AddDatabase("Bad", "", c.path, directoryError));
    EXPECT_TRUE(directoryError);
    EXPECT_EQ(ReadFileBytes(FileName()), before);
  }
  // Starts as true to show that a successful call clears it. An empty path is accepted without a
  // folder being made.
  bool directoryError = true;
  EXPECT_TRUE(config_.AddDatabase("Vazio", "", "", directoryError));
  EXPECT_FALSE(directoryError);

  // The typed path mixes both separators. The folder is created with slashes, GetDatabase gives
  // the stored form without any slash, and CheckForDatabase turns it back into a path the system
  // can open.
  const std::string typed = folder_.Path() + "novo\\acervo";
  ASSERT_TRUE(config_.AddDatabase("Novo", "d", typed, directoryError));
  EXPECT_TRUE(std::filesystem::is_directory(folder_.Path() + "novo/acervo"));
  std::string description;
  std::string stored;
  ASSERT_TRUE(config_.GetDatabase("novo", description, stored));
  EXPECT_EQ(stored.find('/'), std::string::npos);
  std::string used;
  ASSERT_TRUE(config_.CheckForDatabase("Admin", "Novo", used));
  EXPECT_EQ(used, folder_.Path() + "novo/acervo");
}

// The whole body image, byte for byte.
TEST_F(ConfigurationTest, BodyImageByteExact) {
  TServerSettings settings;
  settings.AuthorizedAddresses = {"*"};
  settings.BlockedAddresses = {};
  settings.DenyLogins = true;
  // The two bytes differ, so a swapped byte order would show: the image must hold 2, 1.
  settings.MaxConnections = 0x0102;
  settings.Timeout = 300;
  settings.DeadSessionInterval = 30;
  settings.DeadSessionExpires = 43200;
  settings.MaxDeadSessions = 64;
  settings.TemporaryDirectory = "t";
  config_.ModifyServer(settings);
  bool directoryError = false;
  ASSERT_TRUE(config_.AddUser("u", {"p", "d", true, 7}));
  ASSERT_TRUE(config_.AddDatabase("D", "e", "", directoryError));
  ASSERT_TRUE(config_.AddDatabaseUser("D", "*", drRead | drBackup));
  ASSERT_TRUE(config_.AddProcedure("P", "q"));
  ASSERT_TRUE(config_.AddProcedureUser("P", "u", prExecute));
  TEventTimetable event;
  event.Description = "x";
  event.RunType = rtWeekly;
  event.StartDate = 1.5;
  event.Interval = 0x0304;
  event.Days = {true, true, false, false, false, false, true};
  event.DayOfMonth = 9;
  event.DayOfWeek = 3;
  event.Months[11] = true;
  ASSERT_TRUE(config_.AddEvent("E", event));

  // The double 1.5 is 0x3FF8000000000000, written with its lowest byte first.
  const std::vector<uint8_t> oneAndAHalf = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
  // Counts, string lengths and database rights take 4 bytes, lowest first, words take 2 and flags
  // 1. So "u" is 1, 0, 0, 0, 'u', the timeout of 300 is 0x2C, 1, and 43200 is 0xC0, 0xA8. The
  // empty string between a user's name and password has no counterpart in the settings.
  std::vector<uint8_t> expected = {
      1, 0, 0,    0,   1,    0,    0,    0,    '*',  // authorized
      0, 0, 0,    0,                                 // blocked
      1,                                             // DenyLogins
      2, 1, 0x2C, 1,   30,   0,    0xC0, 0xA8, 64,  0,   1, 0, 0, 0,   't', 1, 0, 0, 0,  // users
      1, 0, 0,    0,   'u',  0,    0,    0,    0,   1,   0, 0, 0, 'p', 1,   0, 0, 0, 'd',
      1, 7, 0,    1,   0,    0,    0,  // databases
      1, 0, 0,    0,   'D',  1,    0,    0,    0,   'e', 0, 0, 0, 0,   1,   0, 0, 0, 1,
      0, 0, 0,    '*', 0x01, 0x02, 0,    0,    1,   0,   0, 0,  // procedures
      1, 0, 0,    0,   'P',  1,    0,    0,    0,   'q', 1, 0, 0, 0,   1,   0, 0, 0, 'u',
      1, 0, 0,    0,   1,    0,    0,    0,  // events
      1, 0, 0,    0,   'E',  1,    0,    0,    0,   'x', 3};
  expected.insert(expected.end(), oneAndAHalf.begin(), oneAndAHalf.end());
  // Three doubles of 8 bytes each, all zero because the event leaves them unset.
  expected.insert(expected.end(), 24, 0);                  // end date, start time, end time
  // The interval fills a 4-byte slot: its own 2 bytes, then copies of the first two days, which
  // appear again in the list of seven. In the months, 11 zeros come before the 1 of Months[11];
  // the last 8 zeros are a double.
  const std::vector<uint8_t> tail = {4, 3, 1, 1,           // interval and the first two days
                                     1, 1, 0, 0, 0, 0, 1,  // days
                                     9, 3,                 // day of month, day of week
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 1, 0, 0, 0, 0, 0, 0, 0, 0};  // last run
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(config_.BuildBodyImage(), expected);
}

TEST_F(ConfigurationTest, IntervalIsReadFromItsFirstTwoBytesOnly) {
  // With the first two days set, the slot holds 12, 0, 1, 1. Read as one 32-bit number that would
  // be 16842764 instead of 12.
  ASSERT_TRUE(config_.AddEvent("E", {.Interval = 12, .Days = {true, true}}));
  std::vector<uint8_t> image = config_.BuildBodyImage();
  TConfiguration reader;
  reader.LoadBodyImage(44300, image);
  TEventTimetable timetable;
  TDateTime lastRun = 0;
  // Starts as true, so the false expected below must come from the call.
  bool inProgress = true;
  ASSERT_TRUE(reader.GetEvent("e", timetable, lastRun, inProgress));
  EXPECT_EQ(timetable.Interval, 12);
  EXPECT_FALSE(inProgress);
}

// A 4.04 file has no procedures, users without a connection limit and databases without a
// description; saving it again writes 4.43 with an empty procedure list.
TEST_F(ConfigurationTest, Version404FileLoadsWithoutProceduresAndSavesAs443) {
  // The writes must follow the order of the format exactly, as the image carries no field names:
  // addresses, settings, users, databases, events. Here the administrator flag ends a user, a path
  // follows the database's name directly, and the event count comes right after the grants.
  TConfigImageWriter image;
  image.WriteCount(1);
  image.WriteString("*");
  image.WriteCount(0);
  image.WriteBool(false);
  for (uint16_t value : {100, 300, 30, 43200, 64}) image.WriteWord(value);
  image.WriteString(folder_.Path());
  image.WriteCount(1);
  for (const char* text : {"u", "Velho", "p", "d"}) image.WriteString(text);
  image.WriteBool(false);
  image.WriteCount(1);
  image.WriteString("D");
  image.WriteString("dados\\velhos");
  image.WriteCount(0);
  image.WriteCount(1);
  image.WriteString("E");
  image.WriteString("ev");
  image.WriteByte(rtDaily);
  for (int i = 0; i < 4; ++i) image.WriteDouble(0);
  // The second word fills the rest of the interval's 4-byte slot. After it come 7 days, the day of
  // month, the day of week and 12 months, one byte each.
  image.WriteWord(15);
  image.WriteWord(0);
  for (int i = 0; i < 7 + 2 + 12; ++i) image.WriteByte(0);
  image.WriteDouble(44000.5);
  WriteConfigFile(FileName(), 40400, image.Bytes());

  config_.ReadFromFile();
  ASSERT_TRUE(log_.empty()) << log_.front().Text;
  TUserSettings user;
  ASSERT_TRUE(config_.GetUser("U", user));
  // The file has no limit for the user, so the reader fills in 100.
  EXPECT_EQ(user.MaxConnections, 100);
  EXPECT_EQ(user.Password, "p");
  // Starts as "?" so that the empty description must have been set by the call.
  std::string description = "?";
  std::string path;
  ASSERT_TRUE(config_.GetDatabase("D", description, path));
  EXPECT_EQ(description, "");
  EXPECT_EQ(path, "dados\\velhos");
  TEventTimetable timetable;
  TDateTime lastRun = 0;
  bool inProgress = false;
  ASSERT_TRUE(config_.GetEvent("E", timetable, lastRun, inProgress));
  EXPECT_EQ(timetable.Interval, 15);
  EXPECT_EQ(lastRun, 44000.5);

  // Any change rewrites the whole file in the present version, so the header goes from 40400 to
  // 44300.
  ASSERT_TRUE(config_.ModifyUserPassword("u", "q"));
  EXPECT_EQ(GetInt64LE(ReadFileBytes(FileName()).data()), 44300);
  TConfiguration reader;
  Attach(reader);
  reader.ReadFromFile();
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(reader.BuildBodyImage(), config_.BuildBodyImage());
  std::vector<std::string> procedures;
  reader.GetAllProcedureList(procedures);
  EXPECT_TRUE(procedures.empty());
}

TEST_F(ConfigurationTest, FileOlderThan400HasScrambledShortStrings) {
  // Old strings have a plain length byte and then scrambled characters. The value is taken by copy
  // because ScrambleBuffer works on it in place.
  auto text = [](std::vector<uint8_t>& out, std::string value) {
    out.push_back(static_cast<uint8_t>(value.size()));
    ScrambleBuffer(reinterpret_cast<uint8_t*>(value.data()), static_cast<int>(value.size()), 0x3B,
                   0xC5);
    out.insert(out.end(), value.begin(), value.end());
  };
  std::vector<uint8_t> file(8);
  PutInt64LE(file.data(), 30000);
  const std::vector<uint8_t> one = {1, 0, 0, 0};
  file.insert(file.end(), one.begin(), one.end());
  text(file, "192.168.*");
  // Four zeros are the count of blocked addresses and one is the flag for denied logins. Five
  // 2-byte words follow; the second, 60, is the timeout checked at the end.
  file.insert(file.end(), {0, 0, 0, 0, 0, 50, 0, 60, 0, 10, 0, 100, 0, 8, 0});
  text(file, "/tmp");
  file.insert(file.end(), one.begin(), one.end());
  text(file, "velho");
  text(file, "Usuario Antigo");
  text(file, "senha");
  text(file, "");
  file.push_back(0);  // not an administrator
  // A database has its name and path, then its grants, whose rights take a single byte here: 3 is
  // drRead | drInsert. The file ends after them, so it has neither procedures nor events.
  file.insert(file.end(), one.begin(), one.end());
  text(file, "Dados");
  text(file, "c\\dados");
  file.insert(file.end(), one.begin(), one.end());
  text(file, "velho");
  file.push_back(3);
  // The body is written as it is: in a file this old, neither compression nor encryption lies over
  // the scrambled strings.
  WriteFileBytes(FileName(), file);

  config_.ReadFromFile();
  EXPECT_TRUE(log_.empty()) << log_.front().Text;
  EXPECT_TRUE(config_.LoginUser("VELHO", "senha"));
  EXPECT_TRUE(config_.CheckIPAddress("192.168.1.1"));
  EXPECT_FALSE(config_.CheckIPAddress("10.0.0.1"));
  EXPECT_EQ(config_.GetDatabaseRights("velho", "dados"), drRead | drInsert);
  EXPECT_EQ(config_.GetServer().Timeout, 60);
}

// Counts and lengths that cannot fit in what is left make the file damaged, not a huge
// allocation.
TEST_F(ConfigurationTest, CountsAndLengthsBeyondTheImageAreDamage) {
  const std::vector<uint8_t> good = config_.BuildBodyImage();
  struct Case {
    const char* name;
    size_t offset;
    uint32_t value;
  };
  // The third offset skips two 4-byte address counts, the login flag and five words, 19 bytes in
  // all. It holds only while both address lists are empty, as they are in a configuration that has
  // read no file. 0xFFFFFFFF is -1 as a signed count.
  const Case cases[] = {
      {"address count", 0, 0x7FFFFFFF},
      {"negative count", 0, 0xFFFFFFFF},
      {"temporary folder length", 4 + 4 + 1 + 10, 0x10000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = good;
    PutUInt32LE(image.data() + c.offset, c.value);
    TConfiguration reader;
    EXPECT_THROW(reader.LoadBodyImage(44300, image), EConfigImageDamaged);
  }
  // An image one byte short must be refused as well, not completed with a zero.
  std::vector<uint8_t> cut = good;
  cut.pop_back();
  TConfiguration reader;
  EXPECT_THROW(reader.LoadBodyImage(44300, cut), EConfigImageDamaged);

  // In a file, the damage is logged and the defaults take over.
  std::vector<uint8_t> damaged = good;
  // The image is packed correctly and under the right password, so the damage appears only when
  // the count itself is read. ReadFromFile must turn the exception into a log entry.
  PutUInt32LE(damaged.data(), 0x7FFFFFFF);
  WriteConfigFile(FileName(), 44300, damaged);
  config_.ReadFromFile();
  EXPECT_EQ(LogTexts(), std::vector<std::string>{kCorruptText});
  EXPECT_TRUE(config_.UsedDefaults());
}

// The old file survives a write that fails before the rename, and stays readable.
TEST_F(ConfigurationTest, FailedWriteLeavesTheOldFileReadable) {
  config_.ReadFromFile();
  ASSERT_TRUE(config_.AddUser("ana", {"1", "", false, 100}));
  // A folder under the temporary file's name makes the write fail before the real file is touched.
  std::filesystem::create_directory(FileName() + ".tmp");
  // The change counts as made although it could not be saved: the user is in memory, the failure
  // goes to the log, and the configuration stays dirty.
  ASSERT_TRUE(config_.AddUser("bia", {"2", "", false, 100}));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0].Text.rfind("Server could not save configuration file to disk - ", 0), 0u);
  EXPECT_TRUE(config_.IsDirty());
  // The first save had no file to keep, so this backup comes from the failed one, which therefore
  // makes it before writing the new file.
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() + "dbsrvr.scb"));

  TConfiguration reader;
  Attach(reader);
  reader.ReadFromFile();
  // Still the one entry of the failed save: reading the old file adds none.
  EXPECT_EQ(log_.size(), 1u);
  EXPECT_TRUE(reader.LoginUser("ana", "1"));
  EXPECT_FALSE(reader.LoginUser("bia", "2"));

  // The next change writes everything still unsaved.
  std::filesystem::remove(FileName() + ".tmp");
  ASSERT_TRUE(config_.ModifyUserPassword("ana", "3"));
  reader.ReadFromFile();
  EXPECT_TRUE(reader.LoginUser("bia", "2"));
  EXPECT_TRUE(reader.LoginUser("ana", "3"));
}

TEST_F(ConfigurationTest, EventRunsAndNamesCaseInsensitive) {
  ASSERT_TRUE(config_.AddEvent("Backup", {.RunType = rtHourly}));
  EXPECT_FALSE(config_.AddEvent("BACKUP", {}));
  ASSERT_TRUE(config_.ModifyEventInProgress("backup", true, 45000.25));
  // This call takes no time of its own, so the last run of 45000.25 can only be the one given when
  // the event was marked as in progress. The mark stays set.
  ASSERT_TRUE(config_.ModifyEventLastRun("Backup"));
  TEventTimetable timetable;
  TDateTime lastRun = 0;
  bool inProgress = false;
  ASSERT_TRUE(config_.GetEvent("Backup", timetable, lastRun, inProgress));
  EXPECT_EQ(lastRun, 45000.25);
  EXPECT_TRUE(inProgress);
  EXPECT_EQ(timetable.RunType, rtHourly);
  EXPECT_FALSE(config_.ModifyEventLastRun("none"));
}

// Connection threads count logins at once; the lock keeps the count exact.
TEST(ConfigurationThreadsTest, ConcurrentLoginsNeverExceedTheUsersLimit) {
  TConfiguration config;  // no file: memory only
  // Four threads make 200 attempts each, 800 against a limit of 500, so 300 must be refused. More
  // than 500 granted would mean that two threads passed the check on the same count.
  ASSERT_TRUE(config.AddUser("caixa", {"s", "", false, 500}));
  std::atomic<int> granted = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (config.CheckUserMaxConnections("caixa")) ++granted;
      }
    });
  }
  // The total is final only after all the threads have ended.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(granted.load(), 500);
}

TEST(ConfigurationFileNameTest, ScfIsAppendedUnlessPresent) {
  EXPECT_EQ(TConfiguration::FileNameFor(""), "dbsrvr.scf");
  // Spaces around the name are dropped before the ending is added. In the next case the ending is
  // recognised in capitals, and the folder and the spelling are kept.
  EXPECT_EQ(TConfiguration::FileNameFor("  servidor "), "servidor.scf");
  EXPECT_EQ(TConfiguration::FileNameFor("conf/SERVIDOR.SCF"), "conf/SERVIDOR.SCF");
}

}  // namespace
}  // namespace qdb
