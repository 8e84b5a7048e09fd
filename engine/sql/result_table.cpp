// The result of a SELECT: a canned result's table (fields, hidden companions and the indexes that
// ordering, grouping and DISTINCT need), created in place of any table of that name and left
// open; or a live result's field mapping on the driver cursor.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/field_type_rules.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"

namespace qdb {

namespace {

// The cap applies to both origin strings, which are cut to 100 characters rather than refused.
constexpr size_t kMaxOriginLength = 100;
// The ordering index keeps one key field for the record ID.
constexpr size_t kMaxOrderKeyFields = kMaxKeyFields - 1;

// The definition of a result column: its source field's for a plain column, else one made
// from the column's result type.
TFieldDefinition ColumnDefinition(const TResultField& column) {
  TFieldDefinition field;
  const TDataCursor* source =
      column.SourceTable != nullptr ? column.SourceTable->DataCursor : nullptr;
  // Plain means the value is copied as it stands from a source field. An aggregate over a plain
  // column is not plain, since its result type may differ from the column's.
  const bool plain = !column.IsExpression && column.CalculationType == rcNone;
  if (plain && source != nullptr)
    if (const TFieldDefinition* own = source->GetPhysicalFieldDefinition(column.FieldNum))
      field = *own;
  if (!plain || source == nullptr) {
    field.DataType = column.ResultDataType;
    field.SubType = column.ResultSubType;
    // The length is one less than the result size, so 21 gives 20. A size of 0 is held at 0,
    // because -1 cast to uint16_t would become 65535.
    if (field.DataType == kTypeString)
      field.Length = static_cast<uint16_t>(std::max<int>(column.ResultDataSize - 1, 0));
    else if (field.DataType == kTypeBytes || field.DataType == kTypeVarBytes)
      field.Length = column.ResultDataSize;
    if (field.DataType == kTypeBcd) field.Decimals = column.ResultDataDecimals;
  }
  // From here on the settings also overwrite a copied definition, so the source's number,
  // constraints, default and compression do not follow the column into the result.
  field.FieldNum = column.ResultNum;
  field.FieldName = column.ResultName.substr(0, TDataQuery::kMaxResultNameLength);
  field.Required = false;
  // PlanStoredMove moves a text straight only into a field that does not change its case; upper or
  // lower case here would send each value the long way.
  field.CharCase = fcNoChange;
  field.Minimum.clear();
  field.Maximum.clear();
  field.Default.clear();
  field.Compression = 0;
  // A computed source field becomes a stored one in the result. InstallLiveFieldMapping sets the
  // flag again for its own expressions.
  field.ExpressionField = false;
  field.ExpressionTokens = 0;
  field.Hidden = column.IsHidden;
  field.FieldOrigin.clear();
  field.FieldDatabaseOrigin.clear();
  // CalculationType is not asked here, so an aggregate over a column still names that column as
  // its origin, while an expression is left with none.
  if (!column.IsExpression && column.SourceTable != nullptr) {
    const TSourceTable& table = *column.SourceTable;
    field.FieldOrigin = (table.TableName() + "." + column.FieldName()).substr(0, kMaxOriginLength);
    const TDataDirectory* directory = table.DataDirectory;
    if (directory != nullptr) {
      const bool server = directory->DataSession()->IsServer();
      field.FieldDatabaseOrigin =
          (server ? directory->Name() : directory->Directory()).substr(0, kMaxOriginLength);
    }
  }
  // Size and decimals come last because they depend on the type and length settled above.
  SetFieldDataSize(field);
  SetFieldDataDecimals(field);
  return field;
}

// A hidden field for the engine's own bookkeeping. Its number ends its name, so number 4 gives
// "Sys__Avg__Count4" and two AVG columns cannot clash. The number must be the field's 1-based
// place in the list.
TFieldDefinition Companion(const std::string& name, uint16_t number, uint8_t type) {
  TFieldDefinition field;
  field.FieldNum = number;
  field.FieldName = name + std::to_string(number);
  field.DataType = type;
  field.Hidden = true;
  SetFieldDataSize(field);
  return field;
}

// There is no bound check here: the caller must leave room for the field.
void AddKeyField(TIndexDefinition& index, uint16_t field, bool descending) {
  index.KeyFields[index.KeyFieldCount] = field;
  index.KeyDescendingFields[index.KeyFieldCount] = descending;
  ++index.KeyFieldCount;
}

// The result's primary index: the ORDER BY columns, else the result columns that come from the
// driver's primary-index fields; always ending in the record ID.
TIndexDefinition PrimaryIndex(const TDataQuery& query,
                              const std::vector<TFieldDefinition>& fields) {
  TIndexDefinition index;
  index.KeyUnique = true;
  index.KeyCompressionType = kKeyCompressionBoth;
  if (query.Ordered) {
    index.KeyCaseInsensitive = query.OrderByNoCase;
    bool allDescending = !query.OrderByFields.empty();
    for (const auto& item : query.OrderByFields) {
      // Columns past the limit are dropped from the ordering. AddTopRow compares by the same
      // number of columns, so the two limits must change together.
      if (index.KeyFieldCount >= kMaxOrderKeyFields) break;
      AddKeyField(index, item->FieldNum, item->Descending);
      allDescending = allDescending && item->Descending;
    }
    // The whole key counts as descending only if every column taken is: DESC, DESC gives true,
    // while DESC, ASC gives false and relies on the flags of the single fields.
    index.KeyDescending = allDescending;
  } else if (const TSourceTable* driver = query.MasterSourceTable(); driver != nullptr) {
    const TIndexDefinition* own = driver->DataCursor->GetIndexDefinition(0);
    // A key field that was not selected is skipped and the later ones still count. With a driver
    // key of (A, B, C) and SELECT C, A, the index is A (field 2), C (field 1), then the record ID.
    for (uint8_t k = 0; own != nullptr && k < own->KeyFieldCount; ++k) {
      for (const auto& column : query.ResultFields) {
        // Indexing by ResultNum - 1 relies on the result columns standing first in the list, in
        // number order.
        if (column->SourceTable != driver || column->IsExpression ||
            column->CalculationType != rcNone || column->FieldNum != own->KeyFields[k] ||
            fields[column->ResultNum - 1].DataType == kTypeBlob)
          continue;
        if (index.KeyFieldCount < kMaxOrderKeyFields)
          AddKeyField(index, column->ResultNum, own->KeyDescendingFields[k]);
        // A column selected twice enters the key once, through its first appearance.
        break;
      }
    }
  }
  // The record ID makes each key unique even where all the columns tie. It stays ascending, which
  // lets AddTopRow keep the row read first among ties.
  AddKeyField(index, kRecordIDFieldNum, false);
  return index;
}

// The session knows an encrypted result's password while the table is created.
class TTemporaryPassword {
 public:
  TTemporaryPassword(TDataSession& session, const std::string& password)
      : session_(session), password_(password) {
    // Only a password the session did not already hold is added, and only that one is removed at
    // the end, so the session's own passwords survive.
    added_ = !password_.empty() && !session_.CheckForPassword(password_);
    if (added_) session_.AddPassword(password_);
  }
  ~TTemporaryPassword() {
    if (added_) session_.DeletePassword(password_);
  }
  // A copy would delete the same password a second time.
  TTemporaryPassword(const TTemporaryPassword&) = delete;
  TTemporaryPassword& operator=(const TTemporaryPassword&) = delete;

