// Finding a record by the key of the current index: a whole key, the leading fields of a key, or
// a prefix of a text field, and the exact search of the SQL engine's joins.
#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"

namespace qdb {

bool TDataCursor::Find(const uint8_t* Buffer, const TFindOptions& Options,
                       uint8_t* NewRecordBuffer) {
  if (Buffer == nullptr) return false;
  TCursorReadOperation operation(*this);
  TKeyBuffer key{};
  if (Options.KeyProvided) {
    std::memcpy(key.data(), Buffer, FKeySize);
  } else {
    GetKeyValues(Buffer, key.data());
  }
  int32_t fields = Options.SearchFieldCount;
  const bool partial = (fields > 0 && fields < FKeyFieldCount) || !FKeyUnique ||
                       (fields == 0 && Options.PartialLength != 0);
  if (!FKeyUnique && fields == 0 && Options.PartialLength == 0) fields = FKeyFieldCount;
  uint16_t length = FKeySize;
  bool found = false;
  if (partial) {
    // The fields searched, then the presence byte and the leading bytes of the next one.
    length = KeyFieldsLength(fields);
    if (Options.PartialLength > 0 && fields < FKeyFieldCount)
      length = static_cast<uint16_t>(
          std::min<int32_t>(length + 1 + std::min<int32_t>(Options.PartialLength,
                                                           FKeyFieldSizes[fields]),
                            FKeySize));
    PadRangeKeyLow(key.data(), length);
    FindVisibleKey(key.data(), true);
    const uint8_t* current = GetCurrentKey();
    found = RecordCount() > 0 && current != nullptr &&
            CompareKeys(current, key.data(), length) == 0;
  } else {
    found = FindVisibleKey(key.data(), Options.IsSoftSeek);
  }
  RefreshCurrentRecord(kDirectionForward);
  VerifyCurrentRecord(kDirectionForward);
  if (FEOF) {
    GoToLastKey();
    RefreshCurrentRecord(kDirectionBackward);
    VerifyCurrentRecord(kDirectionBackward);
  }
  if (found && !Options.IsSoftSeek)
    found = !(FBOF && FEOF) && CompareRecordToKey(CurrentRecordBuffer(), key.data(), length);
  if (NewRecordBuffer != nullptr)
    std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
  return found;
}

bool TDataCursor::ExactFind(const uint8_t* Buffer, uint8_t* NewRecordBuffer) {
  if (Buffer == nullptr) return false;
  TKeyBuffer key{};
  GetKeyValues(Buffer, key.data());
  if (!FindExactKey(key.data())) return false;
  RefreshCurrentRecord(kDirectionNone);
  if (NewRecordBuffer != nullptr)
    std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
  return true;
}

}  // namespace qdb
