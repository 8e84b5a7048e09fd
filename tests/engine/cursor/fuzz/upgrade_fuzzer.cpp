// The libFuzzer target over the upgrade of damaged older tables (see upgrade_fuzz_core.h). Built
// only with -DQDB_FUZZ=ON and clang:
//
//   upgrade_fuzzer CORPUS_DIR [libFuzzer options]
//
// An input that crashes it is kept beside the program (-artifact_prefix names another place).
// An empty corpus directory named first is filled with the seed edit lists before the run.
#include <cstddef>
#include <cstdint>

#include "tests/engine/cursor/upgrade_fuzz_core.h"
#include "tests/support/fuzz_corpus.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qdb::fuzz_support::StartRun(argc, argv, qdb::upgrade_fuzz::UpgradeSeeds());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qdb::fuzz_support::StopAtFault(qdb::upgrade_fuzz::FuzzUpgrade({data, size}));
}
