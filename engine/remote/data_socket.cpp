#include "engine/remote/data_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace qdb {

namespace {

std::atomic<int32_t> gDefaultReceiveSpin{TDataSocket::kDefaultReceiveSpin};

int32_t BoundedSpin(int32_t microseconds) {
  return std::clamp(microseconds, 0, TDataSocket::kMaxReceiveSpin);
}

}  // namespace

void TDataSocket::SetDefaultReceiveSpin(int32_t microseconds) {
  gDefaultReceiveSpin.store(BoundedSpin(microseconds));
}

int32_t TDataSocket::DefaultReceiveSpin() { return gDefaultReceiveSpin.load(); }

void TDataSocket::SetReceiveSpin(int32_t microseconds) { receiveSpinUs_ = BoundedSpin(microseconds); }

TDataSocket::TDataSocket(int fd, std::string remoteAddress)
    : fd_(fd), receiveSpinUs_(gDefaultReceiveSpin.load()), remoteAddress_(std::move(remoteAddress)) {
  // A request or reply is written whole in one call and the peer waits for it: no send may be
  // held back for an acknowledgement. (Refused harmlessly on a socket that is not TCP.)
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const int flags = ::fcntl(fd_, F_GETFL);
  blocking_ = flags >= 0 && (flags & O_NONBLOCK) == 0;
}

TDataSocket::~TDataSocket() {
  if (fd_ >= 0) ::close(fd_);
}

int32_t TDataSocket::TakePending(void* buffer, int32_t count) {
  const size_t left = pending_.size() - pendingPos_;
  if (left == 0 || count <= 0) return 0;
  const size_t n = std::min(left, static_cast<size_t>(count));
  std::memcpy(buffer, pending_.data() + pendingPos_, n);
  pendingPos_ += n;
  if (pendingPos_ == pending_.size()) {
    pending_.clear();
    pendingPos_ = 0;
  }
  return static_cast<int32_t>(n);
}

void TDataSocket::PutBack(const uint8_t* bytes, int32_t count) {
  if (count <= 0) return;
  // Ahead of whatever was still waiting here: those bytes came later.
  pending_.insert(pending_.begin() + static_cast<std::ptrdiff_t>(pendingPos_), bytes,
                  bytes + count);
}

bool TDataSocket::WaitForData(int32_t timeoutMs) {
  if (pendingPos_ < pending_.size()) return true;
  if (shut_.load()) return false;
  pollfd entry{fd_, POLLIN, 0};
  int result;
  do {
    result = ::poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
  } while (result < 0 && errno == EINTR);
  // A hang-up or error counts as readable: the receive that follows sees the end.
  return result > 0;
}

int32_t TDataSocket::ReceiveBuf(void* buffer, int32_t count) {
  if (const int32_t taken = TakePending(buffer, count); taken > 0) return taken;
  ssize_t received;
  do {
    received = ::recv(fd_, buffer, static_cast<size_t>(count), 0);
  } while (received < 0 && errno == EINTR);
  return received < 0 ? 0 : static_cast<int32_t>(received);
}

