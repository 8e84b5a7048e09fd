// Commits that die half-way: a workstation lending items (loan_crash_helper) is stopped by the
// fault point at every write of a commit, whole and torn, or killed at random moments, and a new
// process then finds every table sound, the loan in flight wholly there or wholly absent, every
// acknowledged loan there and every row behind its index. Beside these, the journal's own rules:
// a damaged tail is ignored, only one of two racing workstations rolls back, a workstation that
// holds the folder open sees the rolled-back state, one whose database was open before the death
// rolls back at its next table open, and the journal is never taken for a table.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/fault_point.h"
#include "engine/storage/journal_format.h"
#include "engine/storage/journal_recovery.h"
#include "engine/storage/rollback_journal.h"
#include "tests/engine/storage/database_test_support.h"
#include "tests/engine/storage/loan_crash_support.h"

namespace qdb {
namespace {

// The child's next line, which must be Expected (a paused lender's "ready" and "ack N").
::testing::AssertionResult NextLineIs(test_support::TChildProcess& child,
                                      const std::string& expected) {
  std::string line;
  if (child.ReadLine(line, std::chrono::seconds(20)) !=
      test_support::TChildProcess::TLineEnd::Newline)
    return ::testing::AssertionFailure() << "no line where \"" << expected << "\" was due";
  if (line != expected)
    return ::testing::AssertionFailure() << "\"" << line << "\" where \"" << expected << "\"";
  return ::testing::AssertionSuccess();
}

// A power cut keeps of each file only what was flushed to the disk: ten loans lent with the
// power going at each of their writes in turn (and once after the lender has closed), and the
// folder as the disk would hold it recovered by a new process. Every acknowledged loan is there,
// and every loan wholly there or wholly absent. The writes are shared out among four tests, each
// taking every fourth, which ctest runs side by side: one run per write is a process each, and
// under the sanitizers the whole round takes minutes.
constexpr int kPowerCutShares = 4;

class CrashRecoveryTest : public ::testing::Test {
 protected:
  // A library with three acknowledged loans.
  void SetUp() override {
    library_ = folder_.Path() + "library/";
    std::filesystem::create_directory(library_);
    ASSERT_EQ(RunHelper("create " + library_).Exit, 0);
    ASSERT_EQ(RunHelper("lend " + library_ + " 1 3").Exit, 0);
  }

  // The number of writes of loan 4's commit.
  int CommitWrites() {
    const TRun run = RunHelper("lend " + CopyOf(library_, folder_.Path() + "count") + " 4 1 0 0");
    for (const std::string& line : run.Lines)
      if (line.rfind("writes ", 0) == 0) return std::stoi(line.substr(7));
    return 0;
  }

  // Loan 4 stopped at its commit's write Stop; the folder left behind.
  std::string Stopped(int stop, bool torn, const std::string& name = "stopped") {
    const std::string folder = CopyOf(library_, folder_.Path() + name);
    EXPECT_EQ(
        RunHelper("lend " + folder + " 4 1 " + std::to_string(stop) + (torn ? " 1" : " 0")).Exit,
        kFaultPointExitCode);
    return folder;
  }

  std::string Journal(const std::string& folder) const {
    return folder + JournalFileName("qdb.lck");
  }

