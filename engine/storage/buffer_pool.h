// TBufferPool: the memory of a file's cached blocks, taken from the heap a run of blocks at a time
// rather than one allocation per block.
//
// A result written row by row, or a table read into its cache, makes one buffer per block; each
// made on its own costs an allocation that, on a heap holding many blocks of several sizes, is
// a search of the heap's free lists. The pool hands out slots of one size (a buffer of the file's
// kind with room for its bytes, TBuffer::MakeWithRoom) cut from runs of kRunBytes, and takes
// back a slot when its buffer is freed, for the next block. The runs go back to the heap when
// every slot of the pool is back (the file's cache emptied and its spare buffers given up at its
// close), and with the pool.
//
// Slots lie one after another in a run at a step that is not a whole number of the processor's
// cache lines, for the reason TBuffer::SizeWithRoom gives. A request of another size (the file's
// block size changed) is not the pool's: the caller takes it from the heap.
//
// The pool belongs to one file and is used by one thread at a time, as its cache is; it must
// outlive every buffer made in it (the file's own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qdb {

class TBufferPool {
 public:
  TBufferPool() = default;
  ~TBufferPool();
  TBufferPool(const TBufferPool&) = delete;
  TBufferPool& operator=(const TBufferPool&) = delete;

  // A slot of `size` bytes, 16-byte aligned, its bytes left as they were; null when the pool
  // serves another size (the slots of the first request's size are still held).
  void* Take(size_t size);
  // A slot of this pool given back; never allocates.
  void Give(void* slot) noexcept;

  // Inspection.
  size_t SlotsHeld() const { return held_; }
  size_t Runs() const { return runs_.size(); }
  size_t SlotSize() const { return slotSize_; }

  // The bytes of one run (or one slot, when larger): below the size from which the heap maps
  // memory from the system afresh, so that a run freed (a statement's result closed) is taken
  // again, its pages in use already, by the next pool rather than faulted in and zeroed anew.
  static constexpr size_t kRunBytes = size_t{64} << 10;

 private:
  // Gives up every run; no slot is held.
  void Release();

  size_t slotSize_ = 0;  // 0: no size chosen yet
  size_t step_ = 0;      // the distance between two slots of a run
  size_t held_ = 0;
  size_t slotsMade_ = 0;
  std::vector<std::unique_ptr<std::byte[]>> runs_;
  std::vector<void*> free_;
};

}  // namespace qdb
