// TFunctionDefinition: one custom SQL and filter function supplied by the host.
//
// The host fills a table of up to 1,024 of them through the engine's get-custom-functions hook;
// the SQL parser and the expression verifier find them by name to recognise and type-check calls,
// and the evaluator calls them through the custom-function hook. 260 bytes, in this order:
//
//   offset  size  field
//   0       129   FunctionName: a length byte and up to 128 characters
//   129     1     ResultType: field type code
//   130     1     ResultSubType
//   131     1     ParamCount: at most 64
//   132     128   ParamDefinitions: 64 pairs of data type and sub-type; the pairs beyond
//                 ParamCount are zero
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qdb {

struct TFunctionDefinition {
  static constexpr size_t kMaxNameLength = 128;
  static constexpr size_t kMaxParams = 64;

  uint8_t FunctionName[kMaxNameLength + 1] = {};
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
  uint8_t ParamCount = 0;
  uint8_t ParamDefinitions[kMaxParams][2] = {};

  std::string Name() const {
    return std::string(reinterpret_cast<const char*>(FunctionName + 1),
                       std::min<size_t>(FunctionName[0], kMaxNameLength));
  }
  // Cut to 128 characters.
  void SetName(std::string_view name) {
    const size_t length = std::min(name.size(), kMaxNameLength);
    std::memset(FunctionName, 0, sizeof FunctionName);
    FunctionName[0] = static_cast<uint8_t>(length);
    std::memcpy(FunctionName + 1, name.data(), length);
  }
};

static_assert(sizeof(TFunctionDefinition) == 260);

}  // namespace qdb