  // The power cut at writes share + 1, share + 1 + kPowerCutShares, ...
  void CutAtTheWritesOfShare(int share) {
    const std::string copies = folder_.Path() + "flushed/";
    // Runs the ten loans with the power going at write Stop (0: after the run); the highest loan
    // acknowledged, and the run's writes when it was counted.
    const auto lend = [&](int stop, int& writes) {
      std::filesystem::remove_all(copies);
      std::filesystem::create_directory(copies);
      const TRun run = RunHelper("powerlend " + CopyOf(library_, folder_.Path() + "lent") +
                                 " 4 10 " + std::to_string(stop) + " " + copies);
      EXPECT_EQ(run.Exit, stop == 0 ? 0 : kFaultPointExitCode) << stop;
      int acknowledged = 3;
      for (const std::string& line : run.Lines) {
        if (line.rfind("ack ", 0) == 0) acknowledged = std::stoi(line.substr(4));
        if (line.rfind("writes ", 0) == 0) writes = std::stoi(line.substr(7));
      }
      return acknowledged;
    };
    // What a new process finds on the disk: the files as they were before the run, but for those
    // flushed since. The disk changes only at a flush, so a state already checked is not again.
    std::map<std::string, TFolderState> checked;
    const auto afterTheCut = [&]() {
      std::string disk;
      for (const auto& entry : std::filesystem::directory_iterator(copies)) {
        const std::vector<uint8_t> bytes = ReadFileBytes(entry.path().string());
        disk += entry.path().filename().string() + std::to_string(bytes.size()) + ":" +
                std::string(bytes.begin(), bytes.end());
      }
      auto found = checked.find(disk);
      if (found != checked.end()) return found->second;
      const std::string folder = CopyOf(library_, folder_.Path() + "cut");
      for (const auto& entry : std::filesystem::directory_iterator(copies))
        std::filesystem::copy_file(entry.path(), folder + entry.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
      return checked[disk] = Check(folder);
    };

    int writes = 0;
    ASSERT_EQ(lend(0, writes), 13);
    const TFolderState closed = afterTheCut();
    ExpectSound(closed, "power cut after the run");
    EXPECT_EQ(closed.Max, 13);
    ASSERT_GE(writes, 10 * 8);
    for (int stop = 1 + share; stop <= writes; stop += kPowerCutShares) {
      const int acknowledged = lend(stop, writes);
      const std::string context = "power cut at write " + std::to_string(stop);
      const TFolderState state = afterTheCut();
      ExpectSound(state, context);
      EXPECT_GE(state.Max, acknowledged) << context;
      if (state.Max < acknowledged) return;
    }
  }

  TScratchFolder folder_;
  std::string library_;
};

TEST_F(CrashRecoveryTest, EveryWriteOfACommitStoppedWholeOrTornLeavesTheLoanAllOrNothing) {
  const int writes = CommitWrites();
  // The journal, then the data and index files of three tables with their headers, then the
  // journal's retirement.
  ASSERT_GE(writes, 8);
  for (const bool torn : {false, true}) {
    for (int stop = 1; stop <= writes; ++stop) {
      const std::string context = "write " + std::to_string(stop) + (torn ? " torn" : " whole");
      const std::string folder = Stopped(stop, torn);
      // The last write is the commit point: even half of it blanks the signature.
      const bool committed = stop == writes;
      EXPECT_EQ(JournalIsLive(Journal(folder)), !committed) << context;
      const TFolderState state = Check(folder);
      ExpectSound(state, context);
      // Stopped before its commit point: the loan is wholly absent, the acknowledged ones there.
      EXPECT_EQ(state.Max, committed ? 4 : 3) << context;
      EXPECT_FALSE(JournalIsLive(Journal(folder))) << context;
    }
  }
  // Not stopped: the loan is there.
  const std::string folder = CopyOf(library_, folder_.Path() + "whole");
  ASSERT_EQ(RunHelper("lend " + folder + " 4 1").Exit, 0);
  EXPECT_EQ(Check(folder).Max, 4);
}

TEST_F(CrashRecoveryTest, APowerCutAtAnyWriteOfTenLoansKeepsEveryAcknowledgedLoanWhole) {
  CutAtTheWritesOfShare(0);
}
TEST_F(CrashRecoveryTest, APowerCutAtAnyWriteOfTenLoansKeepsEveryAcknowledgedLoanWholeSecondShare) {
  CutAtTheWritesOfShare(1);
}
TEST_F(CrashRecoveryTest, APowerCutAtAnyWriteOfTenLoansKeepsEveryAcknowledgedLoanWholeThirdShare) {
  CutAtTheWritesOfShare(2);
}
TEST_F(CrashRecoveryTest, APowerCutAtAnyWriteOfTenLoansKeepsEveryAcknowledgedLoanWholeFourthShare) {
  CutAtTheWritesOfShare(3);
}

TEST_F(CrashRecoveryTest, SeededKillsNeverLoseAnAcknowledgedLoanNorLeaveOneHalfWritten) {
  std::mt19937 random(43);
  std::uniform_int_distribution<int> delay(0, 60);
  int next = 4;
  int acknowledged = 3;
  int hot = 0;
  for (int trial = 0; trial < 50; ++trial) {
    const std::string context = "trial " + std::to_string(trial);
    test_support::TChildProcess lender(LOAN_CRASH_HELPER_PATH,
                                       {"lend", library_, std::to_string(next), "100000"});
    std::string line;
    ASSERT_EQ(lender.ReadLine(line, std::chrono::seconds(20)),
              test_support::TChildProcess::TLineEnd::Newline);
    ASSERT_EQ(line, "ready") << context;
    // From the first loan's acknowledgement on, so that every kill falls inside the lending.
    ASSERT_EQ(lender.ReadLine(line, std::chrono::seconds(20)),
              test_support::TChildProcess::TLineEnd::Newline);
    ASSERT_EQ(line, "ack " + std::to_string(next)) << context;
    acknowledged = next;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
    lender.Kill();
    while (lender.ReadLine(line, std::chrono::seconds(1)) ==
           test_support::TChildProcess::TLineEnd::Newline) {
      if (line.rfind("ack ", 0) == 0)
        acknowledged = std::max(acknowledged, std::stoi(line.substr(4)));
    }
    if (JournalIsLive(Journal(library_))) ++hot;
    const TFolderState state = Check(library_);
    ExpectSound(state, context);
    EXPECT_GE(state.Max, acknowledged) << context;
    if (state.Max < acknowledged) return;
    next = state.Max + 1;
  }
  // Some of the kills fell inside a commit.
  EXPECT_GT(hot, 0);
}

TEST_F(CrashRecoveryTest, AWorkstationHoldingTheFolderSeesTheRolledBackStateAtItsNextRead) {
  test_support::TChildProcess hold(LOAN_CRASH_HELPER_PATH, {"hold", library_});
  auto ask = [&] {
    hold.Send("count");
    std::string line;
    hold.ReadLine(line, std::chrono::seconds(20));
    return line;
  };
  ASSERT_EQ(ask(), "count 3 changed 0");
  // Every table written, the journal not yet retired: the commit point was not reached.
  const int writes = CommitWrites();
  ASSERT_EQ(RunHelper("lend " + library_ + " 4 1 " + std::to_string(writes - 1) + " 0").Exit,
            kFaultPointExitCode);
  ASSERT_EQ(RunHelper("recover " + library_).Lines, std::vector<std::string>{"recovered 1"});
  EXPECT_EQ(ask(), "count 3 changed 1");
  // Nothing left to roll back, and the next loan goes through.
  EXPECT_EQ(RunHelper("recover " + library_).Lines, std::vector<std::string>{"recovered 0"});
  ASSERT_EQ(RunHelper("lend " + library_ + " 4 1").Exit, 0);
  EXPECT_EQ(ask(), "count 4 changed 1");
}

// Three workstations lending on one folder, the lock file removed or replaced between the second
// and the third start (by hand, or by a sync tool or a restore copying the folder's files back):
// the third makes or finds another lock file and shares no lock with the first two, so these
// refuse their next loan with 10249 while the third lends. No acknowledged loan is lost, no loan
// is half there, every table verifies.
TEST_F(CrashRecoveryTest, ALockFileReplacedUnderTwoLendersStopsThemAndLosesNoLoan) {
  for (const TFileSwap& swap : FileSwaps()) {
    SCOPED_TRACE(swap.Name);
    const std::string folder = CopyOf(library_, folder_.Path() + "swapped");
    std::set<int> acknowledged{1, 2, 3};
    test_support::TChildProcess first(LOAN_CRASH_HELPER_PATH,
                                      {"lend", folder, "10", "100", "-1", "0", "pause"});
    test_support::TChildProcess second(LOAN_CRASH_HELPER_PATH,
                                       {"lend", folder, "20", "100", "-1", "0", "pause"});
    ASSERT_TRUE(NextLineIs(first, "ready"));
    ASSERT_TRUE(NextLineIs(second, "ready"));
    for (int loan = 0; loan < 3; ++loan) {
      for (auto [lender, number] : {std::pair{&first, 10 + loan}, std::pair{&second, 20 + loan}}) {
        lender->Send(std::to_string(number) + " " + std::to_string(number));
        ASSERT_TRUE(NextLineIs(*lender, "ack " + std::to_string(number)));
        acknowledged.insert(number);
      }
    }
    swap.Swap(folder + "qdb.lck");

    test_support::TChildProcess third(LOAN_CRASH_HELPER_PATH, {"lend", folder, "100", "30"});
    first.Send("13 13");
    second.Send("23 23");
    EXPECT_TRUE(NextLineIs(first, "error 10249"));
    EXPECT_TRUE(NextLineIs(second, "error 10249"));
    std::string line;
    while (third.ReadLine(line, std::chrono::seconds(20)) ==
           test_support::TChildProcess::TLineEnd::Newline)
      if (line.rfind("ack ", 0) == 0) acknowledged.insert(std::stoi(line.substr(4)));
    first.Finish();
    second.Finish();
    third.Finish();
    EXPECT_EQ(acknowledged.size(), 3u + 6u + 30u);

    const TFolderState state = Check(folder);
    EXPECT_EQ(state.Verified, 1);
    EXPECT_EQ(state.HalfWritten, 0);
    EXPECT_EQ(state.Unopenable, 0);
    EXPECT_EQ(state.Lookups, 0);
    const TRun numbers = RunHelper("numbers " + folder);
    ASSERT_FALSE(numbers.Lines.empty());
    std::istringstream words(numbers.Lines.back());
    std::string word;
    words >> word;
    std::set<int> there;
    for (int number = 0; words >> number;) there.insert(number);
    EXPECT_EQ(there, acknowledged) << "every acknowledged loan, and none that was refused";
  }
}

// The ways a lock file is swapped under a workstation inside its commit, each in two steps: the
// one before a newcomer opens the folder, and the one after it (the file moved back). An older
// copy is the file as it was before the workstation started.
struct TLockFileSwap {
  const char* Name;
  void (*Before)(const std::string& path);
  void (*After)(const std::string& path);
};

const TLockFileSwap kLockFileSwaps[] = {
    {"removed", [](const std::string& path) { std::filesystem::remove(path); },
     [](const std::string&) {}},
    {"replaced by a copy",
     [](const std::string& path) {
       const std::vector<uint8_t> bytes = ReadFileBytes(path);
       std::filesystem::remove(path);
       WriteFileBytes(path, bytes);
     },
     [](const std::string&) {}},
    {"an older copy renamed over it",
     [](const std::string& path) { std::filesystem::rename(path + ".older", path); },
     [](const std::string&) {}},
    {"hard-linked, then removed",
     [](const std::string& path) {
       std::filesystem::create_hard_link(path, path + ".link");
       std::filesystem::remove(path);
     },
     [](const std::string&) {}},
    {"moved away and back",
     [](const std::string& path) { std::filesystem::rename(path, path + ".away"); },
     [](const std::string& path) { std::filesystem::rename(path + ".away", path); }},
};

// A workstation inside its commit (its journal written and flushed, none, some or all of its
// table pages written) while the lock file is swapped, and a newcomer that opens the folder then:
// the newcomer finds the owner lock of its lock file free, but the journal's owner still there. It
// must leave the journal alone and say why, and the workstation's loan, acknowledged once its
// commit goes on, is there whole.
TEST_F(CrashRecoveryTest, ANewcomerAfterALockFileSwapLeavesALiveCommitAlone) {
  const int writes = CommitWrites();
  ASSERT_GE(writes, 4);
  for (const TLockFileSwap& swap : kLockFileSwaps) {
    // Held once the first table page is written, half-way and at the commit point's write.
    for (const int held : {3, writes / 2 + 1, writes}) {
      const std::string context = std::string(swap.Name) + ", held at write " + std::to_string(held);
      const std::string folder = CopyOf(library_, folder_.Path() + "held");
      const std::string lockFile = folder + "qdb.lck";
      std::filesystem::copy_file(lockFile, lockFile + ".older");
      test_support::TChildProcess lender(LOAN_CRASH_HELPER_PATH,
                                         {"lend", folder, "4", "1", std::to_string(held), "0", "hold"});
      ASSERT_TRUE(NextLineIs(lender, "ready")) << context;
      ASSERT_TRUE(NextLineIs(lender, "held")) << context;
      ASSERT_TRUE(JournalIsLive(Journal(folder))) << context;
      swap.Before(lockFile);
      const TRun newcomer = RunHelper("lend " + folder + " 100 1");
      // Refused, and told why: the lock file it found is not the one the live commit holds.
      ASSERT_EQ(newcomer.Lines.size(), 2u) << context;
      EXPECT_EQ(newcomer.Lines[0], "error 10249") << context;
      EXPECT_NE(newcomer.Lines[1].find("was removed or replaced"), std::string::npos) << context;
      swap.After(lockFile);
      lender.Send("go");
      EXPECT_TRUE(NextLineIs(lender, "ack 4")) << context;
      lender.Finish();
      const TFolderState state = Check(folder);
      ExpectSound(state, context);
      EXPECT_EQ(state.Max, 4) << context;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A workstation keeps what it read and wrote of the tables as their files held it, for its
// journal. Another workstation's loan of the same item in between changes that item's record,
// the index pages and the headers; the first one's next loan of it, dying before its commit
// point, must roll them back to the other's loan, not to what it had kept from its own.
TEST_F(CrashRecoveryTest, ACommitDyingAfterAnotherWorkstationsLoanRollsBackToThatLoan) {
  const int writes = CommitWrites();
  for (const int stop : {1, writes / 2, writes - 1}) {
    const std::string context = "write " + std::to_string(stop);
    const std::string folder = CopyOf(library_, folder_.Path() + "between");
    test_support::TChildProcess first(
        LOAN_CRASH_HELPER_PATH, {"lend", folder, "4", "2", std::to_string(stop), "0", "pause"});
    ASSERT_TRUE(NextLineIs(first, "ready")) << context;
    first.Send("4 5");
    ASSERT_TRUE(NextLineIs(first, "ack 4")) << context;
    std::string line;
    ASSERT_EQ(RunHelper("lend " + folder + " 5 1").Exit, 0) << context;  // item 5 too
    first.Send("6 5");
    // Stopped inside loan 6's commit: no acknowledgement, the output ends.
    EXPECT_EQ(first.ReadLine(line, std::chrono::seconds(20)),
              test_support::TChildProcess::TLineEnd::Closed)
        << context << " " << line;
    first.Finish();
    const TFolderState state = Check(folder);
    ExpectSound(state, context);
    EXPECT_EQ(state.Max, 5) << context;
  }
}

// The rollback gives back the very bytes the commit overwrote, those the workstation had kept
// from its earlier loans' reads and writes as much as those read from the files: every table
// file as it was before the loan in flight, but for the data files' change stamps (their first
// four bytes), which it moves on.
TEST_F(CrashRecoveryTest, ACommitDyingAfterEarlierLoansOfItsOwnGivesBackEveryByte) {
  const int writes = CommitWrites();
  for (const int stop : {1, writes / 2, writes - 1}) {
    const std::string context = "write " + std::to_string(stop);
    const std::string folder = CopyOf(library_, folder_.Path() + "own");
    test_support::TChildProcess lender(
        LOAN_CRASH_HELPER_PATH, {"lend", folder, "4", "3", std::to_string(stop), "0", "pause"});
    ASSERT_TRUE(NextLineIs(lender, "ready")) << context;
    // Two loans of item 7, then a third of it that dies.
    for (const char* loan : {"4 7", "5 7"}) {
      lender.Send(loan);
      ASSERT_TRUE(NextLineIs(lender, std::string("ack ") + loan[0])) << context;
    }
    std::string line;
    std::map<std::string, std::vector<uint8_t>> before;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".dat") != std::string::npos || name.find(".idx") != std::string::npos)
        before[name] = ReadFileBytes(entry.path().string());
    }
    ASSERT_GE(before.size(), 6u);
    lender.Send("6 7");
    EXPECT_EQ(lender.ReadLine(line, std::chrono::seconds(20)),
              test_support::TChildProcess::TLineEnd::Closed)
        << context << " " << line;
    lender.Finish();
    ASSERT_EQ(RunHelper("recover " + folder).Lines, std::vector<std::string>{"recovered 1"})
        << context;
    for (auto& [name, bytes] : before) {
      std::vector<uint8_t> after = ReadFileBytes(folder + name);
      ASSERT_EQ(after.size(), bytes.size()) << context << " " << name;
      if (name.find(".dat") != std::string::npos) {
        EXPECT_NE(std::vector<uint8_t>(after.begin(), after.begin() + 4),
                  std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4))
            << context << " " << name;
        std::fill_n(after.begin(), 4, 0);
        std::fill_n(bytes.begin(), 4, 0);
      }
      EXPECT_TRUE(after == bytes) << context << " " << name;
    }
  }
}

// A workstation whose database was open before another one died inside a commit looks for the
// journal again at its next table open and rolls it back before the table is read.
TEST_F(CrashRecoveryTest, ATableOpenedAfterAWorkstationDiedInACommitIsReadRolledBack) {
  storage_testing::PrepareEngine();
  TDataSession session(&GetDataEngine());
  storage_testing::PrepareSession(session);
  TDataDirectory* directory = session.OpenDataDirectory("Biblioteca", library_, false, false);
  const int writes = CommitWrites();
  ASSERT_EQ(RunHelper("lend " + library_ + " 4 1 " + std::to_string(writes - 1) + " 0").Exit,
            kFaultPointExitCode);
  ASSERT_TRUE(JournalIsLive(Journal(library_)));

  TDataTable* loans = directory->OpenDataTable("Emprestimos", "Emprestimos");
  EXPECT_EQ(directory->Journal()->Recoveries(), 1);
  EXPECT_FALSE(JournalIsLive(Journal(library_)));
  EXPECT_EQ(loans->RecordCount(), 3) << "the loan in flight is undone before the table is read";
  directory->CloseDataTable(loans);
}

// A workstation whose table was open before another one died inside a commit, and that writes
// it outside any transaction: its flush finds the dead one's journal where it would write its own,
// and undoes it first instead of writing over it.
TEST_F(CrashRecoveryTest, AFlushAfterAWorkstationDiedInACommitUndoesItsJournalFirst) {
  storage_testing::PrepareEngine();
  TDataSession session(&GetDataEngine());
  storage_testing::PrepareSession(session);
  TDataDirectory* directory = session.OpenDataDirectory("Biblioteca", library_, false, false);
  storage_testing::CreateTestTable(*directory, "Notas");
  TDataTable* notes = directory->OpenDataTable("Notas", "Notas");
  const int writes = CommitWrites();
  for (const int stop : {2, writes - 1}) {
    const std::string context = "write " + std::to_string(stop);
    ASSERT_EQ(RunHelper("lend " + library_ + " 4 1 " + std::to_string(stop) + " 0").Exit,
              kFaultPointExitCode)
        << context;
    ASSERT_TRUE(JournalIsLive(Journal(library_))) << context;
    storage_testing::AppendRecord(*notes);
    EXPECT_FALSE(JournalIsLive(Journal(library_))) << context;
    const TFolderState state = Check(library_);
    ExpectSound(state, context);
    EXPECT_EQ(state.Max, 3) << context;
  }
  EXPECT_EQ(notes->RecordCount(), 2);
  directory->CloseDataTable(notes);
}

// The same, with the table the dead one was writing: a workstation that read it after the death
// read what the dead one's flush had written so far (its header among them, once written), and
// whatever it writes now was made from that. Its flush undoes the dead one's first and must then
// not write its own over the undone table: it fails, and once it reads the table again its write
// goes in. The loans table holds loans 1 to 3 and the workstation's one empty record, never a
// record of the undone loan, whichever write the dead one stopped at.
TEST_F(CrashRecoveryTest, AFlushAfterAWorkstationDiedWritingTheSameTableWritesNothingItReadHalfDone) {
  const int writes = CommitWrites();
  ASSERT_GE(writes, 4);
  storage_testing::PrepareEngine();
  for (int stop = 1; stop < writes; ++stop) {
    const std::string context = "write " + std::to_string(stop);
    const std::string folder = CopyOf(library_, folder_.Path() + "same");
    TDataSession session(&GetDataEngine());
    storage_testing::PrepareSession(session);
    TDataDirectory* directory = session.OpenDataDirectory("Biblioteca", folder, false, false);
    TDataTable* loans = directory->OpenDataTable("Emprestimos", "Emprestimos");
    ASSERT_EQ(RunHelper("lend " + folder + " 4 1 " + std::to_string(stop) + " 0").Exit,
              kFaultPointExitCode)
        << context;
    const uint16_t first = ErrorCodeOf([&] { storage_testing::AppendRecord(*loans); });
    EXPECT_TRUE(first == 0 || first == QDB_KEYORRECDELETED) << context << ": " << first;
    EXPECT_FALSE(JournalIsLive(Journal(folder))) << context;
    if (first != 0) {
      // As a cursor's write does when it fails: the table's write lock goes back. The table is
      // closed and opened again, which writes nothing of the failed write either.
      loans->WriteUnlockTable();
      directory->CloseDataTable(loans);
      EXPECT_EQ(RunHelper("numbers " + folder).Lines, std::vector<std::string>{"numbers 1 2 3"})
          << context;
      loans = directory->OpenDataTable("Emprestimos", "Emprestimos");
      storage_testing::AppendRecord(*loans);
    }
    EXPECT_EQ(loans->RecordCount(), 4) << context;
    directory->CloseDataTable(loans);
    session.CloseDataDirectory(directory);
    EXPECT_EQ(RunHelper("numbers " + folder).Lines, std::vector<std::string>{"numbers 0 1 2 3"})
        << context;
    if (::testing::Test::HasFailure()) return;
  }
}

TEST_F(CrashRecoveryTest, OfTwoWorkstationsRacingToRecoverOnlyOneRollsBack) {
  for (int round = 0; round < 3; ++round) {
    const std::string folder = Stopped(CommitWrites() - 1, false, "race");
    test_support::TChildProcess first(LOAN_CRASH_HELPER_PATH, {"recover", folder});
    test_support::TChildProcess second(LOAN_CRASH_HELPER_PATH, {"recover", folder});
    std::string one;
    std::string two;
    first.ReadLine(one, std::chrono::seconds(20));
    second.ReadLine(two, std::chrono::seconds(20));
    std::vector<std::string> answers{one, two};
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"recovered 0", "recovered 1"}));
    const TFolderState state = Check(folder);
    ExpectSound(state, "round " + std::to_string(round));
    EXPECT_EQ(state.Max, 3);
  }
}

