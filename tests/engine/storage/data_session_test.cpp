/*
 * Runs a TDataSession against the shared engine and checks its settings, its passwords and the
 * databases it opens. The fixture gives each test a new session and a scratch folder, while the
 * engine is one object for the whole process, so a hook set on it has to be taken off again.
 * Databases come back as raw pointers that the session keeps and counts: opening a folder again
 * adds a use, and closing takes one away. Small statement and cursor classes are handed to a
 * database to see what happens to its members during a reset or a close.
 */
#include <gtest/gtest.h>

#include "engine/base/os_process.h"
#include "engine/base/path_routines.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_password.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_crypto.h"
#include "tests/engine/storage/database_test_support.h"

namespace qdb {
namespace {

using storage_testing::PrepareEngine;

class DataSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before the session is built, which needs an initialized engine; on later tests it only
    // sets the lock waits again, because the engine is initialized once.
    PrepareEngine();
    session_ = std::make_unique<TDataSession>(&GetDataEngine());
  }

  std::unique_ptr<TDataSession> session_;
  TScratchFolder folder_;
};

TEST_F(DataSessionTest, DefaultsAndProgressPercent) {
  EXPECT_EQ(session_->Progress(), 20);
  // The percentage is 100 divided by the progress steps: 100 / 20 = 5.
  EXPECT_EQ(session_->ProgressPercent(), 5);
  EXPECT_EQ(session_->LockRetries(), 15);
  EXPECT_EQ(session_->LockWait(), 100);
  EXPECT_EQ(session_->LockProtocol(), lpPessimistic);
  EXPECT_FALSE(session_->ForceBufferFlush());
  EXPECT_EQ(session_->PrivateDirectory(), GetTempDirectory());
  session_->SetProgress(0);
  // Zero steps must not end in a division by zero; it counts as a single step of 100 percent.
  EXPECT_EQ(session_->ProgressPercent(), 100);
  session_->SetProgress(3);
  // 100 / 3 is cut to 33, not rounded.
  EXPECT_EQ(session_->ProgressPercent(), 33);
}

TEST_F(DataSessionTest, PrivateDirectoryIsTrimmedAndEndsInADelimiter) {
  session_->SetPrivateDirectory("  /tmp/qdb  ");
  EXPECT_EQ(session_->PrivateDirectory(), "/tmp/qdb/");
  session_->SetPrivateDirectory("C:\\Dados\\Temp");
  // Backslashes turn into slashes before the closing delimiter is added, so the result has one
  // kind of separator.
  EXPECT_EQ(session_->PrivateDirectory(), "C:/Dados/Temp/");
  session_->SetPrivateDirectory("");
  // An empty setting falls back to the working folder instead of staying empty.
  EXPECT_EQ(session_->PrivateDirectory(), AddTrailingBackslash(GetWorkingDirectory()));
}

TEST_F(DataSessionTest, PasswordsMoveBetweenListAndStack) {
  // An empty password is not stored, so the lookup finds nothing even right after the add.
  session_->AddPassword("");
  EXPECT_EQ(session_->GetDataPassword(""), nullptr);

  session_->AddPassword("senha");
  TDataPassword* first = session_->GetDataPassword("senha");
  ASSERT_NE(first, nullptr);
  session_->AddPassword("senha");
  // Adding a password already in the list keeps the existing object, so pointers handed out before
  // stay good.
  EXPECT_EQ(session_->GetDataPassword("senha"), first);
  // Compared byte for byte: another case or accent is another password.
  EXPECT_FALSE(session_->CheckForPassword("Senha"));
  EXPECT_FALSE(session_->CheckForPassword("sénha"));

  // Deleting hides the password from lookups but keeps its object, which is why the next add
  // returns the same pointer.
  session_->DeletePassword("senha");
  EXPECT_FALSE(session_->CheckForPassword("senha"));
  session_->AddPassword("senha");
  EXPECT_EQ(session_->GetDataPassword("senha"), first) << "the stacked password is reused";

  session_->AddPassword("outra");
  session_->DeleteAllPasswords();
  EXPECT_FALSE(session_->CheckForPassword("senha"));
  EXPECT_FALSE(session_->CheckForPassword("outra"));
}

