// Finding a record by the key of the current index: the cursor's key search within the range, a
// whole key, the leading fields of a key, or a prefix of a text field, the exact search of the
// SQL engine's joins and its comparing search.
#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"

namespace qdb {

bool TDataCursor::FindKey(const uint8_t* Key, bool SoftSeek, bool KeepCrack) {
  TCursorReadOperation operation(*this);
  // Without a range or filters the tree itself tells whether there are keys.
  if ((FRangeInEffect || FFiltersInEffect) && RecordCount() <= 0) {
    ClearNavigation();
    operation.Close();
    return false;
  }
  const bool wasBOF = FBOF;
  const bool wasEOF = FEOF;
  bool found = false;
  if (KeepCrack && wasBOF != wasEOF && RecordCount() > 0) {
    // Before the first or after the last visible record the cursor stays there (below): where the
    // key lies would be sought for nothing.
  } else if (FilterKeysInUse()) {
    // The list holds only visible keys, so it answers for the range too.
    found = FindFilterKeysRoute(Key, SoftSeek);
  } else if (FRangeInEffect && CompareKeys(Key, FBeginBuffer.data(), FKeySize) < 0) {
    GoToFirstKey();
  } else if (FRangeInEffect && CompareKeys(Key, FEndBuffer.data(), FKeySize) > 0) {
    GoToLastKey();
  } else {
    found = SeekKey(Key, SoftSeek);
  }
  if (KeepCrack) KeepCrackAfterFind(wasBOF, wasEOF);
  operation.Close();
  return found;
}

// A cursor before the first visible record stays before whatever is first now, and one after
// the last after whatever is last: stepping back onto the former neighbour instead would have
// the next read pass over records another writer put in front of it. A search that ran off the
// end keeps the EOF it set.
void TDataCursor::KeepCrackAfterFind(bool WasBOF, bool WasEOF) {
  if ((FBOF && FEOF) || WasBOF == WasEOF) return;
  if (WasBOF) {
    GoToFirstKey();
    FBOF = true;
  } else {
    GoToLastKey();
    FEOF = true;
  }
}

bool TDataCursor::SearchForFind(const uint8_t* Buffer, const TFindOptions& Options, TKeyBuffer& Key,
                                uint16_t& CompareLength) {
  if (Options.KeyProvided) {
    std::memcpy(Key.data(), Buffer, FKeySize);
  } else {
    GetKeyValues(Buffer, Key.data());
  }
  int32_t fields = Options.SearchFieldCount;
  const bool partial = (fields > 0 && fields < FKeyFieldCount) || !FKeyUnique ||
                       (fields == 0 && Options.PartialLength != 0);
  if (!FKeyUnique && fields == 0 && Options.PartialLength == 0) fields = FKeyFieldCount;
  CompareLength = FKeySize;
  bool found = false;
  if (partial) {
    // The fields searched, then the presence byte and the leading bytes of the next one.
    CompareLength = KeyFieldsLength(fields);
    if (Options.PartialLength > 0 && fields < FKeyFieldCount)
      CompareLength = static_cast<uint16_t>(std::min<int32_t>(
          CompareLength + 1 + std::min<int32_t>(Options.PartialLength, FKeyFieldSizes[fields]),
          FKeySize));
    PadRangeKeyLow(Key.data(), CompareLength);
    FindKey(Key.data(), true);
    const uint8_t* current = GetCurrentKey();
    found = RecordCount() > 0 && current != nullptr &&
            CompareKeys(current, Key.data(), CompareLength) == 0;
  } else {
    found = FindKey(Key.data(), Options.IsSoftSeek);
  }
  RefreshCurrentRecord(kDirectionForward);
  VerifyCurrentRecord(kDirectionForward);
  if (FEOF) {
    GoToLastKey();
    RefreshCurrentRecord(kDirectionBackward);
    VerifyCurrentRecord(kDirectionBackward);
  }
  return found;
}

bool TDataCursor::Find(const uint8_t* Buffer, const TFindOptions& Options,
                       uint8_t* NewRecordBuffer) {
  if (FRemote && FIsOpen && Buffer != nullptr) return RemoteFind(Buffer, Options, NewRecordBuffer);
  if (Buffer == nullptr) return false;
  TCursorReadOperation operation(*this);
  TKeyBuffer key{};
  uint16_t length = 0;
  bool found = SearchForFind(Buffer, Options, key, length);
  if (found && !Options.IsSoftSeek)
    found = !(FBOF && FEOF) && CompareCurrentRecordToKey(key.data(), length);
  if (NewRecordBuffer != nullptr)
    std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
  operation.Close();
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

bool TDataCursor::CompareFind(const uint8_t* Buffer, int32_t SearchFieldCount) {
  if (Buffer == nullptr) return false;
  TCursorReadOperation operation(*this);
  TKeyBuffer key{};
  GetKeyValues(Buffer, key.data());
  bool result = false;
  if (SearchFieldCount > 0 && SearchFieldCount < FKeyFieldCount) {
    const uint16_t length = KeyFieldsLength(SearchFieldCount);
    PadRangeKeyLow(key.data(), length);
    FindKey(key.data(), true);
    const uint8_t* current = GetCurrentKey();
    result =
        RecordCount() > 0 && current != nullptr && CompareKeys(current, key.data(), length) <= 0;
  } else {
    result = FindKey(key.data(), true);
  }
  if (FEOF) GoToLastKey();
  RefreshCurrentRecord(kDirectionNone);
  operation.Close();
  return result;
}

}  // namespace qdb
