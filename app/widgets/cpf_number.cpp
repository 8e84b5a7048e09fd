/*
 * Gathers the digits of the text, turns away wrong lengths and repeated digits, then recomputes
 * both check digits and compares them with the last two.
 */
#include "app/widgets/cpf_number.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kDigits = 11;
constexpr std::string_view kSeparators = " -./_";

// The check digit over `digits`, weighted 1, 2, 3, ... from the first.
int CheckDigit(const std::vector<int>& digits) {
  int sum = 0;
  for (size_t i = 0; i < digits.size(); ++i) sum += static_cast<int>(i + 1) * digits[i];
  // A remainder of 10 does not fit one digit and becomes 0.
  return sum % 11 % 10;
}

}  // namespace

bool CPFValido(std::string_view text) {
  std::vector<int> digits;
  for (char c : text) {
    if (c >= '0' && c <= '9')
      digits.push_back(c - '0');
    else if (kSeparators.find(c) == std::string_view::npos)
      return false;
  }
  if (digits.empty()) return true;
  if (digits.size() != kDigits) return false;
  if (std::all_of(digits.begin(), digits.end(), [&](int d) { return d == digits[0]; }))
    return false;
  // For 123.456.789-09 the first sum is 285, remainder 10, so 0. The second runs over 2 to 9 and
  // that 0: 240, remainder 9, so 9.
  const int first = CheckDigit({digits.begin(), digits.begin() + 9});
  std::vector<int> second_base(digits.begin() + 1, digits.begin() + 9);
  second_base.push_back(first);
  return first == digits[9] && CheckDigit(second_base) == digits[10];
}
