/*
 * Turns the parsed clauses of CREATE TABLE, CREATE INDEX and ALTER TABLE into field and index
 * definitions held by the query. Each entry point first clears the slots and creates the result
 * cursor. CREATE TABLE then builds from the clauses alone, while the other two open the target
 * table and read its definitions. Columns are settled before the index clauses that use them,
 * because an index stores field numbers looked up in the column list. Slot 0 takes the primary
 * index, or the one index of CREATE INDEX, and kTextIndexSlot is kept for the text index.
 */
#include "engine/sql/definition_preparation.h"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "engine/base/field_type_rules.h"
#include "engine/base/locale_compare.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_record.h"

namespace qdb {

namespace {

using TFieldList = std::vector<std::unique_ptr<TFieldDefinition>>;

// The position of the column of that name in the list, or the list's size.
size_t FindColumn(const TFieldList& fields, const std::string& name) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (SameAnsiText(fields[i]->FieldName, name)) return i;
  return fields.size();
}

// The verifier's expected-column error at the name as written.
[[noreturn]] void ExpectedColumn(const TDataQuery& query, const TExpToken* token,
                                 const std::string& name, int32_t line, int32_t column) {
  const TExpressionVerifier& verifier = query.QueryStatement->ExpressionVerifier();
  // Both error calls have to throw: the function is [[noreturn]], and callers go on to index the
  // list without checking again.
  if (token != nullptr) verifier.ExpectedTokenTypesError(*token, TExpTokenTypeSet().set(etFIELD));
  TExpToken stand;
  stand.TokenLiteral = name;
  stand.Line = line;
  stand.Column = column;
  verifier.ExpectedTokenTypesError(stand, TExpTokenTypeSet().set(etFIELD));
}

uint16_t ResolveIndexColumn(const TDataQuery& query, const TFieldList& fields,
                            const TCreateIndex& index, const TCreateIndexField& column) {
  // The two pseudo names are tested before the list, so in an index clause they win over a table
  // column of the same name.
  if (SameAnsiText(column.FieldName, "RecordID")) return kRecordIDFieldNum;
  if (SameAnsiText(column.FieldName, "RecordHash")) return kRecordHashFieldNum;
  const size_t pos = FindColumn(fields, column.FieldName);
  if (pos == fields.size())
    ExpectedColumn(query, column.ExpressionTokens.get(), column.FieldName, index.Line,
                   index.Column);
  // The field number is stored, not the position. After a DROP of the second of three columns, the
  // third stands at position 2 but keeps number 3.
  return fields[pos]->FieldNum;
}

// The definition of an index clause; the text index takes its fixed settings.
std::unique_ptr<TIndexDefinition> BuildIndex(const TDataQuery& query, const TFieldList& fields,
                                             const TCreateIndex& index) {
  auto definition = std::make_unique<TIndexDefinition>();
  // For a text index the clause's unique, case, compression and statistics settings are not read,
  // and its columns count as ascending.
  if (index.TextIndex) {
    definition->IndexName = kTextIndexName;
    definition->KeyCompressionType = kKeyCompressionBoth;
    definition->NoKeyStatistics = true;
  } else {
    definition->IndexName = index.IndexName.substr(0, kMaxIndexNameLength);
    definition->KeyUnique = index.Unique;
    definition->KeyCaseInsensitive = index.CaseInsensitive;
    definition->KeyCompressionType = index.CompressionLevel;
    definition->NoKeyStatistics = index.NoKeyStats;
  }
  // Columns past kMaxKeyFields are left out of the key; the loop below neither resolves nor stores
  // them.
  const size_t count = std::min<size_t>(index.FieldsList.size(), kMaxKeyFields);
  definition->KeyFieldCount = static_cast<uint8_t>(count);
  for (size_t i = 0; i < count; ++i) {
    const TCreateIndexField& column = *index.FieldsList[i];
    definition->KeyFields[i] = ResolveIndexColumn(query, fields, index, column);
    const bool descending = !index.TextIndex && column.Descending;
    definition->KeyDescendingFields[i] = descending;
    // One descending column is enough to set the index-wide flag: (a, b DESC) gives the column
    // flags false and true, and KeyDescending true.
    definition->KeyDescending = definition->KeyDescending || descending;
  }
  return definition;
}

// Has to run before any definition is added: CREATE TABLE appends to FieldDefinitions, so columns
// left by an earlier preparation would otherwise stay in front of the new ones.
void ClearSlots(TDataQuery& query) {
  query.FieldDefinitions.clear();
  query.IndexDefinitionCount = 0;
  for (auto& slot : query.IndexDefinitions) slot.reset();
}

// The attributes a column clause gives; options only where given unless `all`.
void ApplyColumn(const TCreateField& column, TFieldDefinition& field, bool all) {
  // Data type 0 means the clause gave no type. Type, subtype, length and decimals change together,
  // so a new type never keeps the old length; the two setters then work on the values just stored.
  if (all || column.DataType != 0) {
    field.DataType = column.DataType;
    field.SubType = column.SubType;
    field.Length = column.Length;
    field.Decimals = column.Decimals;
    SetFieldDataSize(field);
    SetFieldDataDecimals(field);
  }
  // The Set flags decide, not the values, so an ALTER can replace a description or a default by an
  // empty one.
  if (all || column.DescriptionSet) field.Description = column.Description;
  if (all || column.CharCaseSet) field.CharCase = column.CharCase;
  if (all || column.RequiredSet) field.Required = column.Required;
  if (all || column.DefaultValueSet) field.Default = column.DefaultValue;
  if (all || column.MinimumValueSet) field.Minimum = column.MinimumValue;
  if (all || column.MaximumValueSet) field.Maximum = column.MaximumValue;
  if (all || column.CompressionSet) field.Compression = column.Compression;
  field.ExpressionField = false;
}

// Tells whether a clause asks for any change, not whether the value differs: giving a column the
// description it already has still counts.
bool ChangesColumn(const TCreateField& column) {
  return column.DataType != 0 || !column.NewFieldName.empty() || column.DescriptionSet ||
         column.CharCaseSet || column.RequiredSet || column.DefaultValueSet ||
         column.MinimumValueSet || column.MaximumValueSet || column.CompressionSet ||
         column.AtPos != 0;
}

std::unique_ptr<TFieldDefinition> NewColumn(const TCreateField& column, uint16_t number) {
  auto field = std::make_unique<TFieldDefinition>();
  field->FieldNum = number;
  field->FieldName = column.FieldName.substr(0, 60);
  ApplyColumn(column, *field, true);
  return field;
}

// Opens a cursor for reading a table's definitions and closes it on every path.
class TDefinitionReader {
 public:
  // Only sets the modes, which must be in place before Open; opening is a separate step so that a
  // caller can still return without it.
  explicit TDefinitionReader(TDataCursor& cursor) : cursor_(cursor) {
    cursor_.SetExclusive(true);
    cursor_.SetSystemOpen(true);
    cursor_.SetTemporary(false);
    cursor_.SetResultSet(false);
  }
  ~TDefinitionReader() {
    // Nothing may leave a destructor: an exception here, above all while another is being handled,
    // would end the program. This also runs when Open was never called, as on the IfExists return
    // of PrepareAlterTable.
    try {
      cursor_.CloseCursor(false);
    } catch (...) {
      // A close that fails leaves the table to the database's reset.
    }
  }
  TDefinitionReader(const TDefinitionReader&) = delete;
  TDefinitionReader& operator=(const TDefinitionReader&) = delete;

