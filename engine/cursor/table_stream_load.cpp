// TDataCursor::LoadFromStream: the records of a table stream (table_stream_format.h) appended,
// copied or applied, and the cache-error callback through which an apply of cached updates
// decides on a record that fails.
//
// The stream comes from outside (a client, a file the caller read): every read is checked
// against the bytes left before it is made, and nothing past the end is ever touched.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/base/md5.h"
#include "engine/base/progress_steps.h"
#include "engine/base/unaligned.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/local_table_work.h"
#include "engine/expr/value_conversion.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

namespace {

constexpr size_t kRecordHashSize = 16;
// Room after a value for the terminator a string (or a wide string) may lack in the stream.
constexpr size_t kValuePadding = 8;

const char* const kNullByteError = "Invalid NULL byte in stream data";
const char* const kDataValueError = "Invalid data value in stream data";

// A date or timestamp that is no value of its type: cut short, NaN, or outside the dialect's
// dates.
bool BadDateTimeValue(const TStreamField& field, const uint8_t* bytes) {
  const size_t size = field.DataType == kTypeDate        ? sizeof(int32_t)
                      : field.DataType == kTypeTimeStamp ? sizeof(double)
                                                         : 0;
  return size > 0 && (field.DataSize < size || !DateTimeValueInRange(field.DataType, bytes));
}

}  // namespace

// One load of a stream into a cursor: the stream's header and field list, then record by
// record its values read into a record of the cursor and written as the mode says.
class TStreamLoad {
 public:
  using TStreamMode = TDataCursor::TStreamMode;

  TStreamLoad(TDataCursor& Cursor, std::span<const uint8_t> Source, TStreamMode Mode)
      : FCursor(Cursor),
        FSource(Source),
        FMode(Mode),
        FReader(Source),
        FProgress(Cursor.DataSession().Progress()) {}

  void Run();

 private:
  // What a record of a stream in the copy and changes modes carries before its values.
  struct TStreamRecordHead {
    int32_t Number = 0;
    int32_t ID = 0;
    // Null in a stream older than the record hashes.
    const uint8_t* Hash = nullptr;
    bool Deleted = false;
  };

  // 11312 with the text, naming the field when given.
  [[noreturn]] void RaiseStreamError(const std::string& Text,
                                     const std::string& FieldName = {}) const {
    FCursor.RaiseCursorError(QDB_LOADSTREAMERROR, {.FieldName = FieldName, .Message = Text});
  }
  void Report();
  // The signature, the engine version and the fields, each found among the cursor's by name.
  void ReadHeader();
  void ReadRecords();
  TStreamRecordHead ReadRecordHead();
  // The record the stream's values go over: the destination's as it stands for a change, a
  // new one otherwise.
  void StartRecord(const TStreamRecordHead& Head, uint8_t* Record);
  void WriteRecord(const TStreamRecordHead& Head, uint8_t* Record, uint8_t* Old);
  // A change, deletion or append of a mode-2 stream, a failure handed to the cache-error
  // callback, which may have it retried, skipped or the load aborted.
  void ApplyWithCacheErrors(const TStreamRecordHead& Head, uint8_t* Record, uint8_t* Old);
  // One record of a mode-2 stream written: its deletion, change or append; Old receives the
  // destination's record as it stands.
  void ApplyStreamRecord(int32_t Number, bool Deleted, uint8_t* Record, uint8_t* Old,
                         const uint8_t* StreamHash);
  // The values of one record, each checked against the bytes left; with SkipValues (a deleted
  // record) only passed over.
  void ReadStreamValues(uint8_t* Record, bool SkipValues);
  // The cursor's index, range and record-ID setting given back, and its view refreshed.
  void Finish();

  TDataCursor& FCursor;
  const std::span<const uint8_t> FSource;
  const TStreamMode FMode;
  TStreamReader FReader;
  TProgressSteps FProgress;
  int64_t FVersion = 0;
  std::vector<TStreamField> FFields;
  std::string FFirstField;
  // A changes stream walks the destination in physical order, the former order given back after.
  bool FPhysical = false;
  uint8_t FFormerIndexPos = 0;
  bool FFormerRange = false;
};

void TStreamLoad::Report() {
  const size_t done = FReader.Position();
  const int64_t percent = FSource.empty() ? 100 : static_cast<int64_t>(done * 100 / FSource.size());
  if (!FProgress.Due(percent)) return;
  FProgress.Reported(percent);
  FCursor.DoProgress(static_cast<uint16_t>(percent));
}

