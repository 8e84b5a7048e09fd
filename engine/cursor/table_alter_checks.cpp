// What alter compares and renumbers: whether a field or index definition changed in a way the
// stored records or keys feel, the work table's definitions turned from the caller's field
// numbers into positions, and the data header's settings written in place.
#include "engine/base/error_codes.h"
#include "engine/base/locale_compare.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_file.h"

namespace qdb {

namespace {

// These two numbers stand for no entry in the field list, so a lookup by number must not be
// expected to find them.
bool IsPseudoField(uint16_t FieldNum) {
  return FieldNum == kRecordIDFieldNum || FieldNum == kRecordHashFieldNum;
}

const TFieldDefinition* FieldByNumber(std::span<const TFieldDefinition> Fields, uint16_t FieldNum) {
  for (const TFieldDefinition& field : Fields)
    if (field.FieldNum == FieldNum) return &field;
  return nullptr;
}

}  // namespace

// Names and descriptions are left out on purpose of the comparison, so changing them alone stays a
// header update. The subtype counts in one direction: a field of subtype 0 made auto-increment is
// a change, the reverse by itself is not. DataSize is compared, so the new field must have passed
// validation, which computes it.
bool TDataCursor::FieldDefinitionChanged(const TFieldDefinition& OldField,
                                         const TFieldDefinition& NewField) const {
  return OldField.FieldNum != NewField.FieldNum || OldField.DataType != NewField.DataType ||
         (NewField.SubType == kSubTypeAutoInc && OldField.SubType == 0) ||
         OldField.DataSize != NewField.DataSize || OldField.DataDecimals != NewField.DataDecimals ||
         OldField.Required != NewField.Required || OldField.CharCase != NewField.CharCase ||
         OldField.Compression != NewField.Compression ||
         !SameAnsiText(OldField.Default, NewField.Default) ||
         !SameAnsiText(OldField.Minimum, NewField.Minimum) ||
         !SameAnsiText(OldField.Maximum, NewField.Maximum);
}

bool TDataCursor::IndexDefinitionChanged(const TIndexDefinition& StoredIndex,
                                         const TIndexDefinition& NewIndex,
                                         std::span<const TFieldDefinition> NewFields) const {
  // The index name is not among these, so a renamed index keeps its keys. Equal field counts here
  // also let the loop below end at the new key's first 0 without missing a stored field.
  if (StoredIndex.KeySize != NewIndex.KeySize ||
      StoredIndex.KeyFieldCount != NewIndex.KeyFieldCount ||
      StoredIndex.KeyCaseInsensitive != NewIndex.KeyCaseInsensitive ||
      StoredIndex.KeyUnique != NewIndex.KeyUnique ||
      StoredIndex.KeyCompressionType != NewIndex.KeyCompressionType ||
      StoredIndex.NoKeyStatistics != NewIndex.NoKeyStatistics)
    return true;
  for (int i = 0; i < kMaxKeyFields && NewIndex.KeyFields[i] != 0; ++i) {
    const uint16_t number = NewIndex.KeyFields[i];
    const TFieldDefinition* stored = GetPhysicalFieldDefinition(StoredIndex.KeyFields[i]);
    // A pseudo field has no new definition to look up, so the stored one is compared with itself
    // and just the number and the direction can differ.
    const TFieldDefinition* field =
        IsPseudoField(number) ? stored : FieldByNumber(NewFields, number);
    if (field == nullptr && !IsPseudoField(number))
      RaiseCursorError(QDB_OUTOFRANGE,
                       {.IndexName = NewIndex.IndexName, .Message = std::to_string(number)});
    if (number != StoredIndex.KeyFields[i] ||
        NewIndex.KeyDescendingFields[i] != StoredIndex.KeyDescendingFields[i])
      return true;
    // An index whose own definition is unchanged still has to be rebuilt if a field in its key
    // changed, since the keys were made from the old form.
    if (stored == nullptr || field == nullptr || FieldDefinitionChanged(*stored, *field))
      return true;
  }
  return false;
}

// Turns the caller's field numbers into 1-based positions. With field 2 dropped the numbers run 1,
// 3, 4, and a key on field 4 becomes a key on position 3. A number that matches no field is left
// as it is.
void TDataCursor::MapIndexFieldNumbers(TIndexDefinition& Definition) const {
  const std::span<const TFieldDefinition> fields = FDataTable->DataFile()->FieldDefinitions();
  for (int i = 0; i < kMaxKeyFields && Definition.KeyFields[i] != 0; ++i) {
    const uint16_t number = Definition.KeyFields[i];
    if (IsPseudoField(number)) continue;
    for (size_t position = 0; position < fields.size(); ++position) {
      if (fields[position].FieldNum == number) {
        Definition.KeyFields[i] = static_cast<uint16_t>(position + 1);
        break;
      }
    }
  }
}

// The indexes come first, because MapIndexFieldNumbers finds fields by the numbers that the second
// loop overwrites. With numbers 1, 3, 4 already turned into 1, 2, 3, a key on 4 would match
// nothing and a key on 3 would land on the wrong field.
void TDataCursor::RenumberAlteredDefinitions() {
  TIndexFile& indexes = *FDataTable->IndexFile();
  auto renumber = [&](uint8_t pos) {
    const TIndexDefinition* stored = indexes.GetIndexDefinition(pos);
    if (stored == nullptr) return;
    TIndexDefinition definition = *stored;
    MapIndexFieldNumbers(definition);
    indexes.UpdateIndexDefinition(pos, definition);
  };
  // Includes the highest position, as slot 0 is the primary and the count covers the secondary
  // indexes.
  for (uint8_t pos = 0; pos <= indexes.IndexCount(); ++pos) renumber(pos);
  renumber(kTextIndexSlot);
  TDataFile& data = *FDataTable->DataFile();
  const auto count = static_cast<uint16_t>(data.FieldDefinitions().size());
  for (uint16_t position = 1; position <= count; ++position) {
    TFieldDefinition field = *data.GetFieldDefinitionByPos(position);
    field.FieldNum = position;
    data.UpdateFieldDefinitionByPos(position, field);
  }
}

void TDataCursor::UpdateDataHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion,
                                   int32_t NewLastAutoIncID, int32_t NewBlobBlockSize,
                                   int32_t NewIndexPageSize, const std::string& NewDescription,
                                   const std::string& NewPassword, bool NewEncrypted,
                                   uint16_t NewUserMinorVersion) {
  // The order differs from this method's own: the minor version moves from last to third, and the
  // page size goes before the block size. Neighbours of the same integer type would be swapped
  // without a compile error.
  FDataTable->UpdateDataHeader(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted,
                               NewPassword, NewDescription, NewIndexPageSize, NewBlobBlockSize,
                               NewLastAutoIncID);
}

}  // namespace qdb
