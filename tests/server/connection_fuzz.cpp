/*
 * Runs byte strings as client conversations against one in-process server, and builds well-formed
 * conversations to start from. FuzzConnection feeds its input through a socket pair while the
 * server's end is served on the calling thread; ConnectionSeeds produces such inputs by packing
 * requests with the same codec class a client would use. The server, its scratch folder and the
 * login counter last for the whole process, so what one input leaves behind is there for the next.
 * DropFuzzSessions and FuzzLoginCount let the caller look at that shared state between runs.
 */
#include "tests/server/connection_fuzz.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/base/path_routines.h"
#include "engine/remote/login_proof.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/clock.h"
#include "server/configuration.h"
#include "server/connection_socket.h"
#include "server/data_server.h"
#include "server/server_thread.h"
#include "tests/engine/storage/storage_test_support.h"
#include "tests/server/server_test_support.h"

namespace qdb::server_test {

namespace {

// Used in three places that have to agree: the server's options, the cipher set in Handshake and
// the login block built in Login. Changing it in one place only makes the seeds' logins fail.
constexpr const char* kFuzzPassword = "fuzz-secret";
constexpr const char* kFuzzAdminPassword = "fuzz-admin";
// A user with the read right only on the database "Biblioteca" of the scratch folder.
constexpr const char* kFuzzReader = "leitor";
constexpr const char* kFuzzReaderPassword = "fuzz-leitor";

// The bookmark of the table "books" on its primary index, an INTEGER key.
constexpr int32_t kFuzzBookmarkSize = 8;

// Raised by the server's log callback and never reset, so it counts login events since the process
// began. To learn what one input did, compare the values before and after it.
std::atomic<int32_t> logins{0};

// Gives the same challenge on each call, so a login block packed in advance still answers the
// challenge the server issues later. The bytes run 3, 20, 37 and so on; the cast keeps them modulo
// 256, so an index of 15 would give 258, stored as 2.
TLoginChallenge FixedChallenge() {
  TLoginChallenge challenge;
  for (size_t i = 0; i < challenge.size(); ++i) challenge[i] = static_cast<uint8_t>(i * 17 + 3);
  return challenge;
}

// Sets up the engine, the server, one database and one restricted user. The folder is declared
// before the server, so it exists when the constructor body asks for its path, and it is destroyed
// after the server that works in it.
struct TFuzzServer {
  TFuzzServer() {
    // The engine is shared by the whole process, so it is initialized here only if nothing else
    // has done so.
    if (!GetDataEngine().Initialized()) GetDataEngine().Initialize("qdb.lck");
    TDataServerOptions options;
    options.Name = "Fuzz server";
    options.EncryptionPassword = kFuzzPassword;
    options.AdminPassword = kFuzzAdminPassword;
    options.ConfigFileName = folder.Path() + "dbsrvr";
    // With no timers running, dead sessions are cleared when DropFuzzSessions asks for it, which
    // keeps a run's outcome tied to its input rather than to elapsed time.
    options.StartTimers = false;
    options.SessionLock = {.WaitCount = 10, .WaitTime = 1};
    // Inputs share one server, so failed logins add up across them. An allowance of 2^30
    // (1073741824) failures in both guards keeps earlier inputs from changing how a later login is
    // treated.
    options.LoginGuard.FreeFailures = 1 << 30;
    options.UserLoginGuard.FreeFailures = 1 << 30;
    // Must be the function that Login uses to encode its block; with a fresh challenge per
    // connection, the recorded logins would no longer match.
    options.NewChallenge = FixedChallenge;
    options.Log.OnEvent = [](const TDataLogRecord& record) {
      if (record.EventType == leLogin) ++logins;
    };
    // The log reports itself as empty: events are counted above but not kept, so there is no
    // record to hand back.
    options.Log.OnCount = [] { return 0; };
    options.Log.OnRecord = [](int32_t, TDataLogRecord&) { return false; };
    server = std::make_unique<TDataServer>(GetDataEngine(), std::move(options));
    bool directoryError = false;
    TConfiguration& config = server->Configuration();
    config.AddDatabase("Biblioteca", "", folder.Path() + "biblioteca/", directoryError);
    config.AddUser(kFuzzReader, {.Password = kFuzzReaderPassword, .Description = {}});
    config.AddDatabaseUser("Biblioteca", kFuzzReader, drRead);
  }
  TScratchFolder folder;
  std::unique_ptr<TDataServer> server;
};

// Builds the server on the first call and returns the same one afterwards. The language makes the
// initialization of a local static safe against concurrent first calls.
TDataServer& Server() {
  static TFuzzServer fuzz;
  return *fuzz.server;
}

// Builds the messages of one client conversation, as a client's codec sends them.
class TConversation {
 public:
  TConversation() : codec_(DefaultSignatureDigest()) {
    codec_.SetPeerVersion(44300);
    codec_.SetInitializing(true);
  }
  // Packs one complete message and appends it to the conversation. The bytes are copied out
  // straight after EndPack because the codec is reused for the next message, and its version,
  // cipher and compression settings carry over between calls.
  void Add(uint16_t code, const std::function<void(TMessageCodec&)>& pack) {
    codec_.BeginPack(code);
    pack(codec_);
    codec_.EndPack();
    const auto message = codec_.Message();
    bytes_.insert(bytes_.end(), message.begin(), message.end());
  }
  // The connection message is packed before the cipher is set, so only the messages after it are
  // enciphered. The initializing flag is raised in the constructor alone: a second Handshake on
  // the same conversation is therefore packed with the flag already down.
  void Handshake(bool encrypted) {
    Add(REQUEST_CONNECTPARAMS, [&](TMessageCodec& c) {
      const int64_t version = 44300;
      c.Pack(&version, sizeof version);
      const uint8_t flag = encrypted ? 1 : 0;
      c.Pack(&flag, 1);
      c.PackString("fuzzhost");
      c.PackInteger(1);
    });
    if (encrypted) codec_.SetCipher(std::make_unique<TCipherKey>(kFuzzPassword));
    codec_.SetInitializing(false);
  }
  // The block is made with the fixed challenge and the server's encryption password whether or not
  // the conversation itself is encrypted. It travels with its length in front.
  void Login(const std::string& user, const std::string& password) {
    const std::vector<uint8_t> block =
        EncodeLoginBlock(user, password, FixedChallenge(), kFuzzPassword);
    Add(REQUEST_LOGIN, [&](TMessageCodec& c) {
      c.PackInteger(static_cast<int32_t>(block.size()));
      c.Pack(block.data(), static_cast<int32_t>(block.size()));
    });
  }
  void Compress(uint8_t level) { codec_.SetSessionCompression(level); }
  // Opens "Biblioteca" as the connection's first database (handle 1).
  void OpenLibrary() {
    Add(REQUEST_OPENDATADIR, [](TMessageCodec& c) {
      c.PackString("Biblioteca");
      const uint8_t keep = 0;
      c.Pack(&keep, 1);
    });
  }
  void Prepare(int32_t statement, const std::string& sql) {
    Add(REQUEST_PREPARESTMT, [&](TMessageCodec& c) { PackPrepare(c, statement, sql); });
  }
  void Execute(int32_t statement) {
    Add(REQUEST_EXECUTESTMT, [statement](TMessageCodec& c) {
      c.PackInteger(statement);
      c.PackWord(0);
      const uint8_t no = 0;
      for (int i = 0; i < 4; ++i) c.Pack(&no, 1);
    });
  }
  // Cursor 1 on the table "books", its position read from a bookmark of `bookmarkSize` bytes
  // by the requests that need one; then an export over the table's own data file, copies to
  // paths outside every database, and the table lock.
  void TableAttacks(int32_t bookmarkSize) {
    Add(REQUEST_CREATECURSOR, [](TMessageCodec& c) { c.PackInteger(1); });
    Add(REQUEST_OPENCURSOR, [](TMessageCodec& c) {
      c.PackInteger(1);
      c.PackString("books");
      const uint8_t no = 0;
      c.Pack(&no, 1);
      c.Pack(&no, 1);
    });
    Add(REQUEST_EXPORTTABLE, [bookmarkSize](TMessageCodec& c) {
      c.PackInteger(1);
      const std::string bookmark(static_cast<size_t>(bookmarkSize), '\0');
      c.Pack(bookmark.data(), bookmarkSize);
      const uint8_t bof = 1;
      const uint8_t no = 0;
      c.Pack(&bof, 1);
      c.Pack(&no, 1);
      c.PackString("books.dat");
      const uint8_t comma = ',';
      c.Pack(&comma, 1);
      c.PackWord(0);
      c.PackString("");
      c.PackString("");
      const uint8_t point = '.';
      c.Pack(&point, 1);
      c.Pack(&no, 1);
      c.Pack(&no, 1);
    });
    for (const char* target : {"/tmp", "..", "Biblioteca/.."}) {
      Add(REQUEST_COPYTABLE, [target](TMessageCodec& c) {
        c.PackInteger(1);
        c.PackString(target);
        c.PackString("books");
        const uint8_t yes = 1;
        const uint8_t no = 0;
        c.Pack(&yes, 1);
        c.Pack(&no, 1);
        c.Pack(&yes, 1);
      });
    }
    Add(REQUEST_LOCKTABLE, [](TMessageCodec& c) { c.PackInteger(1); });
    Add(REQUEST_UNLOCKTABLE, [](TMessageCodec& c) { c.PackInteger(1); });
    Add(REQUEST_FREECURSOR, [](TMessageCodec& c) { c.PackInteger(1); });
  }
  // Moves the collected bytes out, so call it last.
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  TMessageCodec codec_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

void FuzzConnection(std::span<const uint8_t> bytes) {
  // Comes first because it may initialize the engine, whose IsServer flag is read and changed
  // next.
  TDataServer& server = Server();
  // The engine works as a server's does while the connection is served: a copy's target is one of
  // the server's databases, never a folder.
  const bool wasServer = GetDataEngine().IsServer;
  GetDataEngine().IsServer = true;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  const int client = pair[1];
  // Writing needs its own thread: a socket buffer is finite, so sending a long input from the
  // serving thread would block before the server read any of it. The lambda copies only the span,
  // not the bytes, which stay valid because the thread is joined before the function returns.
  std::thread writer([client, bytes] {
    size_t sent = 0;
    while (sent < bytes.size()) {
      // The server may close its end before taking the whole input. MSG_NOSIGNAL turns that into a
      // failed send, which ends the loop, instead of a SIGPIPE that would kill the process.
      const ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::shutdown(client, SHUT_WR);
  });
  // Discards the server's replies. Without a reader they would fill the socket buffer, and
  // ClientExecute could block while sending.
  std::thread reader([client] {
    uint8_t sink[65536];
    while (::recv(client, sink, sizeof sink, 0) > 0) {
    }
  });
  {
    TServerThread thread(server);
    // Declared after the thread object, so it is destroyed first. A socket pair has no IP address
    // of its own, so one is supplied as text.
    TConnectionSocket connection(pair[0], "127.0.0.1");
    thread.ClientExecute(connection);
  }  // the server's end closes here, which ends the reader and any blocked send
  // Both threads use the client descriptor, so it is closed only after they have ended; closing it
  // earlier could let its number be reused under them.
  writer.join();
  reader.join();
  ::close(client);
  GetDataEngine().IsServer = wasServer;
}

// Clears the sessions that earlier inputs left and returns how many file names still match the
// pattern. The zero limit on dead sessions stays in the shared server's configuration afterwards.
size_t DropFuzzSessions() {
  TDataServer& server = Server();
  TServerSettings settings = server.Configuration().GetServer();
  settings.MaxDeadSessions = 0;
  server.Configuration().ModifyServer(settings);
  {
    // Past every session's grace, inside which none goes for the count.
    TFixedClock clock(Now() + (server.Options().TransactionGraceSeconds + 1) / 86400.0);
    // Time is counted in days here, hence the division: a grace of 59 seconds moves the clock by
    // 60 / 86400, about 0.0007 of a day. The override ends with this block, before the files are
    // counted.
    TClockOverride override(clock);
    server.RemoveDeadSessions();
  }
  std::vector<std::string> names;
  GetDataEngine().Files(true).GetFileNames(std::string("*") + kPathDelimiter + "*.*",
                                           {.IncludePath = true, .IncludeExtensions = true},
                                           names);
  return names.size();
}

int32_t FuzzLoginCount() {
  // Called for its effect: it makes sure the server exists before the count is read.
  Server();
  return logins.load();
}

// Returns eight conversations: two from the loop, plain and encrypted, and one from each of the
// six blocks after it. Each uses its own TConversation, so no cipher or compression level passes
// from one to another.
std::vector<std::vector<uint8_t>> ConnectionSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  for (const bool encrypted : {false, true}) {
    TConversation talk;
    talk.Handshake(encrypted);
    talk.Login("Admin", kFuzzAdminPassword);
    talk.Add(REQUEST_GETDBNAMES, [](TMessageCodec&) {});
    talk.Add(REQUEST_PING, [](TMessageCodec&) {});
    talk.Add(REQUEST_LOGOUT, [](TMessageCodec&) {});
    seeds.push_back(talk.Take());
  }
  {
    TConversation talk;  // a wrong login, a second handshake and a reconnection
    talk.Handshake(false);
    talk.Login("Admin", "wrong");
    talk.Handshake(false);
    talk.Add(REQUEST_RECONNECT, [](TMessageCodec& c) {
      const int64_t version = 44300;
      c.Pack(&version, sizeof version);
      c.PackInteger(1);
      const uint8_t flag = 0;
      c.Pack(&flag, 1);
      c.PackString("fuzzhost");
      c.PackInteger(1);
      c.PackString("0123456789ABCDEF0123456789ABCDEF");
    });
    seeds.push_back(talk.Take());
  }
  {
    TConversation talk;  // compressed bodies
    // Set before the handshake, so the level is in place from the first message on.
    talk.Compress(6);
    talk.Handshake(false);
    talk.Login("Admin", kFuzzAdminPassword);
    // The other seeds send this request without a body; 3000 equal characters give the compressor
    // something to shrink.
    talk.Add(REQUEST_GETDBNAMES, [](TMessageCodec& c) { c.PackString(std::string(3000, 'q')); });
    seeds.push_back(talk.Take());
  }
  {
    TConversation talk;  // a cursor of the in-memory database, hostile items among its requests
    talk.Handshake(false);
    talk.Login("Admin", kFuzzAdminPassword);
    talk.Add(REQUEST_OPENDATADIR, [](TMessageCodec& c) {
      c.PackString("Memory");
      const uint8_t keep = 0;
      c.Pack(&keep, 1);
    });
    talk.Add(REQUEST_CREATECURSOR, [](TMessageCodec& c) { c.PackInteger(1); });
    talk.Add(REQUEST_OPENCURSOR, [](TMessageCodec& c) {
      c.PackInteger(1);
      c.PackString("Livros");
      const uint8_t no = 0;
      c.Pack(&no, 1);
      c.Pack(&no, 1);
    });
    talk.Add(REQUEST_GETNEXTRECORD, [](TMessageCodec& c) {
      c.PackInteger(1);
      // The temporary string lives until the end of the full expression, so its pointer is valid
      // for the whole Pack call.
      c.Pack(std::string(4, '\0').data(), 4);
      const uint8_t no = 0;
      c.Pack(&no, 1);
      c.Pack(&no, 1);
      c.PackInteger(0x7FFFFFFF);
    });
    // The message ends right after a count of 2147483647, the largest int32_t, so no data stands
    // behind it.
    talk.Add(REQUEST_DELETERECORDBLOCK, [](TMessageCodec& c) {
      c.PackInteger(1);
      c.PackInteger(0x7FFFFFFF);
    });
    talk.Add(REQUEST_FREECURSOR, [](TMessageCodec& c) { c.PackInteger(1); });
    seeds.push_back(talk.Take());
  }
  {
    TConversation talk;  // statement, filter, BLOB and table requests with hostile counts
    talk.Handshake(false);
    talk.Login("Admin", kFuzzAdminPassword);
    talk.Add(REQUEST_OPENDATADIR, [](TMessageCodec& c) {
      c.PackString("Memory");
      const uint8_t keep = 0;
      c.Pack(&keep, 1);
    });
    talk.Add(REQUEST_CREATESTMT, [](TMessageCodec& c) { c.PackInteger(1); });
    // The SQL text is 20 characters long. The first request passes a length far beyond that, the
    // second the true one, so the Execute that follows comes after a correctly sized Prepare.
    for (const int32_t length : {0x7FFFFFFF, 20}) {
      talk.Add(REQUEST_PREPARESTMT,
               [length](TMessageCodec& c) { PackPrepare(c, 1, "SELECT * FROM Livros", length); });
    }
    talk.Add(REQUEST_EXECUTESTMT, [](TMessageCodec& c) {
      c.PackInteger(1);
      c.PackWord(0);
      const uint8_t no = 0;
      for (int i = 0; i < 4; ++i) c.Pack(&no, 1);
    });
    talk.Add(REQUEST_FREESTMT, [](TMessageCodec& c) { c.PackInteger(1); });
    talk.Add(REQUEST_CREATECURSOR, [](TMessageCodec& c) { c.PackInteger(1); });
    talk.Add(REQUEST_ADDEXPRFILTER, [](TMessageCodec& c) {
      c.PackInteger(1);
      // The largest int32_t again, while only 118 bytes follow it: 115 zeros and three single
      // flags.
      c.PackInteger(0x7FFFFFFF);
      c.Pack(std::string(115, '\0').data(), 115);
      const uint8_t one = 1;
      for (int i = 0; i < 3; ++i) c.Pack(&one, 1);
    });
    talk.Add(REQUEST_GETBLOB, [](TMessageCodec& c) {
      c.PackInteger(1);
      c.PackWord(1);
      c.Pack(std::string(16, '\0').data(), 16);
      c.PackInteger(0);
      c.PackInteger(0x7FFFFFFF);
      const uint8_t no = 0;
      c.Pack(&no, 1);
    });
    talk.Add(REQUEST_CREATETABLE, [](TMessageCodec& c) {
      c.PackInteger(1);
      c.PackString("Livros");
      const uint8_t one = 1;
      c.Pack(&one, 1);
      c.PackInteger(0x7FFFFFFF);
    });
    talk.Add(REQUEST_FREECURSOR, [](TMessageCodec& c) { c.PackInteger(1); });
    seeds.push_back(talk.Take());
  }
  {
    TConversation talk;  // the administrator: a login sent twice, a statement prepared twice
    talk.Handshake(false);
    talk.Login("Admin", kFuzzAdminPassword);
    // The fixed challenge makes this block as valid as the first, so the repeat reaches a
    // connection that has already sent a good login.
    talk.Login("Admin", kFuzzAdminPassword);
    talk.OpenLibrary();
    talk.Add(REQUEST_CREATESTMT, [](TMessageCodec& c) { c.PackInteger(1); });
    talk.Prepare(1, "CREATE TABLE books (id INTEGER, title VARCHAR(20), PRIMARY KEY (id))");
    talk.Execute(1);
    // No Execute stands between the two INSERT statements: handle 1 is prepared again while it
    // still holds the first text, and the next Execute is sent after the one with id 2.
    talk.Prepare(1, "INSERT INTO books VALUES (1, 'Livro')");
    talk.Prepare(1, "INSERT INTO books VALUES (2, 'Livro')");
    talk.Execute(1);
    talk.Prepare(1, "EXPORT TABLE books TO [books.dat]");
    talk.Execute(1);
    talk.Add(REQUEST_FREESTMT, [](TMessageCodec& c) { c.PackInteger(1); });
    talk.TableAttacks(kFuzzBookmarkSize);
    seeds.push_back(talk.Take());
  }
  {
    TConversation talk;  // a reader: exports, copies and a table lock it holds no right to
    talk.Handshake(false);
    talk.Login(kFuzzReader, kFuzzReaderPassword);
    talk.OpenLibrary();
    // This conversation does not create "books" itself. Among the seeds only the administrator's
    // does, so the table is found here once that one has run in the same process.
    talk.TableAttacks(kFuzzBookmarkSize);
    talk.Add(REQUEST_LOGOUT, [](TMessageCodec&) {});
    seeds.push_back(talk.Take());
  }
  return seeds;
}

}  // namespace qdb::server_test