  void Open() { cursor_.OpenCursor(); }

  // Copies of the table's stored fields that are not hidden.
  TFieldList VisibleFields() const {
    TFieldList fields;
    // Positions count from 1 up to and including the field count. The list owns copies, so editing
    // it leaves the cursor's own definitions alone and it stays valid after the close.
    for (uint16_t pos = 1; pos <= cursor_.PhysicalFieldCount(); ++pos) {
      const TFieldDefinition* field = cursor_.GetPhysicalFieldDefinitionByPos(pos);
      if (field != nullptr && !field->Hidden)
        fields.push_back(std::make_unique<TFieldDefinition>(*field));
    }
    return fields;
  }

 private:
  TDataCursor& cursor_;
};

// Actions run in the order written, each on the list the earlier ones left: after a rename, later
// clauses find the column only by its new name.
void ApplyColumnActions(TDataQuery& query) {
  const TExpressionVerifier& verifier = query.QueryStatement->ExpressionVerifier();
  TFieldList& fields = query.FieldDefinitions;
  uint16_t highest = 0;
  // Numbers may have gaps, so the next one follows the highest, not the count: with 1, 2 and 5 in
  // use, an added column gets 6.
  for (const auto& field : fields) highest = std::max(highest, field->FieldNum);
  for (const auto& action : query.CreateFields) {
    const TCreateField& column = *action;
    const size_t pos = FindColumn(fields, column.FieldName);
    const TExpToken* token = column.ExpressionTokens.get();
    if (column.AddField) {
      if (pos != fields.size()) {
        if (column.OnlyIfNotExists) continue;
        verifier.GeneralError(token != nullptr ? token->Line : 0,
                              token != nullptr ? token->Column : 0,
                              "Duplicate " + column.FieldName + " column not allowed");
      }
      // A number freed by a DROP in the same statement is not given out again.
      auto added = NewColumn(column, ++highest);
      // The position counts from 1. With three columns, 1 inserts at the front and 4 at the end; 0
      // (none given) or 9 appends.
      const size_t at = column.AtPos;
      if (at >= 1 && at <= fields.size() + 1)
        fields.insert(fields.begin() + static_cast<ptrdiff_t>(at - 1), std::move(added));
      else
        fields.push_back(std::move(added));
      query.StructureAltered = true;
      continue;
    }
    if (pos == fields.size()) {
      if (column.OnlyIfExists) continue;
      ExpectedColumn(query, token, column.FieldName, 0, 0);
    }
    if (column.DropField) {
      fields.erase(fields.begin() + static_cast<ptrdiff_t>(pos));
      query.StructureAltered = true;
      continue;
    }
    TFieldDefinition& field = *fields[pos];
    ApplyColumn(column, field, false);
    // A rename keeps FieldNum, so index definitions that refer to the column by number still hold.
    if (!column.NewFieldName.empty()) field.FieldName = column.NewFieldName.substr(0, 60);
    if (ChangesColumn(column)) query.StructureAltered = true;
    if (column.AtPos != 0) {
      // The column is taken out first and the position counted among the rest. Moving A of A, B,
      // C, D to 3 leaves B, C, D and gives B, C, A, D; a position of 9 is lowered to 4, the end.
      auto moved = std::move(fields[pos]);
      fields.erase(fields.begin() + static_cast<ptrdiff_t>(pos));
      const size_t at = std::min<size_t>(column.AtPos, fields.size() + 1);
      fields.insert(fields.begin() + static_cast<ptrdiff_t>(at - 1), std::move(moved));
    }
  }
}

// ADD is accepted only while the table has the automatic key or after a DROP earlier in the same
// statement, so DROP then ADD works where ADD alone is refused. Dropping puts the automatic key
// back, so slot 0 is never left empty.
void ApplyPrimaryKeyActions(TDataQuery& query, bool autoPrimary) {
  const TExpressionVerifier& verifier = query.QueryStatement->ExpressionVerifier();
  bool dropped = false;
  for (const auto& action : query.CreateIndexes) {
    const TCreateIndex& index = *action;
    if (index.DropIndex) {
      query.IndexDefinitions[0] =
          std::make_unique<TIndexDefinition>(MakeAutoPrimaryIndexDefinition());
      dropped = true;
    } else {
      if (index.AddIndex && !autoPrimary && !dropped)
        verifier.GeneralError(index.Line, index.Column,
                              "Cannot REDEFINE an existing primary index using the ADD keyword");
      query.IndexDefinitions[0] = BuildIndex(query, query.FieldDefinitions, index);
    }
    query.StructureAltered = true;
  }
}

void TakeTableSettings(TDataQuery& query, TDataCursor& cursor) {
  // A setting the statement gives is kept and marks the structure as altered, even if it equals
  // the table's; one not given is filled from the table.
  auto take = [&query](bool given, auto& value, auto tableValue) {
    if (given)
      query.StructureAltered = true;
    else
      value = tableValue;
  };
  take(query.EncryptionSet, query.Encrypted, cursor.Encrypted());
  // The password goes with the encryption setting: both come from the table, or both stay as the
  // statement left them.
  if (!query.EncryptionSet) query.Password = cursor.Password();
  take(query.LocaleSet, query.LocaleID, cursor.LocaleID());
  take(query.IndexPageSizeSet, query.IndexPageSize, cursor.IndexPageSize());
  take(query.BlobBlockSizeSet, query.BlobBlockSize, cursor.BlobBlockSize());
  take(query.DescriptionSet, query.Description, cursor.Description());
  take(query.UserMajorVersionSet, query.UserMajorVersion,
       static_cast<int16_t>(cursor.UserMajorVersion()));
  take(query.UserMinorVersionSet, query.UserMinorVersion, cursor.UserMinorVersion());
  if (query.StopWordsSet || query.SpaceCharsSet || query.IncludeCharsSet)
    query.StructureAltered = true;
}

}  // namespace