void TStreamLoad::ReadHeader() {
  const auto engineSignature =
      MD5DigestToBytes(FCursor.DataSession().DataEngine()->SignatureDigest());
  const auto defaultSignature = MD5DigestToBytes(MD5String(kDefaultStreamSignature));
  const uint8_t* signature = FReader.Take(kStreamSignatureSize);
  if (signature == nullptr ||
      (std::memcmp(signature, engineSignature.data(), kStreamSignatureSize) != 0 &&
       std::memcmp(signature, defaultSignature.data(), kStreamSignatureSize) != 0))
    RaiseStreamError("Invalid signature in stream data");
  if (!FReader.Read(FVersion)) RaiseStreamError("Invalid engine version number in stream data");
  uint16_t count = 0;
  if (!FReader.Read(count) || count > kMaxStreamFields)
    RaiseStreamError("Invalid field count in stream data");
  FFields.resize(count);
  for (TStreamField& field : FFields) {
    uint8_t nameLength = 0;
    bool whole = FReader.Read(field.DataType);
    if (whole && FVersion < kStreamWordSizesVersion) {
      uint8_t size = 0;
      whole = FReader.Read(size);
      field.DataSize = size;
    } else if (whole) {
      whole = FReader.Read(field.DataSize);
    }
    whole = whole && FReader.Read(field.DataDecimals) && FReader.Read(nameLength);
    const uint8_t* name = whole ? FReader.Take(nameLength) : nullptr;
    if (name == nullptr) RaiseStreamError("Invalid field definitions in stream data");
    field.Name.assign(reinterpret_cast<const char*>(name), nameLength);
    const TFieldDefinition& definition = FCursor.GetFieldDefinitionByName(field.Name);
    for (uint16_t position = 1; position <= FCursor.FieldCount(); ++position)
      if (&FCursor.GetFieldDefinitionByPos(position) == &definition) field.Position = position;
  }
  FFirstField = FFields.empty() ? std::string() : FFields.front().Name;
}

TStreamLoad::TStreamRecordHead TStreamLoad::ReadRecordHead() {
  TStreamRecordHead head;
  if (FMode == TStreamMode::Records) return head;
  const bool streamHashes = FVersion >= kStreamHashVersion;
  uint8_t status = 0;
  const bool whole = FReader.Read(head.Number) && FReader.Read(head.ID) &&
                     (!streamHashes || (head.Hash = FReader.Take(kRecordHashSize)) != nullptr) &&
                     FReader.Read(status);
  if (!whole) RaiseStreamError(kNullByteError, FFirstField);
  head.Deleted = FMode == TStreamMode::Changes && status == kStreamRecordDeleted;
  return head;
}

void TStreamLoad::StartRecord(const TStreamRecordHead& Head, uint8_t* Record) {
  if (Head.Deleted) {
    FCursor.ClearRecord(Record);
  } else if (FMode == TStreamMode::Changes && Head.Number != 0) {
    // A change keeps what the stream does not carry (hidden fields, the BLOB chains it
    // leaves null) as the destination has it.
    FCursor.SetCurrentRecord(Head.Number);
    const TRecord& current = *FCursor.CurrentRecord();
    if (current.Number() == Head.Number && current.Status() != kRecordDeleted) {
      std::memcpy(Record, current.Buffer(), FCursor.RecordSize());
    } else {
      FCursor.InitRecord(Record);
    }
  } else {
    FCursor.InitRecord(Record);
  }
}

void TStreamLoad::WriteRecord(const TStreamRecordHead& Head, uint8_t* Record, uint8_t* Old) {
  ReadStreamValues(Record, Head.Deleted);
  StoreValue<int32_t>(Record + kRecordIDOffset, Head.ID);
  if (Head.Hash != nullptr) {
    std::memcpy(Record + kRecordHashOffset, Head.Hash, kRecordHashSize);
  } else if (FMode != TStreamMode::Records) {
    const auto computed = MD5DigestToBytes(FCursor.CalcRecordHash(Record));
    std::memcpy(Record + kRecordHashOffset, computed.data(), computed.size());
  }
  if (FMode == TStreamMode::Records) {
    FCursor.AppendRecord(Record, {.SetRecordHash = true});
  } else if (FMode == TStreamMode::Copy) {
    StoreValue<int32_t>(Record + kRecordLinkOffset, Head.Number);
    FCursor.AppendRecord(Record, {.CopyRecordNo = true});
  } else if (!(Head.Deleted && Head.Number == 0)) {
    // A record added and deleted again in the cache has nothing to apply.
    ApplyWithCacheErrors(Head, Record, Old);
  }
}

