// TDataLogRecord: one entry of the database server's event log.
//
// The host keeps the log; the server hands it each record and the administration connection
// sends one record as one 416-byte item, so the stored form is fixed:
//
//   offset  width  field
//   0       8      DateTime           double, days since 1899-12-30
//   8       1      Category           TLogCategory
//   9       1      EventType          TLogEventType
//   10      256    Text               length byte and up to 255 characters
//   266     8      ServerVersion      int64, version times 10,000
//   274     8      ClientVersion      int64; 0 when no client is concerned
//   282     61     ClientAddress      length byte and up to 60 characters
//   343     1      ClientEncrypted    0 or 1
//   344     31     ClientUser         length byte and up to 30 characters
//   375     2      ClientRequest      uint16 request code, 0 when none
//   377     31     ClientRequestName  length byte and up to 30 characters
//   408     4      ClientThread       int32, 0 when none
//   412     4      ClientSession      int32, 0 when none
//
// Texts longer than their area are cut, and an area's unused bytes are zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qdb {

enum TLogCategory : uint8_t { lcInformation = 0, lcWarning = 1, lcError = 2 };

enum TLogEventType : uint8_t {
  leNone = 0,
  leServerStart = 1,
  leServerStop = 2,
  leConnect = 3,
  leReconnect = 4,
  leDisconnect = 5,
  leLogin = 6,
  leLogout = 7,
  leDeadSession = 8,
  leNoSession = 9,
  leAddressBlock = 10,
  leMaxConnect = 11,
  leInvalidLogin = 12,
  leLoginDenied = 13,
  leConfiguration = 14,
  leScheduledEvent = 15,
  leEncryptionMismatch = 16,
  leVersionMismatch = 17,
};

inline constexpr size_t kLogDateTimeOffset = 0;
inline constexpr size_t kLogCategoryOffset = 8;
inline constexpr size_t kLogEventTypeOffset = 9;
inline constexpr size_t kLogTextOffset = 10;
inline constexpr size_t kLogTextArea = 256;
inline constexpr size_t kLogServerVersionOffset = 266;
inline constexpr size_t kLogClientVersionOffset = 274;
inline constexpr size_t kLogClientAddressOffset = 282;
inline constexpr size_t kLogClientAddressArea = 61;
inline constexpr size_t kLogClientEncryptedOffset = 343;
inline constexpr size_t kLogClientUserOffset = 344;
inline constexpr size_t kLogClientUserArea = 31;
inline constexpr size_t kLogClientRequestOffset = 375;
inline constexpr size_t kLogClientRequestNameOffset = 377;
inline constexpr size_t kLogClientRequestNameArea = 31;
inline constexpr size_t kLogClientThreadOffset = 408;
inline constexpr size_t kLogClientSessionOffset = 412;
inline constexpr size_t kDataLogRecordSize = 416;

static_assert(kLogTextOffset + kLogTextArea == kLogServerVersionOffset);
static_assert(kLogClientVersionOffset + 8 == kLogClientAddressOffset);
static_assert(kLogClientAddressOffset + kLogClientAddressArea == kLogClientEncryptedOffset);
static_assert(kLogClientUserOffset + kLogClientUserArea == kLogClientRequestOffset);
static_assert(kLogClientRequestNameOffset + kLogClientRequestNameArea == kLogClientThreadOffset);
static_assert(kLogClientSessionOffset + 4 == kDataLogRecordSize);

struct TDataLogRecord {
  double DateTime = 0;
  TLogCategory Category = lcInformation;
  TLogEventType EventType = leNone;
  std::string Text;
  int64_t ServerVersion = 0;
  int64_t ClientVersion = 0;
  std::string ClientAddress;
  bool ClientEncrypted = false;
  std::string ClientUser;
  uint16_t ClientRequest = 0;
  std::string ClientRequestName;
  int32_t ClientThread = 0;
  int32_t ClientSession = 0;
};

// Cuts the texts to their areas, as the stored form holds them.
void CutLogRecordTexts(TDataLogRecord& record);

void EncodeDataLogRecord(const TDataLogRecord& record, uint8_t* image);
// A category or event type outside its list is kept as its number.
TDataLogRecord DecodeDataLogRecord(const uint8_t* image);

}  // namespace qdb