// The journal by itself, on a plain file: what a damaged or cut journal still rolls back.
class JournalTailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_testing::PrepareEngine();
    session_ = std::make_unique<TDataSession>(&GetDataEngine());
    directory_ = session_->OpenDataDirectory("Diario", folder_.Path(), false, false);
    file_ = folder_.Path() + "t.bin";
    WriteFileBytes(file_, std::vector<uint8_t>(4096, 'a'));
  }

  // A flush that saved two places and grew the file, overwrote them and died before its commit
  // point: the journal it left.
  std::vector<uint8_t> DeadFlush() {
    TRollbackJournal& journal = *directory_->Journal();
    TEngineFile file;
    file.SetFileName(file_);
    file.OpenFile();
    journal.BeginFlush(true);
    journal.Save(file, 0, 100, false);
    journal.Save(file, 1000, 100, false);
    journal.Save(file, 4096, 512, false);
    journal.Sync();
    const std::vector<uint8_t> changed(100, 'b');
    file.WriteAtPosition(0, changed.data(), 100);
    file.WriteAtPosition(1000, changed.data(), 100);
    file.WriteAtPosition(4096, std::vector<uint8_t>(512, 'c').data(), 512);
    file.CloseFile();
    std::vector<uint8_t> left = ReadFileBytes(folder_.Path() + journal.FileName());
    journal.CommitFlush();
    return left;
  }

  TScratchFolder folder_;
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* directory_ = nullptr;
  std::string file_;
};

