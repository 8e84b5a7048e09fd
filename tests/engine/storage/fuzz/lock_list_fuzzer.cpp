// The libFuzzer target over lock lists damaged under a held lock (see lock_list_fuzz_core.h).
// Built only with -DQDB_FUZZ=ON and clang:
//
//   lock_list_fuzzer CORPUS_DIR [libFuzzer options]
//
// An input that breaks a rule is kept beside the program (-artifact_prefix names another place).
// An empty corpus directory named first is filled with the seeds before the run.
#include <cstddef>
#include <cstdint>

#include "tests/engine/storage/lock_list_fuzz_core.h"
#include "tests/support/fuzz_corpus.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qdb::fuzz_support::StartRun(argc, argv, qdb::lock_list_fuzz::LockListSeeds());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qdb::fuzz_support::StopAtFault(qdb::lock_list_fuzz::FuzzDamagedLockList({data, size}));
}
