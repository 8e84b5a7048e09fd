// A database server on 127.0.0.1 with ephemeral ports and a scratch configuration, and a raw
// client that speaks the codec alone, so the tests see exactly what goes over the wire. Every
// wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/remote/frame_reader.h"
#include "engine/remote/login_proof.h"
#include "engine/remote/message_codec.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/data_engine.h"
#include "server/base_thread.h"
#include "server/connection_socket.h"
#include "server/data_server.h"
#include "server/engine_server.h"
#include "server/server_thread.h"
#include "tests/engine/storage/storage_test_support.h"
#include "tests/support/server_waits.h"

namespace qdb::server_test {

inline constexpr const char* kPassword = "secret";
inline constexpr const char* kAdminPassword = "KpWelst";
inline constexpr int32_t kWaitMs = test_support::kLongWaitMs;

using test_support::Eventually;
using test_support::MsSince;

// The items of a PREPARESTMT of a current client: the statement, the text's length item (the
// text's own unless given), the text, no live result, no row limit, line and column 1.
inline void PackPrepare(TMessageCodec& codec, int32_t statement, const std::string& sql,
                        std::optional<int32_t> length = std::nullopt, bool live = false) {
  codec.PackInteger(statement);
  codec.PackInteger(length.value_or(static_cast<int32_t>(sql.size())));
  codec.Pack(sql.data(), static_cast<int32_t>(sql.size()));
  const uint8_t wantLive = live ? 1 : 0;
  codec.Pack(&wantLive, 1);
  codec.PackInteger(-1);
  codec.PackInteger(1);
  codec.PackInteger(1);
}

// One client connection, speaking the framing only.
class TRawClient {
 public:
  // sourceAddress: a loopback address of 127.0.0.0/8 the connection comes from.
  explicit TRawClient(int32_t port, int64_t version = 44300, const char* sourceAddress = nullptr)
      : codec_(DefaultSignatureDigest()) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sourceAddress != nullptr) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      ::inet_pton(AF_INET, sourceAddress, &source.sin_addr);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
      }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      throw std::runtime_error("connect failed");
    }
    socket_ = std::make_unique<TConnectionSocket>(fd, "127.0.0.1");
    codec_.SetPeerVersion(version);
    codec_.SetInitializing(true);
  }

  TMessageCodec& Codec() { return codec_; }
  // The process text the handshakes send ("host1234" unless set).
  void SetProcess(std::string process) { process_ = std::move(process); }
  void Encrypt() { codec_.SetCipher(std::make_unique<TCipherKey>(kPassword)); }

  // Sends a request; false when the connection is gone.
  bool Send(uint16_t code, const std::function<void(TMessageCodec&)>& pack = {}) {
    codec_.BeginPack(code);
    if (pack) pack(codec_);
    codec_.EndPack();
    const auto message = codec_.Message();
    return socket_->SendAll(message.data(), static_cast<int64_t>(message.size()), kWaitMs);
  }
  // The bytes of the last message sent, as they went over the wire.
  std::vector<uint8_t> LastSent() const {
    const auto message = codec_.Message();
    return {message.begin(), message.end()};
  }
  void SendBytes(const std::vector<uint8_t>& bytes) {
    socket_->SendAll(bytes.data(), static_cast<int64_t>(bytes.size()), kWaitMs);
  }
  // The reply's result code, or -1 when none came (closed, bad or silent).
  int32_t Receive(int32_t timeoutMs = kWaitMs) {
    if (ReceiveMessage(*socket_, codec_, timeoutMs) != TReceiveResult::rrComplete) return -1;
    codec_.BeginUnpack();
    codec_.SetInitializing(false);
    return codec_.UnpackHeader().Code;
  }
  int32_t Request(uint16_t code, const std::function<void(TMessageCodec&)>& pack = {}) {
    if (!Send(code, pack)) return -1;
    return Receive();
  }
  // True once the server has closed the connection.
  bool Closed() {
    return Eventually([&] {
      if (!socket_->WaitForData(10)) return false;
      uint8_t byte;
      return socket_->ReceiveBuf(&byte, 1) <= 0;
    });
  }

  // The handshake: the result, and the session handle and unique ID on success.
  int32_t Connect(bool encrypted = false, int64_t version = 44300) {
    codec_.SetPeerVersion(version);
    const int32_t result = Request(REQUEST_CONNECTPARAMS, [&](TMessageCodec& c) {
      c.Pack(&version, sizeof version);
      const uint8_t flag = encrypted ? 1 : 0;
      c.Pack(&flag, 1);
      c.PackString(process_);
      c.PackInteger(7);
    });
    if (result == 0) {
      handle_ = codec_.UnpackInteger();
      codec_.Unpack(&serverVersion_, sizeof serverVersion_);
      build_ = version >= 42300 ? codec_.UnpackInteger() : 0;
      codec_.UnpackString(edition_);
      uniqueID_.clear();
      if (version >= 43800) codec_.UnpackString(uniqueID_);
      codec_.Unpack(challenge_.data(), static_cast<int32_t>(challenge_.size()));
      if (encrypted) Encrypt();
    }
    return result;
  }
  int32_t Login(const std::string& user, const std::string& password) {
    return LoginBlock(EncodeLoginBlock(user, password, challenge_, kPassword));
  }
  int32_t LoginBlock(std::vector<uint8_t> block) {
    return Request(REQUEST_LOGIN, [&](TMessageCodec& c) {
      c.PackInteger(static_cast<int32_t>(block.size()));
      c.Pack(block.data(), static_cast<int32_t>(block.size()));
    });
  }
  // The process text and thread are those of Connect unless `thread` says otherwise.
  int32_t Reconnect(int32_t handle, const std::string& uniqueID, int64_t version = 44300,
                    bool encrypted = false, int32_t thread = 7) {
    codec_.SetPeerVersion(version);
    return Request(REQUEST_RECONNECT, [&](TMessageCodec& c) {
      c.Pack(&version, sizeof version);
      c.PackInteger(handle);
      const uint8_t flag = encrypted ? 1 : 0;
      c.Pack(&flag, 1);
      c.PackString(process_);
      c.PackInteger(thread);
      if (version >= 43800) c.PackString(uniqueID);
    });
  }

  int32_t Handle() const { return handle_; }
  const std::string& UniqueID() const { return uniqueID_; }
  int64_t ServerVersion() const { return serverVersion_; }
  int32_t Build() const { return build_; }
  const std::string& Edition() const { return edition_; }
  const TLoginChallenge& Challenge() const { return challenge_; }

 private:
  TMessageCodec codec_;
  std::unique_ptr<TConnectionSocket> socket_;
  int32_t handle_ = 0;
  int64_t serverVersion_ = 0;
  int32_t build_ = 0;
  std::string edition_;
  std::string uniqueID_;
  TLoginChallenge challenge_{};
  std::string process_ = "host1234";
};

