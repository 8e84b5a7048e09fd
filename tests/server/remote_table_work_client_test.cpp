// The client's half of the whole-table requests, against an in-process server whose handlers a
// test replaces: the callbacks a server sends while it works reach the cursor's progress,
// stepped-progress, log, data-lost and cache-error callbacks in the order sent, with the answers
// the callbacks gave going back; what comes from the wire is checked before it is used, so a
// damaged reply or callback is 15002 and the session serves on (after a damaged callback on a
// new connection, as the rest of that conversation was never read).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/remote/error_context.h"
#include "engine/remote/request_codes.h"
#include "engine/remote/socket_channel.h"
#include "engine/storage/data_session.h"
#include "server/base_thread.h"
#include "server/cursor_request_items.h"
#include "server/server_session.h"
#include "tests/server/book_table_fixture.h"
#include "tests/server/remote_test_support.h"

namespace qdb {
namespace {

using server_test::kAdminPassword;
using server_test::TTestServer;

// Both the number of rows SetUp puts in the table and the count ServesOn expects afterwards. The
// replaced handlers never empty or change the table, so the count stays 8 even after EmptyTable
// has returned.
constexpr int32_t kRows = 8;

// What the cursor's callbacks heard, in order.
std::vector<std::string>* gHeard = nullptr;

// Writes through gHeard, which is null outside SetUp and TearDown, so it may only be installed on
// the fixture's cursor. The handler sends progress, step and log messages without asking for an
// answer, so the true returned by these three is not checked.
bool HearProgress(void*, uint16_t percent) {
  gHeard->push_back("progress " + std::to_string(percent));
  return true;
}
bool HearStep(void*, const std::string& step, uint16_t percent) {
  gHeard->push_back("step " + step + " " + std::to_string(percent));
  return true;
}
bool HearLog(void*, const std::string& line) {
  gHeard->push_back("log " + line);
  return true;
}
// The answers are the reverse of what the first test's handler packs, which is 1 for go and 0 for
// stopAsking. Reading 0 and 1 back on the server therefore shows that the callback's values
// travelled, not the defaults echoed.
void HearDataLost(void*, TDataLossCause cause, const std::string& context, bool& go,
                  bool& stopAsking) {
  gHeard->push_back("lost " + std::to_string(static_cast<int>(cause)) + " " + context);
  go = false;
  stopAsking = true;
}
void HearCacheError(void*, int32_t number, uint16_t size, uint8_t* record, uint8_t*,
                    const std::exception& error, uint8_t operation, bool retrying,
                    uint8_t& response) {
  // The wire carries the error's names, not its code.
  const auto* engine = dynamic_cast<const EQDBEngineError*>(&error);
  // EXPECT_TRUE does not stop the function, so engine may still be null below; that is why the
  // index name is picked with a conditional.
  EXPECT_TRUE(engine != nullptr && engine->ErrorCode() == QDB_REMOTECALLBACKERR);
  // Only the first byte of the first record is noted. Together with the size it is enough to tell
  // that the handler's record arrived, since that record holds the same byte throughout.
  gHeard->push_back("cache " + std::to_string(number) + " " + std::to_string(size) + " " +
                    std::to_string(record[0]) + " " + std::to_string(operation) + " " +
                    (retrying ? "retry " : "first ") + (engine ? engine->ErrorIndexName() : ""));
  response = TDataCursor::kCacheErrorSkip;
}

class RemoteTableWorkClientTest : public ::testing::Test {
 protected:
  // Builds the table through a local session before the server starts, then opens it again through
  // a client session by its database name. Both sessions belong to the one engine of this process.
  void SetUp() override {
    std::filesystem::create_directories(DataPath());
    bool directoryError = false;
    ASSERT_TRUE(server_->Configuration().AddDatabase("Biblioteca", "", DataPath(), directoryError));
    session_ = std::make_unique<TDataSession>(&GetDataEngine());
    storage_testing::PrepareSession(*session_);
    directory_ = session_->OpenDataDirectory("Local", DataPath(), false, false);
    TDataCursor& made = book_table::Make(*directory_, kRows);
    // The local cursor is closed and freed before the client comes in, because the client opens
    // the same table exclusively.
    made.CloseCursor(false);
    directory_->FreeDataCursor(&made);
    server_.Start();
    remote_test::PrepareClientEngine();
    client_ = std::make_unique<TDataSession>(&GetDataEngine());
    remote_test::LogInAsAdmin(*client_, server_->MainPort());
    library_ = client_->OpenDataDirectory("Biblioteca", "", false, true);
    cursor_ = TDataCursor::Create(*library_);
    cursor_->SetTableName(book_table::kTableName);
    cursor_->SetExclusive(true);
    cursor_->OpenCursor();
    // Must be set before a test sends a request that can call back, as the Hear functions use the
    // pointer unchecked. It points into the fixture, so each test starts with an empty list.
    gHeard = &heard_;
  }
  // Goes from the inside out: the cursor is freed through its directory, then the client session
  // ends, and only then is the server released, so the client still has a server to talk to while
  // it closes.
  void TearDown() override {
    gHeard = nullptr;
    library_->FreeDataCursor(cursor_);
    client_.reset();
    server_.Free();
  }