TEST_F(JournalTailTest, EntriesFromTheFirstDamagedOneOnAreIgnored) {
  const std::vector<uint8_t> journal = DeadFlush();
  // The header, the file's entry, then two images of 100 bytes.
  const size_t image = kJournalEntryHeadSize + 100 + kJournalEntryCheckSize;
  ASSERT_EQ(journal.size(),
            kJournalHeaderSize + (kJournalEntryHeadSize + 5 + kJournalEntryCheckSize) + 2 * image);
  struct TCase {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
    bool First;   // the first place comes back
    bool Second;  // the second place comes back
    bool Cut;     // the file is cut to its old size
    bool Live = true;  // the journal describes a flush: it is rolled back and deleted
  } cases[] = {
      {"whole", [](std::vector<uint8_t>&) {}, true, true, true},
      {"last checksum", [](std::vector<uint8_t>& j) { j.back() ^= 1; }, true, false, true},
      {"last image byte", [&](std::vector<uint8_t>& j) { j[j.size() - 50] ^= 1; }, true, false,
       true},
      {"cut inside the last", [&](std::vector<uint8_t>& j) { j.erase(j.end() - 30, j.end()); },
       true, false, true},
      {"cut inside the first",
       [&](std::vector<uint8_t>& j) {
         j.erase(j.end() - static_cast<std::ptrdiff_t>(image + 30), j.end());
       },
       false, false, true},
      {"signature", [](std::vector<uint8_t>& j) { j[0] = 'X'; }, false, false, false, false},
      {"retired", [](std::vector<uint8_t>& j) { std::fill_n(j.begin(), kJournalHeaderSize, 0); },
       false, false, false, false},
      {"empty", [](std::vector<uint8_t>& j) { j.clear(); }, false, false, false, false},
  };
  for (const TCase& c : cases) {
    WriteFileBytes(file_, std::vector<uint8_t>(4096, 'a'));
    std::vector<uint8_t> damaged = journal;
    c.Damage(damaged);
    // The state the dead flush left: both places and the growth written.
    PatchFile(file_, 0, std::vector<uint8_t>(100, 'b'));
    PatchFile(file_, 1000, std::vector<uint8_t>(100, 'b'));
    PatchFile(file_, 4096, std::vector<uint8_t>(512, 'c'));
    WriteFileBytes(folder_.Path() + JournalFileName("qdb.lck"), damaged);

    const TJournalRollback rollback = RollBackJournal(folder_.Path(), JournalFileName("qdb.lck"));
    EXPECT_EQ(rollback.Found, c.Live) << c.Name;
    const std::vector<uint8_t> bytes = ReadFileBytes(file_);
    EXPECT_EQ(bytes.size(), c.Cut ? 4096u : 4608u) << c.Name;
    EXPECT_EQ(bytes[0], c.First ? 'a' : 'b') << c.Name;
    EXPECT_EQ(bytes[1099], c.Second ? 'a' : 'b') << c.Name;
    EXPECT_EQ(std::filesystem::exists(folder_.Path() + JournalFileName("qdb.lck")), !c.Live)
        << c.Name;
  }
}

