/*
 * Writes log records as lines to a file, flushing after each, and keeps the latest in a deque for
 * lookup by number. Add does both under lock_, calling Rotate first when a line would pass the
 * limit. Count and Record take the same lock.
 */
#include "server/qdbsrv/host_log.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/rtl/date_time.h"

namespace qdb {

namespace {

const char* CategoryText(TLogCategory category) {
  switch (category) {
    case lcInformation:
      return "information";
    case lcWarning:
      return "warning";
    case lcError:
      return "error";
  }
  return "?";
}

std::string StampText(TDateTime moment) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDate(moment, year, month, day);
  DecodeTime(moment, hour, minute, second, msec);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                minute, second);
  return text;
}

}  // namespace

THostLog::THostLog(const std::string& fileName, int64_t maxFileSize)
    : fileName_(fileName), maxFileSize_(maxFileSize) {
  if (fileName_.empty()) return;
  file_.open(fileName_, std::ios::app);
  std::error_code error;
  const auto size = std::filesystem::file_size(fileName_, error);
  // A file left by an earlier run counts towards the limit from its present size.
  fileSize_ = error ? 0 : static_cast<int64_t>(size);
}

// Runs with lock_ held by Add; the file is closed before it is renamed.
void THostLog::Rotate() {
  file_.close();
  std::error_code error;
  std::filesystem::rename(fileName_, fileName_ + ".1", error);
  file_.open(fileName_, std::ios::trunc);
  fileSize_ = 0;
}

void THostLog::Add(const TDataLogRecord& record) {
  std::lock_guard<std::mutex> guard(lock_);
  if (file_.is_open()) {
    std::ostringstream line;
    line << StampText(record.DateTime) << ' ' << CategoryText(record.Category) << ' '
         << record.Text;
    if (!record.ClientAddress.empty()) line << " (" << record.ClientAddress << ')';
    line << '\n';
    const std::string text = line.str();
    const auto length = static_cast<int64_t>(text.size());
    // With a limit of 100 and 90 bytes written, a 20-byte line rotates first. An empty file never
    // rotates, so a line longer than the limit is still written whole.
    if (maxFileSize_ > 0 && fileSize_ > 0 && fileSize_ + length > maxFileSize_) Rotate();
    file_ << text;
    file_.flush();
    fileSize_ += length;
  }
  records_.push_back(record);
  // Once full, each addition drops the oldest, so what was number 2 becomes number 1.
  if (records_.size() > kKept) records_.pop_front();
}

int32_t THostLog::Count() {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int32_t>(records_.size());
}

bool THostLog::Record(int32_t number, TDataLogRecord& record) {
  std::lock_guard<std::mutex> guard(lock_);
  if (number < 1 || static_cast<size_t>(number) > records_.size()) return false;
  record = records_[static_cast<size_t>(number - 1)];
  return true;
}

}  // namespace qdb
