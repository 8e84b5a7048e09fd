// A program that keeps a database server in a static of its own, made before any session, and
// exits with the sessions its conversations left on it: the server then frees them at exit,
// after every static made later has gone. Exit status 0 when that ends cleanly.
#include <cstdio>

#include "tests/server/connection_fuzz.h"

int main() {
  for (const auto& seed : qdb::server_test::ConnectionSeeds())
    qdb::server_test::FuzzConnection(seed);
  std::printf("conversations served, logins %d\n", qdb::server_test::FuzzLoginCount());
  return 0;
}
