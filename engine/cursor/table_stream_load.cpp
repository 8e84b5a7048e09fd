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

}  // namespace

void TDataCursor::RaiseStreamError(const std::string& Text, const std::string& FieldName) const {
  RaiseCursorError(QDB_LOADSTREAMERROR, {.FieldName = FieldName, .Message = Text});
}

void TDataCursor::LoadFromStream(std::span<const uint8_t> Source, TStreamMode Mode) {
  if (IsRemote()) return RemoteLoadFromStream(Source, Mode);
  TProgressSteps progress(DataSession().Progress());
  auto report = [&](size_t done) {
    const int64_t percent = Source.empty() ? 100 : static_cast<int64_t>(done * 100 / Source.size());
    if (!progress.Due(percent)) return;
    progress.Reported(percent);
    DoProgress(static_cast<uint16_t>(percent));
  };
  if (Source.empty()) {
    DoProgress(100);
    return;
  }

  TStreamReader reader(Source);
  const auto engineSignature = MD5DigestToBytes(DataSession().DataEngine()->SignatureDigest());
  const auto defaultSignature = MD5DigestToBytes(MD5String(kDefaultStreamSignature));
  const uint8_t* signature = reader.Take(kStreamSignatureSize);
  if (signature == nullptr ||
      (std::memcmp(signature, engineSignature.data(), kStreamSignatureSize) != 0 &&
       std::memcmp(signature, defaultSignature.data(), kStreamSignatureSize) != 0))
    RaiseStreamError("Invalid signature in stream data");
  int64_t version = 0;
  if (!reader.Read(version)) RaiseStreamError("Invalid engine version number in stream data");
  uint16_t count = 0;
  if (!reader.Read(count) || count > kMaxStreamFields)
    RaiseStreamError("Invalid field count in stream data");
  std::vector<TStreamField> fields(count);
  for (TStreamField& field : fields) {
    uint8_t nameLength = 0;
    bool whole = reader.Read(field.DataType);
    if (whole && version < kStreamWordSizesVersion) {
      uint8_t size = 0;
      whole = reader.Read(size);
      field.DataSize = size;
    } else if (whole) {
      whole = reader.Read(field.DataSize);
    }
    whole = whole && reader.Read(field.DataDecimals) && reader.Read(nameLength);
    const uint8_t* name = whole ? reader.Take(nameLength) : nullptr;
    if (name == nullptr) RaiseStreamError("Invalid field definitions in stream data");
    field.Name.assign(reinterpret_cast<const char*>(name), nameLength);
    const TFieldDefinition& definition = GetFieldDefinitionByName(field.Name);
    for (uint16_t position = 1; position <= FFieldCount; ++position)
      if (&GetFieldDefinitionByPos(position) == &definition) field.Position = position;
  }
  report(reader.Position());

  const uint8_t formerIndexPos = FIndexPos;
  const bool formerRange = FRangeInEffect;
  bool physical = false;
  auto finish = [&] {
    FSuppressRecordIDs = false;
    if (physical) {
      SetCurrentIndex(formerIndexPos);
      FRangeInEffect = formerRange;
      UpdateFiltersInEffect();
    }
    // Appends made without a refresh of the range: the cursor would show none of them.
    ForceRefresh();
  };
  const std::string firstField = fields.empty() ? std::string() : fields.front().Name;
  const bool streamHashes = version >= kStreamHashVersion;
  std::vector<uint8_t> record(FRecordSize, 0);
  std::vector<uint8_t> old(FRecordSize, 0);
  try {
    if (reader.Left() > 0 && Mode == TStreamMode::Changes) {
      SetCurrentIndex(kPhysicalOrderPos);
      FRangeInEffect = false;
      UpdateFiltersInEffect();
      physical = true;
    }
    FSuppressRecordIDs = Mode == TStreamMode::Copy;
    while (reader.Left() > 0) {
      int32_t number = 0;
      int32_t id = 0;
      const uint8_t* hash = nullptr;
      uint8_t status = 0;
      if (Mode != TStreamMode::Records) {
        const bool whole = reader.Read(number) && reader.Read(id) &&
                           (!streamHashes || (hash = reader.Take(kRecordHashSize)) != nullptr) &&
                           reader.Read(status);
        if (!whole) RaiseStreamError(kNullByteError, firstField);
      }
      const bool deleted = Mode == TStreamMode::Changes && status == kStreamRecordDeleted;
      if (deleted) {
        ClearRecord(record.data());
      } else if (Mode == TStreamMode::Changes && number != 0) {
        // A change keeps what the stream does not carry (hidden fields, the BLOB chains it
        // leaves null) as the destination has it.
        SetCurrentRecord(number);
        if (FCurrentRecord->Number() == number && FCurrentRecord->Status() != kRecordDeleted) {
          std::memcpy(record.data(), FCurrentRecord->Buffer(), FRecordSize);
        } else {
          InitRecord(record.data());
        }
      } else {
        InitRecord(record.data());
      }
      try {
        ReadStreamValues(reader, fields, record.data(), deleted);
        StoreValue<int32_t>(record.data() + kRecordIDOffset, id);
        if (hash != nullptr) {
          std::memcpy(record.data() + kRecordHashOffset, hash, kRecordHashSize);
        } else if (Mode != TStreamMode::Records) {
          const auto computed = MD5DigestToBytes(CalcRecordHash(record.data()));
          std::memcpy(record.data() + kRecordHashOffset, computed.data(), computed.size());
        }
        if (Mode == TStreamMode::Records) {
          AppendRecord(record.data(), {.SetRecordHash = true});
        } else if (Mode == TStreamMode::Copy) {
          StoreValue<int32_t>(record.data() + kRecordLinkOffset, number);
          AppendRecord(record.data(), {.CopyRecordNo = true});
        } else if (!(deleted && number == 0)) {
          // A record added and deleted again in the cache has nothing to apply.
          bool retrying = false;
          for (;;) {
            try {
              ApplyStreamRecord(number, deleted, record.data(), old.data(), hash);
              break;
            } catch (const std::exception& e) {
              const TCacheOperation operation =
                  number == 0 ? coAppend : (deleted ? coDelete : coChange);
              if (operation == coAppend) {
                // The copy leaves out the record's open BLOBs: giving back the copy's uses
                // after the callback would free them under the record a retry writes.
                std::memcpy(old.data(), record.data(), FRecordSize);
                for (const TStreamField& field : fields) {
                  const TFieldDefinition& definition = GetFieldDefinitionByPos(field.Position);
                  if (definition.DataType == kTypeBlob)
                    std::memset(old.data() + definition.Offset, 0, definition.DataSize + 1u);
                }
              } else if (FCurrentRecord && FCurrentRecord->Number() == number) {
                std::memcpy(old.data(), FCurrentRecord->Buffer(), FRecordSize);
              } else {
                ClearRecord(old.data());
              }
              uint8_t response = kCacheErrorFail;
              CacheError(number, record.data(), old.data(), e, operation, retrying, response);
              if (response == kCacheErrorRetry) {
                retrying = true;
                continue;
              }
              if (response == kCacheErrorSkip) break;
              if (response == kCacheErrorAbort) throw EAbort();
              throw;
            }
          }
        }
      } catch (...) {
        if (BlobFieldCount() > 0) ReleaseBlobHandles(record.data(), false);
        throw;
      }
      if (BlobFieldCount() > 0) ReleaseBlobHandles(record.data(), false);
      report(reader.Position());
    }
    if (progress.Last() != 100) DoProgress(100);
  } catch (...) {
    try {
      finish();
    } catch (...) {
      // The load's own failure is the one the caller learns of.
    }
    throw;
  }
  finish();
}

