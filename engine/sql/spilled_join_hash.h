// TSpilledJoinHash: a join target's records by key, for a target too large for the probe memo's
// bounds, kept in a work file so that its memory stays bounded whatever the target's size.
//
// The keys (all of one size) come with their records in the order the target's cursor shows
// them. They are gathered in memory up to a run's worth, each full run sorted by key (equal keys
// keeping their order) and written to the work file; at the end the runs are merged into one
// sorted list in the same file, of which only the first key of every block stays in memory. A
// look-up finds its block among those keys and reads the file from there: one read for a key
// whose records fit in a block. The file is made without a name (nothing is left behind when the
// process ends) in the first folder of those given that takes one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qdb {

class TSpilledJoinHash {
 public:
  // Keys of `keySize` bytes (16 at most); at most `runEntries` entries in memory while the runs
  // are made.
  TSpilledJoinHash(size_t keySize, size_t runEntries);
  ~TSpilledJoinHash();
  TSpilledJoinHash(const TSpilledJoinHash&) = delete;
  TSpilledJoinHash& operator=(const TSpilledJoinHash&) = delete;

  // The work file, made in the first of `folders` that takes one; false where none did.
  bool Open(const std::vector<std::string>& folders);
  // One record and its key, in the cursor's order; false once the work file refused a write.
  bool Add(const uint8_t* key, int32_t record);
  // The runs merged into the sorted list; false where the work file refused a read or a write.
  // `due` is asked once per block merged: true stops the merge (false is returned).
  bool Finish(const std::function<bool()>& due);
  // The records of `key`, in the cursor's order; none for a key the target does not hold.
  void Find(const uint8_t* key, std::vector<int32_t>& records);
  size_t Entries() const { return entries_; }

 private:
  struct TRun {
    uint64_t At = 0;  // of its first entry in the work file
    size_t Count = 0;
  };
  // The gathered entries sorted and written as one run; nothing without entries.
  bool WriteRun();
  bool WriteAt(uint64_t at, const uint8_t* bytes, size_t size);
  bool ReadAt(uint64_t at, uint8_t* bytes, size_t size) const;
  const uint8_t* KeyAt(const std::vector<uint8_t>& entries, size_t at) const {
    return entries.data() + at * entrySize_;
  }

  size_t keySize_;
  size_t entrySize_;  // the key, then the record number
  size_t runEntries_;
  int fd_ = -1;
  uint64_t end_ = 0;  // of what the file holds
  std::vector<uint8_t> gathered_;
  std::vector<TRun> runs_;
  size_t entries_ = 0;
  // The merged list: where it starts and the first key of each of its blocks.
  uint64_t listAt_ = 0;
  std::vector<uint8_t> blockKeys_;
  size_t blocks_ = 0;
  std::vector<uint8_t> block_;  // the look-ups' read buffer
};

}  // namespace qdb
