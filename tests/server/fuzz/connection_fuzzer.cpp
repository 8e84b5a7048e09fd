// The libFuzzer target over one main-port connection's bytes (see connection_fuzz.h). Built
// only with -DQDB_FUZZ=ON and clang:
//
//   qdbsrv_connection_fuzzer CORPUS_DIR [libFuzzer options]
//
// An input that crashes it is kept beside the program (-artifact_prefix names another place).
// An empty corpus directory named first is filled with the seed conversations before the run.
#include <cstdint>
#include <cstdio>

#include "tests/server/connection_fuzz.h"
#include "tests/support/fuzz_corpus.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qdb::fuzz_support::StartRun(argc, argv, qdb::server_test::ConnectionSeeds());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qdb::server_test::FuzzConnection({data, size});
  return 0;
}
