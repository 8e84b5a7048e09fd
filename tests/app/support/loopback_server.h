// A server on 127.0.0.1 for the tests of the network clients: it listens on a free port and
// hands each connection, in a thread of its own, to the test's handler. Reads wait at most a few
// seconds, and Stop (or the destructor) ends the accepting and waits for the handlers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace app_testing {

// One accepted connection.
class TLoopbackConnection {
 public:
  explicit TLoopbackConnection(int socket) : socket_(socket) {}
  void Send(const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = ::send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
  // The next line without its "\r\n"; false when the peer closed or nothing came in time.
  bool ReadLine(std::string& line, int timeout_ms = 5000) {
    for (;;) {
      const size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
      }
      pollfd wait{socket_, POLLIN, 0};
      if (::poll(&wait, 1, timeout_ms) <= 0) return false;
      char chunk[4096];
      const ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Waits until the peer closes or `timeout_ms` passes.
  void WaitForClose(int timeout_ms) {
    std::string line;
    while (ReadLine(line, timeout_ms)) {
    }
  }

 private:
  int socket_;
  std::string buffer_;
};

class TLoopbackServer {
 public:
  using THandler = std::function<void(TLoopbackConnection&)>;

  explicit TLoopbackServer(THandler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    accepting_ = std::thread([this] { Accept(); });
  }
  ~TLoopbackServer() { Stop(); }

  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  void Stop() {
    if (stopped_.exchange(true)) return;
    accepting_.join();
    for (std::thread& worker : workers_) worker.join();
    for (int socket : sockets_) ::close(socket);
    ::close(listener_);
  }

  // A port on 127.0.0.1 nobody listens on.
  static int ClosedPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(probe);
    return ntohs(address.sin_port);
  }

 private:
  void Accept() {
    // Bounded: at most 64 connections, checked for the stop every 50 ms.
    while (!stopped_ && workers_.size() < 64) {
      pollfd wait{listener_, POLLIN, 0};
      if (::poll(&wait, 1, 50) <= 0) continue;
      const int socket = ::accept(listener_, nullptr, nullptr);
      if (socket < 0) continue;
      sockets_.push_back(socket);
      workers_.emplace_back([this, socket] {
        TLoopbackConnection connection(socket);
        handler_(connection);
        ::shutdown(socket, SHUT_RDWR);
      });
    }
  }

  THandler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopped_{false};
  std::thread accepting_;
  std::vector<std::thread> workers_;
  std::vector<int> sockets_;
};

}  // namespace app_testing
