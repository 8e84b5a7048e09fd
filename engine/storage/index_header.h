// TIndexHeader: the 512-byte header at the start of a table's index file, and its stored form.
//
//   offset  width        field
//   0       int32        UpdateStamp     incremented on every header write
//   4       4            reserved, zero
//   8       uint8        VersionNum      6
//   9       16           FileSignature   MD5 digest of the engine's signature text
//   25      int32        NextFreePage    head of the chain of free pages, 0 when empty
//   29      int32        NextEndingPage  number of the next page added at the end
//   33      uint8        IndexCount      secondary indexes, 0 - 30
//   34      32 x int32   RootPages       root page of each definition slot, 0 when empty
//   162     32 x int32   DataRootPages   first raw page of each slot's data chain, 0 when none
//   290     uint8        IsDirty
//   291     221          reserved, zero
//
// The header is enciphered as one 512-byte unit when the table is encrypted.
#pragma once

#include <array>
#include <cstdint>

#include "engine/base/md5.h"

namespace qdb {

constexpr int32_t kIndexHeaderSize = 512;
// Definition slots: 0 the primary index, 1 - 30 secondary indexes, 31 the full-text index.
constexpr int kIndexSlotCount = 32;
constexpr uint8_t kMaxSecondaryIndexes = 30;
constexpr uint8_t kTextIndexSlot = 31;

struct TIndexHeader {
  int32_t UpdateStamp = 0;
  uint8_t VersionNum = 0;
  TMD5Digest FileSignature;
  int32_t NextFreePage = 0;
  int32_t NextEndingPage = 0;
  uint8_t IndexCount = 0;
  std::array<int32_t, kIndexSlotCount> RootPages{};
  std::array<int32_t, kIndexSlotCount> DataRootPages{};
  bool IsDirty = false;
};

void EncodeIndexHeader(const TIndexHeader& header, uint8_t* image);
TIndexHeader DecodeIndexHeader(const uint8_t* image);

}  // namespace qdb
