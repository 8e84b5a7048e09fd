// Verification and repair of a closed table: one walk over the headers, the records with their
// IDs, hashes, auto-increment values and BLOB chains, the indexes and the table's counters, each
// fault one line of fixed text in the log. The texts are read by people and by the tests alike;
// "(logical record ID of" without a space before it in the repair's BLOB pointer line is part of
// that text.
//
// A verification writes nothing: a record ID it would replace is replaced in a copy only. Undoing
// deletions writes records, so it always runs as a repair, which also puts the still-deleted
// records on a free chain started empty and builds every index again; otherwise the next append
// would take a recovered record's slot.
#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/locale_string_list.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_work.h"
#include "engine/cursor/record_fields.h"
#include "engine/cursor/stepped_progress.h"
#include "engine/storage/blob_block.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_file.h"
#include "engine/storage/stored_layout.h"
#include "platform/rtl/date_text.h"

namespace qdb {

// The running values of one walk.
struct TDataCursor::TRepairWalk {
  bool Verify = false;
  bool Forced = false;
  bool Recover = false;
  bool FixBlobSignatures = false;
  bool Result = true;
  bool IndexValid = true;
  // Every field lies inside the record: the walk may read the records' fields. A header the
  // check found bad (and a verification leaves so) may place them anywhere.
  bool FieldsReadable = true;
  int32_t StartLastRecordID = 0;
  int32_t VerifyNextID = 0;
  int32_t MaxRecordID = 0;
  int32_t MaxAutoInc = 0;
  int32_t LiveCount = 0;
  // The BLOB blocks both the header counts and the file holds.
  int32_t BlocksHeld = 0;