// A client connected and logged in as the default administrator; encrypted on the
// administration port, which requires it.
inline std::unique_ptr<TRawClient> AdministratorClient(int32_t port, bool encrypted) {
  auto client = std::make_unique<TRawClient>(port);
  if (client->Connect(encrypted) != 0 || client->Login("Admin", kAdminPassword) != 0)
    throw std::runtime_error("administrator login failed");
  return client;
}

// A client of `version` connected, logged in and with the database open (its handle in
// `directoryHandle`); throws when a step fails.
inline std::unique_ptr<TRawClient> DatabaseClient(int32_t port, const std::string& user,
                                                  const std::string& password,
                                                  const std::string& database,
                                                  int32_t& directoryHandle,
                                                  int64_t version = 44300) {
  auto client = std::make_unique<TRawClient>(port, version);
  if (client->Connect(false, version) != 0 || client->Login(user, password) != 0)
    throw std::runtime_error("login failed");
  if (client->Request(REQUEST_OPENDATADIR, [&](TMessageCodec& c) {
        c.PackString(database);
        if (version >= 41700) {
          const uint8_t keep = 0;
          c.Pack(&keep, 1);
        }
      }) != 0)
    throw std::runtime_error("open failed");
  directoryHandle = client->Codec().UnpackInteger();
  return client;
}

// A new cursor of the database the handle names, or 0.
inline int32_t NewCursor(TRawClient& client, int32_t directoryHandle) {
  if (client.Request(REQUEST_CREATECURSOR,
                     [&](TMessageCodec& c) { c.PackInteger(directoryHandle); }) != 0)
    return 0;
  return client.Codec().UnpackInteger();
}

