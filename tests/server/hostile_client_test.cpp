// A real qdbsrv process against clients that do not play by the rules: raw bytes over loopback,
// each test one way of attacking the server, each checking that the attack fails and that good
// clients are still served.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/remote/message_header.h"
#include "engine/storage/stored_layout.h"
#include "server/configuration.h"
#include "tests/server/qdbsrv_process.h"
#include "tests/support/server_waits.h"

namespace qdb {
namespace {

using server_test::kAdminPassword;
using server_test::kPassword;
using server_test::TQdbsrvProcess;
using server_test::TQdbsrvStart;
using server_test::TRawClient;
using server_test::MsSince;
using TClock = std::chrono::steady_clock;

// A bare TCP connection to 127.0.0.1, -1 when refused.
int ConnectSocket(int32_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the server closed the socket within the time-out (a byte that arrives instead is
// not a close).
bool ClosedWithin(int fd, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, timeoutMs) <= 0) return false;
  uint8_t byte;
  return ::recv(fd, &byte, 1, 0) <= 0;
}

std::function<void(TMessageCodec&)> Text(const std::string& text) {
  return [text](TMessageCodec& c) { c.PackString(text); };
}

// Whether a good client from the start is served: handshake and login, tried again until one
// goes through or the long wait has passed.
bool Served(int32_t port) {
  return server_test::Eventually([&] {
    try {
      TRawClient client(port);
      return client.Connect() == 0 && client.Login("Admin", kAdminPassword) == 0;
    } catch (const std::exception&) {
      return false;
    }
  });
}

// ---- session take-over ----

// An outsider who knows a live session's number, but not its identifier, cannot take it over:
// not with an empty identifier, a wrong one, or as an old client that names none. The owner is
// not cut off, and the administrator's password is not handed out even to an administrator.
TEST(HostileClient, ReconnectionNeedsTheSessionsOwnIdentifier) {
  TQdbsrvProcess host;
  ASSERT_TRUE(host.Ready());
  auto admin = server_test::AdministratorClient(host.AdminPort(), true);
  ASSERT_EQ(admin->UniqueID().size(), 32u);
  struct Case {
    const char* name;
    std::string id;
    int64_t version;
  };
  const Case cases[] = {{"empty identifier", "", 44300},
                        {"wrong identifier", std::string(32, '0'), 44300},
                        {"identifier of another case", "x" + admin->UniqueID().substr(1), 44300},
                        {"client too old to name one", "", 43700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRawClient outsider(host.AdminPort());
    EXPECT_EQ(outsider.Reconnect(admin->Handle(), c.id, c.version, true), QDB_REMOTECONNECT);
    EXPECT_TRUE(outsider.Closed());
  }
  ASSERT_EQ(admin->Request(REQUEST_GETUSER, Text("Admin")), 0);
  std::string password = "?";
  admin->Codec().UnpackString(password);
  EXPECT_EQ(password, "");
  // A user read and written back keeps the password the empty item stood for.
  std::string description;
  admin->Codec().UnpackString(description);
  ASSERT_EQ(admin->Request(REQUEST_MODIFYUSER,
                           [&](TMessageCodec& c) {
                             c.PackString("Admin");
                             c.PackString("");
                             c.PackString(description);
                             const uint8_t yes = 1;
                             c.Pack(&yes, 1);
                             c.PackWord(100);
                           }),
            0);
  EXPECT_TRUE(Served(host.MainPort()));
  EXPECT_NE(host.LogText().find("Admin re-connection rejected, session not found"),
            std::string::npos);
}

// ---- memory before login ----

// A zlib stream of `size` zero bytes, made in pieces so the test holds no more than a megabyte.
std::vector<uint8_t> DeflatedZeros(int64_t size) {
  z_stream stream{};
  deflateInit(&stream, 9);
  const std::vector<uint8_t> zeros(1 << 20, 0);
  std::vector<uint8_t> out;
  std::vector<uint8_t> chunk(1 << 16);
  for (int64_t fed = 0; fed < size;) {
    const int64_t piece = std::min<int64_t>(static_cast<int64_t>(zeros.size()), size - fed);
    fed += piece;
    stream.next_in = const_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(piece);
    const int flush = fed == size ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = chunk.data();
      stream.avail_out = static_cast<uInt>(chunk.size());
      deflate(&stream, flush);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

std::vector<uint8_t> MessageAround(uint16_t code, uint8_t compression,
                                   const std::vector<uint8_t>& body) {
  TMessageHeader header;
  header.Signature = DefaultSignatureDigest();
  header.Code = code;
  header.Compression = compression;
  header.BodySize = static_cast<int32_t>(body.size());
  header.TotalSize = static_cast<int32_t>(PaddedMessageSize(header.BodySize));
  std::vector<uint8_t> message(static_cast<size_t>(header.TotalSize), 0);
  EncodeMessageHeader(header, message.data());
  std::copy(body.begin(), body.end(), message.begin() + kMessageHeaderSize);
  return message;
}

// A 1 MB handshake that would inflate to 1 GiB, and a plain body announced at 512 MiB, are
// refused before they are read or inflated: the server's peak memory hardly moves.
TEST(HostileClient, LargeMessagesBeforeLoginAreRefusedUnread) {
  TQdbsrvProcess host;
  ASSERT_TRUE(host.Ready());
  const std::vector<uint8_t> bomb =
      MessageAround(REQUEST_CONNECTPARAMS, 9, DeflatedZeros(int64_t{1} << 30));
  ASSERT_GT(bomb.size(), 500000u);
  ASSERT_TRUE(Served(host.MainPort()));
  const int64_t peakBefore = host.StatusKB("VmHWM");
  ASSERT_GT(peakBefore, 0);
  {
    const int fd = ConnectSocket(host.MainPort());
    ASSERT_GE(fd, 0);
    ::send(fd, bomb.data(), bomb.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(ClosedWithin(fd, test_support::kLongWaitMs));
    ::close(fd);
  }
  {
    std::vector<uint8_t> header = MessageAround(REQUEST_CONNECTPARAMS, 0, {});
    PutInt32LE(header.data() + kHeaderTotalSizeOffset, 512 << 20);
    PutInt32LE(header.data() + kHeaderBodySizeOffset, (512 << 20) - 27);
    const int fd = ConnectSocket(host.MainPort());
    ASSERT_GE(fd, 0);
    ::send(fd, header.data(), header.size(), MSG_NOSIGNAL);
    const std::vector<uint8_t> filler(1 << 20, 0);
    for (int i = 0; i < 16; ++i) ::send(fd, filler.data(), filler.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    EXPECT_TRUE(ClosedWithin(fd, test_support::kLongWaitMs));
    ::close(fd);
  }
  EXPECT_LT(host.StatusKB("VmHWM") - peakBefore, 16 * 1024);
  EXPECT_TRUE(Served(host.MainPort()));
}

// ---- the session table ----

// Logins dropped without a logout leave dead sessions; when they fill the table, the oldest
// makes room, so a good client is served at once instead of after the sweep. The server holds a
// small table here, so that filling it is cheap.
TEST(HostileClient, DroppedLoginsDoNotLockTheTableUp) {
  constexpr int32_t kSessions = 40;
  server_test::TTestServer server([](TDataServerOptions& options) {
    options.SessionCapacity = kSessions;
    options.MainMaxConnections = kSessions + 1;
    options.MainMaxConnectionsPerAddress = kSessions + 1;
  });
  server.Start();
  int dropped = 0;
  for (int i = 0; i < kSessions; ++i) {
    TRawClient client(server->MainPort());
    if (client.Connect() == 0 && client.Login("Admin", kAdminPassword) == 0) ++dropped;
  }
  ASSERT_EQ(dropped, kSessions);
  // Every dropped connection seen gone: the table holds only sessions kept for a reconnection.
  ASSERT_TRUE(server_test::Eventually([&] {
    return server->GetServerSessionCount() == kSessions &&
           server->GetConnectedServerSessionCount() == 0;
  }));
  TRawClient client(server->MainPort());
  EXPECT_EQ(client.Connect(), 0);
  EXPECT_EQ(client.Login("Admin", kAdminPassword), 0);
}

// ---- descriptors run out ----

// With the descriptors of the process used up, the accept thread waits between tries instead
// of spinning; an established client is served meanwhile, and a new one once they come free.
TEST(HostileClient, AcceptBacksOffWhenDescriptorsRunOut) {
  TQdbsrvProcess host({.Args = {"--max-connections-per-address", "1000",
                                "--max-connections", "1000"},
                       .FileLimit = 48});
  ASSERT_TRUE(host.Ready()) << TQdbsrvProcess::ReadFile(host.ErrorFile());
  auto established = std::make_unique<TRawClient>(host.MainPort());
  ASSERT_EQ(established->Connect(), 0);
  ASSERT_EQ(established->Login("Admin", kAdminPassword), 0);
  std::vector<int> hogs;
  for (int i = 0; i < 80; ++i) {
    const int fd = ConnectSocket(host.MainPort());
    if (fd >= 0) hogs.push_back(fd);
  }
  ASSERT_TRUE(server_test::Eventually(
      [&] { return host.LogText().find("Accept failed [") != std::string::npos; }));
  const int64_t ticks = host.CpuTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const int64_t used = host.CpuTicks() - ticks;
  EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 4) << "ticks in one second";
  // The main port has no handler of its own for this code: an answer at all shows the
  // established connection is served.
  EXPECT_EQ(established->Request(REQUEST_GETMAINTHREADCACHESIZE), QDB_REMOTEINVREQUEST);
  for (const int fd : hogs) ::close(fd);
  EXPECT_TRUE(Served(host.MainPort()));
  // One report per spell of failures, not one per try.
  const std::string log = host.LogText();
  size_t reports = 0;
  for (size_t at = log.find("Accept failed ["); at != std::string::npos;
       at = log.find("Accept failed [", at + 1))
    ++reports;
  EXPECT_LE(reports, 3u);
}

// ---- flags from the wire ----

// Bytes 2 to 255 in the flag fields of an event are flags set, stored and answered as 1: they
// are never copied into flag storage as they are (which the sanitizer build would stop at).
TEST(HostileClient, EventFlagBytesAreReadByValue) {
  TQdbsrvProcess host;
  ASSERT_TRUE(host.Ready());
  auto admin = server_test::AdministratorClient(host.AdminPort(), true);
  const uint8_t patterns[] = {2, 3, 127, 128, 254, 255};
  for (const uint16_t code : {REQUEST_ADDEVENT, REQUEST_MODIFYEVENT}) {
    for (const uint8_t value : patterns) {
      SCOPED_TRACE(std::to_string(code) + " with byte " + std::to_string(value));
      const std::string name = "e" + std::to_string(value);
      ASSERT_EQ(admin->Request(code,
                               [&](TMessageCodec& c) {
                                 c.PackString(name);
                                 c.PackString("");
                                 const uint8_t runType = rtDaily;
                                 c.Pack(&runType, 1);
                                 const TDateTime zero = 0;
                                 for (int i = 0; i < 4; ++i) c.Pack(&zero, sizeof zero);
                                 c.PackWord(1);
                                 std::vector<uint8_t> days(7, value);
                                 days[6] = 0;
                                 c.Pack(days.data(), 7);
                                 c.Pack(&value, 1);
                                 c.Pack(&value, 1);
                                 const std::vector<uint8_t> months(12, value);
                                 c.Pack(months.data(), 12);
                               }),
                0);
      ASSERT_EQ(admin->Request(REQUEST_GETEVENT, Text(name)), 0);
      TMessageCodec& reply = admin->Codec();
      for (int i = 0; i < 7; ++i) reply.SkipUnpack();
      uint8_t days[7] = {9, 9, 9, 9, 9, 9, 9};
      ASSERT_EQ(reply.Unpack(days, 7), 7);
      reply.SkipUnpack();
      reply.SkipUnpack();
      uint8_t months[12] = {};
      ASSERT_EQ(reply.Unpack(months, 12), 12);
      EXPECT_EQ(std::vector<uint8_t>(days, days + 7), (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 0}));
      EXPECT_EQ(std::vector<uint8_t>(months, months + 12), std::vector<uint8_t>(12, 1));
    }
  }
}

// ---- replayed logins ----

// A login captured on one connection, replayed whole on another, fails: the new connection's
// challenge differs. So does the captured block in a fresh message. Equal requests on an
// enciphered connection go over the wire as different bytes.
TEST(HostileClient, CapturedLoginDoesNotLogInAgain) {
  TQdbsrvProcess host;
  ASSERT_TRUE(host.Ready());
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    TRawClient victim(host.MainPort());
    ASSERT_EQ(victim.Connect(encrypted), 0);
    ASSERT_EQ(victim.Login("Admin", kAdminPassword), 0);
    const std::vector<uint8_t> captured = victim.LastSent();

    TRawClient attacker(host.MainPort());
    ASSERT_EQ(attacker.Connect(encrypted), 0);
    attacker.SendBytes(captured);
    EXPECT_EQ(attacker.Receive(), QDB_REMOTEINVLOGIN);

    if (encrypted) {
      // Answered (the main port has no handler of its own for the code), so read whole.
      EXPECT_EQ(victim.Request(REQUEST_GETMAINTHREADCACHESIZE), QDB_REMOTEINVREQUEST);
      const std::vector<uint8_t> first = victim.LastSent();
      EXPECT_EQ(victim.Request(REQUEST_GETMAINTHREADCACHESIZE), QDB_REMOTEINVREQUEST);
      EXPECT_NE(victim.LastSent(), first);
    }
  }
}

// ---- built-in administrator ----

// A new configuration needs the administrator's password at the first start; given one, the
// built-in password of old does not work on either port, and the file is the owner's alone.
TEST(HostileClient, NewConfigurationHasNoBuiltInAdministratorPassword) {
  {
    TQdbsrvStart start;
    start.Env["QDBSRV_ADMIN_PASSWORD"] = std::nullopt;
    TQdbsrvProcess host(start);
    EXPECT_FALSE(host.Ready());
    EXPECT_EQ(host.WaitForExit(test_support::kLongWaitMs), 2);
    EXPECT_NE(TQdbsrvProcess::ReadFile(host.ErrorFile()).find("administrator's password"),
              std::string::npos);
  }
  TQdbsrvStart start;
  start.Env["QDBSRV_ADMIN_PASSWORD"] = "Abre-te, sesamo";
  TQdbsrvProcess host(start);
  ASSERT_TRUE(host.Ready());
  for (const int32_t port : {host.MainPort(), host.AdminPort()}) {
    TRawClient client(port);
    ASSERT_EQ(client.Connect(true), 0);
    EXPECT_EQ(client.Login("Admin", "KpWelst"), QDB_REMOTEINVLOGIN);
    EXPECT_EQ(client.Login("Admin", "Abre-te, sesamo"), 0);
  }
  namespace fs = std::filesystem;
  ASSERT_TRUE(fs::exists(host.ConfigFile()));
  EXPECT_EQ(fs::status(host.ConfigFile()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

// ---- password guessing ----

// The delays of password guessing in the program as it runs: a connection is closed after its
// third failed login; from the sixth failure of one address on, every attempt waits, twice as
// long each time. What each failure counts, what is free and what a good login clears are seen
// through the guards of a server in the test's own process (login_guard_test.cpp); here the
// waits are measured, from below only.
TEST(HostileClient, PasswordGuessingIsSlowedAndCut) {
  TQdbsrvProcess host;
  ASSERT_TRUE(host.Ready());
  {
    TRawClient guesser(host.MainPort());
    ASSERT_EQ(guesser.Connect(), 0);
    EXPECT_EQ(guesser.Login("Admin", "a"), QDB_REMOTEINVLOGIN);
    EXPECT_EQ(guesser.Login("Admin", "b"), QDB_REMOTEINVLOGIN);
    EXPECT_EQ(guesser.Login("Admin", "c"), QDB_REMOTEINVLOGIN);
    EXPECT_TRUE(guesser.Closed());
  }
  std::vector<int64_t> took;
  for (int attempt = 4; attempt <= 7; ++attempt) {
    TRawClient guesser(host.MainPort());
    ASSERT_EQ(guesser.Connect(), 0);
    const auto start = TClock::now();
    EXPECT_EQ(guesser.Login("nobody", "x"), QDB_REMOTEINVLOGIN);
    took.push_back(MsSince(start));
  }
  EXPECT_GE(took[2], 245);  // the 4th and 5th failures are free, then 250 ms, 500 ms, ...
  EXPECT_GE(took[3], 495);
  TRawClient owner(host.MainPort());
  ASSERT_EQ(owner.Connect(), 0);
  EXPECT_EQ(owner.Login("Admin", kAdminPassword), 0);
}

// Guesses at one user's password from many addresses, one each, so that no address pays: the
// owner's good login from an address that never failed still meets the user's delay, its cap
// set from the command line (that it is the cap and no more is seen through the guard of a
// server in the test's process).
TEST(HostileClient, GuessesFromManyAddressesMeetTheUsersDelayUpToItsCap) {
  TQdbsrvProcess host({.Args = {"--user-delay-cap", "1000"}});
  ASSERT_TRUE(host.Ready());
  const auto from = [](int last) { return "127.0.0." + std::to_string(last); };
  for (int guess = 0; guess < 9; ++guess) {  // free five times, then 250, 500, 1000, 1000 ms
    TRawClient guesser(host.MainPort(), 44300, from(10 + guess).c_str());
    ASSERT_EQ(guesser.Connect(), 0);
    EXPECT_EQ(guesser.Login(guess % 2 == 0 ? "Admin" : "ADMIN", "guess"), QDB_REMOTEINVLOGIN);
  }
  TRawClient owner(host.MainPort(), 44300, from(50).c_str());
  ASSERT_EQ(owner.Connect(), 0);
  const auto start = TClock::now();
  EXPECT_EQ(owner.Login("Admin", kAdminPassword), 0);
  EXPECT_GE(MsSince(start), 950);  // the user's delay, though this address never failed
}

// ---- encryption password ----

TEST(HostileClient, StartWithoutEncryptionPasswordIsRefusedUnlessAskedFor) {
  {
    TQdbsrvStart start;
    start.Env["QDBSRV_ENCRYPTION_PASSWORD"] = std::nullopt;
    TQdbsrvProcess host(start);
    EXPECT_FALSE(host.Ready());
    EXPECT_EQ(host.WaitForExit(test_support::kLongWaitMs), 2);
    EXPECT_NE(TQdbsrvProcess::ReadFile(host.ErrorFile()).find("no encryption password"),
              std::string::npos);
  }
  TQdbsrvStart start;
  start.Env["QDBSRV_ENCRYPTION_PASSWORD"] = std::nullopt;
  start.Args = {"--no-encryption-password"};
  TQdbsrvProcess host(start);
  ASSERT_TRUE(host.Ready());
  EXPECT_NE(host.LogText().find("Started without an encryption password"), std::string::npos);
}

// The configuration file holds the users' passwords: without a password of its own the server
// does not start unless told to, and then says so in its log. With one, the file does not open
// with the built-in key.
TEST(HostileClient, StartWithoutConfigurationPasswordIsRefusedUnlessAskedFor) {
  {
    TQdbsrvProcess host({.InsecureConfig = false});
    EXPECT_FALSE(host.Ready());
    EXPECT_EQ(host.WaitForExit(test_support::kLongWaitMs), 2);
    EXPECT_NE(TQdbsrvProcess::ReadFile(host.ErrorFile()).find("no configuration password"),
              std::string::npos);
  }
  {
    TQdbsrvProcess host;
    ASSERT_TRUE(host.Ready());
    EXPECT_NE(host.LogText().find("Started without a configuration password"), std::string::npos);
  }
  TQdbsrvStart start{.InsecureConfig = false};
  start.Env["QDBSRV_CONFIG_PASSWORD"] = "configuração secreta";
  TQdbsrvProcess host(start);
  ASSERT_TRUE(host.Ready());
  {
    auto admin = server_test::AdministratorClient(host.AdminPort(), true);
    ASSERT_EQ(admin->Request(REQUEST_ADDUSER, [](TMessageCodec& c) {
      c.PackString("ana");
      c.PackString("ana-2026");
      c.PackString("");
      const uint8_t no = 0;
      c.Pack(&no, 1);
      c.PackWord(10);
    }), 0);
  }
  EXPECT_EQ(host.Stop(), 0);
  EXPECT_EQ(host.LogText().find("Started without a configuration password"), std::string::npos);
  TConfiguration stolen;
  stolen.SetConfigFileName(host.ConfigFile());
  stolen.SetPassword(TConfiguration::kDefaultPassword);
  stolen.ReadFromFile();
  EXPECT_TRUE(stolen.UsedDefaults());
  EXPECT_FALSE(stolen.LoginUser("ana", "ana-2026"));
}

// A configuration file that does not open with the password given (a typo) is never replaced by
// the defaults, even with the administrator's password at hand for a new one: the server does not
// start, names the file, and leaves it as it was.
TEST(HostileClient, AConfigurationThatDoesNotOpenIsLeftAsItWas) {
  std::string written;
  TQdbsrvStart start{.InsecureConfig = false};
  start.PrepareConfig = [&](const std::string& fileName) {
    TConfiguration config;
    config.SetConfigFileName(fileName);
    config.SetPassword("senha certa");
    config.ReadFromFile();
    config.ModifyUserPassword("Admin", kAdminPassword);
    config.AddUser("ana", {.Password = "ana-2026", .Description = {}});
    config.WriteToFile();
    written = TQdbsrvProcess::ReadFile(fileName);
  };
  start.Env["QDBSRV_CONFIG_PASSWORD"] = "senha certo";
  TQdbsrvProcess host(start);
  EXPECT_FALSE(host.Ready());
  EXPECT_EQ(host.WaitForExit(test_support::kLongWaitMs), 2);
  EXPECT_NE(TQdbsrvProcess::ReadFile(host.ErrorFile()).find(host.ConfigFile()), std::string::npos)
      << TQdbsrvProcess::ReadFile(host.ErrorFile());
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(TQdbsrvProcess::ReadFile(host.ConfigFile()), written);
  TConfiguration config;
  config.SetConfigFileName(host.ConfigFile());
  config.SetPassword("senha certa");
  config.ReadFromFile();
  EXPECT_TRUE(config.LoginUser("ana", "ana-2026"));
}

// ---- connections, slow messages, the log ----

// A configuration whose silent connections are cut after two seconds.
void ShortTimeout(const std::string& fileName) {
  TConfiguration config;
  config.SetConfigFileName(fileName);
  config.SetPassword(TConfiguration::kDefaultPassword);
  config.ReadFromFile();
  TServerSettings settings = config.GetServer();
  settings.Timeout = 2;
  config.ModifyServer(settings);
  config.ModifyUserPassword("Admin", kAdminPassword);
}

// A client that sends a byte of its message every 400 ms is cut two seconds after the first,
// though it is never silent for as long.
TEST(HostileClient, WholeMessageMustArriveWithinTheTimeOut) {
  TQdbsrvProcess host({.PrepareConfig = ShortTimeout});
  ASSERT_TRUE(host.Ready());
  const std::vector<uint8_t> message = MessageAround(REQUEST_CONNECTPARAMS, 0, std::vector<uint8_t>(40, 0));
  const int fd = ConnectSocket(host.MainPort());
  ASSERT_GE(fd, 0);
  bool cut = false;
  size_t sent = 0;
  while (sent < message.size() && !cut) {
    ::send(fd, &message[sent++], 1, MSG_NOSIGNAL);
    cut = ClosedWithin(fd, 400);
  }
  // Cut while the message still trickled in, whatever the machine's load.
  EXPECT_TRUE(cut);
  EXPECT_LT(sent, message.size());
  ::close(fd);
}

// A time-out the administrator sets below a minute is the one applied: a silent connection and
// one that trickles its message are both cut, neither before the time-out has passed.
TEST(HostileClient, AShortTimeOutSetByTheAdministratorIsApplied) {
  TQdbsrvProcess host;
  ASSERT_TRUE(host.Ready());
  constexpr int kTimeoutSeconds = 3;
  {
    auto admin = server_test::AdministratorClient(host.AdminPort(), true);
    ASSERT_EQ(admin->Request(REQUEST_MODIFYCONFIG,
                             [](TMessageCodec& c) {
                               const uint8_t no = 0;
                               c.Pack(&no, 1);
                               for (uint16_t value : {100, kTimeoutSeconds, 30, 43200, 64})
                                 c.PackWord(value);
                               c.PackString("");
                               c.PackInteger(1);
                               c.PackString("*");
                               c.PackInteger(0);
                             }),
              0);
  }
  // Far below the minute the old floor applied, far above the time-out.
  constexpr int kLooseBoundMs = 30000;
  const std::vector<uint8_t> message =
      MessageAround(REQUEST_CONNECTPARAMS, 0, std::vector<uint8_t>(200, 0));
  for (const bool trickle : {false, true}) {
    const int fd = ConnectSocket(host.MainPort());
    ASSERT_GE(fd, 0);
    const auto start = TClock::now();
    bool cut = false;
    for (size_t i = 0; !cut && MsSince(start) < kLooseBoundMs; ++i) {
      if (trickle && i < message.size()) ::send(fd, &message[i], 1, MSG_NOSIGNAL);
      cut = ClosedWithin(fd, 400);
    }
    EXPECT_TRUE(cut) << (trickle ? "trickling" : "silent");
    EXPECT_GE(MsSince(start), kTimeoutSeconds * 1000 - 50) << (trickle ? "trickling" : "silent");
    ::close(fd);
  }
}

// Past the cap of connections from one address the next is closed at once, before it costs a
// thread; when one goes, a new one is served.
TEST(HostileClient, ConnectionsFromOneAddressAreCapped) {
  TQdbsrvProcess host({.Args = {"--max-connections-per-address", "8"}});
  ASSERT_TRUE(host.Ready());
  std::vector<std::unique_ptr<TRawClient>> held;
  for (int i = 0; i < 8; ++i) {
    held.push_back(std::make_unique<TRawClient>(host.MainPort()));
    ASSERT_EQ(held.back()->Connect(), 0);
  }
  const int extra = ConnectSocket(host.MainPort());
  ASSERT_GE(extra, 0);
  EXPECT_TRUE(ClosedWithin(extra, test_support::kLongWaitMs));
  ::close(extra);
  held.pop_back();
  EXPECT_TRUE(Served(host.MainPort()));
}

TEST(HostileClient, LogRotatesAtItsSize) {
  TQdbsrvProcess host({.Args = {"--log-max-size", "2048"}});
  ASSERT_TRUE(host.Ready());
  for (int i = 0; i < 60; ++i) {
    TRawClient client(host.MainPort());
    client.Connect(false, 30000);  // refused and logged: an unknown client version
  }
  namespace fs = std::filesystem;
  ASSERT_TRUE(server_test::Eventually([&] { return fs::exists(host.LogFile() + ".1"); }));
  EXPECT_LE(fs::file_size(host.LogFile()), 2048u);
  EXPECT_LE(fs::file_size(host.LogFile() + ".1"), 2048u);
  EXPECT_NE(TQdbsrvProcess::ReadFile(host.LogFile() + ".1").find("incorrect client version"),
            std::string::npos);
}

}  // namespace
}  // namespace qdb
