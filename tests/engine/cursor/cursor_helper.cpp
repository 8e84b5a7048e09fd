// A second process for the cursor tests: a session of its own on the folder named by its
// argument, with the tests' short lock waits, and one cursor per table, opened shared at its first
// use unless "exclusive" opened it first. It reads one command a line from stdin and answers each
// with one line on stdout:
//
//   exclusive T          opens T's cursor exclusively: "ok"
//   locksemaphore T N    "ok 1" when semaphore N was obtained, else "ok 0"
//   unlocksemaphore T N  the same for its release
//   setautoinc T V       LastAutoIncID := V, flushed as a record write flushes: "ok"
//   flush T              a forced flush of T's cursor: "ok"
//   deletecode T C       deletes the record whose field 1 holds C in the unique integer index 0,
//                        key and record, flushed: "ok"
//   modifycode T C D     refreshes, then edits the record whose field 1 holds C in index 0 as a
//                        user would (GetCurrentRecord with LockIt, then ModifyRecord) with
//                        field 3 := D: "ok"
//   rewriteblob T N      writes "rewritten N" into the memo (field 3) of record N through the
//                        record writer's BLOB steps, flushed: "ok"
//   deleterecord T N     deletes record N with its BLOBs through the writer's steps: "ok"
//   appendcode T C       appends a record whose field 1 holds C, the other fields blank, through
//                        the cursor's record writes, flushed: "ok"
//   close T              closes and frees T's cursor: "ok"
//   optimise T D         optimises T (closed, exclusive), its work table in folder D ("-": T's own
//                        folder), keeping backups: "ok <records written>"
//   verify T / repair T  verifies or repairs T (closed, exclusive): "ok 1" when no fault was
//                        found, else "ok 0"
//   limitmemory M        the process's address space is limited to M megabytes: "ok"
//
// A failed command answers "error <engine code>" (helper_commands.h). End of input ends the
// process.
#include <sys/resource.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "tests/engine/cursor/blob_write_steps.h"
#include "tests/engine/storage/helper_commands.h"

using namespace qdb;

namespace {

class TCursorHelper {
 public:
  explicit TCursorHelper(const std::string& folder)
      : directory_(storage_testing::OpenHelperDirectory(folder)) {}

  std::string Run(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    std::string name;
    int32_t number = 0;
    words >> command >> name >> number;
    if (command == "exclusive") {
      Cursor(name, true);
      return "ok";
    }
    if (command == "close") {
      auto found = cursors_.find(name);
      if (found != cursors_.end()) {
        directory_->FreeDataCursor(found->second);
        cursors_.erase(found);
      }
      return "ok";
    }
    if (command == "optimise") {
      std::string workFolder;
      std::istringstream(line) >> command >> name >> workFolder;
      return "ok " + std::to_string(Optimise(name, workFolder));
    }
    if (command == "verify" || command == "repair") return Repair(name, command == "verify");
    if (command == "limitmemory") {
      rlimit limit{};
      getrlimit(RLIMIT_AS, &limit);
      limit.rlim_cur = rlim_t{static_cast<uint32_t>(number)} << 20;
      return setrlimit(RLIMIT_AS, &limit) == 0 ? "ok" : "failed";
    }
    TDataCursor& cursor = Cursor(name, false);
    if (command == "locksemaphore") return cursor.LockSemaphore(number) ? "ok 1" : "ok 0";
    if (command == "unlocksemaphore") return cursor.UnlockSemaphore(number) ? "ok 1" : "ok 0";
    if (command == "setautoinc") {
      cursor.WriteLockTable();
      cursor.DataTable()->DataFile()->SetLastAutoIncID(number);
      cursor.FlushBuffers(false, {.ForceHeaders = {.Data = true}});
      cursor.WriteUnlockTable();
      return "ok";
    }
    if (command == "deletecode") {
      DeleteCode(cursor, number);
      return "ok";
    }
    if (command == "modifycode") {
      int32_t days = 0;
      words >> days;
      ModifyCode(cursor, number, days);
      return "ok";
    }
    if (command == "rewriteblob") {
      RewriteBlob(cursor, number);
      return "ok";
    }
    if (command == "deleterecord") {
      cursor_testing::DeleteThroughSteps(cursor, number);
      return "ok";
    }
    if (command == "appendcode") {
      AppendCode(cursor, number);
      return "ok";
    }
    if (command == "flush") {
      cursor.FlushBuffers(true, {.ForceHeaders = {.Data = true}});
      return "ok";
    }
    return "unknown";
  }

