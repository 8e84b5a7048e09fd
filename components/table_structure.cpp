/*
 * Translates field and index definitions of a table component into the engine's structures, and
 * turns stored key field numbers back into names. BuildTableStructure leads the way in: it checks
 * the limits, puts the primary index first, converts the fields and then the indexes. Index keys
 * are stored as field numbers taken from FieldNo, so one of the two numbering functions has to run
 * before it. KeyFieldNames goes the other way, reading names through a cursor.
 */
#include "components/table_structure.h"

#include <algorithm>

#include "components/component_messages.h"
#include "components/engine_text.h"
#include "components/qdb_dataset.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/index_header.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

// Type codes of the platform's structured types, which the engine has no field type for.
constexpr uint8_t kTypeCodeCursor = 17;
constexpr uint8_t kTypeCodeADT = 20;
constexpr uint8_t kTypeCodeArray = 21;
constexpr uint8_t kTypeCodeReference = 22;
constexpr uint8_t kTypeCodeDataSet = 23;
// The stored length of a GUID string.
constexpr uint16_t kGuidLength = 38;

constexpr size_t kMaxValueTextLength = 100;

std::string EngineText(const std::string& text, size_t width) {
  // The width counts bytes of the converted text, so the cut comes after the conversion; cutting
  // the UTF-8 text first could split a character.
  return ToEngineText(text).substr(0, width);
}

uint16_t KeyFieldNumber(const TQDBFieldDefs& fieldDefs, const std::string& name) {
  // The two pseudo names are tested before the collection, without regard to case, so a field
  // definition of the same name is not reached from an index.
  if (SameText(name, "RecordID")) return TQDBDataSet::kRecordIDField;
  if (SameText(name, "RecordHash")) return TQDBDataSet::kRecordHashField;
  return static_cast<uint16_t>(fieldDefs.FindDef(name)->FieldNo());
}

bool IsPrimary(const TQDBIndexDef& def) {
  return def.Options().Contains(ixPrimary);
}

}  // namespace

TEngineTypeCode TableFieldType(TFieldType type) {
  TEngineTypeCode code;
  // The shared conversion is asked first; the switch handles only the types it has no answer for.
  if (EngineTypeOf(type, code)) return code;
  switch (type) {
    case ftOraBlob:
    case ftOraClob:
      return {kTypeBlob, 0};
    case ftCursor:
      return {kTypeCodeCursor, 0};
    case ftADT:
      return {kTypeCodeADT, 0};
    case ftArray:
      return {kTypeCodeArray, 0};
    case ftReference:
      return {kTypeCodeReference, 0};
    case ftDataSet:
      return {kTypeCodeDataSet, 0};
    default:
      return {};
  }
}

TFieldDefinition MakeFieldDefinition(const TQDBFieldDef& def) {
  TFieldDefinition field;
  field.FieldNum = static_cast<uint16_t>(def.FieldNo());
  field.FieldName = EngineText(def.Name(), kMaxIndexNameLength);
  const TEngineTypeCode type = TableFieldType(def.DataType());
  field.DataType = type.DataType;
  field.SubType = type.SubType;
  // Size means different things by type: a length for texts and bytes, the number of decimals for
  // ftBCD. A GUID ignores it and takes the fixed length, and the remaining types leave both Length
  // and Decimals at their initial values.
  switch (def.DataType()) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
    case ftFixedChar:
    case ftWideString:
      field.Length = static_cast<uint16_t>(def.Size());
      break;
    case ftGuid:
      field.Length = kGuidLength;
      break;
    case ftBCD:
      field.Decimals = static_cast<uint8_t>(def.Size());
      break;
    default:
      break;
  }
  field.Required = def.Required();
  field.CharCase = def.CharCase();
  field.Minimum = EngineText(def.MinValue(), kMaxValueTextLength);
  field.Maximum = EngineText(def.MaxValue(), kMaxValueTextLength);
  field.Default = EngineText(def.DefaultValue(), kMaxValueTextLength);
  field.Description = EngineText(def.Description(), kMaxValueTextLength);
  field.Compression = def.Compression();
  return field;
}

TIndexDefinition MakeIndexDefinition(const TQDBFieldDefs& fieldDefs, const TIndexDefSource& source,
                                     const TComponent* component) {
  // This has to come first: the loop below writes KeyFields by position without a bound of its
  // own, and the count is narrowed to a byte.
  CheckKeyFieldCount(source.Name, source.Fields, component);
  const std::vector<std::string> names = SplitList(source.Fields, ';');
  TIndexDefinition index;
  index.IndexName = EngineText(source.Name, kMaxIndexNameLength);
  index.KeyDescending = source.Options.Contains(ixDescending);
  index.KeyCaseInsensitive = source.Options.Contains(ixCaseInsensitive);
  index.KeyUnique = source.Options.Contains(ixUnique);
  index.KeyFieldCount = static_cast<uint8_t>(names.size());
  for (size_t k = 0; k < names.size(); ++k) index.KeyFields[k] = KeyFieldNumber(fieldDefs, names[k]);
  // Descending fields are matched by number, not by spelling. With Fields "A;B;C" numbered 1, 2, 3
  // and DescFields "C", number 3 is found at k = 2 and only KeyDescendingFields[2] is set. A known
  // field that is not part of the key marks nothing.
  for (const std::string& name : SplitList(source.DescFields, ';')) {
    const uint16_t number = KeyFieldNumber(fieldDefs, name);
    for (size_t k = 0; k < names.size(); ++k)
      if (index.KeyFields[k] == number) index.KeyDescendingFields[k] = true;
  }
  index.KeyCompressionType = static_cast<uint8_t>(source.Compression);
  index.NoKeyStatistics = source.NoKeyStatistics;
  return index;
}