void TDataCursor::ApplyStreamRecord(int32_t Number, bool Deleted, uint8_t* Record, uint8_t* Old,
                                    const uint8_t* StreamHash) {
  if (Number == 0) {
    // The new record's own digest: the stream's was taken over another table's layout.
    AppendRecord(Record, {.SetRecordHash = true});
    return;
  }
  SetCurrentRecord(Number);
  if (FCurrentRecord->Number() != Number || FCurrentRecord->Status() == kRecordDeleted)
    RaiseCursorError(QDB_KEYORRECDELETED);
  // The hash the record had when the cache took it: another writer's change since then
  // refuses the write. A stream without hashes can only take the record as it stands.
  const uint8_t* readHash = StreamHash ? StreamHash : FCurrentRecord->Buffer() + kRecordHashOffset;
  if (Deleted) {
    std::memcpy(Record + kRecordHashOffset, readHash, kRecordHashSize);
    DeleteRecord(Record, false);
    return;
  }
  std::memcpy(Old, Record, FRecordSize);
  std::memcpy(Old + kRecordHashOffset, readHash, kRecordHashSize);
  const uint16_t code = GetCurrentRecord(Old, true);
  if (code != 0) RaiseCursorError(code);
  try {
    ModifyRecord(Record, {.UnlockIt = true});
  } catch (...) {
    try {
      // A pessimistic edit left locked would refuse the retry and every later writer.
      CancelRecord();
    } catch (...) {
      // The write's own failure is reported.
    }
    throw;
  }
}