 private:
  int32_t Optimise(const std::string& name, const std::string& workFolder) {
    TDataSession& session = *directory_->DataSession();
    session.DataEngine()->TempTablesInDataDirectory = workFolder == "-";
    if (workFolder != "-") session.SetPrivateDirectory(workFolder);
    TDataCursor* cursor = TDataCursor::Create(*directory_);
    cursor->SetTableName(name);
    cursor->SetExclusive(true);
    int32_t written = 0;
    try {
      written = cursor->OptimizeTable("", false, false);
    } catch (...) {
      directory_->FreeDataCursor(cursor);
      throw;
    }
    directory_->FreeDataCursor(cursor);
    return written;
  }

  std::string Repair(const std::string& name, bool verify) {
    TDataCursor* cursor = TDataCursor::Create(*directory_);
    cursor->SetTableName(name);
    cursor->SetExclusive(true);
    bool sound = false;
    try {
      sound = cursor->RepairTable({.VerifyOnly = verify});
    } catch (...) {
      directory_->FreeDataCursor(cursor);
      throw;
    }
    directory_->FreeDataCursor(cursor);
    return sound ? "ok 1" : "ok 0";
  }

  static void RewriteBlob(TDataCursor& cursor, int32_t number) {
    constexpr uint16_t kMemo = 3;
    std::vector<uint8_t> record = cursor_testing::StoredRecord(cursor, number);
    const std::string text = "rewritten " + std::to_string(number);
    cursor.OpenBlob(kMemo, record.data(), bmReadWrite);
    cursor.TruncateBlob(kMemo, record.data(), 0);
    cursor.PutBlob(kMemo, record.data(), 0, text.data(), static_cast<int32_t>(text.size()));
    cursor_testing::ModifyThroughSteps(cursor, record);
    cursor.ReleaseBlobHandles(record.data(), false);
  }

  static void DeleteCode(TDataCursor& cursor, int32_t code) {
    cursor.WriteLockTable();
    cursor.SetCurrentIndex(kPhysicalOrderPos);
    cursor.SetCurrentIndex(0);
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.PutField(1, record.data(), &code, false, false);
    TKeyBuffer key{};
    cursor.GetKeyValues(record.data(), key.data());
    if (!cursor.FindKey(key.data(), false)) RaiseError(QDB_RECNOTFOUND, {});
    const int32_t number = cursor.CurrentKeyRecordNumber();
    cursor.DeleteKey(key.data());
    {
      TRecordPin found = cursor.GetRecord(number, 0, false);
      cursor.ReleaseRecord(*found);
    }
    cursor.DecRecordCount();
    cursor.FlushBuffers(false, {.ForceHeaders = {.Data = true, .Index = true}});
    cursor.WriteUnlockTable();
  }

  static void AppendCode(TDataCursor& cursor, int32_t code) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    cursor.PutField(1, record.data(), &code, false, false);
    cursor.AppendRecord(record.data(), {.SetRecordHash = true});
    cursor.FlushBuffers(false, {.ForceHeaders = {.Data = true, .Index = true}});
  }

  static void ModifyCode(TDataCursor& cursor, int32_t code, int32_t days) {
    cursor.Refresh();
    cursor.SetIndexPos(0);
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.PutField(1, record.data(), &code, false, false);
    if (!cursor.Find(record.data(), {}, record.data())) RaiseError(QDB_RECNOTFOUND, {});
    cursor.GetCurrentRecord(record.data(), true);
    cursor.PutField(3, record.data(), &days, false, false);
    cursor.ModifyRecord(record.data(), {.UnlockIt = true});
  }

  TDataCursor& Cursor(const std::string& name, bool exclusive) {
    auto found = cursors_.find(name);
    if (found != cursors_.end()) return *found->second;
    TDataCursor* cursor = TDataCursor::Create(*directory_);
    cursor->SetTableName(name);
    cursor->SetExclusive(exclusive);
    try {
      cursor->OpenCursor();
    } catch (...) {
      directory_->FreeDataCursor(cursor);
      throw;
    }
    cursors_[name] = cursor;
    return *cursor;
  }

  TDataDirectory* directory_ = nullptr;
  std::map<std::string, TDataCursor*> cursors_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  TCursorHelper helper(argv[1]);
  return storage_testing::AnswerCommands([&](const std::string& line) { return helper.Run(line); });
}
