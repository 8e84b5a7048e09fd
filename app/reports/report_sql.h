// TReportSql: the statement of a report screen as data, made by a pure builder from the screen's
// filter choices (order index, chosen lookup keys, dates): the lines in the order they are added
// to the query and the named parameters with their values. Tests compare the lines with the
// screens' texts and open them; the screen hands them to TDM.Query0 with FillQuery.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"

namespace qdb {
class TQDBQuery;
}

// A lookup's choice: the chosen row's number, or nothing when the combo is empty.
using TKey = std::optional<int32_t>;

struct TReportParam {
  enum class TKind { kInteger, kDate };
  std::string name;
  TKind kind = TKind::kInteger;
  int32_t integer = 0;
  TDateTime date = 0;
};

struct TReportSql {
  std::vector<std::string> lines;
  std::vector<TReportParam> params;

  TReportSql& Add(std::string line) {
    lines.push_back(std::move(line));
    return *this;
  }
  TReportSql& Add(std::initializer_list<const char*> many) {
    for (const char* line : many) lines.emplace_back(line);
    return *this;
  }
  TReportSql& Integer(std::string name, int32_t value) {
    params.push_back({std::move(name), TReportParam::TKind::kInteger, value, 0});
    return *this;
  }
  TReportSql& Date(std::string name, TDateTime value) {
    params.push_back({std::move(name), TReportParam::TKind::kDate, 0, value});
    return *this;
  }
  // Adds `line` and its integer parameter when a lookup holds a key (an empty combo adds
  // nothing).
  TReportSql& Optional(const std::optional<int32_t>& key, std::string line, std::string name) {
    if (key) Add(std::move(line)).Integer(std::move(name), *key);
    return *this;
  }
};

// Closes the query, replaces its SQL with the lines and sets the parameters by name.
void FillQuery(qdb::TQDBQuery& query, const TReportSql& sql);