// The entries' checksum is the common CRC-32: a journal a dead workstation left is read by
// whichever build of the program finds it, so the value of a checksum may never change. Long
// runs take a faster path than short ones and the tail; every length, start and earlier value
// gives what the bit-by-bit definition gives.
uint32_t BitwiseCrc(uint32_t crc, const uint8_t* bytes, size_t size) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

TEST(JournalChecksumTest, IsTheCommonCrc32WholeOrContinuedInParts) {
  const std::string text = "123456789";
  EXPECT_EQ(JournalCrc(0, text.data(), text.size()), 0xCBF43926u);
  EXPECT_EQ(JournalCrc(0, nullptr, 0), 0u);
  std::mt19937 random(43);
  std::vector<uint8_t> block(70000);
  for (uint8_t& byte : block) byte = static_cast<uint8_t>(random());
  std::vector<size_t> sizes;
  for (size_t size = 0; size <= 200; ++size) sizes.push_back(size);
  for (const size_t size : {size_t{4096}, size_t{4111}, size_t{8192 + 63}, size_t{65536}})
    sizes.push_back(size);
  for (const size_t size : sizes)
    for (const size_t start : {size_t{0}, size_t{1}, size_t{7}}) {
      const uint32_t earlier = size % 3 == 0 ? 0 : static_cast<uint32_t>(random());
      ASSERT_EQ(JournalCrc(earlier, block.data() + start, size),
                BitwiseCrc(earlier, block.data() + start, size))
          << size << " bytes from " << start;
    }
  const uint32_t whole = JournalCrc(0, block.data(), 5000);
  for (const size_t cut : {size_t{1}, size_t{3}, size_t{8}, size_t{64}, size_t{4096}, size_t{4999}})
    EXPECT_EQ(JournalCrc(JournalCrc(0, block.data(), cut), block.data() + cut, 5000 - cut), whole)
        << cut;
  // One bit anywhere changes it.
  block[2500] ^= 0x10;
  EXPECT_NE(JournalCrc(0, block.data(), 5000), whole);
}

