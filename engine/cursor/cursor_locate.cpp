// Finding a record by the values of any fields: through the index that serves those fields,
// which need not be the current one, and telling which index serves a list of fields.
#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"

namespace qdb {

bool TDataCursor::Locate(const TFieldsLookup& Lookup, const uint8_t* RecordBuffer,
                         uint8_t* NewRecordBuffer) {
  if (FRemote && FIsOpen && RecordBuffer != nullptr)
    return RemoteLocate(Lookup, RecordBuffer, NewRecordBuffer);
  if (RecordBuffer == nullptr) return false;
  TCursorReadOperation operation(*this);
  uint8_t pos = 0;
  // A range belongs to the current index: another index would see past it.
  const bool served =
      IndexAvailableForFields(Lookup, false, pos) && (!FRangeInEffect || pos == FIndexPos);
  const bool found = served ? LocateThroughIndex(pos, Lookup, RecordBuffer, NewRecordBuffer)
                            : LocateThroughFilter(Lookup, RecordBuffer, NewRecordBuffer);
  operation.Close();
  return found;
}

// With another index the search stands on that index's keys for the moment; the cursor then
// finds the record again by its own index (or record number), or, when there was none, goes
// back to the record it stood on with the flags it had.
bool TDataCursor::LocateThroughIndex(uint8_t IndexPos, const TFieldsLookup& Lookup,
                                     const uint8_t* RecordBuffer, uint8_t* NewRecordBuffer) {
  const uint8_t formerPos = FIndexPos;
  const bool own = IndexPos == formerPos;
  TFindOptions options{.SearchFieldCount = Lookup.NumberOfFields};
  if (Lookup.LastPartialLength != 0) {
    options.SearchFieldCount = Lookup.NumberOfFields - 1;
    options.PartialLength = Lookup.LastPartialLength;
    options.IsSoftSeek = true;
  }
  // A search that leaves the position as it was would leave it on the other index's leaf.
  if (!own) options.IsSoftSeek = true;
  TKeyBuffer former{};
  GetBookmark(former.data());
  const bool formerBOF = FBOF;
  const bool formerEOF = FEOF;
  TKeyBuffer key{};
  uint16_t length = 0;
  bool found = false;
  try {
    SetCurrentIndex(IndexPos);
    found = SearchForFind(RecordBuffer, options, key, length);
    if (own) found = found && !(FBOF && FEOF) && CompareCurrentRecordToKey(key.data(), length);
    SetCurrentIndex(formerPos);
  } catch (...) {
    // Never left on another index's page: without a position until the next move.
    SetCurrentIndex(formerPos);
    ClearPosition();
    throw;
  }
  if (!own) {
    const int32_t number = FCurrentRecord->Number();
    TKeyBuffer target = former;
    if (found) {
      if (IsPhysicalNavigation()) {
        std::memcpy(target.data(), &number, sizeof number);
      } else {
        GetKeyValues(FCurrentRecord->Buffer(), target.data());
      }
    }
    SetToBookmark(target.data(), true, true);
    if (!found) {
      FBOF = formerBOF;
      FEOF = formerEOF;
      return false;
    }
    found = !(FBOF && FEOF) && FCurrentRecord->Number() == number &&
            (IsPhysicalNavigation() || CompareCurrentRecordToKey(target.data(), FKeySize));
  }
  if (found && NewRecordBuffer != nullptr)
    std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
  return found;
}

// The filter layer searches the records through a temporary filter; until it does, fields
// without a serving index find nothing and the cursor stays where it was.
bool TDataCursor::IndexAvailableForFields(const TFieldsLookup& Lookup, bool MatchDescending,
                                          uint8_t& AvailableIndexPos) const {
  if (Lookup.NumberOfFields < 1 || Lookup.NumberOfFields > kMaxKeyFields) return false;
  TIndexDefinition wanted;
  wanted.KeyFieldCount = static_cast<uint8_t>(Lookup.NumberOfFields);
  std::copy_n(Lookup.Fields.begin(), Lookup.NumberOfFields, wanted.KeyFields.begin());
  wanted.KeyCaseInsensitive = Lookup.IsCaseInsensitive;
  for (int pos = 0; pos <= IndexCount(); ++pos) {
    const TIndexDefinition* definition = GetIndexDefinition(static_cast<uint8_t>(pos));
    if (definition == nullptr) continue;
    if (CompareIndexDefinitions(
            wanted, *definition,
            {.PartialFieldsMatch = true, .DescendingFieldsMatch = MatchDescending})) {
      AvailableIndexPos = static_cast<uint8_t>(pos);
      return true;
    }
  }
  return false;
}

bool TDataCursor::CompareIndexDefinitions(const TIndexDefinition& First,
                                          const TIndexDefinition& Second,
                                          const TIndexMatch& Match) const {
  int fields = 0;
  bool caseMatters = false;
  for (; fields < kMaxKeyFields && First.KeyFields[fields] != 0; ++fields) {
    const TFieldDefinition* field = GetPhysicalFieldDefinition(First.KeyFields[fields]);
    if (field != nullptr && field->DataType == kTypeString) caseMatters = true;
  }
  if (!Match.PartialFieldsMatch && First.KeyFieldCount != Second.KeyFieldCount) return false;
  if (Match.DescendingFieldsMatch && First.KeyDescending != Second.KeyDescending) return false;
  if (caseMatters && First.KeyCaseInsensitive != Second.KeyCaseInsensitive) return false;
  for (int i = 0; i < fields; ++i) {
    if (Second.KeyFields[i] != First.KeyFields[i]) return false;
    if (Match.DescendingFieldsMatch &&
        Second.KeyDescendingFields[i] != First.KeyDescendingFields[i])
      return false;
  }
  return true;
}

}  // namespace qdb