void TStreamLoad::ApplyWithCacheErrors(const TStreamRecordHead& Head, uint8_t* Record,
                                       uint8_t* Old) {
  const uint16_t recordSize = FCursor.RecordSize();
  bool retrying = false;
  for (;;) {
    try {
      ApplyStreamRecord(Head.Number, Head.Deleted, Record, Old, Head.Hash);
      return;
    } catch (const std::exception& e) {
      const TDataCursor::TCacheOperation operation =
          Head.Number == 0 ? TDataCursor::coAppend
                           : (Head.Deleted ? TDataCursor::coDelete : TDataCursor::coChange);
      const TRecord* current = FCursor.CurrentRecord();
      if (operation == TDataCursor::coAppend) {
        // The copy leaves out the record's open BLOBs: giving back the copy's uses
        // after the callback would free them under the record a retry writes.
        std::memcpy(Old, Record, recordSize);
        for (const TStreamField& field : FFields) {
          const TFieldDefinition& definition = FCursor.GetFieldDefinitionByPos(field.Position);
          if (definition.DataType == kTypeBlob)
            std::memset(Old + definition.Offset, 0, definition.DataSize + 1u);
        }
      } else if (current != nullptr && current->Number() == Head.Number) {
        std::memcpy(Old, current->Buffer(), recordSize);
      } else {
        FCursor.ClearRecord(Old);
      }
      uint8_t response = TDataCursor::kCacheErrorFail;
      FCursor.CacheError(Head.Number, Record, Old, e, operation, retrying, response);
      if (response == TDataCursor::kCacheErrorRetry) {
        retrying = true;
        continue;
      }
      if (response == TDataCursor::kCacheErrorSkip) return;
      if (response == TDataCursor::kCacheErrorAbort) throw EAbort();
      throw;
    }
  }
}

void TStreamLoad::ReadRecords() {
  if (FReader.Left() > 0 && FMode == TStreamMode::Changes) {
    FCursor.SetCurrentIndex(kPhysicalOrderPos);
    FCursor.FRangeInEffect = false;
    FCursor.UpdateFiltersInEffect();
    FPhysical = true;
  }
  FCursor.SetSuppressRecordIDs(FMode == TStreamMode::Copy);
  std::vector<uint8_t> record(FCursor.RecordSize(), 0);
  std::vector<uint8_t> old(FCursor.RecordSize(), 0);
  const bool blobs = FCursor.BlobFieldCount() > 0;
  while (FReader.Left() > 0) {
    const TStreamRecordHead head = ReadRecordHead();
    StartRecord(head, record.data());
    try {
      WriteRecord(head, record.data(), old.data());
    } catch (...) {
      if (blobs) FCursor.ReleaseBlobHandles(record.data(), false);
      throw;
    }
    if (blobs) FCursor.ReleaseBlobHandles(record.data(), false);
    Report();
  }
  if (FProgress.Last() != 100) FCursor.DoProgress(100);
}

void TStreamLoad::Finish() {
  FCursor.SetSuppressRecordIDs(false);
  if (FPhysical) {
    FCursor.SetCurrentIndex(FFormerIndexPos);
    FCursor.FRangeInEffect = FFormerRange;
    FCursor.UpdateFiltersInEffect();
  }
  // Appends made without a refresh of the range: the cursor would show none of them.
  FCursor.ForceRefresh();
}

void TStreamLoad::Run() {
  if (FSource.empty()) {
    FCursor.DoProgress(100);
    return;
  }
  ReadHeader();
  Report();
  FFormerIndexPos = FCursor.IndexPos();
  FFormerRange = FCursor.RangeInEffect();
  try {
    ReadRecords();
  } catch (...) {
    try {
      Finish();
    } catch (...) {
      // The load's own failure is the one the caller learns of.
    }
    throw;
  }
  Finish();
}

void TDataCursor::LoadFromStream(std::span<const uint8_t> Source, TStreamMode Mode) {
  TableWork().LoadFromStream(Source, Mode);
}

void TLocalTableWork::LoadFromStream(std::span<const uint8_t> Source,
                                     TDataCursor::TStreamMode Mode) {
  TStreamLoad(FCursor, Source, Mode).Run();
}

