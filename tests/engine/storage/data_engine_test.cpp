/*
 * Checks the engine object that holds the database's settings: the values it starts with, the
 * limits and lock bytes that initialization fills in, its signature digest, its replaceable
 * callbacks and the errors it raises. Tests that depend on engine state build their own
 * TDataEngine, so a setting changed in one cannot leak into another. The limits and lock bytes
 * read zero until Initialize runs, and LargeFileSupport is set ahead of that call because it
 * selects one of two layouts. Reset returns the engine to the uninitialized state, from which
 * Initialize can run again with other settings.
 */
#include "engine/storage/data_engine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace qdb {
namespace {

TEST(DataEngine, StartsWithTheDefaultsAndIsNotInitialized) {
  TDataEngine engine;
  EXPECT_FALSE(engine.Initialized());
  EXPECT_FALSE(engine.IsServer);
  EXPECT_FALSE(engine.IsWindows95());
  EXPECT_EQ(engine.Signature(), "NASIRY_QHH");
  EXPECT_EQ(MD5DigestToHex(engine.SignatureDigest()), "4E5F0E88E54ABE8FD30219C3D6D01E6C");
  EXPECT_EQ(engine.LockFileName, "qdb.lck");
  EXPECT_FALSE(engine.LargeFileSupport);
  EXPECT_EQ(engine.MaximumFileSize(), 0);
  EXPECT_EQ(engine.MaximumNumRecords(), 0);
  EXPECT_EQ(engine.FileLockByte(), 0);
  EXPECT_EQ(engine.SemaphoreLockByte(), 0);

  // The pairs hold references to the engine's own strings, so nothing is copied before the
  // comparison. The temporary extensions equal the ordinary ones, while backup and upgrade files
  // have their own.
  const std::pair<const std::string&, const char*> extensions[] = {
      {engine.DataExtension, ".dat"},        {engine.IndexExtension, ".idx"},
      {engine.BlobExtension, ".blb"},        {engine.DataBackupExtension, ".dbk"},
      {engine.IndexBackupExtension, ".ibk"}, {engine.BlobBackupExtension, ".bbk"},
      {engine.DataUpgradeExtension, ".dup"}, {engine.IndexUpgradeExtension, ".iup"},
      {engine.BlobUpgradeExtension, ".bup"}, {engine.DataTempExtension, ".dat"},
      {engine.IndexTempExtension, ".idx"},   {engine.BlobTempExtension, ".blb"},
  };
  for (const auto& [value, expected] : extensions) EXPECT_EQ(value, expected);
  EXPECT_FALSE(engine.TempTablesInDataDirectory);

  EXPECT_EQ(engine.MaxDataBufferSize, 32768);
  EXPECT_EQ(engine.MaxDataBufferCount, 8192);
  EXPECT_EQ(engine.MaxIndexBufferSize, 65536);
  EXPECT_EQ(engine.MaxIndexBufferCount, 8192);
  EXPECT_EQ(engine.MaxBlobBufferSize, 32768);
  EXPECT_EQ(engine.MaxBlobBufferCount, 8192);
  EXPECT_EQ(engine.FilterIndexThreshhold, 1);
  EXPECT_EQ(engine.ReadLockWaitTime, 3);
  EXPECT_EQ(engine.WriteLockWaitTime, 3);
  EXPECT_EQ(engine.TransLockWaitTime, 3);
  EXPECT_EQ(engine.ReadLockRetries, 32768);
  EXPECT_EQ(engine.WriteLockRetries, 32768);
  EXPECT_EQ(engine.TransLockRetries, 32768);
  EXPECT_EQ(engine.MaxReadLockCount, 100);
  EXPECT_EQ(engine.FunctionCount(), 0);
  EXPECT_EQ(engine.LocaleList().Count(), 0);
  EXPECT_FALSE(engine.Hooks().CryptoInit);
  EXPECT_FALSE(engine.Hooks().ServerProcedure);
}

// A hook is a function with state of its own, or the host's client datum and plain callback
// bound into one; either replaces the other, and a null callback unsets the hook.
TEST(DataEngine, AHookHoldsItsOwnStateOrTheHostsClientDatum) {
  TDataEngine engine;
  int calls = 0;
  // The counter is captured by reference and must outlive the hook. The number at the end of the
  // text counts the calls: sol1, then mar2.
  engine.SetTextIndexFilterCallback(
      [&calls](const std::string& table, const std::string& field, std::string& text) {
        text = table + "." + field + ":" + text + std::to_string(++calls);
      });
  EXPECT_EQ(engine.TextIndexFilter("Livro", "Titulo", "sol"), "Livro.Titulo:sol1");
  EXPECT_EQ(engine.TextIndexFilter("Livro", "Titulo", "mar"), "Livro.Titulo:mar2");

  std::string suffix = "!";
  // The unary plus turns the captureless lambda into a plain function pointer, the form that goes
  // with a client datum. The address of suffix is what comes back as clientData, so the string has
  // to live as long as the hook is set.
  engine.SetTextIndexFilterCallback(
      &suffix, +[](void* clientData, const std::string&, const std::string&, std::string& text) {
        text += *static_cast<std::string*>(clientData);
        return true;
      });
  EXPECT_EQ(engine.TextIndexFilter("Livro", "Titulo", "lua"), "lua!");
  // The count stays at 2 because the earlier function was replaced, not chained: the third call
  // ran the plain callback alone.
  EXPECT_EQ(calls, 2);
  engine.SetTextIndexFilterCallback(nullptr, nullptr);
  EXPECT_FALSE(engine.Hooks().TextIndexFilter);
  EXPECT_EQ(engine.TextIndexFilter("Livro", "Titulo", "lua"), "lua");
}

// Expected results of Initialize for one setting of LargeFileSupport. Lock bytes that share a
// position have one field here: the record lock byte equals FileLockByte, and both write lock
// bytes equal ReadLockByte.
struct LayoutCase {
  bool LargeFileSupport;
  int64_t MaximumFileSize;
  int32_t MaximumNumRecords;
  int64_t FileLockByte;
  int64_t TransLockByte;
  int64_t ReadLockByte;
  int64_t SemaphoreLockByte;
};

// GoogleTest finds this overload by argument type and prints its text for a parameter instead of
// the raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << (c.LargeFileSupport ? "large-file layout" : "normal layout");
}

class DataEngineLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DataEngineLayout, InitializeSetsTheLimitsAndTheLockLayout) {
  const LayoutCase& c = GetParam();
  TDataEngine engine;
  // Must come before Initialize, which chooses the limits and lock bytes by this flag.
  engine.LargeFileSupport = c.LargeFileSupport;
  engine.Initialize("shared.lck");
  EXPECT_TRUE(engine.Initialized());
  EXPECT_EQ(engine.LockFileName, "shared.lck");
  EXPECT_EQ(engine.MaximumFileSize(), c.MaximumFileSize);
  EXPECT_EQ(engine.MaximumNumRecords(), c.MaximumNumRecords);
  EXPECT_EQ(engine.FileLockByte(), c.FileLockByte);
  EXPECT_EQ(engine.RecordLockByte(), c.FileLockByte);
  EXPECT_EQ(engine.TransLockByte(), c.TransLockByte);
  EXPECT_EQ(engine.ReadLockByte(), c.ReadLockByte);
  EXPECT_EQ(engine.WriteLockByte(), c.ReadLockByte);
  EXPECT_EQ(engine.TransWriteLockByte(), c.ReadLockByte);
  EXPECT_EQ(engine.SemaphoreLockByte(), c.SemaphoreLockByte);
  // The lock ranges extend downwards from their lock bytes and are stacked without gaps. In the
  // normal layout 0xFFFFFFFF less 65535 gives the transaction lock byte 0xFFFF0000, and that less
  // 4096 gives the read lock byte 0xFFFEF000.
  EXPECT_EQ(engine.FileLockRange(), 65535);
  EXPECT_EQ(engine.TransLockRange(), 4096);
  EXPECT_EQ(engine.ReadLockRange(), 65535);
  EXPECT_EQ(engine.WriteLockRange(), 65535);
  EXPECT_EQ(engine.TransWriteLockRange(), 268431360);
  EXPECT_EQ(engine.RecordLockRange(), c.MaximumNumRecords);
  EXPECT_EQ(engine.SemaphoreLockRange(), 1024);

  // The semaphores lie below every record-lock byte, and no lock byte reaches stored bytes.
  const int64_t lowestRecordLock = engine.RecordLockByte() - (engine.MaximumNumRecords() - 1);
  // In the normal layout the lowest record lock is 4,294,967,295 - 199,999,999 = 4,094,967,296,
  // and the semaphore byte 0xF4143DFF is 4,094,967,295, one below it. Raising the record limit
  // without moving the semaphores would make the two overlap.
  EXPECT_LT(engine.SemaphoreLockByte() - 1, lowestRecordLock);
  EXPECT_GT(engine.SemaphoreLockByte() - engine.SemaphoreLockRange(), engine.MaximumFileSize());
  EXPECT_GT(engine.WriteLockByte() - engine.TransWriteLockRange(), engine.MaximumFileSize());
}

