// The caller's parameter values copied into the constant nodes of the "?" placeholders.
#include <algorithm>
#include <cstring>

#include "engine/expr/exp_token.h"
#include "engine/expr/param_data_handles.h"
#include "engine/sql/query_statement.h"

namespace qdb {

namespace {

constexpr size_t kBlobDescriptorSize = 8;

// Length bytes of a value into the node, or zeros for a null value; a memo keeps a closing zero.
void StoreValue(TExpToken& token, const uint8_t* bytes, uint32_t length, bool terminate) {
  const int32_t size = static_cast<int32_t>(length) + (terminate ? 1 : 0);
  token.SetDataSize(size);
  uint8_t* const value = token.Value();
  if (size > 0) std::memset(value, 0, static_cast<size_t>(size));
  if (bytes != nullptr && length > 0) std::memcpy(value, bytes, length);
}

}  // namespace

uint16_t TQueryStatement::SetStatementParameters(const TStatementParameterValues& values) {
  const size_t count = std::min(values.Definitions.size(), parameters_.size());
  const std::span<const uint8_t> record = values.RecordBuffer;
  for (size_t i = 0; i < count; ++i) {
    const TFieldDefinition* const definition = values.Definitions[i];
    if (definition == nullptr) continue;
    const bool blob = definition->DataType == kTypeBlob;
    // The null byte and the value (a BLOB's descriptor) must lie inside the record.
    const uint64_t valueSize = blob ? kBlobDescriptorSize : definition->DataSize;
    if (uint64_t{definition->Offset} + 1 + valueSize > record.size())
      ExecuteError("Parameter " + std::to_string(i + 1) + " lies outside the parameter values");
    TExpToken& token = *parameters_[i];
    token.DataType = definition->DataType;
    token.SubType = definition->SubType;
    token.IsNull = record[definition->Offset] == 0;
    const uint8_t* const slot = record.data() + definition->Offset + 1;
    if (!blob) {
      token.DataDecimals = definition->DataDecimals;
      StoreValue(token, token.IsNull ? nullptr : slot, definition->DataSize, false);
      continue;
    }
    token.DataDecimals = 0;
    const bool memo = definition->SubType == kSubTypeMemo;
    uint32_t length = 0;
    uint32_t handle = 0;
    if (!token.IsNull) ReadParamDescriptor(slot, length, handle);
    const uint8_t* bytes = length > 0 ? ParamDataHandles::Resolve(handle) : nullptr;
    if (length > 0 && bytes == nullptr)
      ExecuteError("Parameter " + std::to_string(i + 1) + " names no BLOB value");
    StoreValue(token, bytes, length, memo);
  }
  return 0;
}

}  // namespace qdb