  std::string DataPath() const { return server_.Folder() + "biblioteca/"; }

  // The cursor still answers through the server.
  bool ServesOn() {
    // Three uses of the cursor after the request under test. If bytes of an earlier reply or
    // callback were left unread, these would take them for their own answers and fail.
    cursor_->SetToBegin();
    std::vector<uint8_t> record(cursor_->RecordSize());
    return cursor_->GetNextRecord(record.data()) == 0 && cursor_->RecordCount() == kRows;
  }

  // Declared first, so it is destroyed last, after both sessions.
  TTestServer server_;
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TDataSession> client_;
  TDataDirectory* library_ = nullptr;
  TDataCursor* cursor_ = nullptr;
  std::vector<std::string> heard_;
};

TEST_F(RemoteTableWorkClientTest, CallbacksReachTheCursorInOrderAndTheirAnswersGoBack) {
  cursor_->SetProgressCallback(nullptr, HearProgress);
  cursor_->SetSteppedProgressCallback(nullptr, HearStep);
  cursor_->SetLogCallback(nullptr, HearLog);
  cursor_->SetDataLostCallback(nullptr, HearDataLost);
  cursor_->SetCacheErrorCallback(nullptr, HearCacheError);
  std::vector<uint8_t> answers;
  // Stands in for the real work on the server and only plays the conversation. It fills answers by
  // reference; the reply goes out after the last push, so the list is complete once EmptyTable
  // returns.
  server_->RegisterMainHandler(
      REQUEST_EMPTYTABLE, [&](TServerThread& thread, TServerSession& session) {
        TDataCursor& cursor = ReadCursor(session, thread.Codec()).Cursor;
        auto answer = [&] {
          // Starts at a value that is neither 0 nor 1, so a byte that Unpack left untouched would
          // show in the comparison.
          uint8_t byte = 0xEE;
          thread.Codec().Unpack(&byte, 1);
          answers.push_back(byte);
        };
        thread.Callback(
            TCallbackType::ctProgress, [](TMessageCodec& c) { c.PackWord(40); }, false);
        thread.Callback(
            TCallbackType::ctSteppedProgress,
            [](TMessageCodec& c) {
              c.PackString("Passo");
              c.PackWord(70);
            },
            false);
        thread.Callback(
            TCallbackType::ctLogMessage, [](TMessageCodec& c) { c.PackString("linha"); }, false);
        // A cause this client does not know is asked as an unknown one.
        for (const uint8_t cause : {uint8_t{1}, uint8_t{200}}) {
          // Both questions are put even though the first answer sets stopAsking: the handler only
          // records the answers, and the client hands each question on. Each answer is two bytes,
          // go first and stopAsking second, hence two reads.
          if (thread.Callback(
                  TCallbackType::ctDataLost,
                  [&](TMessageCodec& c) {
                    c.Pack(&cause, 1);
                    c.PackString("PorNome");
                    const uint8_t yes = 1;
                    const uint8_t no = 0;
                    c.Pack(&yes, 1);
                    c.Pack(&no, 1);
                  },
                  true)) {
            answer();
            answer();
          }
        }
        std::vector<uint8_t> record(cursor.RecordSize(), 5);
        if (thread.Callback(
                TCallbackType::ctCacheError,
                [&](TMessageCodec& c) {
                  // Two whole records go out, matching the two record pointers of the callback,
                  // followed by the record number, the operation, the retry flag and the error.
                  c.Pack(record.data(), static_cast<int32_t>(record.size()));
                  c.Pack(record.data(), static_cast<int32_t>(record.size()));
                  c.PackInteger(3);
                  const uint8_t change = 1;
                  const uint8_t retrying = 1;
                  c.Pack(&change, 1);
                  c.Pack(&retrying, 1);
                  // The error is raised and caught on the spot so that PackException gets a real
                  // engine error with its table and index names filled in.
                  try {
                    RaiseError(QDB_KEYVIOL, {.TableName = "Livros", .IndexName = "PorNome"});
                  } catch (const EQDBEngineError& error) {
                    PackException(c, error, ".dat");
                  }
                },
                true))
          answer();
        thread.BeginReply();
        PutPosition(thread.Codec(), cursor);
        thread.EndReply();
      });
  cursor_->EmptyTable();
  const std::string size = std::to_string(cursor_->RecordSize());
  // The last entry reads as record number 3, the record size, first byte 5, operation 1, a retry,
  // and the index name. The cause sent as 200 is heard as 0.
  EXPECT_EQ(heard_,
            (std::vector<std::string>{"progress 40", "step Passo 70", "log linha", "lost 1 PorNome",
                                      "lost 0 PorNome", "cache 3 " + size + " 5 1 retry PorNome"}));
  // Continue False and StopAsking True for each question, then skip.
  EXPECT_EQ(answers, (std::vector<uint8_t>{0, 1, 0, 1, TDataCursor::kCacheErrorSkip}));
  EXPECT_TRUE(ServesOn());
}

// A callback that raises is answered as a stop, and its exception reaches the caller once the
// server's reply is in, with the session in step.
TEST_F(RemoteTableWorkClientTest, ACallbackThatRaisesStopsTheServerAndReachesTheCaller) {
  // Throws before touching go or stopAsking. The handler sends both as 1, so a 0 read back for go
  // cannot come from the callback or from the values sent.
  cursor_->SetDataLostCallback(nullptr, [](void*, TDataLossCause, const std::string&, bool&,
                                           bool&) { throw std::runtime_error("recusado"); });
  std::vector<uint8_t> answers;
  server_->RegisterMainHandler(REQUEST_EMPTYTABLE,
                               [&](TServerThread& thread, TServerSession& session) {
                                 TDataCursor& cursor = ReadCursor(session, thread.Codec()).Cursor;
                                 for (int question = 0; question < 2; ++question) {
                                   const bool answered = thread.Callback(
                                       TCallbackType::ctDataLost,
                                       [](TMessageCodec& c) {
                                         const uint8_t cause = 1;
                                         const uint8_t yes = 1;
                                         c.Pack(&cause, 1);
                                         c.PackString("PorNome");
                                         c.Pack(&yes, 1);
                                         c.Pack(&yes, 1);
                                       },
                                       true);
                                   uint8_t go = 0xEE;
                                   // Only the go byte is read. If no answer came, 0xEE is recorded
                                   // instead and the comparison below fails.
                                   if (answered) thread.Codec().Unpack(&go, 1);
                                   answers.push_back(go);
                                 }
                                 thread.BeginReply();
                                 PutPosition(thread.Codec(), cursor);
                                 thread.EndReply();
                               });
  try {
    cursor_->EmptyTable();
    // Without this the test would pass if EmptyTable simply returned.
    ADD_FAILURE() << "the callback's exception was lost";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "recusado");
  }
  // The second question is not put to the callback again: both are answered stop.
  EXPECT_EQ(answers, (std::vector<uint8_t>{0, 0}));
  EXPECT_TRUE(ServesOn());
}

// Damaged replies and callbacks: each is refused before its bytes are used, and a record the
// callback would carry is never handed over.
TEST_F(RemoteTableWorkClientTest, DamagedRepliesAndCallbacksAre15002) {
  cursor_->SetCacheErrorCallback(nullptr, HearCacheError);
  // Reply plays the server's side once the cursor has been read from the request, and Call makes
  // the client's request. Code must be the request that Call sends, or the replaced handler is not
  // the one that answers.
  struct TCase {
    const char* Name;
    uint16_t Code;
    std::function<void(TServerThread&, TDataCursor&)> Reply;
    std::function<void()> Call;
  };
  const auto huge = std::numeric_limits<int32_t>::max();
  auto stream = [&] { cursor_->SaveToStream(TDataCursor::TStreamMode::Records); };
  const std::vector<TCase> cases = {
      {"stream size past the reply", REQUEST_SAVETOSTREAM,
       [&](TServerThread& thread, TDataCursor&) {
         thread.BeginReply();
         // Announces 2147483647 bytes, with just one more integer behind it.
         thread.Codec().PackInteger(huge);
         thread.Codec().PackInteger(0);
         thread.EndReply();
       },
       stream},
      {"stream size not its item's", REQUEST_SAVETOSTREAM,
       [&](TServerThread& thread, TDataCursor& cursor) {
         thread.BeginReply();
         // Says 3 where the string has two characters. The position that follows is in order, so
         // the disagreement is the only damage.
         thread.Codec().PackInteger(3);
         thread.Codec().PackString("ab");
         PutPosition(thread.Codec(), cursor);
         thread.EndReply();
       },
       stream},
      {"negative stream size", REQUEST_SAVETOSTREAM,
       [&](TServerThread& thread, TDataCursor&) {
         thread.BeginReply();
         // Converted to an unsigned size, -1 would become an enormous length, so the sign has to
         // be checked first.
         thread.Codec().PackInteger(-1);
         thread.EndReply();
       },
       stream},
      {"repair without its result", REQUEST_REPAIRTABLE,
       [&](TServerThread& thread, TDataCursor&) {
         thread.BeginReply();
         thread.EndReply();
       },
       [&] {
         // The repair is asked for on a closed cursor; the loop below opens it again before
         // testing it.
         cursor_->CloseCursor(false);
         cursor_->RepairTable({.VerifyOnly = true});
       }},
      {"cache error with half a record", REQUEST_LOADFROMSTREAM,
       [&](TServerThread& thread, TDataCursor& cursor) {
         // Two halves make at most one record where the callback needs two. With a record of 50
         // bytes, 25 and 25 arrive instead of 50 and 50.
         std::vector<uint8_t> half(cursor.RecordSize() / 2u, 1);
         thread.Callback(
             TCallbackType::ctCacheError,
             [&](TMessageCodec& c) {
               c.Pack(half.data(), static_cast<int32_t>(half.size()));
               c.Pack(half.data(), static_cast<int32_t>(half.size()));
             },
             false);
         thread.BeginReply();
         PutPosition(thread.Codec(), cursor);
         thread.EndReply();
       },
       [&] {
         // The content does not matter, as the handler reads only the cursor from the request.
         const std::vector<uint8_t> bytes(40, 0);
         cursor_->LoadFromStream(bytes, TDataCursor::TStreamMode::Changes);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The handler keeps a reference to c, an element of cases, so cases must outlive every request
    // with that code.
    server_->RegisterMainHandler(c.Code, [&](TServerThread& thread, TServerSession& session) {
      TDataCursor& cursor = ReadCursor(session, thread.Codec()).Cursor;
      c.Reply(thread, cursor);
    });
    EXPECT_EQ(remote_test::ErrorOf(c.Call), QDB_UNCOMPRESS) << c.Name;
    if (!cursor_->IsOpen()) cursor_->OpenCursor();
    EXPECT_TRUE(ServesOn()) << c.Name;
  }
  // Checked after the whole run: had the half record been handed over, HearCacheError would have
  // left an entry.
  EXPECT_TRUE(heard_.empty());
}

}  // namespace
}  // namespace qdb