// Makes `code` a request that signals `inside` and then holds its session until `release`.
inline void RegisterBlockingHandler(TDataServer& server, uint16_t code, std::atomic<bool>& inside,
                                    std::atomic<bool>& release) {
  server.RegisterMainHandler(code, [&inside, &release](TServerThread& thread, TServerSession&) {
    inside = true;
    Eventually([&] { return release.load(); });
    thread.ReplyResult(0);
  });
}

// A reply of one Integer.
inline void ReplyInteger(TBaseThread& thread, int32_t value) {
  thread.BeginReply();
  thread.Codec().PackInteger(value);
  thread.EndReply();
}

// A server engine that made its server through the registered factory, on ephemeral ports of
// 127.0.0.1 with a scratch configuration.
class TServerEngine {
 public:
  explicit TServerEngine(const std::string& name = {}) {
    engine_.IsServer = true;
    TDataServerOptions host;
    host.MainPort = 0;
    host.AdminPort = 0;
    host.StartTimers = false;
    host.AdminPassword = kAdminPassword;
    RegisterDataServer(engine_, host);
    TServerParams params;
    params.ServerName = name;
    params.ServerMainAddress = "127.0.0.1";
    params.ServerAdminAddress = "127.0.0.1";
    params.ServerEncryptionPassword = kPassword;
    params.ServerConfigFileName = folder_.Path() + "dbsrvr";
    engine_.Initialize(folder_.Path() + "qdb.lck", params);
  }
  TDataEngine& Engine() { return engine_; }
  TDataServer* Server() { return static_cast<TDataServer*>(engine_.Server()); }

 private:
  TScratchFolder folder_;
  TDataEngine engine_;
};

// A server with both listeners on ephemeral ports of 127.0.0.1, its log kept in memory.
class TTestServer {
 public:
  explicit TTestServer(const std::function<void(TDataServerOptions&)>& adjust = {}) {
    TDataServerOptions options;
    options.Name = "Test server";
    options.MainAddress = "127.0.0.1";
    options.AdminAddress = "127.0.0.1";
    options.MainPort = 0;
    options.AdminPort = 0;
    options.EncryptionPassword = kPassword;
    options.AdminPassword = kAdminPassword;
    options.ConfigFileName = folder_.Path() + "dbsrvr";
    options.StartTimers = false;
    options.SessionLock = {.WaitCount = 100, .WaitTime = 10};
    options.Log.OnEvent = [this](const TDataLogRecord& record) {
      std::lock_guard<std::mutex> guard(logLock_);
      log_.push_back(record);
    };
    options.Log.OnCount = [this] { return static_cast<int32_t>(log_.size()); };
    options.Log.OnRecord = [this](int32_t number, TDataLogRecord& record) {
      if (number < 1 || number > static_cast<int32_t>(log_.size())) return false;
      record = log_[static_cast<size_t>(number - 1)];
      return true;
    };
    if (adjust) adjust(options);
    // The sessions' engine sessions open databases, which needs a started engine.
    if (!GetDataEngine().Initialized()) GetDataEngine().Initialize("qdb.lck");
    server_ = std::make_unique<TDataServer>(GetDataEngine(), std::move(options));
  }

  TDataServer& operator*() { return *server_; }
  TDataServer* operator->() { return server_.get(); }
  void Start() {
    server_->StartMainServer();
    server_->StartAdminServer();
  }
  void Free() { server_.reset(); }

  std::vector<std::string> LogTexts() {
    std::lock_guard<std::mutex> guard(logLock_);
    std::vector<std::string> texts;
    for (const auto& record : log_) texts.push_back(record.Text);
    return texts;
  }
  bool Logged(const std::string& text) {
    return Eventually([&] {
      for (const auto& line : LogTexts())
        if (line == text) return true;
      return false;
    });
  }
  const std::string& Folder() const { return folder_.Path(); }

 private:
  TScratchFolder folder_;
  std::mutex logLock_;
  std::vector<TDataLogRecord> log_;
  std::unique_ptr<TDataServer> server_;
};

}  // namespace qdb::server_test