// A flush writes its journal over the one an earlier flush of the same database left: the
// earlier entries behind its own end must not be taken for its own when it dies.
TEST_F(JournalTailTest, AShorterFlushDyingOverAnEarlierJournalRollsBackOnlyItsOwnPlaces) {
  DeadFlush();  // committed here: 'b' at 0 and at 1000, the file grown to 4608 bytes
  TRollbackJournal& journal = *directory_->Journal();
  TEngineFile file;
  file.SetFileName(file_);
  file.OpenFile();
  journal.BeginFlush(true);
  journal.Save(file, 0, 100, false);
  journal.Sync();
  file.WriteAtPosition(0, std::vector<uint8_t>(100, 'c').data(), 100);
  file.CloseFile();
  const std::string path = folder_.Path() + journal.FileName();
  const std::vector<uint8_t> left = ReadFileBytes(path);
  journal.CommitFlush();
  WriteFileBytes(path, left);

  const TJournalRollback rollback = RollBackJournal(folder_.Path(), journal.FileName());
  EXPECT_TRUE(rollback.Found);
  EXPECT_EQ(rollback.Images, 1);
  const std::vector<uint8_t> bytes = ReadFileBytes(file_);
  ASSERT_EQ(bytes.size(), 4608u);
  EXPECT_EQ(bytes[0], 'b');
  EXPECT_EQ(bytes[1000], 'b');
  EXPECT_EQ(bytes[4096], 'c');
}

