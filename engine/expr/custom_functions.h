// How the expression grammar and verifier see the host's custom SQL and filter functions.
//
// The engine holds the definitions its host declared (name, result type, parameter types). The
// grammar recognises a custom function by name and types it from the result; the verifier checks
// each argument against its parameter's type. Both look a definition up through
// FindCustomFunction, which answers from the source installed with SetCustomFunctionSource: by
// default the definitions the engine singleton loaded from its host at Initialize (with none, every
// unknown identifier is a column).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qdb {

struct TFunctionDefinition;

struct TCustomFunctionSignature {
  std::string FunctionName;
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
  // One (data type, subtype) pair per parameter, in order.
  std::vector<std::pair<uint8_t, uint8_t>> Params;
  // The engine's definition, when the source has one; carried into the node for evaluation.
  const TFunctionDefinition* Definition = nullptr;
};

// Answers the signature of a function by name, compared without regard to case; false when there
// is no such function.
using TCustomFunctionSource = bool (*)(const std::string& name,
                                       TCustomFunctionSignature& signature);

// Installs the source of definitions and returns the one it replaces (nullptr: none).
TCustomFunctionSource SetCustomFunctionSource(TCustomFunctionSource source);
bool FindCustomFunction(const std::string& name, TCustomFunctionSignature& signature);

}  // namespace qdb
