/*
 * Checks the locking primitives from the bottom up: an atomic compare-exchange, reader and writer
 * locks kept in a plain integer counter, a read-write section under real threads, and an event
 * that resets itself. The counter tests run on one thread, so each refusal follows from the
 * counter's state and not from timing.
 */
#include "engine/base/spin_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/base/read_write_section.h"
#include "engine/base/signal_event.h"

namespace qdb {
namespace {

TEST(SpinLock, HoldsAndReleases) {
  int32_t value = 5;
  // The new value comes before the expected one, and the old value is returned: getting back what
  // was expected means the exchange took place.
  EXPECT_EQ(AtomicCompareExchange(value, 9, 4), 5);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(AtomicCompareExchange(value, 9, 5), 5);
  EXPECT_EQ(value, 9);

  // Zero is free, a positive number counts the readers, and -1 is a writer.
  int32_t counter = 0;
  EXPECT_FALSE(SpinEndRead(counter));
  EXPECT_FALSE(SpinEndWrite(counter));
  EXPECT_TRUE(SpinBeginRead(counter, 1, 0));
  EXPECT_TRUE(SpinBeginRead(counter, 1, 0));
  EXPECT_EQ(counter, 2);
  EXPECT_FALSE(SpinBeginWrite(counter, 1, 1000));  // one try never sleeps
  EXPECT_FALSE(SpinBeginWrite(counter, 3, 1));
  // Ending a kind of hold that is not there is refused and leaves the two readers counted.
  EXPECT_FALSE(SpinEndWrite(counter));
  EXPECT_EQ(counter, 2);
  EXPECT_TRUE(SpinEndRead(counter));
  EXPECT_TRUE(SpinEndRead(counter));
  EXPECT_TRUE(SpinBeginWrite(counter, 1, 0));
  EXPECT_EQ(counter, -1);
  EXPECT_FALSE(SpinBeginRead(counter, 2, 1));
  EXPECT_FALSE(SpinBeginWrite(counter, 0, 0));
  EXPECT_FALSE(SpinEndRead(counter));
  EXPECT_TRUE(SpinEndWrite(counter));
  EXPECT_EQ(counter, 0);
}

TEST(ReadWriteSection, WritersExcludeEachOtherAndReaders) {
  TReadWriteSection section;
  // Deliberately not atomic: the section alone has to keep these updates whole and visible to
  // other threads.
  int64_t total = 0;
  std::atomic<int64_t> readersSawHalfWrites = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        section.BeginWrite(0);
        total += 1;  // two steps a reader must never see apart
        total += 1;
        section.EndWrite();
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        section.BeginRead(0);
        if (total % 2 != 0) ++readersSawHalfWrites;
        section.EndRead();
      }
    });
  }
  // Joining first makes the plain read of total below free of races.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(total, 4 * 2000 * 2);
  EXPECT_EQ(readersSawHalfWrites, 0);
}

TEST(SignalEvent, ResetsItselfWhenAWaitConsumesTheSignal) {
  TSignalEvent event;
  EXPECT_EQ(event.Wait(10), TWaitResult::TimedOut);
  event.Signal();
  EXPECT_EQ(event.Wait(0), TWaitResult::Signalled);
  EXPECT_EQ(event.Wait(10), TWaitResult::TimedOut);

  std::thread signaller([&] { event.Signal(); });
  // The signal may come before or during this wait; since it stays set until consumed, both orders
  // end the same way.
  EXPECT_EQ(event.Wait(kInfiniteWait), TWaitResult::Signalled);
  signaller.join();
}

}  // namespace
}  // namespace qdb
