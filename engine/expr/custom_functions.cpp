#include "engine/expr/custom_functions.h"

#include <atomic>

namespace qdb {

namespace {

std::atomic<TCustomFunctionSource> source{nullptr};

}  // namespace

TCustomFunctionSource SetCustomFunctionSource(TCustomFunctionSource newSource) {
  return source.exchange(newSource);
}

bool FindCustomFunction(const std::string& name, TCustomFunctionSignature& signature) {
  TCustomFunctionSource current = source.load();
  return current != nullptr && current(name, signature);
}

}  // namespace qdb