// A database opened again in the same process starts its journal from another salt, so that the
// tail a flush of the earlier one left in the journal file never passes for its own.
TEST_F(JournalTailTest, EachOpenOfADatabaseSaltsItsJournalAfresh) {
  std::set<std::vector<uint8_t>> salts;
  for (int open = 0; open < 4; ++open) {
    if (open > 0) {
      session_->CloseDataDirectory(directory_);
      directory_ = session_->OpenDataDirectory("Diario", folder_.Path(), false, false);
    }
    const std::vector<uint8_t> journal = DeadFlush();
    salts.emplace(journal.begin() + 8, journal.begin() + 12);
  }
  EXPECT_EQ(salts.size(), 4u);
}

TEST_F(JournalTailTest, ACommittedFlushLeavesNoLiveJournalAndTheJournalIsNeverATable) {
  const std::string journal = folder_.Path() + JournalFileName("qdb.lck");
  const std::vector<uint8_t> written = DeadFlush();
  // Retired, not deleted: the next flush writes over it, the same size on the disk.
  EXPECT_FALSE(JournalIsLive(journal));
  EXPECT_EQ(ReadFileBytes(journal).size(), written.size());
  EXPECT_FALSE(directory_->Journal()->RecoverIfHot());
  storage_testing::CreateTestTable(*directory_, "Livros");
  WriteFileBytes(journal, {1, 2, 3});
  std::vector<std::string> names;
  directory_->ListTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"Livros"});
  // A journal too short to hold its signature describes no write: nothing is rolled back.
  EXPECT_FALSE(directory_->Journal()->RecoverIfHot());
  // The database's close takes the retired journal away.
  session_->CloseDataDirectory(directory_);
  directory_ = nullptr;
  EXPECT_FALSE(std::filesystem::exists(journal));
}