void TStreamLoad::ApplyStreamRecord(int32_t Number, bool Deleted, uint8_t* Record, uint8_t* Old,
                                    const uint8_t* StreamHash) {
  if (Number == 0) {
    // The new record's own digest: the stream's was taken over another table's layout.
    FCursor.AppendRecord(Record, {.SetRecordHash = true});
    return;
  }
  FCursor.SetCurrentRecord(Number);
  const TRecord& current = *FCursor.CurrentRecord();
  if (current.Number() != Number || current.Status() == kRecordDeleted)
    FCursor.RaiseCursorError(QDB_KEYORRECDELETED);
  // The hash the record had when the cache took it: another writer's change since then
  // refuses the write. A stream without hashes can only take the record as it stands.
  const uint8_t* readHash = StreamHash ? StreamHash : current.Buffer() + kRecordHashOffset;
  if (Deleted) {
    std::memcpy(Record + kRecordHashOffset, readHash, kRecordHashSize);
    FCursor.DeleteRecord(Record, false);
    return;
  }
  std::memcpy(Old, Record, FCursor.RecordSize());
  std::memcpy(Old + kRecordHashOffset, readHash, kRecordHashSize);
  const uint16_t code = FCursor.GetCurrentRecord(Old, true);
  if (code != 0) FCursor.RaiseCursorError(code);
  try {
    FCursor.ModifyRecord(Record, {.UnlockIt = true});
  } catch (...) {
    try {
      // A pessimistic edit left locked would refuse the retry and every later writer.
      FCursor.CancelRecord();
    } catch (...) {
      // The write's own failure is reported.
    }
    throw;
  }
}

void TStreamLoad::ReadStreamValues(uint8_t* Record, bool SkipValues) {
  std::vector<uint8_t> value;
  for (const TStreamField& streamField : FFields) {
    const TFieldDefinition& field = FCursor.GetFieldDefinitionByPos(streamField.Position);
    uint8_t presence = 0;
    if (!FReader.Read(presence)) RaiseStreamError(kNullByteError, streamField.Name);
    if (presence == 0) {
      if (!SkipValues) FCursor.PutField(streamField.Position, Record, nullptr, true, false);
      continue;
    }
    const bool streamBlob = streamField.DataType == kTypeBlob;
    if (field.DataType == kTypeBlob) {
      if (!streamBlob) RaiseStreamError(kDataValueError, streamField.Name);
      int32_t size = 0;
      if (!FReader.Read(size))
        RaiseStreamError("Invalid BLOB field size in stream data", streamField.Name);
      const uint8_t* content = size >= 0 ? FReader.Take(static_cast<size_t>(size)) : nullptr;
      if (content == nullptr)
        RaiseStreamError("Invalid BLOB data value in stream data", streamField.Name);
      if (SkipValues) continue;
      FCursor.OpenBlob(streamField.Position, Record, bmReadWrite);
      FCursor.TruncateBlob(streamField.Position, Record, 0);
      FCursor.PutBlob(streamField.Position, Record, 0, content, size);
      continue;
    }
    // A BLOB's content is no value of another type, and its bytes are not a data size long.
    if (streamBlob) RaiseStreamError(kDataValueError, streamField.Name);
    const uint8_t* bytes = FReader.Take(streamField.DataSize);
    if (bytes == nullptr) RaiseStreamError(kDataValueError, streamField.Name);
    if (BadDateTimeValue(streamField, bytes)) RaiseStreamError(kDataValueError, streamField.Name);
    if (SkipValues) continue;
    value.assign(std::max<size_t>(streamField.DataSize, field.DataSize) + kValuePadding, 0);
    std::memcpy(value.data(), bytes, streamField.DataSize);
    if ((streamField.DataType != field.DataType || streamField.DataSize != field.DataSize) &&
        !ConvertValue(streamField.DataType, streamField.DataSize, streamField.DataDecimals,
                      field.DataType, field.DataSize, field.DataDecimals, value.data()))
      RaiseStreamError(kDataValueError, streamField.Name);
    FCursor.PutField(streamField.Position, Record, value.data(), true, false);
  }
}

void TDataCursor::CacheError(int32_t RecordNumber, uint8_t* RecordBuffer, uint8_t* OldRecordBuffer,
                             const std::exception& E, TCacheOperation OperationType, bool Retrying,
                             uint8_t& Response) {
  Response = kCacheErrorFail;
  if (FCacheErrorCallback == nullptr) return;
  try {
    FCacheErrorCallback(FCacheErrorClientData, RecordNumber, FRecordSize, RecordBuffer,
                        OldRecordBuffer, E, OperationType, Retrying, Response);
  } catch (...) {
    if (BlobFieldCount() > 0) ReleaseBlobHandles(OldRecordBuffer, false);
    throw;
  }
  if (BlobFieldCount() > 0) ReleaseBlobHandles(OldRecordBuffer, false);
}

void TDataCursor::SetCacheErrorCallback(void* ClientData, pCacheErrorCallback Callback) {
  FCacheErrorCallback = Callback;
  FCacheErrorClientData = Callback ? ClientData : nullptr;
}

}  // namespace qdb
