/*
 * Converts an event log record between its in-memory struct and a fixed 416-byte image, field by
 * field at the offsets the header defines. Encoding and decoding mirror each other, so a field
 * moved or resized on one side must change on the other too. Cutting over-long texts is a separate
 * step that alters the record itself; neither conversion calls it.
 */
#include "engine/remote/data_log_record.h"

#include <cstring>

#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

void CutText(std::string& text, size_t area) {
  // One byte of the area holds the length, so area - 1 characters fit: a 40-character user name in
  // a 31-byte area is cut to 30. The area must be at least 1, as 0 would wrap the unsigned
  // subtraction and cut nothing.
  if (text.size() > area - 1) text.resize(area - 1);
}

}  // namespace

void CutLogRecordTexts(TDataLogRecord& record) {
  CutText(record.Text, kLogTextArea);
  CutText(record.ClientAddress, kLogClientAddressArea);
  CutText(record.ClientUser, kLogClientUserArea);
  CutText(record.ClientRequestName, kLogClientRequestNameArea);
}

void EncodeDataLogRecord(const TDataLogRecord& record, uint8_t* image) {
  // The caller's buffer must hold the full record size. Clearing has to come first, since it would
  // wipe any field already written.
  std::memset(image, 0, kDataLogRecordSize);
  PutDoubleLE(image + kLogDateTimeOffset, record.DateTime);
  image[kLogCategoryOffset] = record.Category;
  image[kLogEventTypeOffset] = record.EventType;
  PutStoredText(image + kLogTextOffset, kLogTextArea, record.Text);
  PutInt64LE(image + kLogServerVersionOffset, record.ServerVersion);
  PutInt64LE(image + kLogClientVersionOffset, record.ClientVersion);
  PutStoredText(image + kLogClientAddressOffset, kLogClientAddressArea, record.ClientAddress);
  image[kLogClientEncryptedOffset] = record.ClientEncrypted ? 1 : 0;
  PutStoredText(image + kLogClientUserOffset, kLogClientUserArea, record.ClientUser);
  PutUInt16LE(image + kLogClientRequestOffset, record.ClientRequest);
  PutStoredText(image + kLogClientRequestNameOffset, kLogClientRequestNameArea,
                record.ClientRequestName);
  PutInt32LE(image + kLogClientThreadOffset, record.ClientThread);
  PutInt32LE(image + kLogClientSessionOffset, record.ClientSession);
}

TDataLogRecord DecodeDataLogRecord(const uint8_t* image) {
  // A length byte beyond its area is read only as far as the area goes.
  auto text = [image](size_t offset, size_t area) { return GetStoredText(image + offset, area); };
  TDataLogRecord record;
  record.DateTime = GetDoubleLE(image + kLogDateTimeOffset);
  record.Category = static_cast<TLogCategory>(image[kLogCategoryOffset]);
  record.EventType = static_cast<TLogEventType>(image[kLogEventTypeOffset]);
  record.Text = text(kLogTextOffset, kLogTextArea);
  record.ServerVersion = GetInt64LE(image + kLogServerVersionOffset);
  record.ClientVersion = GetInt64LE(image + kLogClientVersionOffset);
  record.ClientAddress = text(kLogClientAddressOffset, kLogClientAddressArea);
  // Any non-zero byte reads as true, so a stored 7 becomes 1 when the record is encoded again.
  record.ClientEncrypted = image[kLogClientEncryptedOffset] != 0;
  record.ClientUser = text(kLogClientUserOffset, kLogClientUserArea);
  record.ClientRequest = GetUInt16LE(image + kLogClientRequestOffset);
  record.ClientRequestName = text(kLogClientRequestNameOffset, kLogClientRequestNameArea);
  record.ClientThread = GetInt32LE(image + kLogClientThreadOffset);
  record.ClientSession = GetInt32LE(image + kLogClientSessionOffset);
  return record;
}

}  // namespace qdb
