// TDataCursor::SaveToStream: the cursor's fields and records as a table stream
// (table_stream_format.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/md5.h"
#include "engine/base/progress_steps.h"
#include "engine/base/unaligned.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/local_table_work.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"

namespace qdb {

namespace {

// Serialises a cursor into one byte vector: engine signature, stream version, field definitions,
// then records one after another with no record count ahead of them. The public call passes
// through the table work object and comes back to WriteStream, which picks the records by mode and
// hands each to WriteStreamRecord for its values. One list of field positions drives both the
// definitions and the values, so the two agree in number and order. Copy and Changes put a header
// before each record's values; other modes write values alone.
constexpr size_t kMaxStreamNameLength = 255;

}  // namespace

std::vector<uint8_t> TDataCursor::SaveToStream(TStreamMode Mode) {
  return TableWork().SaveToStream(Mode);
}

std::vector<uint8_t> TLocalTableWork::SaveToStream(TDataCursor::TStreamMode Mode) {
  return FCursor.WriteStream(Mode, false);
}

std::vector<uint8_t> TDataCursor::WriteStream(TStreamMode Mode, bool SkipHiddenFields) {
  TStreamWriter writer;
  const auto signature = MD5DigestToBytes(DataSession().DataEngine()->SignatureDigest());
  writer.Write(signature.data(), signature.size());
  writer.WriteValue<int64_t>(kStreamVersion);

  // Positions count from 1. The list is settled before anything is written from it, because its
  // size goes out ahead of the definitions.
  std::vector<uint16_t> positions;
  for (uint16_t position = 1; position <= FFieldCount; ++position)
    if (!SkipHiddenFields || !GetFieldDefinitionByPos(position).Hidden)
      positions.push_back(position);
  writer.WriteValue<uint16_t>(static_cast<uint16_t>(positions.size()));
  for (const uint16_t position : positions) {
    const TFieldDefinition& field = GetFieldDefinitionByPos(position);
    // The length is stored in one byte, so a longer name is cut to its first 255 bytes.
    const size_t nameLength = std::min(field.FieldName.size(), kMaxStreamNameLength);
    writer.WriteValue<uint8_t>(field.DataType);
    writer.WriteValue<uint16_t>(field.DataSize);
    writer.WriteValue<uint8_t>(field.DataDecimals);
    writer.WriteValue<uint8_t>(static_cast<uint8_t>(nameLength));
    writer.Write(field.FieldName.data(), nameLength);
  }

  TProgressSteps progress(DataSession().Progress());
  // Integer percent: 1 of 3 gives 33. A total of zero returns before the division.
  auto report = [&](int64_t done, int64_t total) {
    if (total <= 0) return;
    const int64_t percent = std::min<int64_t>(100, done * 100 / total);
    if (!progress.Due(percent)) return;
    progress.Reported(percent);
    DoProgress(static_cast<uint16_t>(percent));
  };
  auto writeHeader = [&](const uint8_t* record) {
    writer.WriteValue<int32_t>(LoadValue<int32_t>(record + kRecordLinkOffset));
    writer.WriteValue<int32_t>(LoadValue<int32_t>(record + kRecordIDOffset));
    writer.Write(record + kRecordHashOffset, kRecordFieldsOffset - kRecordHashOffset);
    writer.WriteValue<uint8_t>(record[kRecordStatusOffset]);
  };

  std::vector<uint8_t> record(FRecordSize, 0);
  if (Mode != TStreamMode::Changes) {
    SetToBegin();
    const int64_t total = RecordCount();
    int64_t done = 0;
    while (GetNextRecord(record.data()) == 0) {
      if (Mode == TStreamMode::Copy) {
        // The slot's own number replaces the link in the local buffer only, so the header carries
        // the record's physical place.
        StoreValue<int32_t>(record.data() + kRecordLinkOffset, PhysicalRecordNumber());
        writeHeader(record.data());
      }
      WriteStreamRecord(writer, record.data(), positions);
      report(++done, total);
    }
  } else {
    // Every marked slot whatever the range, the filters and the current index.
    const int64_t total = PhysicalRecordsUsed();
    for (int32_t number = 1; number <= total; ++number) {
      {
        TCursorReadOperation operation(*this);
        TRecordPin slot = GetRecordThroughChanges(number, kDirectionForward, false);
        // The bytes are copied out so that calculating and writing work on the local buffer after
        // the read operation is closed.
        std::memcpy(record.data(), slot->Buffer(), std::min<size_t>(slot->Size(), FRecordSize));
        operation.Close();
      }
      // Outside a cache table a deleted slot is on the free chain, its number bytes a link.
      const uint8_t status = record[kRecordStatusOffset];
      if (status != kRecordActive && (FCacheTable || status != kRecordDeleted)) {
        CalculateFields(record.data());
        writeHeader(record.data());
        WriteStreamRecord(writer, record.data(), positions);
      }
      // Progress counts slots scanned, not records written, so a table with few changes still
      // advances evenly.
      report(number, total);
    }
  }
  // With no records the lambda never reports, so the closing 100 is sent here.
  if (progress.Last() != 100) DoProgress(100);
  return writer.Finish();
}

// Each value starts with a flag byte: 0 for null with nothing after it, 1 for a value that
// follows. Plain fields then take exactly DataSize bytes, BLOBs a 32-bit length and that many
// bytes.
void TDataCursor::WriteStreamRecord(TStreamWriter& Writer, uint8_t* Record,
                                    std::span<const uint16_t> Positions) {
  std::vector<uint8_t> value;
  for (const uint16_t position : Positions) {
    const TFieldDefinition& field = GetFieldDefinitionByPos(position);
    if (GetField(position, Record, nullptr)) {
      Writer.WriteValue<uint8_t>(0);
      continue;
    }
    Writer.WriteValue<uint8_t>(1);
    if (field.DataType != kTypeBlob) {
      // Zeroing the reused buffer keeps bytes of the previous field out of this one.
      value.assign(field.DataSize, 0);
      GetField(position, Record, value.data());
      Writer.Write(value.data(), value.size());
      continue;
    }
    const int32_t size = OpenBlob(position, Record, bmRead);
    try {
      Writer.WriteValue<int32_t>(size);
      // An empty BLOB is just its zero length; otherwise the data is read straight into space
      // reserved in the writer.
      if (size > 0) GetBlob(position, Record, 0, Writer.Reserve(static_cast<size_t>(size)), size);
    } catch (...) {
      // The opened BLOB is released on failure as well as on success.
      FreeBlob(position, Record);
      throw;
    }
    FreeBlob(position, Record);
  }
}

}  // namespace qdb
