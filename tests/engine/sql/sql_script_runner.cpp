// Runs the SQL scripts named on the command line, each in a fresh temporary database, and prints
// every failure as "file:line: what went wrong". The exit code is 1 when any failed.
#include <cstdio>
#include <exception>

#include "tests/engine/sql/sql_script.h"

int main(int argc, char** argv) {
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    try {
      for (const std::string& failure : qdb::sql_testing::RunSqlScript(argv[i])) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        failed = 1;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s:0: %s\n", argv[i], e.what());
      failed = 1;
    }
  }
  return failed;
}
