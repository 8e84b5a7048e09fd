// TEMPORARY stand-in for an engine/base routine another branch is building; removed when it is
// merged.
#pragma once

#include <cstdint>

namespace qdb {
bool TextToDateTimeValue(void* buffer, uint8_t dataType);
}
