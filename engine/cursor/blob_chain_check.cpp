// The check of one BLOB's block chain during a verification or repair of its table. Every block
// met is marked in the walk's block bitmap, so a block that a second chain reaches, or that a
// chain reaches twice, is found however the chains run; a repair cuts the chain there.
//
// A block whose header cannot be read (a length past its data area, a negative link or total)
// is taken as the pointer to it being wrong: the chain ends before it, or the value is emptied
// when it is the first, so that the record can be read, changed and deleted again. Such a block
// is reached by no chain afterwards. So is the chain of a compressed value that does not
// decompress, the value emptied.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/blob_block.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_table.h"
#include "engine/storage/engine_compression.h"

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
  // GetBlock refuses a damaged block; the check takes it to cut the chain before it.
  auto block = [&](int32_t Number) {
    FReadAheadBlocks = 1;
    TBlockPin pin =
        FDataTable->BlobFile()->GetBuffer(this, 0, Number, kDirectionForward).As<TBlock>();
    if (!pin) RaiseCursorError(QDB_MEMOCORRUPT);
    return pin;
  };

  TBlockPin current = block(FirstBlock);
  if (current->Damaged()) {
    fault("Invalid BLOB offset in BLOB file");
    if (repair) FirstBlock = 0;
    return false;
  }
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
    TBlockPin following = block(next);
    if (following->Damaged()) {
      fault("Invalid intra-block pointer in BLOB file");
      if (repair) current->SetNextNumber(0);
      break;
    }
    if (counted < total) counted += current->Length();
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
  current.Release();
  // A compressed value must decompress, or no read, change or deletion of the record gets past
  // it; one that does not is emptied. A verification reads only a chain it found whole.
  if (Check.Compression != 0 && (sound || repair)) {
    std::vector<uint8_t> bytes;
    const int64_t length = block(FirstBlock)->TotalLength();
    int32_t number = FirstBlock;
    for (int32_t steps = 0; number != 0 && steps <= blocks &&
                            static_cast<int64_t>(bytes.size()) < length;
         ++steps) {
      TBlockPin pin = block(number);
      const auto wanted =
          static_cast<uint16_t>(std::min<int64_t>(capacity, length - std::ssize(bytes)));
      const size_t at = bytes.size();
      bytes.resize(at + wanted);
      bytes.resize(at + pin->GetBlockData(0, wanted, bytes.data() + at));
      number = pin->NextNumber();
    }
    try {
      if (!bytes.empty()) Decompress(bytes.data(), static_cast<int32_t>(bytes.size()));
    } catch (const EQDBEngineError&) {
      fault("Invalid compressed BLOB data in BLOB file");
      if (repair) FirstBlock = 0;
    }
  }
  return sound;
}

}  // namespace qdb