  // "verification" or "repair", as the per-record lines name the mode.
  const char* Mode() const { return Verify ? "verification" : "repair"; }
};

namespace {

std::string RecordPart(int32_t Number, int32_t ID) {
  return " for physical record # " + std::to_string(Number) + " (logical record ID of " +
         std::to_string(ID) + ")";
}

std::string ErrorText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

bool TDataCursor::FindRecordID(int32_t RecordID, size_t& Index) const {
  const auto at = std::lower_bound(FRecordIDList.begin(), FRecordIDList.end(), RecordID);
  Index = static_cast<size_t>(at - FRecordIDList.begin());
  return at != FRecordIDList.end() && *at == RecordID;
}

bool TDataCursor::RepairTable(const TRepairOptions& Options) {
  return TableWork().RepairTable(Options);
}

bool TDataCursor::LocalRepairTable(const TRepairOptions& Options) {
  TRepairWalk walk;
  walk.Recover = Options.RecoverDeletedRecords;
  walk.Verify = Options.VerifyOnly && !walk.Recover;
  // A verification cannot rebuild, so it checks the indexes whatever it was asked.
  walk.Forced = !walk.Verify && (Options.ForceIndexRebuild || walk.Recover);
  walk.FixBlobSignatures = Options.FixBlobSignatures;
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  if (!walk.Verify) CheckNotReadOnly();

  const std::string name = ProperTableName();
  const char* what = walk.Verify ? "Verification of table " : "Repair of table ";
  FRepairing = true;
  try {
    OpenCursor();
    DoLog(what + name + " started at " + DateTimeToStr(Now()));

    {
      TSteppedProgress headers(*this, walk.Verify ? "Verifying headers" : "Repairing headers");
      headers.Send(0);
      const THeaderSet valid = FDataTable->RepairHeaders(
          this, walk.Verify ? THeaderRepair::VerifyOnly : THeaderRepair::Repair);
      walk.Result = valid.Data && valid.Index && valid.Blob;
      walk.IndexValid = valid.Index;
      const int32_t openedLocale = FLocaleID;
      if (!valid.Data) walk.FieldsReadable = TakeCheckedLayout();
      // Keys ordered by another locale than the table now has are no keys of it.
      if (FLocaleID != openedLocale) walk.IndexValid = false;
      // Records whose fields cannot be read cannot be matched with the indexes.
      if (!walk.FieldsReadable) walk.IndexValid = false;
      try {
        ReadTextIndexParams();
      } catch (...) {
        if (walk.Verify) {
          DoLog("Invalid or corrupt text indexing parameters in index");
        } else {
          DoLog("Invalid or corrupt text indexing parameters in index, error fixed");
          TLocaleStringList stopWords;
          TCharSet spaceChars{};
          TCharSet includeChars{};
          TDataEngine::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
          std::vector<std::string> words;
          for (int i = 0; i < stopWords.Count(); ++i) words.push_back(stopWords.Strings(i));
          SetTextIndexParams(&words, spaceChars, includeChars);
        }
        walk.IndexValid = false;
        walk.Result = false;
      }
      FTextParamsRead = true;
      headers.Send(100);
    }

    SetCurrentIndex(kPhysicalOrderPos);
    // The walk and what it keeps per record and per block go no further than the files hold: a
    // verification leaves a damaged header's counts as they are, and a count past the end of its
    // file (found and logged by the header check) would size the lists by gigabytes.
    const int32_t used = std::min(PhysicalRecordsUsed(), FDataTable->DataFile()->BlocksHeld());
    FRecordIDList.clear();
    FRecordIDList.reserve(static_cast<size_t>(std::max(0, used)));
    walk.BlocksHeld = BlobFieldCount() > 0
                          ? std::min(PhysicalBlocksUsed(), FDataTable->BlobFile()->BlocksHeld())
                          : 0;
    FBlockOffsetBitmap.SetBitCount(BlobFieldCount() > 0 ? walk.BlocksHeld + 1 : 0);
    FBlockOffsetBitmap.ClearBits();
    walk.StartLastRecordID = LastRecordID();
    walk.VerifyNextID = walk.StartLastRecordID;

    TSteppedProgress records(*this, walk.Verify ? "Verifying record, index, and BLOB data"
                                                : "Repairing record, index, and BLOB data");
    for (int32_t number = 1; number <= used; ++number) {
      RepairRecord(walk, number);
      records.Report(number, used);
    }
    records.Finish();
    CheckFreeBlocks(walk);

    if (walk.IndexValid && !walk.Forced) CheckIndexTrees(walk);
    if (walk.Forced || !walk.IndexValid) {
      if (walk.Verify) {
        DoLog("Indexes do not match record data and are invalid");
      } else {
        if (!walk.Forced)
          DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
        // Keys are built from the fields: with fields outside the record there is nothing to
        // build them from, and the indexes stay as they are.
        if (walk.FieldsReadable) RebuildIndexes(walk);
        if (!walk.Forced && walk.FieldsReadable) DoLog("Invalid indexes fixed");
      }
      if (!walk.Forced) walk.Result = false;
    }
    CheckTableCounters(walk);
    if (!walk.Verify) {
      FlushBuffers(true, {.ForceHeaders = {.Data = true, .Index = true, .Blob = true}});
      // A repair rewrites what it mends in place, the index file cut and built anew: all of it
      // reaches the disk before the repair answers, or a later commit's journal would keep pages
      // of an index a power cut leaves half old, half new.
      FlushOSBuffers();
    }
  } catch (...) {
    FRepairing = false;
    FRecordIDList.clear();
    try {
      CloseCursor(true);
    } catch (...) {
      // Cleanup before the rethrow: the repair's own failure is the one to report.
    }
    throw;
  }
  FRepairing = false;
  FRecordIDList.clear();
  FBlockOffsetBitmap.SetBitCount(0);
  const std::string completed = what + name + " completed at ";
  if (walk.Verify) {
    DoLog(completed + DateTimeToStr(Now()));
    CloseCursor(true);
    return walk.Result;
  }
  // The close clears the callbacks; the confirming verification and the last line still go to
  // them, which are cleared afterwards as by a close.
  const pLogCallback log = FLogCallback;
  void* const logData = FLogClientData;
  const pSteppedProgressCallback stepped = FSteppedProgressCallback;
  void* const steppedData = FSteppedProgressClientData;
  CloseCursor(true);
  SetLogCallback(logData, log);
  SetSteppedProgressCallback(steppedData, stepped);
  try {
    ConfirmRepaired();
  } catch (...) {
    ClearCallbacks();
    throw;
  }
  SetLogCallback(logData, log);
  DoLog(completed + DateTimeToStr(Now()));
  ClearCallbacks();
  return walk.Result;
}

// A repair answers for a table that verifies clean. What it could not mend (a field length or
// type it cannot know, or a fault it did not see) a verification finds: its lines are logged and
// the repair fails. A clean verification logs nothing.
void TDataCursor::ConfirmRepaired() {
  std::vector<std::string> lines;
  const pLogCallback log = FLogCallback;
  void* const logData = FLogClientData;
  SetLogCallback(&lines, [](void* Data, const std::string& Line) {
    static_cast<std::vector<std::string>*>(Data)->push_back(Line);
    return true;
  });
  bool clean = false;
  try {
    clean = LocalRepairTable({.VerifyOnly = true});
  } catch (...) {
    SetLogCallback(logData, log);
    throw;
  }
  SetLogCallback(logData, log);
  if (clean) return;
  // The first and last lines are the verification's start and end.
  for (size_t at = 1; at + 1 < lines.size(); ++at) DoLog(lines[at]);
  RaiseCursorError(QDB_HEADERCORRUPT);
}

void TDataCursor::RepairRecord(TRepairWalk& Walk, int32_t Number) {
  // A record that cannot be fetched ends the operation.
  TRecordPin record = GetRecordThroughChanges(Number, kDirectionForward, true);
  std::vector<uint8_t> image(record->Buffer(), record->Buffer() + FRecordSize);
  PutRecordNo(Number, image.data());
  int32_t id = GetRecordID(image.data());
  try {
    size_t at = 0;
    if (id == 0 || FindRecordID(id, at)) {
      const std::string line =
          "Record ID " + std::to_string(id) + " for physical record # " + std::to_string(Number) +
          " is invalid";
      if (Walk.Verify) {
        DoLog(line);
        id = ++Walk.VerifyNextID;
      } else {
        DoLog(line + ", error fixed");
        id = NextRecordID();
        record->SetID(id);
      }
      PutRecordID(id, image.data());
      Walk.Result = false;
      FindRecordID(id, at);
    }
    FRecordIDList.insert(FRecordIDList.begin() + static_cast<std::ptrdiff_t>(at), id);
    Walk.MaxRecordID = std::max(Walk.MaxRecordID, id);

    if (record->Status() == kRecordDeleted && Walk.Recover) {
      record->SetNextFreeNumber(0);
      record->SetStatus(kRecordActive);
      record->SetOriginalNumber(Number);
      PutRecordStatus(kRecordActive, image.data());
    }
    if (record->Status() == kRecordDeleted) {
      // The header repair started the free chain empty, so each slot goes on it once.
      if (!Walk.Verify) ReleaseRecord(*record);
      if (Walk.FieldsReadable) CheckRecordBlobs(Walk, *record, image.data());
      return;
    }

    if (!Walk.FieldsReadable) {
      ++Walk.LiveCount;
      SetCurrentIndex(kPhysicalOrderPos);
      return;
    }
    const TMD5Digest hash = CalcRecordHash(image.data());
    if (hash != GetRecordHash(image.data())) {
      const std::string line = "Checksum" + RecordPart(Number, id) +
                               " is invalid and the data is most likely corrupted";
      if (Walk.Verify) {
        DoLog(line);
      } else {
        DoLog(line + ", error fixed");
        record->SetHash(hash);
        PutRecordHash(hash, image.data());
      }
      Walk.Result = false;
    }
    ++Walk.LiveCount;

    if (!Walk.Forced && Walk.IndexValid) {
      try {
        TKeyBuffer key{};
        for (uint8_t pos = 0; pos <= IndexCount() && Walk.IndexValid; ++pos) {
          SetCurrentIndex(pos);
          GetKeyValues(image.data(), key.data());
          if (!VerifyKey(key.data(), Number)) Walk.IndexValid = false;
        }
      } catch (...) {
        Walk.IndexValid = false;
      }
    }

    for (const TFieldDefinition& field : PhysicalFields()) {
      if (field.DataType != kTypeInteger || field.SubType != kSubTypeAutoInc) continue;
      int32_t value = 0;
      if (GetFieldValue(field, image.data(), &value)) continue;
      Walk.MaxAutoInc = std::max(Walk.MaxAutoInc, value);
    }

    CheckRecordBlobs(Walk, *record, image.data());

    if (!Walk.Forced && Walk.IndexValid) {
      record.Release();
      try {
        if (!VerifyTextIndexWords(image.data())) Walk.IndexValid = false;
      } catch (...) {
        Walk.IndexValid = false;
      }
    }
  } catch (...) {
    DoLog("Unexpected error '" + ErrorText(std::current_exception()) + "' during " + Walk.Mode() +
          RecordPart(Number, id) + ", continuing with " + Walk.Mode());
    Walk.Result = false;
  }
  SetCurrentIndex(kPhysicalOrderPos);
}

bool TDataCursor::TakeCheckedLayout() {
  FDataTable->DataFile()->FreeBuffers();
  TakeTableShape();
  BuildFieldList();
  SizeRecordBuffers();
  const int32_t length = PhysicalRecordSize();
  for (const TFieldDefinition& field : PhysicalFields()) {
    if (field.Offset < kRecordFieldsOffset || field.Offset + int32_t{field.DataSize} + 1 > length)
      return false;
  }
  return true;
}

void TDataCursor::CheckRecordBlobs(TRepairWalk& Walk, TRecord& Record, uint8_t* Image) {
  const int32_t number = GetRecordNo(Image);
  const int32_t id = GetRecordID(Image);
  for (const TFieldDefinition& field : PhysicalFields()) {
    if (field.DataType != kTypeBlob) continue;
    uint8_t* slot = Image + field.Offset;
    const int32_t stored = GetInt32LE(slot + 1);
    int32_t block = stored;
    const bool blank = slot[0] == 0;
    bool sound = true;
    auto badPointer = [&] {
      DoLog("Invalid BLOB offset into BLOB file for physical record # " + std::to_string(number) +
            (Walk.Verify ? " (logical record ID of " + std::to_string(id) + ")"
                         : "(logical record ID of " + std::to_string(id) + "), error fixed"));
      sound = false;
    };
    if (block != 0) {
      if (block < 0 || block > Walk.BlocksHeld) {
        badPointer();
        block = 0;
      } else {
        sound = VerifyBlobChain({.VerifyOnly = Walk.Verify,
                                 .FixBlobSignatures = Walk.FixBlobSignatures,
                                 .RecordID = id,
                                 .PhysicalRecordNumber = number,
                                 .Signature = GetBlobSignatureValue(field, Image),
                                 .BlocksHeld = Walk.BlocksHeld,
                                 .Compression = field.Compression},
                                block);
      }
    } else if (!blank) {
      badPointer();
    }
    if (!sound) Walk.Result = false;
    if (Walk.Verify || (block == stored && (block != 0 || blank))) continue;
    PutInt32LE(slot + 1, block);
    if (block == 0) slot[0] = 0;
    std::memcpy(Record.Buffer() + field.Offset, slot, 1 + 4);
    Record.SetIsDirty(true);
  }
}

void TDataCursor::CheckIndexTrees(TRepairWalk& Walk) {
  const uint8_t count = IndexCount();
  TSteppedProgress progress(*this,
                            Walk.Verify ? "Verifying index data" : "Repairing index data");
  for (uint8_t pos = 0; pos <= count && Walk.IndexValid && Walk.LiveCount > 0; ++pos) {
    try {
      SetCurrentIndex(pos);
      if (!VerifyIndexPage(FDataTable->IndexFile()->GetRootPageNumber(pos), nullptr,
                           Walk.LiveCount))
        Walk.IndexValid = false;
    } catch (...) {
      Walk.IndexValid = false;
    }
    if (count > 0) progress.Report(pos, count);
  }
  if (count > 0) progress.Finish();
  SetCurrentIndex(kPhysicalOrderPos);
}

void TDataCursor::RebuildIndexes(TRepairWalk& Walk) {
  GetTextIndexParams();
  FTextParamsDirty = true;
  EmptyIndex();
  const int32_t used = PhysicalRecordsUsed();
  TSteppedProgress progress(*this, Walk.Forced ? "Rebuilding indexes" : "Repairing indexes");
  TKeyBuffer key{};
  for (int32_t number = 1; number <= used; ++number) {
    std::vector<uint8_t> image;
    {
      TRecordPin record = GetRecordThroughChanges(number, kDirectionForward, true);
      if (record->Status() != kRecordDeleted)
        image.assign(record->Buffer(), record->Buffer() + FRecordSize);
    }
    if (!image.empty()) {
      PutRecordNo(number, image.data());
      const int32_t id = GetRecordID(image.data());
      try {
        const uint8_t count = IndexCount();
        for (uint8_t pos = 0; pos <= count; ++pos) {
          if (!IndexIsUnique(pos)) continue;
          SetCurrentIndex(pos);
          GetKeyValues(image.data(), key.data());
          if (KeyExists(key.data())) RaiseKeyViolation();
        }
        for (uint8_t pos = 0; pos <= count; ++pos) {
          SetCurrentIndex(pos);
          GetKeyValues(image.data(), key.data());
          InsertKey(key.data(), number);
        }
        RebuildTextIndexWords(image.data());
      } catch (const EQDBEngineError& error) {
        if (error.ErrorCode() != QDB_KEYVIOL) {
          DoLog("Unexpected error '" + std::string(error.what()) +
                "' during rebuild of index keys" + RecordPart(number, id) +
                ", continuing with repair");
        } else {
          DoLog("Error rebuilding index keys" + RecordPart(number, id) +
                ", error fixed but physical record deleted");
          // No key of the record went in; its words may have.
          DeleteRecordAndKeys(number, 0);
          --Walk.LiveCount;
        }
        Walk.Result = false;
      } catch (const std::exception& error) {
        DoLog("Unexpected error '" + std::string(error.what()) +
              "' during rebuild of index keys" + RecordPart(number, id) +
              ", continuing with repair");
        Walk.Result = false;
      }
    }
    progress.Report(number, used);
  }
  progress.Finish();
  SetCurrentIndex(kPhysicalOrderPos);
}

// The free BLOB blocks are where the next values go: each on the chain lies in the file, is on
// no value's chain nor met twice, and has a header the read takes, or the next writes fail
// (8963) or give one block to two values. The repair ends the chain before the first that is
// not; the blocks after it stay unused.
void TDataCursor::CheckFreeBlocks(TRepairWalk& Walk) {
  if (BlobFieldCount() == 0) return;
  TBlobFile& file = *FDataTable->BlobFile();
  int32_t number = file.GetNextFreeBlockNumber();
  // An empty chain, or a head the header check has found.
  if (!file.ValidBlockPointer(number)) return;
  TBlockPin previous;
  while (number != 0) {
    bool sound = number > 0 && number <= Walk.BlocksHeld && !FBlockOffsetBitmap.BitSet(number);
    TBlockPin block;
    if (sound) {
      // GetBlock refuses a damaged block; the check takes it to end the chain before it.
      FReadAheadBlocks = 1;
      block = file.GetBuffer(this, 0, number, kDirectionForward).As<TBlock>();
      if (!block) RaiseCursorError(QDB_MEMOCORRUPT);
      sound = !block->Damaged();
    }
    if (!sound) {
      Walk.Result = false;
      if (Walk.Verify) {
        DoLog("Invalid free BLOB block chain in BLOB file");
      } else {
        DoLog("Invalid free BLOB block chain in BLOB file, error fixed");
        if (previous)
          previous->SetNextNumber(0);
        else
          file.SetNextFreeBlockNumber(0);
      }
      return;
    }
    FBlockOffsetBitmap.SetBit(number);
    number = block->NextNumber();
    previous = std::move(block);
  }
}

void TDataCursor::CheckTableCounters(TRepairWalk& Walk) {
  if (Walk.Verify) {
    if (Walk.VerifyNextID < Walk.MaxRecordID || Walk.VerifyNextID == INT32_MAX) {
      DoLog("Invalid next available record ID of " + std::to_string(Walk.VerifyNextID));
      Walk.Result = false;
    }
  } else if (LastRecordID() < Walk.MaxRecordID || Walk.StartLastRecordID == INT32_MAX) {
    DoLog("Invalid next available record ID of " + std::to_string(LastRecordID()) +
          ", error fixed");
    SetLastRecordID(Walk.MaxRecordID);
    Walk.Result = false;
  }

  const int32_t lastAutoInc = LastAutoIncID();
  if (lastAutoInc < Walk.MaxAutoInc || lastAutoInc == INT32_MAX) {
    const std::string line = "Invalid next available auto-increment value of " +
                             std::to_string(lastAutoInc);
    if (Walk.Verify) {
      DoLog(line);
    } else {
      DoLog(line + ", error fixed");
      SetLastAutoIncID(Walk.MaxAutoInc);
    }
    Walk.Result = false;
  }

  const int32_t total = FDataTable->RecordCount();
  if (total != Walk.LiveCount) {
    if (Walk.Recover)
      DoLog("Record count adjusted to reflect undeleted records");
    else
      DoLog("Invalid total record count of " + std::to_string(total) +
            (Walk.Verify ? "" : ", error fixed"));
    if (!Walk.Verify) SetTotalRecordCount(Walk.LiveCount);
    Walk.Result = false;
  }
}

int64_t TDataCursor::GetBlobSpaceUsed() {
  if (!FIsOpen || BlobFieldCount() == 0) return 0;
  const TCursorReadOperation read(*this);
  const int64_t blockSize = BlobBlockSize();
  const int64_t capacity = BlobBlockBufferSize();
  const int32_t blocks = PhysicalBlocksUsed();
  const int32_t used = PhysicalRecordsUsed();
  int64_t bytes = 0;
  for (int32_t number = 1; number <= used; ++number) {
    std::vector<int32_t> firsts;
    {
      TRecordPin record = GetRecordThroughChanges(number, kDirectionForward, false);
      for (const TFieldDefinition& field : PhysicalFields()) {
        if (field.DataType != kTypeBlob) continue;
        const uint8_t* slot = record->Buffer() + field.Offset;
        const int32_t first = GetInt32LE(slot + 1);
        if (slot[0] != 0 && first > 0 && first <= blocks) firsts.push_back(first);
      }
    }
    for (int32_t first : firsts) {
      TBlockPin block = GetBlock(first, kDirectionNone, 1);
      if (!block) RaiseCursorError(QDB_MEMOCORRUPT);
      const int64_t length = std::max(0, block->TotalLength());
      bytes += (length + capacity - 1) / capacity * blockSize;
    }
  }
  // The free chain, bounded by the blocks in the file so that a looping chain ends.
  int32_t next = NextFreeBlockNumber();
  for (int32_t steps = 0; next > 0 && next <= blocks && steps < blocks; ++steps) {
    bytes += blockSize;
    TBlockPin block = GetBlock(next, kDirectionNone, 1);
    if (!block) RaiseCursorError(QDB_MEMOCORRUPT);
    next = block->NextNumber();
  }
  return bytes;
}

}  // namespace qdb
