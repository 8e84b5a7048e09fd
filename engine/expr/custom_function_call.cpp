// Custom functions: the host's functions, called through the engine's custom-function hook.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/field_definition.h"
#include "engine/base/locale_compare.h"
#include "engine/expr/expression_functions.h"
#include "engine/expr/expression_sources.h"
#include "engine/expr/function_groups.h"
#include "engine/expr/value_access.h"
#include "engine/storage/data_engine.h"

namespace qdb {

namespace {

// The host sees room for this many parameter definitions, the unused ones null.
constexpr size_t kMaxParamDefinitions = 1024;
constexpr size_t kMaxFieldNameLength = 60;

// "<table>_<column>_<n>" for a column argument, "Param_<n>" for any other.
std::string ParamName(const TExpToken& function, const TExpToken& argument, int32_t number) {
  const std::string suffix = std::to_string(number);
  if (argument.TokenType != etFIELD) return "Param_" + suffix;
  // A function resolved against a table names its column arguments after their table.
  std::string source = argument.SourceAlias;
  if (function.DataSource != nullptr) {
    const TExpressionDataSource* table =
        argument.DataSource != nullptr ? argument.DataSource : function.DataSource;
    source = table->SourceTableName();
  }
  return (source + "_" + argument.FieldName + "_" + suffix).substr(0, kMaxFieldNameLength);
}

// Writes the presence byte and the value of one parameter at `slot`.
void WriteParam(TExpToken& argument, uint8_t* slot) {
  argument.CopyParamData(slot + 1);
  bool present = !argument.IsNull;
  if (argument.GetParamDataType() == kTypeString) {
    char* text = reinterpret_cast<char*>(slot + 1);
    const size_t size = static_cast<size_t>(std::max(argument.GetParamDataSize(), 0));
    size_t length = strnlen(text, size);
    if (argument.SubType != kSubTypeFixedChar) {
      while (length > 0 && text[length - 1] == ' ') text[--length] = 0;
    }
    present = present && length > 0;
  }
  slot[0] = present ? 1 : 0;
}

struct TFreeResult {
  void operator()(void* buffer) const { std::free(buffer); }
};

}  // namespace

void EvaluateCustomFunction(TExpToken& token, void* recordData, void* clientData,
                            pEvaluateFieldCallback fieldCallback, int32_t localeID) {
  const TEvaluationContext context{recordData, clientData, fieldCallback, localeID};
  // The grammar gives the call exactly one argument per parameter of the definition.
  const int32_t paramCount = token.ArgumentCount();
  std::vector<TFieldDefinition> params(paramCount);
  size_t recordSize = 0;
  for (int32_t i = 0; i < paramCount; ++i) {
    TExpToken& argument = EvaluatedArgument(context, token, i);
    TFieldDefinition& param = params[i];
    param.FieldNum = static_cast<uint16_t>(i + 1);
    param.FieldName = ParamName(token, argument, i + 1);
    param.DataType = argument.GetParamDataType();
    param.SubType = argument.GetParamSubType();
    param.DataSize = static_cast<uint16_t>(argument.GetParamDataSize());
    param.DataDecimals = argument.DataDecimals;
    // Offsets are 16-bit: long texts travel as 8-byte references, so only some hundred long
    // arguments could overflow them.
    if (recordSize > UINT16_MAX)
      RaiseError(QDB_SQLEXEC, {.Message = "Too many arguments for " + token.TokenLiteral});
    param.Offset = static_cast<uint16_t>(recordSize);
    recordSize += param.DataSize + 1;
  }
  std::vector<uint8_t> record(recordSize, 0);
  std::vector<TFieldDefinition*> definitions(std::max<size_t>(kMaxParamDefinitions, paramCount),
                                             nullptr);
  for (int32_t i = 0; i < paramCount; ++i) {
    WriteParam(RequiredArgument(token, i), record.data() + params[i].Offset);
    definitions[i] = &params[i];
  }

  int32_t resultSize = 0;
  void* resultBuffer = nullptr;
  try {
    GetDataEngine().CustomFunction(
        LocaleUpperCase(0, token.TokenLiteral), static_cast<uint16_t>(paramCount),
        definitions.data(), record.data(), token.DataType, token.SubType, resultSize, resultBuffer);
  } catch (...) {
    // A failing host function gives NULL; its failure is not reported. What it may have left in
    // the result is not trusted, not even to be freed.
    resultBuffer = nullptr;
  }
  const std::unique_ptr<void, TFreeResult> result(resultBuffer);
  if (result == nullptr || resultSize <= 0) {
    SetTokenNull(token);
    return;
  }
  token.SetDataSize(resultSize);
  std::memcpy(token.Value(), result.get(), resultSize);
}

}  // namespace qdb
