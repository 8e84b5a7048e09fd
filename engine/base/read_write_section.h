// TReadWriteSection: a many-readers-or-one-writer lock on a spin counter (spin_lock.h).
//
// Readers enter whenever no writer holds the section; a writer waits for the readers to leave, so
// a steady stream of readers can hold it off. Waits pause waitTime ms between tries and do not end
// otherwise. Not re-entrant. The database server's session table reads with 1 ms pauses and writes
// with 2 ms pauses.
#pragma once

#include <cstdint>

namespace qdb {

class TReadWriteSection {
 public:
  void BeginRead(uint32_t waitTime);
  void EndRead();
  void BeginWrite(uint32_t waitTime);
  void EndWrite();

 private:
  int32_t value_ = 0;  // 0 free, n > 0 held by n readers, -1 held by a writer
};

}  // namespace qdb
