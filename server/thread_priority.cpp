/*
 * Gives the calling thread a weaker processor share than the process, by a nice value worked out
 * from the process's own.
 */
#include "server/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qdb {

void RunBelowNormalPriority() {
  // getpriority may return -1 as a real nice value, so only errno, cleared beforehand, tells a
  // failure from it.
  errno = 0;
  const int process = getpriority(PRIO_PROCESS, 0);
  if (process == -1 && errno != 0) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(19, process + kBelowNormalNice));
}

}  // namespace qdb
