// THostLog: the command-line host's keeping of the server log. Every record becomes one line of
// the log file, and the last 1,000 stay in memory for the administration port's log count and
// log records (numbered from 1, oldest first; a number out of range answers nothing, which the
// server sends as an all-zero record).
#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>

#include "engine/remote/data_log_record.h"

namespace qdb {

class THostLog {
 public:
  static constexpr size_t kKept = 1000;

  explicit THostLog(const std::string& fileName);

  void Add(const TDataLogRecord& record);
  int32_t Count();
  bool Record(int32_t number, TDataLogRecord& record);

 private:
  std::mutex lock_;
  std::ofstream file_;
  std::deque<TDataLogRecord> records_;
};

}  // namespace qdb