TEST_F(DataSessionTest, OnlyTheRightPasswordMatchesAnEncryptedDigest) {
  // Two passwords are listed so that the digest has to pick one; a search that took whichever came
  // first would fail below.
  session_->AddPassword("alfa");
  session_->AddPassword("beta");
  TDataPassword* beta = session_->GetDataPassword("beta");
  // A header digest: the password's digest enciphered with its own key.
  TDataPassword probe(session_.get());
  // The probe is never added to the session; it only supplies a digest and a cipher context for
  // the same text.
  probe.Initialize("beta");
  // The digest is 16 bytes, two whole cipher blocks, so Encrypt leaves no plain tail.
  std::array<uint8_t, 16> bytes = MD5DigestToBytes(probe.Digest());
  Encrypt(probe.Data(), bytes.data(), 16);
  const TMD5Digest headerDigest = MD5DigestFromBytes(bytes.data());

  EXPECT_EQ(session_->CheckForDigest(headerDigest), beta);
  session_->DeletePassword("beta");
  // "alfa" is still listed here, so the null result shows that a wrong password does not match.
  EXPECT_EQ(session_->CheckForDigest(headerDigest), nullptr);
}

TEST_F(DataSessionTest, AskForPasswordUsesTheCallback) {
  EXPECT_FALSE(session_->AskForPassword());
  struct TAsker {
    TDataSession* session;
    int calls = 0;
  } asker{session_.get()};
  // A lambda without captures converts to a plain function pointer; its state travels through the
  // data argument instead.
  session_->SetPasswordCallback(&asker, [](void* data) {
    auto* self = static_cast<TAsker*>(data);
    ++self->calls;
    self->session->AddPassword("digitada");
    return true;
  });
  EXPECT_TRUE(session_->AskForPassword());
  EXPECT_EQ(asker.calls, 1);
  EXPECT_TRUE(session_->CheckForPassword("digitada"));

  // Inside the engine (a trigger runs) a callback installed meanwhile gives way to the saved
  // one afterwards.
  session_->SetInsideEngine(true);
  session_->SetPasswordCallback(nullptr, [](void*) { return false; });
  // The replacement answers while the session is inside the engine, so asker.calls stays at 1
  // until the saved callback is back and makes it 2.
  EXPECT_FALSE(session_->AskForPassword());
  session_->SetInsideEngine(false);
  EXPECT_TRUE(session_->AskForPassword());
  EXPECT_EQ(asker.calls, 2);
}

TEST_F(DataSessionTest, OpeningTheSameFolderCountsUses) {
  TDataDirectory* first = session_->OpenDataDirectory("Dados", folder_.Path(), false, false);
  TDataDirectory* again =
      session_->OpenDataDirectory("Outro", "  " + folder_.Path() + "  ", false, false);
  // Names are not compared here, and the folder is trimmed first, so "Outro" with a padded path is
  // the database already open.
  EXPECT_EQ(first, again);
  EXPECT_EQ(first->UseCount(), 2);
  TDataDirectory* named = session_->OpenDataDirectory("Outro", folder_.Path(), false, true);
  EXPECT_NE(named, first) << "with CompareNames another name is another database";
  EXPECT_TRUE(session_->HasOpenDirectories());

  session_->CloseDataDirectory(first);
  EXPECT_EQ(first->UseCount(), 1);
  // Takes the count from 1 to 0 and ends the database, so first is not used after this.
  session_->CloseDataDirectory(first);
  session_->CloseDataDirectory(named);
  EXPECT_FALSE(session_->HasOpenDirectories());
}

// A statement that closes its database while the database resets it, as a component freed during
// the reset would.
class TClosingStatement : public TDirectoryStatement {
 public:
  TClosingStatement(TDataSession& session, TDataDirectory& directory)
      : session_(session), directory_(directory) {}
  // Runs from inside the database's own reset; destroying the database at this point would pull it
  // from under the loop that called.
  void Reset() override { session_.CloseDataDirectory(&directory_); }
  void CheckCallbacks(void*) override {}

 private:
  TDataSession& session_;
  TDataDirectory& directory_;
};

TEST_F(DataSessionTest, ClosingADatabaseWhileItResetsOnlyDropsAUse) {
  TDataDirectory* directory = session_->OpenDataDirectory("Dados", folder_.Path(), false, false);
  // The database now owns the statement, which keeps only references to the session and to that
  // database.
  directory->AddQueryStatement(std::make_unique<TClosingStatement>(*session_, *directory));
  session_->ResetDataDirectories(false);
  // The single use drops from 1 to 0, yet the object can still be read.
  EXPECT_EQ(directory->UseCount(), 0);
  EXPECT_TRUE(session_->HasOpenDirectories()) << "still there: it was being reset";
}

