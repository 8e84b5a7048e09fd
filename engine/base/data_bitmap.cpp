/*
 * Packs bits into 32-bit words and keeps two facts beside them, how many bits are set and a number
 * below which none is, so that totals need no counting and forward scans can skip ahead. A change
 * alters the words, masks the unused top bits of the last word where it may have set them, and
 * brings count and bound into line. The scans mask off what lies outside their range, then either
 * subtract a word's count from the bits still to pass or pick the answer inside that word.
 */
#include "engine/base/data_bitmap.h"

#include <algorithm>
#include <bit>

#include "platform/rtl/exceptions.h"

namespace qdb {

namespace {

constexpr int32_t kWordBits = 32;

// Bit counts in a few arithmetic steps. std::popcount becomes a library call where the build does
// not assume the processor's counting instruction, and the scans count a word at every step.
int CountBits(uint32_t bits) {
  // Counts are built up in place, in pairs of bits, then nibbles, then bytes. The pair 11 becomes
  // 11 - 01 = 10, its count of two.
  bits -= (bits >> 1) & 0x55555555u;
  bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0Fu;
  // The multiplication adds the four byte counts into the top byte; their sum is at most 32, so it
  // cannot overflow there.
  return static_cast<int>((bits * 0x01010101u) >> 24);
}

int CountBits(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555u;
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((bits * 0x0101010101010101u) >> 56);
}

// The position of the n-th set bit of bits counted from the bottom (n from 1), or from the top.
int NthSetBitFromBottom(uint32_t bits, int32_t n) {
  while (--n > 0) bits &= bits - 1;
  // The loop has dropped the n - 1 lowest set bits: 10110 with n = 2 becomes 10100, position 2.
  // The word must hold at least n set bits.
  return std::countr_zero(bits);
}

int NthSetBitFromTop(uint32_t bits, int32_t n) {
  for (;;) {
    const int position = kWordBits - 1 - std::countl_zero(bits);
    if (--n == 0) return position;
    bits &= ~(1u << position);
  }
}

// The bits at positions from..31 of a word, and those at positions 0..to.
uint32_t BitsFrom(int from) {
  return ~0u << from;
}
uint32_t BitsUpTo(int to) {
  // For to = 4 this is (2 << 4) - 1 = 31, the bits 0 to 4.
  return to == kWordBits - 1 ? ~0u : (2u << to) - 1;
}

// Words[i] = Combine(Words[i], Other[i]) for Count words, counting the result's bits in the same
// pass.
template <typename TCombine>
int32_t CombineAndCount(uint32_t* words, const uint32_t* other, int32_t count, TCombine combine) {
  int32_t total = 0;
  int32_t word = 0;
  for (; word + 1 < count; word += 2) {
    words[word] = combine(words[word], other[word]);
    words[word + 1] = combine(words[word + 1], other[word + 1]);
    total += CountBits(uint64_t{words[word]} | (uint64_t{words[word + 1]} << 32));
  }
  // An odd number of words leaves one that has no partner for the 64-bit count.
  if (word < count) {
    words[word] = combine(words[word], other[word]);
    total += CountBits(words[word]);
  }
  return total;
}

}  // namespace

void TDataBitmap::SetBitCount(int32_t value) {
  if (value < 0) throw EListError(FormatText("Invalid bitmap size (%d)", value));
  if (value == bitCount_) return;
  const int32_t oldWords = numOfWords_;
  const int32_t oldCount = bitCount_;
  bitCount_ = value;
  // For 70 bits, edgeBits_ is 6 and three words are in use.
  edgeBits_ = value % kWordBits;
  numOfWords_ = value / kWordBits + (edgeBits_ != 0 ? 1 : 0);
  if (bitmap_.size() < static_cast<size_t>(numOfWords_)) bitmap_.resize(numOfWords_);
  // The vector keeps words that go out of use, so they are zeroed here; a later growth takes them
  // back and counts on finding clear bits.
  for (int32_t word = numOfWords_; word < oldWords; ++word) bitmap_[word] = 0;
  ClearEdge();
  // Growth adds clear bits only; shrinking may have cleared some.
  if (value < oldCount) bitsSet_ = CountWords();
  // Clearing bits cannot make the lower bound false, so it is reset only when no bit is left.
  if (bitsSet_ == 0) lowestSet_ = kNoneSet;
}

int32_t TDataBitmap::CountWords() const {
  const uint32_t* words = bitmap_.data();
  int32_t total = 0;
  int32_t word = 0;
  for (; word + 1 < numOfWords_; word += 2) {
    total += CountBits(uint64_t{words[word]} | (uint64_t{words[word + 1]} << 32));
  }
  if (word < numOfWords_) total += CountBits(words[word]);
  return total;
}

void TDataBitmap::ClearEdge() {
  // An empty bitmap has edgeBits_ 0 as well, which keeps the index from becoming -1.
  if (edgeBits_ != 0) bitmap_[numOfWords_ - 1] &= BitsUpTo(edgeBits_ - 1);
}

void TDataBitmap::CheckInRange(int32_t value) const {
  if (value > bitCount_)
    throw EListError(FormatText("Bit %d is outside the bitmap's %d bits", value, bitCount_));
}

void TDataBitmap::SetBit(int32_t value) {
  if (value <= 0) return;
  CheckInRange(value);
  const int32_t index = value - 1;
  uint32_t& word = bitmap_[index / kWordBits];
  const uint32_t bit = 1u << (index % kWordBits);
  // Only a bit that really changes is counted, so setting the same bit twice leaves the total
  // right.
  if ((word & bit) == 0) {
    word |= bit;
    ++bitsSet_;
    lowestSet_ = std::min(lowestSet_, value);
  }
}

void TDataBitmap::ClearBit(int32_t value) {
  if (value <= 0) return;
  CheckInRange(value);
  const int32_t index = value - 1;
  uint32_t& word = bitmap_[index / kWordBits];
  const uint32_t bit = 1u << (index % kWordBits);
  if ((word & bit) != 0) {
    word &= ~bit;
    // The bound stays where it is while other bits remain: with 5 and 90 set, clearing 5 leaves it
    // at 5, which is still true though no longer tight.
    if (--bitsSet_ == 0) lowestSet_ = kNoneSet;
  }
}

bool TDataBitmap::NextBits(int32_t& value, int32_t numBits, bool wantSet) const {
  if (numBits < 1) return false;
  // Held in 64 bits so that value + 1 cannot overflow when value is INT32_MAX.
  int64_t candidate = value < 0 ? 1 : static_cast<int64_t>(value) + 1;
  if (wantSet) candidate = std::max<int64_t>(candidate, lowestSet_);
  if (candidate > bitCount_) return false;
  const auto first = static_cast<int32_t>(candidate - 1);
  const uint32_t* words = bitmap_.data();
  // Words holding none of the wanted kind are passed over without counting.
  const uint32_t nothingWanted = wantSet ? 0u : ~0u;
  // Wanted bits still to be reached. With numBits 5 and three wanted bits in the first word, 2
  // remain and the answer is the second one in the words that follow.
  int32_t remaining = numBits;
  for (int32_t word = first / kWordBits; word < numOfWords_; ++word) {
    if (word != first / kWordBits) {
      while (word < numOfWords_ && words[word] == nothingWanted) ++word;
      if (word == numOfWords_) break;
    }
    uint32_t bits = wantSet ? words[word] : ~words[word];
    if (word == first / kWordBits) bits &= BitsFrom(first % kWordBits);
    // Inverting turned the unused bits above BitCount into ones; unmasked, they would be reported
    // as clear bits that do not exist.
    if (!wantSet && word == numOfWords_ - 1 && edgeBits_ != 0) bits &= BitsUpTo(edgeBits_ - 1);
    if (bits == 0) continue;
    // When one bit remains, a non-zero word is sure to hold it, so counting is skipped.
    const int count = remaining == 1 ? 1 : CountBits(bits);
    if (count >= remaining) {
      // Word 2 and position 5 give bit 2 * 32 + 5 + 1 = 70, as numbering starts at 1.
      value = word * kWordBits + NthSetBitFromBottom(bits, remaining) + 1;
      return true;
    }
    remaining -= count;
  }
  return false;
}

bool TDataBitmap::NextBitsSet(int32_t& value, int32_t numBits) const {
  return NextBits(value, numBits, true);
}

bool TDataBitmap::NextBitsClear(int32_t& value, int32_t numBits) const {
  return NextBits(value, numBits, false);
}

bool TDataBitmap::PriorBitsSet(int32_t& value, int32_t numBits) const {
  if (numBits < 1 || value <= 1) return false;
  // A start beyond the end is pulled back to the last bit, which is then itself a candidate. In an
  // empty bitmap this gives 0 and the scan ends.
  const int32_t candidate = value > bitCount_ ? bitCount_ : value - 1;
  if (candidate < 1) return false;
  const int32_t last = candidate - 1;
  const uint32_t* words = bitmap_.data();
  int32_t remaining = numBits;
  for (int32_t word = last / kWordBits; word >= 0; --word) {
    uint32_t bits = words[word];
    if (word == last / kWordBits) bits &= BitsUpTo(last % kWordBits);
    if (bits == 0) continue;
    const int count = remaining == 1 ? 1 : CountBits(bits);
    if (count >= remaining) {
      value = word * kWordBits + NthSetBitFromTop(bits, remaining) + 1;
      return true;
    }
    remaining -= count;
  }
  return false;
}

// Runs before a word is touched, so a refused operation leaves the target unchanged; equal bit
// counts also mean equal numbers of words in use.
void TDataBitmap::CheckSameSize(const TDataBitmap& source) const {
  if (source.bitCount_ != bitCount_)
    throw EListError(
        FormatText("Bitmaps of %d and %d bits cannot be combined", bitCount_, source.bitCount_));
}

// The bits above BitCount are 0 in both operands, so whole-word operations keep them 0.
void TDataBitmap::AndBits(const TDataBitmap& source) {
  CheckSameSize(source);
  bitsSet_ = CombineAndCount(bitmap_.data(), source.bitmap_.data(), numOfWords_,
                             [](uint32_t a, uint32_t b) { return a & b; });
  // A surviving bit was set in both operands, so neither bound can lie above it and the higher one
  // holds.
  lowestSet_ = bitsSet_ == 0 ? kNoneSet : std::max(lowestSet_, source.lowestSet_);
}

void TDataBitmap::OrBits(const TDataBitmap& source) {
  CheckSameSize(source);
  bitsSet_ = CombineAndCount(bitmap_.data(), source.bitmap_.data(), numOfWords_,
                             [](uint32_t a, uint32_t b) { return a | b; });
  lowestSet_ = bitsSet_ == 0 ? kNoneSet : std::min(lowestSet_, source.lowestSet_);
}

void TDataBitmap::XorBits(const TDataBitmap& source) {
  CheckSameSize(source);
  bitsSet_ = CombineAndCount(bitmap_.data(), source.bitmap_.data(), numOfWords_,
                             [](uint32_t a, uint32_t b) { return a ^ b; });
  // The lower bound still holds, though the bit at it may have cancelled out when both operands
  // had it.
  lowestSet_ = bitsSet_ == 0 ? kNoneSet : std::min(lowestSet_, source.lowestSet_);
}

void TDataBitmap::NotBits() {
  uint32_t* words = bitmap_.data();
  for (int32_t word = 0; word < numOfWords_; ++word) words[word] = ~words[word];
  ClearEdge();
  // Set and clear bits change places, so the new total follows without a count; 1 is a valid bound
  // whether or not bit 1 is set.
  bitsSet_ = bitCount_ - bitsSet_;
  lowestSet_ = bitsSet_ == 0 ? kNoneSet : 1;
}

void TDataBitmap::ClearBits() {
  std::fill_n(bitmap_.begin(), numOfWords_, 0u);
  bitsSet_ = 0;
  lowestSet_ = kNoneSet;
}

void TDataBitmap::SetBits() {
  std::fill_n(bitmap_.begin(), numOfWords_, ~0u);
  ClearEdge();
  bitsSet_ = bitCount_;
  lowestSet_ = bitsSet_ == 0 ? kNoneSet : 1;
}

void TDataBitmap::Assign(const TDataBitmap& source) {
  // Sizing comes first: it makes room for the copy and zeroes words that go out of use. The count
  // it works out is then replaced by the source's.
  SetBitCount(source.bitCount_);
  std::copy_n(source.bitmap_.begin(), numOfWords_, bitmap_.begin());
  bitsSet_ = source.bitsSet_;
  lowestSet_ = source.lowestSet_;
}

}  // namespace qdb
