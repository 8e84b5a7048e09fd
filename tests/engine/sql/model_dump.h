// A text dump of a parsed statement for the tests: one line per fact, only what differs from a
// fresh query, nested and merged queries indented under their owner. Expression trees appear as
// ExpressionToText gives them.
#pragma once

#include <string>

namespace qdb {
class TDataQuery;
}

namespace qdb::sql_testing {

std::string DumpQuery(const TDataQuery& query);

}  // namespace qdb::sql_testing
