#include "server/qdbsrv/host_log.h"

#include <cstdio>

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

THostLog::THostLog(const std::string& fileName) {
  if (!fileName.empty()) file_.open(fileName, std::ios::app);
}

void THostLog::Add(const TDataLogRecord& record) {
  std::lock_guard<std::mutex> guard(lock_);
  if (file_.is_open()) {
    file_ << StampText(record.DateTime) << ' ' << CategoryText(record.Category) << ' '
          << record.Text;
    if (!record.ClientAddress.empty()) file_ << " (" << record.ClientAddress << ')';
    file_ << '\n';
    file_.flush();
  }
  records_.push_back(record);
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