namespace {

// A date or timestamp that is no value of its type: cut short, NaN, or outside the dialect's
// dates.
bool BadDateTimeValue(const TStreamField& field, const uint8_t* bytes) {
  const size_t size = field.DataType == kTypeDate        ? sizeof(int32_t)
                      : field.DataType == kTypeTimeStamp ? sizeof(double)
                                                         : 0;
  return size > 0 && (field.DataSize < size || !DateTimeValueInRange(field.DataType, bytes));
}

}  // namespace

void TDataCursor::ReadStreamValues(TStreamReader& Reader, std::span<const TStreamField> Fields,
                                   uint8_t* Record, bool SkipValues) {
  std::vector<uint8_t> value;
  for (const TStreamField& streamField : Fields) {
    const TFieldDefinition& field = GetFieldDefinitionByPos(streamField.Position);
    uint8_t presence = 0;
    if (!Reader.Read(presence)) RaiseStreamError(kNullByteError, streamField.Name);
    if (presence == 0) {
      if (!SkipValues) PutField(streamField.Position, Record, nullptr, true, false);
      continue;
    }
    const bool streamBlob = streamField.DataType == kTypeBlob;
    if (field.DataType == kTypeBlob) {
      if (!streamBlob) RaiseStreamError(kDataValueError, streamField.Name);
      int32_t size = 0;
      if (!Reader.Read(size))
        RaiseStreamError("Invalid BLOB field size in stream data", streamField.Name);
      const uint8_t* content = size >= 0 ? Reader.Take(static_cast<size_t>(size)) : nullptr;
      if (content == nullptr)
        RaiseStreamError("Invalid BLOB data value in stream data", streamField.Name);
      if (SkipValues) continue;
      OpenBlob(streamField.Position, Record, bmReadWrite);
      TruncateBlob(streamField.Position, Record, 0);
      PutBlob(streamField.Position, Record, 0, content, size);
      continue;
    }
    // A BLOB's content is no value of another type, and its bytes are not a data size long.
    if (streamBlob) RaiseStreamError(kDataValueError, streamField.Name);
    const uint8_t* bytes = Reader.Take(streamField.DataSize);
    if (bytes == nullptr) RaiseStreamError(kDataValueError, streamField.Name);
    if (BadDateTimeValue(streamField, bytes)) RaiseStreamError(kDataValueError, streamField.Name);
    if (SkipValues) continue;
    value.assign(std::max<size_t>(streamField.DataSize, field.DataSize) + kValuePadding, 0);
    std::memcpy(value.data(), bytes, streamField.DataSize);
    if ((streamField.DataType != field.DataType || streamField.DataSize != field.DataSize) &&
        !ConvertValue(streamField.DataType, streamField.DataSize, streamField.DataDecimals,
                      field.DataType, field.DataSize, field.DataDecimals, value.data()))
      RaiseStreamError(kDataValueError, streamField.Name);
    PutField(streamField.Position, Record, value.data(), true, false);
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
