// The engine's custom functions: the definitions fetched from the host and the calls by name.
#include <algorithm>
#include <vector>

#include "engine/base/locale_compare.h"
#include "engine/storage/custom_function_definition.h"
#include "engine/storage/data_engine.h"

namespace qdb {

namespace {

// Both the size of the table handed to the host and the limit on the count it reports.
constexpr uint16_t kMaxFunctions = 1024;

}  // namespace

// Rebuilds the list from the host. The old definitions go first, so pointers from earlier lookups
// end here, and without a hook the list stays empty.
void TDataEngine::LoadFunctionDefinitions() {
  FreeFunctionDefinitions();
  if (!hooks_.GetCustomFunctions) return;
  std::vector<TFunctionDefinition> table(kMaxFunctions);
  uint16_t count = 0;
  hooks_.GetCustomFunctions(count, table.data());
  // Keeps the loop inside the table: a reported count of 1,500 becomes 1,024.
  count = std::min(count, kMaxFunctions);
  for (uint16_t i = 0; i < count; ++i)
    functions_.push_back(std::make_unique<TFunctionDefinition>(table[i]));
  functionCount_ = count;
}

void TDataEngine::FreeFunctionDefinitions() {
  functions_.clear();
  functionCount_ = 0;
}

// Positions count from 1: position 1 is functions_[0], while 0 or functionCount_ + 1 gives null.
const TFunctionDefinition* TDataEngine::GetFunctionDefinitionByPos(int32_t FunctionIndex) const {
  if (FunctionIndex < 1 || FunctionIndex > functionCount_) return nullptr;
  return functions_[static_cast<size_t>(FunctionIndex - 1)].get();
}

// Searches in the host's order, so the first of two definitions with matching names wins.
const TFunctionDefinition* TDataEngine::GetFunctionDefinitionByName(
    const std::string& FunctionName) const {
  for (const auto& definition : functions_)
    if (SameAnsiText(definition->Name(), FunctionName)) return definition.get();
  return nullptr;
}

// ResultBuffer is cleared before the hook is tested, so without a hook the caller gets null and an
// untouched ResultSize.
void TDataEngine::CustomFunction(const std::string& FunctionName, uint16_t InParamCount,
                                 TFieldDefinition* const* InParamDefinitions,
                                 const void* InRecordBuffer, uint8_t ResultDataType,
                                 uint8_t ResultSubType, int32_t& ResultSize,
                                 void*& ResultBuffer) const {
  ResultBuffer = nullptr;
  if (!hooks_.CustomFunction) return;
  hooks_.CustomFunction(FunctionName, InParamCount, InParamDefinitions, InRecordBuffer,
                        ResultDataType, ResultSubType, ResultSize, ResultBuffer);
}

}  // namespace qdb
