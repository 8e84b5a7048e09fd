#include <gtest/gtest.h>

#include "tests/engine/sql/sql_test_support.h"

namespace qdb::sql_testing {
namespace {

TEST_F(SqlTest, Smoke) {
  std::cout << Dump("SELECT a, b AS c FROM t x JOIN u ON x.a = u.a WHERE b = ? ORDER BY 1") << "\n";
}

}  // namespace
}  // namespace qdb::sql_testing