 private:
  TDataSession& session_;
  std::string password_;
  bool added_ = false;
};

void CreateTableOf(TDataQuery& query, const std::vector<TFieldDefinition>& fields,
                   uint8_t secondaryCount, const TIndexDefinitionSlots& indexes,
                   int32_t blobBlockSize) {
  TDataCursor& cursor = *query.ResultTable;
  cursor.SetExclusive(true);
  cursor.SetResultSet(true);
  cursor.SetSuppressTriggers(true);
  cursor.SetTemporary(query.ResultTableName.empty());
  TNewTableSettings settings;
  settings.LocaleID = query.LocaleID;
  settings.UserMajorVersion = static_cast<uint16_t>(query.UserMajorVersion);
  settings.UserMinorVersion = query.UserMinorVersion;
  settings.Encrypted = query.Encrypted;
  settings.Password = query.Password;
  settings.Description = query.Description;
  settings.IndexPageSize = GetMaxPageSize(fields, secondaryCount, indexes);
  settings.BlobBlockSize = blobBlockSize;
  settings.LastAutoIncID = -1;
  // The settings hold only the address of this list, so it must live until CreateTable returns.
  const std::vector<std::string> noStopWords;
  settings.TextIndexStopWords = &noStopWords;
  settings.OverwriteExisting = true;
  settings.LeaveOpen = true;
  // INTO a table that exists replaces it, as a saved result does.
  TDataSession& session = query.QueryStatement->DataSession();
  // The right is checked before CreateTable, which would overwrite the existing table. An unnamed
  // result is temporary and needs no check.
  if (session.IsServer() && !query.ResultTableName.empty())
    session.CheckReplaceRight(query.ResultDirectory, cursor.TableName());
  // The guard must be a named object: a temporary would withdraw the password before the table is
  // created. The empty string makes it do nothing.
  const TTemporaryPassword password(query.QueryStatement->DataSession(),
                                    query.Encrypted ? query.Password : std::string());
  cursor.CreateTable(settings, fields, secondaryCount, indexes);
}

}  // namespace

void TDataQuery::CreateResultTable() {
  std::vector<TFieldDefinition> fields;
  for (const auto& column : ResultFields) fields.push_back(ColumnDefinition(*column));
  // The list is captured by reference, so each call gives the number of the field about to be
  // added and must come before its push_back.
  auto next = [&fields] { return static_cast<uint16_t>(fields.size() + 1); };
  // A second pass keeps the companions behind all the result columns, whose numbers are already
  // fixed. With three columns, the second AVG and the third STDDEV, the AVG count is field 4, the
  // STDDEV count 5 and its sum 6; an intersect mark would be 7.
  for (const auto& column : ResultFields) {
    if (column->CalculationType == rcAvg) {
      column->CountNum = next();
      fields.push_back(Companion("Sys__Avg__Count", column->CountNum, kTypeInteger));
    }
    if (column->CalculationType == rcStdDev) {
      column->CountNum = next();
      fields.push_back(Companion("Sys__StdDev__Count", column->CountNum, kTypeInteger));
      column->SumNum = next();
      fields.push_back(Companion("Sys__StdDev__Sum", column->SumNum, kTypeFloat));
    }
  }
  const bool intersect = std::any_of(MergeQueries.begin(), MergeQueries.end(), [](const auto& q) {
    return q->MergeType == mtIntersect || q->MergeType == mtIntersectAll;
  });
  if (intersect) fields.push_back(Companion("Sys__Intersect__Mark", next(), kTypeBoolean));

  TIndexDefinitionSlots indexes{};
  indexes[0] = PrimaryIndex(*this, fields);
  uint8_t secondary = 0;
  if (GroupedResult && !SingleRowAggregates) {
    TIndexDefinition group;
    group.IndexName = "GroupBy";
    group.KeyCompressionType = kKeyCompressionBoth;
    for (const auto& item : GroupByFields) {
      if (group.KeyFieldCount >= kMaxKeyFields) break;
      AddKeyField(group, item->FieldNum, false);
    }
    indexes[++secondary] = group;
    // Without ORDER BY, the grouping columns replace the driver-based primary index, so groups
    // come out in the order of their columns.
    if (!Ordered) {
      TIndexDefinition primary = group;
      primary.IndexName.clear();
      primary.KeyUnique = true;
      // A full group key gives up its last field here, as AddKeyField needs a slot for the record
      // ID.
      primary.KeyFieldCount = std::min<uint8_t>(primary.KeyFieldCount, kMaxOrderKeyFields);
      AddKeyField(primary, kRecordIDFieldNum, false);
      indexes[0] = primary;
    }
  }
  if (Distinct) {
    TIndexDefinition distinct;
    distinct.IndexName = "Distinct";
    distinct.KeyCompressionType = kKeyCompressionPrefix;
    // The key is the row's hash, not its columns, so the number and width of the selected columns
    // do not matter.
    AddKeyField(distinct, kRecordHashFieldNum, false);
    // Slot 0 is the primary index, so this takes slot 2 beside a group index and slot 1 without
    // one.
    indexes[++secondary] = distinct;
  }
  // The result takes the largest block size among its own setting and the open source tables.
  int32_t blockSize = BlobBlockSize;
  for (const auto& table : SourceTables)
    if (table->DataCursor != nullptr)
      blockSize = std::max(blockSize, table->DataCursor->BlobBlockSize());
  CreateTableOf(*this, fields, secondary, indexes, blockSize);
}

// GenerateIdentityRow writes a 32-bit integer into field 1 of this table, so number and type must
// match it.
void TDataQuery::CreateIdentityResultTable() {
  TFieldDefinition identity;
  identity.FieldNum = 1;
  identity.FieldName = "Identity";
  identity.DataType = kTypeInteger;
  SetFieldDataSize(identity);
  TIndexDefinitionSlots indexes{};
  indexes[0] = MakeAutoPrimaryIndexDefinition();
  CreateTableOf(*this, {identity}, 0, indexes, BlobBlockSize);
}

namespace {

// The result cursor tells its copy's progress to the statement while it copies.
class TRelayedProgress {
 public:
  TRelayedProgress(TDataCursor& cursor, TQueryStatement& statement) : cursor_(cursor) {
    cursor_.SetProgressCallback(&statement, Relay);
  }
  // Clearing the callback in the destructor also covers a copy that throws, so the cursor does not
  // keep a pointer to the statement.
  ~TRelayedProgress() { cursor_.SetProgressCallback(nullptr, nullptr); }
  TRelayedProgress(const TRelayedProgress&) = delete;
  TRelayedProgress& operator=(const TRelayedProgress&) = delete;

