// TReportSql: a statement as data, made by a pure builder from the screen's filter choices (order
// index, chosen lookup keys, dates) or a rule's arguments: the lines in the order they are added
// to the query and the named parameters with their values. Tests compare the lines with the
// screens' texts and open them; a report screen hands them to TDM.Query0 with FillQuery, a rule to
// a query of its own (app/registers/rule_query.h).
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
  enum class TKind { kInteger, kDate, kText, kBoolean };
  std::string name;
  TKind kind = TKind::kInteger;
  int32_t integer = 0;
  TDateTime date = 0;
  std::string text{};
  bool boolean = false;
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
    params.push_back(
        {.name = std::move(name), .kind = TReportParam::TKind::kInteger, .integer = value});
    return *this;
  }
  TReportSql& Date(std::string name, TDateTime value) {
    params.push_back({.name = std::move(name), .kind = TReportParam::TKind::kDate, .date = value});
    return *this;
  }
  TReportSql& Text(std::string name, std::string value) {
    params.push_back(
        {.name = std::move(name), .kind = TReportParam::TKind::kText, .text = std::move(value)});
    return *this;
  }
  TReportSql& Boolean(std::string name, bool value) {
    params.push_back(
        {.name = std::move(name), .kind = TReportParam::TKind::kBoolean, .boolean = value});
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
