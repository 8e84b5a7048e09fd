#include "engine/remote/data_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/remote/frame_reader.h"
#include "tests/engine/remote/remote_test_support.h"
#include "tests/support/server_waits.h"
#include "tests/support/thread_probe.h"

namespace qdb {
namespace {

using remote_test::Bytes;
using remote_test::OwnSignature;
using Clock = std::chrono::steady_clock;
using test_support::TThreadProbe;

// A connected pair: the socket under test and the raw descriptor of its peer.
struct TSocketPair {
  std::unique_ptr<TDataSocket> Socket;
  int Peer = -1;
  TSocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    Socket = std::make_unique<TDataSocket>(fds[0], "peer");
    Peer = fds[1];
  }
  ~TSocketPair() {
    if (Peer >= 0) ::close(Peer);
  }
  void Write(const std::vector<uint8_t>& bytes) const {
    ASSERT_EQ(::send(Peer, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  void ClosePeer() {
    ::close(Peer);
    Peer = -1;
  }
};

std::vector<uint8_t> Message(uint16_t code, size_t bodyText) {
  TMessageCodec writer(OwnSignature());
  writer.BeginPack(code);
  if (bodyText > 0) writer.PackString(std::string(bodyText, 'q'));
  writer.EndPack();
  return Bytes(writer.Message());
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time this thread has used, in ms: a spin burns it, a wait does not, and unlike
// the wall clock it does not grow while a loaded machine keeps the thread waiting its turn.
double ThreadCpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Three messages written in one piece and then the peer's close: a receive takes more than the
// first message, yet each is read in turn, and the close shows only once no byte of a message
// is left before it (the retry rule's look before a request).
TEST(DataSocketTest, MessagesInOnePieceAreReadInTurnAndTheCloseShowsAfterThem) {
  TSocketPair pair;
  ASSERT_NE(pair.Socket, nullptr);
  const std::vector<uint8_t> first = Message(10, 0);
  const std::vector<uint8_t> second = Message(20, 300);
  const std::vector<uint8_t> third = Message(30, 5);
  std::vector<uint8_t> all = first;
  all.insert(all.end(), second.begin(), second.end());
  all.insert(all.end(), third.begin(), third.end());
  pair.Write(all);
  EXPECT_FALSE(pair.Socket->PeerClosed());
  pair.ClosePeer();
  TMessageCodec reader(OwnSignature());
  for (const auto* message : {&first, &second, &third}) {
    EXPECT_FALSE(pair.Socket->PeerClosed());
    ASSERT_EQ(ReceiveMessage(*pair.Socket, reader, 1000), TReceiveResult::rrComplete);
    ASSERT_EQ(reader.ReceiveBuffer().Length(), static_cast<int64_t>(message->size()));
    EXPECT_TRUE(std::equal(message->begin(), message->end(), reader.ReceiveBuffer().Data()));
  }
  EXPECT_TRUE(pair.Socket->PeerClosed());
  EXPECT_EQ(ReceiveMessage(*pair.Socket, reader, 1000), TReceiveResult::rrBad);
}

// The wait for a message is bounded by the time-out, also when the time-out changes between
// reads, and a zero time-out takes only what has arrived: a peer that writes only after the
// reader has given up on it (and then closes) is not waited for. Its message, come later than
// the time-outs, is still read whole.
TEST(DataSocketTest, SilenceIsATimeOutWithinItsBound) {
  TSocketPair pair;
  ASSERT_NE(pair.Socket, nullptr);
  const std::vector<uint8_t> late = Message(40, 9);
  std::atomic<bool> timedOut{false};
  std::thread writer([&] {
    // A read that waited for this message instead of timing out gets it only after the long
    // wait, and then completes where a time-out was expected.
    test_support::Eventually([&] { return timedOut.load(); });
    pair.Write(late);
    pair.ClosePeer();
  });
  TMessageCodec reader(OwnSignature());
  for (const int32_t timeoutMs : {150, 0, 40, 100}) {
    SCOPED_TRACE(timeoutMs);
    const auto start = Clock::now();
    EXPECT_EQ(ReceiveMessage(*pair.Socket, reader, timeoutMs), TReceiveResult::rrTimeOut);
    EXPECT_GE(MsSince(start), timeoutMs * 0.9);
  }
  timedOut = true;
  EXPECT_EQ(ReceiveMessage(*pair.Socket, reader, test_support::kLongWaitMs),
            TReceiveResult::rrComplete);
  writer.join();
  EXPECT_EQ(reader.ReceiveBuffer().Length(), static_cast<int64_t>(late.size()));
}

// Another thread's Shutdown wakes a read that waits with a long time-out at once: the read ends
// without a message, long before its time-out, which only a read the Shutdown did not wake
// waits out.
TEST(DataSocketTest, AShutdownWakesAWaitingRead) {
  TSocketPair pair;
  ASSERT_NE(pair.Socket, nullptr);
  const TThreadProbe readerThread;
  std::thread cutter([&] {
    readerThread.WaitUntilSleeping();
    pair.Socket->Shutdown();
  });
  TMessageCodec reader(OwnSignature());
  const auto start = Clock::now();
  EXPECT_NE(ReceiveMessage(*pair.Socket, reader, test_support::kLongWaitMs),
            TReceiveResult::rrComplete);
  EXPECT_LT(MsSince(start), test_support::kLongWaitMs);
  cutter.join();
  EXPECT_TRUE(pair.Socket->PeerClosed());
}

// Before it blocks a receive looks for its first bytes for the socket's spin. Whatever the spin
// (none, the default, the longest), a message written once the reader has stopped spinning and
// sleeps is still waited for and read whole, a peer that goes away while the reader spins ends
// the read as a bad message, and another thread's Shutdown ends it without a message, none of
// them by the long time-out (which only a read that missed the end waits out).
TEST(DataSocketTest, ASpinningReceiveStillWaitsForLateMessagesAndSeesTheEnd) {
  const std::vector<uint8_t> late = Message(50, 40);
  const TThreadProbe readerThread;
  for (const int32_t spin : {0, TDataSocket::kDefaultReceiveSpin, TDataSocket::kMaxReceiveSpin}) {
    SCOPED_TRACE(spin);
    {
      TSocketPair pair;
      ASSERT_NE(pair.Socket, nullptr);
      pair.Socket->SetReceiveSpin(spin);
      std::thread writer([&] {
        readerThread.WaitUntilSleeping();
        pair.Write(late);
      });
      TMessageCodec reader(OwnSignature());
      EXPECT_EQ(ReceiveMessage(*pair.Socket, reader, 30000), TReceiveResult::rrComplete);
      writer.join();
      EXPECT_EQ(reader.ReceiveBuffer().Length(), static_cast<int64_t>(late.size()));
    }
    for (const bool shutdown : {false, true}) {
      SCOPED_TRACE(shutdown ? "shut down" : "peer gone");
      TSocketPair pair;
      ASSERT_NE(pair.Socket, nullptr);
      pair.Socket->SetReceiveSpin(spin);
      const double spunFrom = readerThread.CpuMs();
      std::thread ender([&] {
        // Half way through the spin, as the reader's own processor time tells, or once it
        // sleeps when the spin ended sooner.
        test_support::Eventually([&] {
          return readerThread.CpuMs() - spunFrom >= spin / 2000.0 || readerThread.Sleeping();
        });
        if (shutdown)
          pair.Socket->Shutdown();
        else
          pair.ClosePeer();
      });
      TMessageCodec reader(OwnSignature());
      const auto start = Clock::now();
      const TReceiveResult result = ReceiveMessage(*pair.Socket, reader, test_support::kLongWaitMs);
      // A peer gone is a bad message; a Shutdown only promises that no message completes (it may
      // come before the receive starts, which then finds the socket shut).
      if (shutdown)
        EXPECT_NE(result, TReceiveResult::rrComplete);
      else
        EXPECT_EQ(result, TReceiveResult::rrBad);
      EXPECT_LT(MsSince(start), test_support::kLongWaitMs);
      ender.join();
    }
  }
}

// A spin is never longer than the receive's time-out: with the longest spin, silence under a
// short time-out is still that time-out, and a zero time-out does not spin at all.
TEST(DataSocketTest, ASpinStaysWithinTheTimeOut) {
  TSocketPair pair;
  ASSERT_NE(pair.Socket, nullptr);
  pair.Socket->SetReceiveSpin(TDataSocket::kMaxReceiveSpin);
  TMessageCodec reader(OwnSignature());
  for (const int32_t timeoutMs : {0, 1}) {
    SCOPED_TRACE(timeoutMs);
    const double start = ThreadCpuMs();
    EXPECT_EQ(ReceiveMessage(*pair.Socket, reader, timeoutMs), TReceiveResult::rrTimeOut);
    EXPECT_LT(ThreadCpuMs() - start, TDataSocket::kMaxReceiveSpin / 2000.0);
  }
}

}  // namespace
}  // namespace qdb
