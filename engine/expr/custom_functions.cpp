/*
 * Resolves a custom function's signature through one replaceable source, which starts as the
 * lookup in the data engine's definitions. The source sits in an atomic, so it can be exchanged
 * while other threads look names up. With a null source every lookup fails.
 */
#include "engine/expr/custom_functions.h"

#include <algorithm>
#include <atomic>

#include "engine/storage/custom_function_definition.h"
#include "engine/storage/data_engine.h"

namespace qdb {

namespace {

// The definitions the engine loaded from its host when it started.
bool EngineDefinitions(const std::string& name, TCustomFunctionSignature& signature) {
  const TFunctionDefinition* definition = GetDataEngine().GetFunctionDefinitionByName(name);
  if (definition == nullptr) return false;
  signature.FunctionName = definition->Name();
  signature.ResultType = definition->ResultType;
  signature.ResultSubType = definition->ResultSubType;
  // Without this, a reused signature would keep the parameters of an earlier lookup.
  signature.Params.clear();
  const size_t count = std::min<size_t>(definition->ParamCount, TFunctionDefinition::kMaxParams);
  for (size_t i = 0; i < count; ++i)
    signature.Params.emplace_back(definition->ParamDefinitions[i][0],
                                  definition->ParamDefinitions[i][1]);
  signature.Definition = definition;
  return true;
}

std::atomic<TCustomFunctionSource> source{EngineDefinitions};

}  // namespace

TCustomFunctionSource SetCustomFunctionSource(TCustomFunctionSource newSource) {
  return source.exchange(newSource);
}

bool FindCustomFunction(const std::string& name, TCustomFunctionSignature& signature) {
  // Loaded once, so the null test and the call use the same source even if it is exchanged in
  // between.
  TCustomFunctionSource current = source.load();
  return current != nullptr && current(name, signature);
}

}  // namespace qdb