int32_t TDataSocket::ReceiveWaiting(void* buffer, int32_t count) {
  if (const int32_t taken = TakePending(buffer, count); taken > 0) return taken;
  if (shut_.load()) return 0;
  ssize_t received;
  do {
    received = ::recv(fd_, buffer, static_cast<size_t>(count), MSG_DONTWAIT);
  } while (received < 0 && errno == EINTR);
  if (received < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0;
  return static_cast<int32_t>(received);
}

int32_t TDataSocket::SpinForData(void* buffer, int32_t count, int32_t timeoutMs) {
  using TClock = std::chrono::steady_clock;
  // Never longer than the time-out itself.
  const int64_t spin = std::min<int64_t>(receiveSpinUs_, int64_t{timeoutMs} * 1000);
  const TClock::time_point end = TClock::now() + std::chrono::microseconds(spin);
  do {
    if (shut_.load()) return -1;
    const ssize_t received = ::recv(fd_, buffer, static_cast<size_t>(count), MSG_DONTWAIT);
    if (received > 0) return static_cast<int32_t>(received);
    if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return -1;
    // The peer may be waiting for this very processor to answer.
    ::sched_yield();
  } while (TClock::now() < end);
  return 0;
}

int32_t TDataSocket::ReceiveWithin(void* buffer, int32_t count, int32_t timeoutMs) {
  if (const int32_t taken = TakePending(buffer, count); taken > 0) return taken;
  if (receiveSpinUs_ > 0 && timeoutMs > 0 && count > 0) {
    if (const int32_t got = SpinForData(buffer, count, timeoutMs); got != 0) return got;
  }
  if (!blocking_ || timeoutMs <= 0) return TByteSource::ReceiveWithin(buffer, count, timeoutMs);
  if (shut_.load()) return 0;
  if (timeoutMs != receiveTimeoutMs_) {
    const timeval limit{timeoutMs / 1000, static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
      return TByteSource::ReceiveWithin(buffer, count, timeoutMs);
    receiveTimeoutMs_ = timeoutMs;
  }
  ssize_t received;
  do {
    received = ::recv(fd_, buffer, static_cast<size_t>(count), 0);
  } while (received < 0 && errno == EINTR);
  if (received > 0) return static_cast<int32_t>(received);
  // The receive time-out ran out; anything else is the end of the connection.
  if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  return -1;
}

bool TDataSocket::SendAll(const uint8_t* data, int64_t size, int32_t timeoutMs) {
  int64_t sent = 0;
  // A send is tried first and waits for room only when the socket has none: a message of the
  // protocol is mostly one call.
  bool wait = false;
  while (sent < size) {
    if (shut_.load()) return false;
    if (wait) {
      pollfd entry{fd_, POLLOUT, 0};
      int ready;
      do {
        ready = ::poll(&entry, 1, timeoutMs);
      } while (ready < 0 && errno == EINTR);
      if (ready <= 0 || (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    }
    const ssize_t n = ::send(fd_, data + sent, static_cast<size_t>(size - sent),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      wait = true;
      continue;
    }
    wait = n < size - sent;
    sent += n;
  }
  return true;
}

std::unique_ptr<TDataSocket> TDataSocket::Open(const std::string& host, const std::string& address,
                                               int32_t port, int32_t timeoutMs) {
  if (port <= 0 || port > 65535) return nullptr;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = host.empty() ? AI_NUMERICHOST : 0;
  addrinfo* found = nullptr;
  const std::string name = host.empty() ? address : host;
  if (::getaddrinfo(name.empty() ? "127.0.0.1" : name.c_str(), std::to_string(port).c_str(),
                    &hints, &found) != 0)
    return nullptr;
  std::unique_ptr<TDataSocket> result;
  for (addrinfo* entry = found; entry != nullptr && result == nullptr; entry = entry->ai_next) {
    const int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                            entry->ai_protocol);
    if (fd < 0) continue;
    bool connected = ::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
      pollfd wait{fd, POLLOUT, 0};
      int ready;
      do {
        ready = ::poll(&wait, 1, timeoutMs);
      } while (ready < 0 && errno == EINTR);
      int error = 0;
      socklen_t length = sizeof error;
      connected = ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                  error == 0;
    }
    if (!connected) {
      ::close(fd);
      continue;
    }
    // Blocking again: every wait of the protocol is a poll with its own time-out.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char text[INET6_ADDRSTRLEN] = {};
    const void* where =
        entry->ai_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr);
    ::inet_ntop(entry->ai_family, where, text, sizeof text);
    result = std::make_unique<TDataSocket>(fd, text);
  }
  ::freeaddrinfo(found);
  return result;
}

bool TDataSocket::PeerClosed() {
  if (shut_.load()) return true;
  // Bytes of a message wait before any end.
  if (pendingPos_ < pending_.size()) return false;
  // One look that takes nothing: no byte waiting, a byte of a message, or the end (0) or an
  // error. It costs less than a poll, and this runs before every request.
  uint8_t byte;
  ssize_t peeked;
  do {
    peeked = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (peeked < 0 && errno == EINTR);
  if (peeked >= 0) return peeked == 0;
  return errno != EAGAIN && errno != EWOULDBLOCK;
}

void TDataSocket::Shutdown() {
  std::lock_guard<std::mutex> guard(lock_);
  if (shut_.exchange(true)) return;
  ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace qdb
