// TRelay: a loopback TCP relay between a client and a server of the protocol, for tests that
// need to see the traffic or break it. It counts the client's messages (their totals are in
// clear at offsets 16 to 19), keeps every byte the client sent, and on request cuts a
// connection once a request has reached the server and its reply begins (a lost reply), or holds
// replies back for a while (a stall). Every wait is bounded; the destructor stops and joins all
// of its threads.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qdb::test_support {

class TRelay {
 public:
  explicit TRelay(int32_t targetPort) : target_(targetPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0)
      throw std::runtime_error("relay cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    accepter_ = std::thread([this] { AcceptLoop(); });
  }
  ~TRelay() {
    stop_ = true;
    accepter_.join();
    for (std::thread& pump : pumps_) pump.join();
    ::close(listener_);
  }
  TRelay(const TRelay&) = delete;
  TRelay& operator=(const TRelay&) = delete;

  int32_t Port() const { return port_; }
  int32_t Frames() const { return frames_.load(); }
  int32_t Cuts() const { return cuts_.load(); }
  int32_t Stalls() const { return stalls_.load(); }
  std::vector<uint8_t> ClientBytes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return clientBytes_;
  }

  // The replies to the next `count` requests never arrive: each connection is cut as its reply
  // begins. Handshakes and reconnections (always in clear) are let through.
  void LoseReplies(int32_t count) { loseReplies_ = count; }
  // The next reply is held back for `ms` milliseconds.
  void StallNextReply(int32_t ms) { stallMs_ = ms; }
  // Only the first half of the next request reaches the server, and nothing after it on that
  // connection: a client that dies there leaves the server half a message.
  void HalveNextRequest() { halveNext_ = true; }
  int32_t Halved() const { return halved_.load(); }

 private:
  static constexpr uint16_t kConnectRequest = 0;
  static constexpr uint16_t kReconnectRequest = 10;

  static sockaddr_in Loopback(int32_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  void AcceptLoop() {
    while (!stop_) {
      pollfd entry{listener_, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address = Loopback(target_);
      if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        ::close(server);
        continue;
      }
      pumps_.emplace_back([this, client, server] { Pump(client, server); });
    }
  }

  // Both directions of one connection until either side closes, a cut, or the relay stops.
  void Pump(int client, int server) {
    std::vector<uint8_t> pending;  // the client's bytes of a message not yet whole
    bool awaitingReply = false;
    bool cutAtReply = false;
    bool opening = false;  // the request awaiting its reply opens or resumes a session
    bool swallowing = false;  // the client's bytes no longer reach the server
    uint8_t buffer[65536];
    while (!stop_) {
      pollfd entries[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(entries, 2, 50) <= 0) continue;
      if ((entries[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        if (swallowing) continue;
        Record(buffer, n, pending, awaitingReply, opening);
        if (halveNext_.exchange(false)) {
          swallowing = true;
          ++halved_;
          if (!SendAll(server, buffer, n / 2)) break;
          continue;
        }
        if (!SendAll(server, buffer, n)) break;
      }
      if ((entries[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (awaitingReply && !cutAtReply && !opening && loseReplies_.load() > 0) {
          --loseReplies_;
          cutAtReply = true;
        }
        if (cutAtReply) {
          ++cuts_;
          break;
        }
        if (const int32_t stall = stallMs_.exchange(0); stall > 0) {
          ++stalls_;
          for (int32_t waited = 0; waited < stall && !stop_; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        awaitingReply = false;
        if (!SendAll(client, buffer, n)) break;
      }
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
    ::close(client);
    ::close(server);
  }

  // Keeps the client's bytes and counts each whole message.
  void Record(const uint8_t* bytes, ssize_t n, std::vector<uint8_t>& pending, bool& awaiting,
              bool& opening) {
    std::lock_guard<std::mutex> guard(lock_);
    clientBytes_.insert(clientBytes_.end(), bytes, bytes + n);
    pending.insert(pending.end(), bytes, bytes + n);
    while (pending.size() >= 23) {
      int32_t total = 0;
      std::memcpy(&total, pending.data() + 16, 4);
      if (total < 20 || static_cast<size_t>(total) > pending.size()) break;
      uint16_t code = 0;
      std::memcpy(&code, pending.data() + 21, 2);
      ++frames_;
      awaiting = true;
      opening = code == kConnectRequest || code == kReconnectRequest;
      pending.erase(pending.begin(), pending.begin() + total);
    }
  }

  static bool SendAll(int fd, const uint8_t* bytes, ssize_t n) {
    for (ssize_t sent = 0; sent < n;) {
      const ssize_t done = ::send(fd, bytes + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
      if (done <= 0) return false;
      sent += done;
    }
    return true;
  }

  int32_t target_;
  int listener_ = -1;
  int32_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accepter_;
  std::vector<std::thread> pumps_;  // touched by the accepting thread only, joined after it
  mutable std::mutex lock_;
  std::vector<uint8_t> clientBytes_;
  std::atomic<int32_t> frames_{0};
  std::atomic<int32_t> cuts_{0};
  std::atomic<int32_t> stalls_{0};
  std::atomic<int32_t> loseReplies_{0};
  std::atomic<int32_t> stallMs_{0};
  std::atomic<bool> halveNext_{false};
  std::atomic<int32_t> halved_{0};
};

}  // namespace qdb::test_support
