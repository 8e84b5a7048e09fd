// The processor time the calling thread has used, in seconds: what the abort tests bound, since a
// loaded machine holds a thread back without making it grow.
#pragma once

#include <time.h>

namespace qdb::sql_testing {

inline double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace qdb::sql_testing