void CheckKeyFieldCount(const std::string& indexName, const std::string& fields,
                        const TComponent* component) {
  if (SplitList(fields, ';').size() > static_cast<size_t>(kMaxKeyFields))
    DatabaseError(FormatText(msg::kTooManyKeyFields, indexName.c_str()), component);
}

TIndexDefSource IndexDefSource(const TQDBIndexDef& def) {
  return {.Name = def.Name(),
          .Fields = def.Fields(),
          .Options = def.Options(),
          .DescFields = def.DescFields(),
          .Compression = def.Compression(),
          .NoKeyStatistics = def.NoKeyStatistics()};
}

void MovePrimaryIndexFirst(TQDBIndexDefs& indexDefs, const TComponent* component) {
  for (int i = 1; i < indexDefs.Count(); ++i) {
    if (!IsPrimary(*indexDefs.Items(i))) continue;
    // This also catches two primaries that both start after the first place. With A, P, Q, where P
    // and Q are primary, i = 1 turns the order into P, A, Q, and i = 2 then finds Q primary with P
    // already in front. The collection stays reordered when the error is raised.
    if (IsPrimary(*indexDefs.Items(0))) DatabaseError(msg::kOnePrimaryIndex, component);
    // The move shifts only items before i, so the items after it keep their places and the loop
    // skips none.
    indexDefs.Items(i)->SetIndex(0);
  }
}

void NumberNewTableFields(TQDBFieldDefs& fieldDefs) {
  for (int i = 0; i < fieldDefs.Count(); ++i) fieldDefs.Items(i)->SetFieldNo(i + 1);
}

void NumberAlteredTableFields(TQDBFieldDefs& fieldDefs) {
  // The largest number must be known before any is given out, since a new item may stand ahead of
  // it. Field numbers 3, 0, 5, 0 become 3, 6, 5, 7.
  int largest = 0;
  for (int i = 0; i < fieldDefs.Count(); ++i)
    largest = std::max(largest, fieldDefs.Items(i)->FieldNo());
  for (int i = 0; i < fieldDefs.Count(); ++i)
    if (fieldDefs.Items(i)->FieldNo() == 0) fieldDefs.Items(i)->SetFieldNo(++largest);
}

void CheckTableLimits(const TQDBFieldDefs& fieldDefs, const TQDBIndexDefs& indexDefs,
                      const TComponent* component) {
  if (fieldDefs.Count() > kMaxTableFields) DatabaseError(msg::kTooManyFieldDefs, component);
  // Primary indexes are left out of the count, so a table with one may define 31 indexes in all.
  int secondary = 0;
  for (int i = 0; i < indexDefs.Count(); ++i)
    if (!IsPrimary(*indexDefs.Items(i))) ++secondary;
  if (secondary > kMaxSecondaryIndexDefs) DatabaseError(msg::kTooManySecondaryIndexes, component);
}

TTableStructure BuildTableStructure(const TQDBFieldDefs& fieldDefs, TQDBIndexDefs& indexDefs,
                                    const std::string& textIndexFields,
                                    const TComponent* component) {
  // The limit protects the slots: a 31st secondary index would land in slot 31, which belongs to
  // the full-text index.
  CheckTableLimits(fieldDefs, indexDefs, component);
  // The code below looks for a primary index only at item 0, so the move must happen before it.
  MovePrimaryIndexFirst(indexDefs, component);
  TTableStructure structure;
  for (int i = 0; i < fieldDefs.Count(); ++i)
    structure.Fields.push_back(MakeFieldDefinition(*fieldDefs.Items(i)));
  const bool hasPrimary = indexDefs.Count() > 0 && IsPrimary(*indexDefs.Items(0));
  for (int i = 0; i < indexDefs.Count(); ++i) {
    // With P, A, B and P primary the slots are 0, 1, 2. With only A, B they are 1, 2 and slot 0
    // keeps its zeros. SecondaryCount is 2 in both cases.
    const int slot = hasPrimary ? i : i + 1;
    structure.Indexes[slot] =
        MakeIndexDefinition(fieldDefs, IndexDefSource(*indexDefs.Items(i)), component);
  }
  structure.SecondaryCount = static_cast<uint8_t>(indexDefs.Count() - (hasPrimary ? 1 : 0));
  // The full-text index takes the same path as the others, so its field names are resolved and its
  // key fields limited in the same way. SecondaryCount does not include it.
  structure.Indexes[kTextIndexSlot] = MakeIndexDefinition(
      fieldDefs,
      {.Name = kTextIndexName,
       .Fields = textIndexFields,
       .Options = {},
       .DescFields = {},
       .Compression = icFull,
       .NoKeyStatistics = true},
      component);
  return structure;
}

bool KeyFieldName(const TDataCursor& cursor, uint16_t number, std::string& name) {
  if (number == TQDBDataSet::kRecordIDField) {
    name = "RecordID";
  } else if (number == TQDBDataSet::kRecordHashField) {
    name = "RecordHash";
  } else if (number >= 1 && number <= cursor.FieldCount()) {
    name = FromEngineText(cursor.GetFieldDefinition(number).FieldName);
  } else {
    // The caller's name is left untouched here, so it may still hold the text of an earlier call.
    return false;
  }
  return true;
}

std::string KeyFieldNames(const TDataCursor& cursor, const TIndexDefinition& definition) {
  std::string names, name;
  // The second bound keeps the loop within the key field limit even when the definition's count, a
  // byte, is larger. A number without a name adds no separator either, so no empty entry appears
  // in the list.
  for (int k = 0; k < definition.KeyFieldCount && k < kMaxKeyFields; ++k)
    if (KeyFieldName(cursor, definition.KeyFields[k], name))
      names += (names.empty() ? "" : ";") + name;
  return names;
}

}  // namespace qdb