// What reaches the disk before a commit returns: a forced commit flushes the journal, then every
// table file it wrote, each after its last write, then the journal's commit point; an unforced
// one flushes nothing.
TEST_F(JournalTailTest, AForcedCommitFlushesEveryFileItWroteAfterItsLastWrite) {
  session_->SetForceBufferFlush(false);
  for (const char* name : {"Emprestimos", "Itens"}) storage_testing::CreateTestTable(*directory_, name);
  std::vector<TDataTable*> tables;
  for (const char* name : {"Emprestimos", "Itens"})
    tables.push_back(directory_->OpenDataTable(name, name));
  for (const bool forced : {true, false}) {
    const std::string context = forced ? "forced" : "not forced";
    directory_->StartTransaction();
    for (TDataTable* table : tables) storage_testing::AppendRecord(*table);
    CountFileActivity(true);
    directory_->CommitTransaction({.ForceFlush = forced, .ReleaseLocks = true});
    const std::map<std::string, TFileActivity> activity = FileActivity();
    CountFileActivity(false);
    int32_t tableFiles = 0;
    for (const auto& [name, done] : activity) {
      if (name.find(JournalFileName("qdb.lck")) != std::string::npos) {
        // Its entries before the tables are written, and its blanked signature after them.
        EXPECT_EQ(done.Flushes, forced ? 2 : 0) << context;
        EXPECT_EQ(done.FlushedLast, forced) << context;
        continue;
      }
      if (done.Writes == 0) continue;
      ++tableFiles;
      EXPECT_EQ(done.FlushedLast, forced) << context << " " << name;
      EXPECT_EQ(done.Flushes, forced ? 1 : 0) << context << " " << name;
    }
    EXPECT_GE(tableFiles, 2) << context;
  }
  for (TDataTable* table : tables) directory_->CloseDataTable(table);
}

// A forced commit whose files the disk refuses to flush is no commit: it raises, and the tables
// are as they were before it, whichever of its flushes is the first refused (the journal's, or
// the table files' once the journal's went through). (The disk refusing the rollback's own
// flushes too, the journal stays hot for the next workstation, which rolls it back.)
TEST_F(JournalTailTest, AForcedCommitTheDiskCannotFlushRaisesAndIsUndone) {
  session_->SetForceBufferFlush(false);
  // A commit writing two tables; the count of its flushes first.
  const auto openPair = [&](const std::string& name) {
    std::vector<TDataTable*> tables;
    for (const char* suffix : {"a", "b"}) {
      storage_testing::CreateTestTable(*directory_, name + suffix);
      tables.push_back(directory_->OpenDataTable(name + suffix, name + suffix));
    }
    return tables;
  };
  std::vector<TDataTable*> counted = openPair("Contagem");
  directory_->StartTransaction();
  for (TDataTable* table : counted) storage_testing::AppendRecord(*table);
  CountFileActivity(true);
  directory_->CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
  int32_t flushes = 0;
  for (const auto& [name, done] : FileActivity()) flushes += done.Flushes;
  CountFileActivity(false);
  for (TDataTable* table : counted) directory_->CloseDataTable(table);
  ASSERT_GE(flushes, 3);

  for (int32_t spared = 0; spared < flushes; ++spared) {
    const std::string name = "Itens" + std::to_string(spared);
    std::vector<TDataTable*> tables = openPair(name);
    for (TDataTable* table : tables) storage_testing::AppendRecord(*table);
    directory_->StartTransaction();
    for (TDataTable* table : tables) storage_testing::AppendRecord(*table);
    FailFileFlushes(true, spared);
    uint16_t code = 0;
    try {
      directory_->CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
    } catch (const EQDBEngineError& error) {
      code = error.ErrorCode();
    }
    FailFileFlushes(false);
    EXPECT_EQ(code, QDB_WRITEERR) << spared;
    if (directory_->InTransaction()) directory_->RollbackTransaction();
    for (TDataTable* table : tables) directory_->CloseDataTable(table);
    // What another workstation finds: the records appended before the transaction alone.
    TDataSession other(&GetDataEngine());
    storage_testing::PrepareSession(other);
    TDataDirectory* reader = other.OpenDataDirectory("Diario", folder_.Path(), false, false);
    for (const char* suffix : {"a", "b"}) {
      TDataTable* read = reader->OpenDataTable(name + suffix, name + suffix);
      EXPECT_EQ(read->DataFile()->RecordCount(), 1) << spared << suffix;
      reader->CloseDataTable(read);
    }
    EXPECT_FALSE(JournalIsLive(folder_.Path() + JournalFileName("qdb.lck"))) << spared;
  }
}

}  // namespace
}  // namespace qdb
