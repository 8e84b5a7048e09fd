// TBufferPin: a cached block held by one caller, given back to its file's cache when the pin goes.
//
// Every block a caller gets from a table file's cache (a record, an index page, a BLOB block)
// comes as a pin; the block cannot be reused, refreshed or written while any pin holds it. The
// pin is move-only and puts the block back in its destructor, so a failure anywhere between the
// get and the last use never leaves a block held. An empty pin is what a get answers when the
// table changed on disk and the caller must start its operation again.
#pragma once

#include <utility>

#include "engine/base/invariant.h"

namespace qdb {

class TBuffer;
class TBufferedFile;

// Gives a block back to its cache; the only way a use count goes down.
void ReleaseBufferPin(TBufferedFile& file, TBuffer& buffer);

template <typename T>
class TBufferPin {
 public:
  TBufferPin() = default;
  // Takes over one use of Buffer, which the cache has already counted.
  TBufferPin(TBufferedFile& file, T* buffer) : FFile(&file), FBuffer(buffer) {}
  ~TBufferPin() { Release(); }

  TBufferPin(TBufferPin&& other) noexcept
      : FFile(std::exchange(other.FFile, nullptr)),
        FBuffer(std::exchange(other.FBuffer, nullptr)) {}
  TBufferPin& operator=(TBufferPin&& other) noexcept {
    if (this != &other) {
      Release();
      FFile = std::exchange(other.FFile, nullptr);
      FBuffer = std::exchange(other.FBuffer, nullptr);
    }
    return *this;
  }
  TBufferPin(const TBufferPin&) = delete;
  TBufferPin& operator=(const TBufferPin&) = delete;

  // The same use, seen as a derived kind of block (a record, a page, a BLOB block).
  template <typename U>
  TBufferPin<U> As() && {
    if (FBuffer == nullptr) return {};
    U* derived = static_cast<U*>(FBuffer);
    TBufferedFile* file = std::exchange(FFile, nullptr);
    FBuffer = nullptr;
    return TBufferPin<U>(*file, derived);
  }

  // Gives the block back now; the pin is empty afterwards.
  void Release() {
    if (FBuffer != nullptr) {
      QDB_INVARIANT(FFile != nullptr, "a pin that holds a block knows the block's file");
      T* buffer = std::exchange(FBuffer, nullptr);
      ReleaseBufferPin(*FFile, *buffer);
    }
    FFile = nullptr;
  }

  T* Get() const { return FBuffer; }
  T* operator->() const { return FBuffer; }
  T& operator*() const { return *FBuffer; }
  explicit operator bool() const { return FBuffer != nullptr; }

 private:
  // Invariant: FBuffer set means FFile set, and the pin owns one of FBuffer's uses; both are null
  // in an empty or moved-from pin.
  TBufferedFile* FFile = nullptr;
  T* FBuffer = nullptr;
};

}  // namespace qdb
