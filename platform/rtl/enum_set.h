// EnumSet: a set of values of one small enumeration (at most 64 values), the shape every option
// and flag set of the run-time library and the dataset framework takes (`TLocateOptions`,
// `TProviderFlags`, component states).
#pragma once

#include <cstdint>
#include <initializer_list>

template <typename E>
class EnumSet {
 public:
  constexpr EnumSet() = default;
  constexpr EnumSet(std::initializer_list<E> values) {
    for (E value : values) bits_ |= Bit(value);
  }

  constexpr bool Contains(E value) const { return (bits_ & Bit(value)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr EnumSet& Include(E value) {
    bits_ |= Bit(value);
    return *this;
  }
  constexpr EnumSet& Exclude(E value) {
    bits_ &= ~Bit(value);
    return *this;
  }
  constexpr EnumSet& Set(E value, bool on) { return on ? Include(value) : Exclude(value); }

  constexpr EnumSet operator|(EnumSet other) const { return FromBits(bits_ | other.bits_); }
  constexpr EnumSet operator&(EnumSet other) const { return FromBits(bits_ & other.bits_); }
  constexpr EnumSet operator-(EnumSet other) const { return FromBits(bits_ & ~other.bits_); }
  constexpr bool operator==(const EnumSet& other) const = default;

  constexpr uint64_t Bits() const { return bits_; }
  static constexpr EnumSet FromBits(uint64_t bits) {
    EnumSet result;
    result.bits_ = bits;
    return result;
  }

 private:
  static constexpr uint64_t Bit(E value) { return uint64_t{1} << static_cast<unsigned>(value); }
  uint64_t bits_ = 0;
};
