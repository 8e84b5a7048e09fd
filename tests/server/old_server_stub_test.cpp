// A remote session against a server that claims version 4.08, played by a stub that speaks only
// the message codec: a server before 4.09 neither sends a user's MaxConnections (the session
// takes 100 without reading a reply item for it) nor is sent one.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/remote/data_socket.h"
#include "engine/remote/frame_reader.h"
#include "engine/remote/login_proof.h"
#include "engine/remote/message_codec.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_session.h"
#include "tests/server/remote_test_support.h"
#include "tests/support/server_waits.h"

namespace qdb {
namespace {

constexpr int64_t kOldServerVersion = 40800;

// One connection served on an ephemeral port of 127.0.0.1: the handshake as a 4.08 server
// answers it, any login accepted, GETUSER answered with a user whose reply carries one item more
// (a MaxConnections of 55 that the client must not read), and what ADDUSER left unread noted.
class TOldServerStub {
 public:
  TOldServerStub() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TOldServerStub() {
    ::shutdown(listener_, SHUT_RDWR);
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (connection_) connection_->Shutdown();
    }
    thread_.join();
    ::close(listener_);
  }

  int32_t Port() const { return port_; }
  // The bytes of items left in the last ADDUSER request after the ones a 4.08 server reads;
  // -1 before one came.
  int32_t AddUserLeftover() const { return addUserLeftover_.load(); }

 private:
  void Serve() {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    {
      std::lock_guard<std::mutex> lock(lock_);
      connection_ = std::make_unique<TDataSocket>(fd, "127.0.0.1");
    }
    TMessageCodec codec(GetDataEngine().SignatureDigest());
    codec.SetPeerVersion(TRemoteSession::kClientVersion);
    while (ReceiveMessage(*connection_, codec, 5000) == TReceiveResult::rrComplete) {
      codec.BeginUnpack();
      const uint16_t code = codec.UnpackHeader().Code;
      codec.BeginPack(0);
      if (code == REQUEST_CONNECTPARAMS) {
        codec.PackInteger(1);
        codec.Pack(&kOldServerVersion, sizeof kOldServerVersion);
        codec.PackString("QDBVCLCSSRC");
        const TLoginChallenge challenge{};
        codec.Pack(challenge.data(), static_cast<int32_t>(challenge.size()));
      } else if (code == REQUEST_GETUSER) {
        codec.PackString("senha-antiga");
        codec.PackString("usuária antiga");
        const uint8_t administrator = 1;
        codec.Pack(&administrator, 1);
        codec.PackWord(55);
      } else if (code == REQUEST_ADDUSER) {
        std::string text;
        for (int i = 0; i < 3; ++i) codec.UnpackString(text);
        uint8_t administrator = 0;
        codec.Unpack(&administrator, 1);
        addUserLeftover_ = codec.RemainingSize();
      }
      codec.EndPack();
      const auto message = codec.Message();
      if (!connection_->SendAll(message.data(), static_cast<int64_t>(message.size()), 5000)) break;
    }
  }

  int listener_ = -1;
  int32_t port_ = 0;
  std::mutex lock_;
  std::unique_ptr<TDataSocket> connection_;
  std::atomic<int32_t> addUserLeftover_{-1};
  std::thread thread_;
};

TEST(OldServerStubTest, UsersOfAServerBefore409CarryNoMaxConnections) {
  remote_test::PrepareClientEngine();
  TOldServerStub stub;
  TDataSession session(&GetDataEngine());
  session.SetIsRemote(true);
  TRemoteSession& remote = session.Remote();
  remote.Address = "127.0.0.1";
  remote.Port = stub.Port();
  remote.TimeOut = test_support::kReplyTimeOutSeconds;
  remote.SetEncryptPassword("qualquer");
  remote.UserName = "Admin";
  remote.Password = "qualquer";
  remote.Login();
  EXPECT_EQ(remote.GetRemoteEngineVersion(), "4.08 Build 0");

  TUserSettings user{.Password = {}, .Description = {}, .Administrator = false,
                     .MaxConnections = 7};
  remote.GetRemoteUser("antiga", user);
  EXPECT_EQ(user.Password, "senha-antiga");
  EXPECT_EQ(user.Description, "usuária antiga");
  EXPECT_TRUE(user.Administrator);
  EXPECT_EQ(user.MaxConnections, 100);

  remote.AddRemoteUser("nova", {.Password = "p", .Description = "d", .Administrator = false,
                                .MaxConnections = 9});
  EXPECT_EQ(stub.AddUserLeftover(), 0);
  remote.Disconnect();
}

}  // namespace
}  // namespace qdb
