// TDataBitmap: a growable set of numbered bits with forward and backward scans and Boolean
// operations. The record sets of filters and ranges, the record locks of a shared table and the
// used handles of a handle table are bitmaps.
//
// Bits are numbered from 1 to BitCount. Bit n lives in word (n - 1) / 32 at position (n - 1) % 32
// from the least significant bit. Invariant: every bit above BitCount, in the last word in use and
// in the words beyond it, is 0; the scans and the Boolean operations rely on it.
//
// Bounds: reading a bit outside 1..BitCount gives false and clearing or setting a bit numbered 0
// or less does nothing, but setting or clearing a bit above BitCount, or combining bitmaps of
// different bit counts, raises EListError; nothing is ever written past the bits in use.
//
// Scans test whole 32-bit words at a time, passing over words without a bit of the kind sought.
// A forward scan for set bits starts no lower than a bound below which no bit is set, kept by
// every change: a lock bitmap covers every record number of its table and holds a few bits at
// most, which a scan from bit 1 would reach only after passing every word below them.
// No lock: the owner guards a bitmap shared between threads.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qdb {

class TDataBitmap {
 public:
  int32_t BitCount() const { return bitCount_; }
  // Growth adds clear bits; shrinking clears the bits above the new count. Negative raises.
  void SetBitCount(int32_t value);

  // Inline: a filtered walk asks it of every key it steps over.
  bool BitSet(int32_t value) const {
    if (value <= 0 || value > bitCount_) return false;
    const auto index = static_cast<uint32_t>(value - 1);
    return (bitmap_[index / 32] >> (index % 32)) & 1u;
  }
  void SetBit(int32_t value);
  void ClearBit(int32_t value);
  // Kept up to date by every change, so asking costs nothing: cursors ask at every move.
  int32_t TotalBitsSet() const { return bitsSet_; }

  // The scans find the numBits-th bit of the kind after (before) value and store it in value,
  // returning true; when there is none they return false and leave value unchanged. Start with
  // value 0 to scan forward from bit 1, with BitCount + 1 to scan backward from the last bit.
  // numBits below 1 finds nothing.
  bool NextBitSet(int32_t& value) const {
    // A set bit later in the same word, a walk's usual step, is found here; the bits above
    // BitCount are 0, so none beyond it is.
    if (value >= 0 && value < bitCount_) {
      const uint32_t later = bitmap_[static_cast<size_t>(value) / 32] >> (value % 32);
      if (later != 0) {
        value += std::countr_zero(later) + 1;
        return true;
      }
    }
    return NextBitsSet(value, 1);
  }
  bool NextBitsSet(int32_t& value, int32_t numBits) const;
  bool NextBitClear(int32_t& value) const { return NextBitsClear(value, 1); }
  bool NextBitsClear(int32_t& value, int32_t numBits) const;
  bool PriorBitSet(int32_t& value) const { return PriorBitsSet(value, 1); }
  bool PriorBitsSet(int32_t& value, int32_t numBits) const;

  // Combine with a source of the same bit count.
  void AndBits(const TDataBitmap& source);
  void OrBits(const TDataBitmap& source);
  void XorBits(const TDataBitmap& source);
  // Act on bits 1..BitCount.
  void NotBits();
  void ClearBits();
  void SetBits();
  // Takes the source's bit count and bits.
  void Assign(const TDataBitmap& source);

 private:
  bool NextBits(int32_t& value, int32_t numBits, bool wantSet) const;
  void CheckSameSize(const TDataBitmap& source) const;
  void CheckInRange(int32_t value) const;
  // Clears the bits above BitCount in the last word in use.
  void ClearEdge();
  // Counts the set bits of the words in use.
  int32_t CountWords() const;

  std::vector<uint32_t> bitmap_;  // never shrinks; numOfWords_ words are in use
  int32_t bitCount_ = 0;
  int32_t edgeBits_ = 0;  // bits in use in the last word, 0 when it is full
  int32_t numOfWords_ = 0;
  int32_t bitsSet_ = 0;
  // No bit below it is set (kNoneSet: no bit is); a bound, not always the lowest bit set.
  static constexpr int32_t kNoneSet = INT32_MAX;
  int32_t lowestSet_ = kNoneSet;
};

}  // namespace qdb
