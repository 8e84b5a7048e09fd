// TDataQuery: one parsed SQL statement or SELECT block. The statement's top query is created by
// its TQueryStatement; the parser creates one more for each sub-select, for the SELECT of
// INSERT ... SELECT and for each operand of UNION, INTERSECT and EXCEPT, owned by the query it
// stands in. The parser fills the kind, the source tables, the clause lists and trees and every
// option; preparation and execution (later) resolve and run it in place.
//
// Ownership: a query owns its element objects, expression trees, source and extra tables, nested
// and merged queries and its result cursor, except an in-place result, which is the first source
// table's own cursor and is freed only with that table. A failed parse leaves the query partly
// filled; the statement then discards it, and everything it built goes with it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/char_classes.h"
#include "engine/base/field_definition.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_sources.h"
#include "engine/sql/query_elements.h"
#include "engine/sql/source_table.h"
#include "engine/storage/index_definition.h"

namespace qdb {

class TDataCursor;
class TDataDirectory;
class TQueryStatement;

// Statement kinds (QueryType); 21 and 22 have names but no statement text yields them.
enum TStatementKind : uint8_t {
  skUnknown = 0, skSelect = 1, skInsert = 2, skUpdate = 3, skDelete = 4, skCreateTable = 5,
  skAlterTable = 6, skEmptyTable = 7, skOptimizeTable = 8, skExportTable = 9,
  skImportTable = 10, skVerifyTable = 11, skRepairTable = 12, skUpgradeTable = 13,
  skDropTable = 14, skRenameTable = 15, skCreateIndex = 16, skDropIndex = 17,
  skStartTransaction = 18, skRollback = 19, skCommit = 20, skBackup = 21, skRestore = 22,
};

class TDataQuery final : public TSubSelectSource {
 public:
  static constexpr size_t kMaxFieldDefinitions = 1024;
  static constexpr size_t kIndexDefinitionSlots = 32;
  static constexpr size_t kTextIndexSlot = 31;
  static constexpr uint32_t kNoLastAutoInc = 0xFFFFFFFFu;

  explicit TDataQuery(TQueryStatement* owner);
  ~TDataQuery() override;
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  // Parses one statement, or one SELECT block, from the statement parser's current token and
  // leaves the parser on the token after it. `callingQuery` becomes ParentQuery (nil at the top).
  // An open query is left untouched.
  void ParseQuery(TDataQuery* callingQuery);

  TDataQuery* AddSubQuery(std::unique_ptr<TDataQuery> query);
  TDataQuery* AddMergeQuery(std::unique_ptr<TDataQuery> query);
  // The first source table, nil when there is none.
  TSourceTable* MasterSourceTable() const;
  TDataDirectory* DataDirectory() const;

  // A sub-select answers only once it has been executed.
  bool SubSelectHasRecords(TExpToken& inToken) override;

  TQueryStatement* QueryStatement;
  TDataQuery* ParentQuery = nullptr;
  std::vector<std::unique_ptr<TDataQuery>> SubQueries;
  std::vector<std::unique_ptr<TDataQuery>> MergeQueries;
  bool IsOpen = false;
  uint8_t QueryType = skUnknown;
  bool NoCaseIndex = false;  // CREATE NOCASE ... INDEX
  bool UniqueIndex = false;  // CREATE UNIQUE ... INDEX
  bool UsingParentheses = false;
  double ExecutionTime = 0;
  bool WantLiveResult = false;
  int32_t RowsAffected = 0;
  int32_t MaxNumOfRows = -1;

  // Result shape.
  bool Distinct = false;
  bool HasAggregates = false;
  bool HasAverages = false;
  bool HasStdDevs = false;
  bool HasRunningSums = false;
  bool HasExpressions = false;
  bool HasBlobExpressions = false;
  bool HasScanExpressions = false;
  bool HasTempScanExpressions = false;
  bool Joined = false;  // more than one source table
  bool NoJoinOptimize = false;
  uint8_t JoinOptimizeCosts = 0;