void PrepareCreateTable(TDataQuery& query) {
  ClearSlots(query);
  query.CreateResultCursor();
  uint16_t number = 0;
  for (const auto& column : query.CreateFields)
    query.FieldDefinitions.push_back(NewColumn(*column, ++number));
  // Without a key clause the table still gets a primary index, the automatic one.
  if (query.CreateIndexes.empty()) {
    query.IndexDefinitions[0] =
        std::make_unique<TIndexDefinition>(MakeAutoPrimaryIndexDefinition());
  } else {
    size_t slot = 0;
    for (const auto& index : query.CreateIndexes) {
      if (slot >= TDataQuery::kTextIndexSlot) break;
      query.IndexDefinitions[slot++] = BuildIndex(query, query.FieldDefinitions, *index);
    }
    // The primary index is not counted: a primary key alone gives 0, one with two further indexes
    // gives 2. The list is not empty here, so slot is at least 1.
    query.IndexDefinitionCount = static_cast<uint8_t>(slot - 1);
  }
  query.IndexDefinitions[TDataQuery::kTextIndexSlot] =
      query.TextIndex ? BuildIndex(query, query.FieldDefinitions, *query.TextIndex)
                      : std::make_unique<TIndexDefinition>();
}

void PrepareCreateIndex(TDataQuery& query) {
  ClearSlots(query);
  query.CreateResultCursor();
  TDefinitionReader reader(*query.ResultTable);
  reader.Open();
  // The column list stays local: FieldDefinitions remains empty, and IndexDefinitionCount remains
  // 0 although slot 0 holds the new index.
  if (query.CreateIndexes.empty()) return;
  const TFieldList fields = reader.VisibleFields();
  query.IndexDefinitions[0] = BuildIndex(query, fields, *query.CreateIndexes.front());
}