INSTANTIATE_TEST_SUITE_P(
    BothLayouts, DataEngineLayout,
    ::testing::Values(LayoutCase{false, 4'000'000'000, 200'000'000, 0xFFFFFFFF, 0xFFFF0000,
                                 0xFFFEF000, 0xF4143DFF},
                      LayoutCase{true, 128'000'000'000, 1'000'000'000, 0x7FFFFFFFFFFFFFFF,
                                 0x7FFFFFFFFFFF0000, 0x7FFFFFFFFFFEF000, 0x7FFFFFFFC46535FF}),
    [](const auto& info) { return info.param.LargeFileSupport ? "Large" : "Normal"; });

TEST(DataEngine, WritingTheSignatureRecomputesItsDigest) {
  TDataEngine engine;
  // Taken by value, so it keeps the old digest for the comparison after the signature changes.
  const TMD5Digest original = engine.SignatureDigest();
  engine.SetSignature("OUTRA_ASSINATURA");
  EXPECT_EQ(engine.Signature(), "OUTRA_ASSINATURA");
  EXPECT_EQ(engine.SignatureDigest(), MD5String("OUTRA_ASSINATURA"));
  EXPECT_NE(engine.SignatureDigest(), original);
}

TEST(DataEngine, TableFormatVersions) {
  const char* const texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (uint8_t version = 0; version < 7; ++version) {
    EXPECT_TRUE(TDataEngine::ValidVersion(version));
    EXPECT_EQ(TDataEngine::VersionToStr(version), texts[version]);
  }
  // 7 is the first value past the table of versions and 255 the largest a byte can hold; both give
  // an empty text, not an error.
  for (uint8_t version : {7, 8, 255}) {
    EXPECT_FALSE(TDataEngine::ValidVersion(version));
    EXPECT_EQ(TDataEngine::VersionToStr(version), "");
  }
}

TEST(DataEngine, ResetThenInitializeGivesAWorkingEngineAgain) {
  TDataEngine engine;
  engine.Initialize("qdb.lck");
  ASSERT_GT(engine.LocaleList().Count(), 1);
  EXPECT_EQ(engine.LocaleList().Locale(0).Name(), "ANSI Standard");
  engine.Reset();
  EXPECT_FALSE(engine.Initialized());
  EXPECT_EQ(engine.LocaleList().Count(), 0);
  EXPECT_EQ(engine.FunctionCount(), 0);

  // Chosen between Reset and Initialize, so the limit of 1,000,000,000 records below proves that
  // the second initialization worked its layout out afresh.
  engine.LargeFileSupport = true;
  engine.Initialize("again.lck");
  EXPECT_TRUE(engine.Initialized());
  EXPECT_EQ(engine.LockFileName, "again.lck");
  EXPECT_EQ(engine.MaximumNumRecords(), 1'000'000'000);
  EXPECT_NE(engine.LocaleList().FindLocale(1046), nullptr);
  EXPECT_LT(engine.Random(10), 10u);
}

TEST(DataEngine, ErrorsRaisedThroughTheEngineCarryTheirNames) {
  TDataEngine engine;
  try {
    engine.RaiseError(12036, {.TableName = "T09_ACER"});
    // Reached only if RaiseError returns; without it a call that threw nothing would pass
    // unnoticed.
    FAIL() << "RaiseError returned";
  } catch (const EQDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 12036);
    EXPECT_EQ(e.ErrorTableName(), "T09_ACER");
    EXPECT_EQ(TDataEngine::ConvertExceptionToCode(e), 12036);
  }
  // The call passes just the code, yet the text names the table: the engine keeps the names given
  // to RaiseError for later messages.
  EXPECT_EQ(engine.GetErrorString(12036), "The table or backup file 'T09_ACER' is not valid");
}

TEST(DataEngine, OneEngineServesTheWholeProcess) {
  EXPECT_EQ(&GetDataEngine(), &GetDataEngine());
}

}  // namespace
}  // namespace qdb

namespace qdb {
namespace {

TEST(DataEngine, ResetDropsTheInMemoryFiles) {
  TDataEngine engine;
  engine.Initialize("qdb.lck");
  TBaseFile* file = nullptr;
  // The file is left open on purpose, so Reset has to drop an in-memory file still in use. The
  // pointer is not touched after that.
  ASSERT_GE(engine.Files(true).CreateFile("/memory/t1.dat", file, false, false), 0);
  EXPECT_TRUE(engine.Files(true).FileExists("/memory/t1.dat", false));
  engine.Reset();
  EXPECT_FALSE(engine.Files(true).FileExists("/memory/t1.dat", false));
}

}  // namespace
}  // namespace qdb