  // Clauses.
  bool HasWhere = false;
  bool HasHaving = false;
  bool Ordered = false;
  bool AutoOrdered = false;
  bool OrderIsIndex = false;
  uint8_t OrderIndexPos = 0;
  bool OrderHasExpressions = false;
  std::vector<std::unique_ptr<TOrderByField>> OrderByFields;
  bool OrderByNoCase = false;
  bool GroupedResult = false;
  std::vector<std::unique_ptr<TGroupByField>> GroupByFields;
  bool SingleRowAggregates = false;
  bool SingleAggregateFromIndex = false;
  uint8_t SingleAggregateIndexPos = 0;
  bool HavingGiven = false;
  bool IsLiveResult = false;
  bool InPlaceResult = false;
  TSubSelectType SubSelectType = stNone;
  TMergeType MergeType = mtNone;

  // Definition, maintenance and text-file settings.
  std::string ResultTableName;
  std::string NewTableName;
  bool ResultExclusive = false;
  std::string ResultIndexName;
  std::string ResultFileName;
  char Delimiter = ',';
  bool Headers = false;
  std::unique_ptr<std::vector<std::string>> ColumnList;
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:mm:ss.zzz ampm";
  char DecimalSeparator = '.';
  bool ForceIndexRebuild = false;

  // The result.
  TDataDirectory* ResultDirectory = nullptr;
  TDataCursor* ResultTable = nullptr;  // belongs to its database; see InPlaceResult
  bool HasBlobFields = false;

  std::vector<std::unique_ptr<TSourceTable>> SourceTables;
  std::vector<std::unique_ptr<TSourceTable>> ExtraTables;
  std::vector<TSourceTable*> JoinOrderList;
  std::vector<std::unique_ptr<TJoinExpression>> JoinExpressions;
  std::vector<std::unique_ptr<TResultField>> ResultFields;
  // One per aggregate nested in a select-list expression; owned here until preparation appends
  // them to ResultFields.
  std::vector<std::unique_ptr<TResultField>> HiddenResultFields;
  std::vector<std::unique_ptr<TUpdateField>> UpdateFields;
  std::vector<std::unique_ptr<TUpdateValue>> UpdateValues;
  std::vector<std::unique_ptr<TCreateField>> CreateFields;
  std::vector<std::unique_ptr<TCreateIndex>> CreateIndexes;
  std::unique_ptr<TCreateIndex> TextIndex;
  bool WhereCostComputed = false;
  uint64_t WhereCost = 0;
  TExpTokenPtr WhereTokens;
  TExpTokenPtr HavingTokens;
  TExpTokenPtr ScanTokens;
  TExpTokenPtr TempScanTokens;
  int32_t SubSelectFilterHandle = 0;

  bool Encrypted = false;
  std::string Password;
  int32_t LocaleID = 0;
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
  std::string Description;
  int16_t UserMajorVersion = 1;
  uint16_t UserMinorVersion = 0;
  uint32_t LastAutoIncValue = kNoLastAutoInc;
  bool NoBackup = false;
  int32_t CommitInterval = 0;
  bool CommitFlush = false;
  // Which options were given.
  bool EncryptionSet = false;
  bool LocaleSet = false;
  bool IndexPageSizeSet = false;
  bool BlobBlockSizeSet = false;
  bool DescriptionSet = false;
  bool UserMajorVersionSet = false;
  bool UserMinorVersionSet = false;
  bool CommitIntervalSet = false;
  int32_t TopRows = -1;
  int32_t RangeStart = -1;
  int32_t RangeEnd = -1;
  bool IfExists = false;
  bool IfNotExists = false;
  std::vector<std::string> StopWords;
  bool StopWordsSet = false;
  TCharSet SpaceChars{};
  bool SpaceCharsSet = false;
  TCharSet IncludeChars{};
  bool IncludeCharsSet = false;
  bool SelectAllColumns = false;
  std::unique_ptr<std::vector<std::string>> TransactionTables;
  // Definitions of the result or new table: at most kMaxFieldDefinitions fields, and index
  // slots of which kTextIndexSlot holds the text index.
  std::vector<std::unique_ptr<TFieldDefinition>> FieldDefinitions;
  uint8_t IndexDefinitionCount = 0;
  std::array<std::unique_ptr<TIndexDefinition>, kIndexDefinitionSlots> IndexDefinitions;
  std::string StatementText;
  bool Identity = false;
  bool StructureAltered = false;
  bool HasAggregateColumns = false;
  bool HasNonAggregateColumns = false;
};

}  // namespace qdb
