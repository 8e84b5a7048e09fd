// The check of one BLOB's block chain during a verification or repair of its table. Every block
// met is marked in the walk's block bitmap, so a block that a second chain reaches, or that a
// chain reaches twice, is found however the chains run; a repair cuts the chain there.
#include <algorithm>
#include <string>

#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/blob_block.h"

namespace qdb {

bool TDataCursor::VerifyBlobChain(const TBlobChainCheck& Check, int32_t& FirstBlock) {
  if (FirstBlock == 0) return true;
  const bool repair = !Check.VerifyOnly;
  const std::string tail = " for physical record # " + std::to_string(Check.PhysicalRecordNumber) +
                           " (logical record ID of " + std::to_string(Check.RecordID) +
                           (repair ? "), error fixed" : ")");
  bool sound = true;
  auto fault = [&](const char* Text) {
    DoLog(Text + tail);
    sound = false;
  };
  auto block = [&](int32_t Number) {
    TBlockPin pin = GetBlock(Number, kDirectionForward, 1);
    if (!pin) RaiseCursorError(QDB_MEMOCORRUPT);
    return pin;
  };

  TBlockPin current = block(FirstBlock);
  if (current->Signature() != Check.Signature) {
    if (!Check.FixBlobSignatures) {
      fault("Invalid BLOB offset in BLOB file");
      if (repair) FirstBlock = 0;
      return false;
    }
    if (repair) current->SetSignature(Check.Signature);
  }
  if (repair) current->SetPrevNumber(0);
  if (FBlockOffsetBitmap.BitSet(FirstBlock)) {
    fault("Invalid BLOB offset in BLOB file");
    if (repair) FirstBlock = 0;
    return false;
  }
  FBlockOffsetBitmap.SetBit(FirstBlock);

  const int64_t total = current->TotalLength();
  const int64_t capacity = BlobBlockBufferSize();
  const int32_t blocks = Check.BlocksHeld;
  int64_t counted = 0;
  int32_t currentNumber = FirstBlock;
  while (total > 0) {
    if (counted < total) {
      const auto expected = static_cast<uint16_t>(std::min(capacity, total - counted));
      if (current->Length() != expected) {
        fault("Invalid block size in BLOB file");
        if (repair) current->SetLength(expected);
      }
    }
    const int32_t next = current->NextNumber();
    if (next == 0) break;
    if (next < 0 || next > blocks) {
      fault("Invalid intra-block pointer in BLOB file");
      if (repair) current->SetNextNumber(0);
      break;
    }
    if (FBlockOffsetBitmap.BitSet(next)) {
      fault("Recursive intra-block pointer in BLOB file");
      if (repair) current->SetNextNumber(0);
      break;
    }
    FBlockOffsetBitmap.SetBit(next);
    if (counted < total) counted += current->Length();
    TBlockPin following = block(next);
    if (repair) following->SetPrevNumber(currentNumber);
    current = std::move(following);
    currentNumber = next;
  }
  if (counted < total) counted += current->Length();
  if (counted != total) {
    fault("BLOB size mismatch in BLOB file");
    if (repair) {
      current = block(FirstBlock);
      current->SetTotalLength(static_cast<int32_t>(counted));
    }
  }
  return sound;
}

}  // namespace qdb
