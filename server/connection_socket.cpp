/*
 * Waits for, receives and sends bytes on one connected socket, whose descriptor the object owns
 * until its destructor closes it. Shutdown ends the traffic but keeps the descriptor open, so its
 * number cannot be reused under a thread still inside a call. WaitForData and SendAll check shut_
 * before they poll.
 */
#include "server/connection_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qdb {

TConnectionSocket::TConnectionSocket(int fd, std::string remoteAddress)
    : fd_(fd), remoteAddress_(std::move(remoteAddress)) {}

TConnectionSocket::~TConnectionSocket() {
  if (fd_ >= 0) ::close(fd_);
}

bool TConnectionSocket::WaitForData(int32_t timeoutMs) {
  if (shut_.load()) return false;
  pollfd entry{fd_, POLLIN, 0};
  int result;
  do {
    // poll takes a negative timeout as endless, so it becomes 0 here.
    result = ::poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
  } while (result < 0 && errno == EINTR);
  // A hang-up or error counts as readable: the receive that follows sees the end.
  return result > 0;
}

int32_t TConnectionSocket::ReceiveBuf(void* buffer, int32_t count) {
  ssize_t received;
  do {
    received = ::recv(fd_, buffer, static_cast<size_t>(count), 0);
  } while (received < 0 && errno == EINTR);
  // An error reads as 0, the same as the peer's orderly close.
  return received < 0 ? 0 : static_cast<int32_t>(received);
}

bool TConnectionSocket::SendAll(const uint8_t* data, int64_t size, int32_t timeoutMs) {
  int64_t sent = 0;
  while (sent < size) {
    if (shut_.load()) return false;
    pollfd entry{fd_, POLLOUT, 0};
    int ready;
    do {
      // The timeout bounds each wait for room, not the whole send.
      ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE, which by default ends the process.
    const ssize_t n = ::send(fd_, data + sent, static_cast<size_t>(size - sent), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    // Of 10000 bytes send may take 4000; the next round offers the other 6000.
    sent += n;
  }
  return true;
}

void TConnectionSocket::Shutdown() {
  std::lock_guard<std::mutex> guard(lock_);
  if (shut_.exchange(true)) return;
  ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace qdb
