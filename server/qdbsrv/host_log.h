// THostLog: the command-line host's keeping of the server log. Every record becomes one line of
// the log file, and the last 1,000 stay in memory for the administration port's log count and
// log records (numbered from 1, oldest first; a number out of range answers nothing, which the
// server sends as an all-zero record).
//
// The file is rotated: once it would pass its size limit, it becomes FILE.1 (replacing an older
// one) and a new file starts, so the log takes at most about twice the limit on the disk.
#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>

#include "engine/remote/data_log_record.h"

namespace qdb {

class THostLog {
 public:
  static constexpr size_t kKept = 1000;

  static constexpr int64_t kDefaultMaxFileSize = int64_t{10} << 20;

  // An empty name keeps the log in memory only; a limit of 0 or less never rotates.
  explicit THostLog(const std::string& fileName, int64_t maxFileSize = kDefaultMaxFileSize);

  void Add(const TDataLogRecord& record);
  int32_t Count();
  bool Record(int32_t number, TDataLogRecord& record);

 private:
  void Rotate();

  std::string fileName_;
  int64_t maxFileSize_;
  int64_t fileSize_ = 0;
  std::mutex lock_;
  std::ofstream file_;
  std::deque<TDataLogRecord> records_;
};

}  // namespace qdb
