// Currency: a money value held as a signed 64-bit integer, the value times 10,000 (four fixed
// decimals). Arithmetic and storage work on this image directly; texts and BCD conversions are in
// number_text.h and bcd.h.
#pragma once

#include <cstdint>

using Currency = int64_t;

// The image of 1.0.
constexpr int64_t kCurrencyScale = 10000;