void PrepareAlterTable(TDataQuery& query) {
  ClearSlots(query);
  query.CreateResultCursor();
  TDataCursor& cursor = *query.ResultTable;
  TDefinitionReader reader(cursor);
  // With IF EXISTS and no such table, preparation ends with the slots empty and StructureAltered
  // untouched.
  if (query.IfExists && !cursor.DataDirectory().DataTableExists(cursor.TableName(), false, false))
    return;
  reader.Open();
  // Settings and fields can only be read once the cursor is open.
  TakeTableSettings(query, cursor);
  query.FieldDefinitions = reader.VisibleFields();
  ApplyColumnActions(query);
  const uint8_t count = cursor.IndexCount();
  // The count leaves out the primary index, hence <=: a count of 2 copies slots 0, 1 and 2.
  for (uint8_t pos = 0; pos <= count && pos < TDataQuery::kTextIndexSlot; ++pos) {
    if (const TIndexDefinition* index = cursor.GetIndexDefinition(pos); index != nullptr)
      query.IndexDefinitions[pos] = std::make_unique<TIndexDefinition>(*index);
  }
  query.IndexDefinitionCount = count;
  // Has to follow the copying, which would otherwise overwrite the new key in slot 0 with the
  // stored one, and the column actions, so that the key can name a column added in the same
  // statement.
  ApplyPrimaryKeyActions(query, cursor.AutoPrimaryIndex());
  // A text index clause wins over the stored definition; with neither, the slot gets a default
  // definition, not a null pointer.
  const TIndexDefinition* text = cursor.GetIndexDefinition(TDataQuery::kTextIndexSlot);
  query.IndexDefinitions[TDataQuery::kTextIndexSlot] =
      query.TextIndex   ? BuildIndex(query, query.FieldDefinitions, *query.TextIndex)
      : text != nullptr ? std::make_unique<TIndexDefinition>(*text)
                        : std::make_unique<TIndexDefinition>();
}

}  // namespace qdb