// A cursor that counts its own end.
class TCountedCursor : public TDirectoryCursor {
 public:
  explicit TCountedCursor(int& freed) : freed_(freed) {}
  // Writes to the test's counter, so the cursor has to be gone before that variable is.
  ~TCountedCursor() override { ++freed_; }
  void Reset() override {}
  void CheckCallbacks(void*) override {}

 private:
  int& freed_;
};

TEST_F(DataSessionTest, ADatabaseFreesTheMembersItWasGiven) {
  int freed = 0;
  TDataDirectory* directory = session_->OpenDataDirectory("Dados", folder_.Path(), false, false);
  TDirectoryCursor* first = directory->AddDataCursor(std::make_unique<TCountedCursor>(freed));
  directory->AddDataCursor(std::make_unique<TCountedCursor>(freed));
  // Frees one member early; the close must then free only the other, taking the count to 2 and not
  // 3.
  directory->FreeDataCursor(first);
  EXPECT_EQ(freed, 1);
  session_->CloseDataDirectory(directory);
  EXPECT_EQ(freed, 2) << "the one left goes with its database";
}

TEST_F(DataSessionTest, DatabaseFoldersWithoutAPath) {
  TDataDirectory* memory = session_->OpenDataDirectory("memory", "", false, false);
  EXPECT_EQ(memory->Directory(), "");
  // The name alone, in either letter case, puts the database in memory, so an empty folder stays
  // empty instead of becoming the working folder.
  EXPECT_TRUE(memory->InMemory());
  TDataDirectory* memoryWithFolder = session_->OpenDataDirectory("MEMORY", "temp", false, true);
  EXPECT_EQ(memoryWithFolder->Directory(), "temp/");
  // The working folder gets the database's lock file: it is the test's folder meanwhile.
  const std::filesystem::path previous = std::filesystem::current_path();
  // The current path belongs to the whole process, so it is put back as soon as the database is
  // open.
  std::filesystem::current_path(folder_.Path());
  TDataDirectory* working = session_->OpenDataDirectory("Dados", "", false, false);
  std::filesystem::current_path(previous);
  // Checked after the path was restored: the folder was fixed at opening and does not follow later
  // changes.
  EXPECT_EQ(working->Directory(), folder_.Path());
  EXPECT_FALSE(working->InMemory());
}

TEST_F(DataSessionTest, AFullHandleTableRefusesAnotherDatabase) {
  // Each turn needs a folder of its own, since a repeated one would add a use instead of filling
  // another slot.
  for (int i = 0; i < TDataSession::kMaxDataDirectories; ++i)
    session_->OpenDataDirectory("Memory", "pasta" + std::to_string(i), false, false);
  EXPECT_THROW(session_->OpenDataDirectory("Memory", "mais uma", false, false), Exception);
}

// A host handler that raises on rollback must not take the process down when a session ends with
// a transaction still running; the transaction's locks go with the session.
TEST_F(DataSessionTest, EndingASessionSurvivesARaisingRollbackTrigger) {
  TDataEngine& engine = GetDataEngine();
  engine.SetTransactionTriggerCallback(nullptr,
                                       [](void*, uint8_t type, TDataSession*, TDataDirectory*,
                                          const std::vector<std::string>*) -> bool {
                                         // Only type 2 raises; the others return true, so the
                                         // transaction can start.
                                         if (type == 2) throw std::runtime_error("handler failed");
                                         return true;
                                       });
  session_->OpenDataDirectory("Dados", folder_.Path(), false, false)->StartTransaction();
  // The rollback happens while the session is destroyed, where an exception that got out would end
  // the process.
  session_.reset();
  // Removed before the second session, whose own rollback would otherwise raise too.
  engine.SetTransactionTriggerCallback(nullptr, nullptr);

  TDataSession other(&engine);
  TDataDirectory* directory = other.OpenDataDirectory("Dados", folder_.Path(), false, false);
  // Code 0 means no error: a lock left by the first session would make this start fail.
  EXPECT_EQ(ErrorCodeOf([&] { directory->StartTransaction(); }), 0);
  directory->RollbackTransaction();
}

}  // namespace
}  // namespace qdb