 private:
  // The client data must be the statement given in the constructor. Its answer goes back to the
  // cursor unchanged.
  static bool Relay(void* clientData, uint16_t percentDone) {
    return static_cast<TQueryStatement*>(clientData)->DoProgress(percentDone);
  }
  TDataCursor& cursor_;
};

}  // namespace

void TDataQuery::SaveResultToTable(const std::string& newDataDirectoryName,
                                   const std::string& newTableName, bool sendProgress) {
  // Without a result table nothing is saved and no error is raised.
  if (ResultTable == nullptr) return;
  const TRelayedProgress relay(*ResultTable, *QueryStatement);
  ResultTable->CopyTable(newDataDirectoryName, newTableName,
                         {.CopyIndexes = true, .SendProgress = sendProgress, .CopyData = true});
}

// Requires a driver table with an open cursor; both are used without a test.
void TDataQuery::InstallLiveFieldMapping() {
  TDataCursor& driver = *MasterSourceTable()->DataCursor;
  std::vector<TFieldDefinition> fields;
  TFieldExpressions expressions;
  for (const auto& column : ResultFields) {
    TFieldDefinition field = ColumnDefinition(*column);
    if (column->IsExpression) {
      field.ExpressionField = true;
      field.ExpressionTokens = expressions.Link(*column->ExpressionTokens);
      // An expression has no field of the driver behind it, so its origin is 0; other columns
      // carry the driver's field number.
      field.OriginFieldNum = 0;
    } else {
      field.OriginFieldNum = column->FieldNum;
    }
    fields.push_back(std::move(field));
  }
  // The fields refer to tokens linked into the expressions, so both are handed over together.
  driver.SetFieldMapping(fields, std::move(expressions));
}

}  // namespace qdb
