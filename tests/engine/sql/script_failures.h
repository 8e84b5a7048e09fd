// A generated SQL script run in a scratch folder, each failure reported with the statement it
// belongs to, so that a wrong answer among thousands names its statement rather than a line.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/sql/sql_script.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb::sql_testing {

// `statements` by the line each starts on; a failure names the statement of its line, or of the
// nearest line before it.
inline void ExpectScriptPasses(const std::string& text,
                               const std::map<int, std::string>& statements) {
  TScratchFolder folder;
  const std::string path = folder.Path() + "script.sql";
  std::ofstream(path) << text;
  const std::vector<std::string> failures = RunSqlScript(path);
  for (const std::string& failure : failures) {
    // "path:line: what"
    const size_t colon = failure.find(':', path.size());
    const int line = std::stoi(failure.substr(path.size() + 1, colon - path.size() - 1));
    auto statement = statements.upper_bound(line);
    if (statement != statements.begin()) --statement;
    ADD_FAILURE() << (statement != statements.end() ? statement->second : std::string()) << "\n  "
                  << failure.substr(path.size());
  }
  EXPECT_TRUE(failures.empty());
}

}  // namespace qdb::sql_testing
