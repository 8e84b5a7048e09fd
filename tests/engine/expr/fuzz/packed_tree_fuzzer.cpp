// The libFuzzer target over packed expression trees (see packed_tree_fuzz.h). Built only with
// -DQDB_FUZZ=ON and clang:
//
//   packed_tree_fuzzer CORPUS_DIR [libFuzzer options]
//
// An input that crashes it is kept beside the program (-artifact_prefix names another place).
// An empty corpus directory named first is filled with the seed trees before the run.
#include <cstddef>
#include <cstdint>

#include "tests/engine/expr/packed_tree_fuzz.h"
#include "tests/support/fuzz_corpus.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qdb::fuzz_support::StartRun(argc, argv, qdb::expr_fuzz::PackedTreeSeeds());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qdb::fuzz_support::StopAtFault(qdb::expr_fuzz::FuzzPackedTree({data, size}));
}
