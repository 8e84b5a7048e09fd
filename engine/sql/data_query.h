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
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/char_classes.h"
#include "engine/base/field_definition.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_sources.h"
#include "engine/sql/query_elements.h"
#include "engine/sql/row_condition.h"
#include "engine/sql/row_generation.h"
#include "engine/sql/source_table.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/index_definition.h"

namespace qdb {

class TDataCursor;
class TDataDirectory;
class TFilter;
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
  // The longest name a result column takes.
  static constexpr size_t kMaxResultNameLength = 60;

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

  // The sub-select's result filtered for the outer row now current (BuildSubSelectFilter), once
  // the sub-select has run: whether a row remains.
  bool SubSelectHasRecords(TExpToken& inToken) override;

  // ---- preparation (query_preparation.cpp) ----
  //
  // Runs once, after parsing: the nested queries first, then the merged ones, then this query
  // by its kind. A failure leaves the query partly prepared; the statement is then freed.
  void PrepareQuery();
  // Each source table gets its join order (its place, 1-based) and is opened; without LOCALE the
  // query takes the first table's locale.
  void OpenSourceTables();
  // The tables of LASTAUTOINC and IDENT_CURRENT, never live.
  void OpenExtraTables();
  void InitializeRecordBuffers();
  // The cursor (not opened) of the table the statement names, or for a SELECT without INTO a
  // free temporary table in the session's private directory (error table name "query (name)").
  // On a server the named table's database must grant ResultRight (CheckResultRight).
  void CreateResultCursor();
  // The result table of a SELECT (result_table.cpp), created and left open.
  void CreateResultTable();
  // WHERE verified against the source tables, unknown parameter types allowed.
  void VerifyWhereExpression();
  // HAVING verified against the source tables (VerifyHavingSourceField), unknown types allowed:
  // the columns its aggregates read must exist and suit them.
  void VerifyHavingExpression();

  // ---- the select list (select_list_verification.cpp) ----
  void VerifySelectList();
  // The AS name, or a name made from the field name and the calculation, made unique among the
  // columns before `field` with "_1", "_2" ... (result_names.cpp).
  void MakeResultName(TResultField& field);
  void VerifyOrderBy();
  void VerifyGroupBy();
  void VerifyDistinct();
  // With a correlation name, the table that has it; else the first table with the field. "*"
  // (and "" when allowEmpty) answers the table itself. FieldNum is the field's number (0 for
  // the table itself). Nil when none.
  TSourceTable* FindSourceTable(const std::string& aliasName, const std::string& fieldName,
                                bool allowEmpty, uint16_t& fieldNum) const;
  // Without a name, the driver table.
  TSourceTable* FindSourceTableByAlias(const std::string& aliasName) const;
  // The first column matching by correlation and field name, or (without a correlation name) by
  // field name or result name; aggregate columns match by field name only when included.
  TResultField* FindResultField(bool includeAggregates, const std::string& name,
                                const std::string& aliasName, uint16_t& resultNum) const;
  TResultField* FindResultExpression(const TExpToken& expression) const;
  // Whether a source table lies in the same database and has the same name as `table`.
  bool IsTargetAmongSources(const TSourceTable& table) const;

  // Copies the result (for a live result the driver's visible records) with its indexes and
  // rows into a new table of the database named (a folder, "Memory", or "" the result cursor's
  // own), replacing one of that name; the copy's progress goes to the statement's progress
  // callback.
  void SaveResultToTable(const std::string& newDataDirectoryName, const std::string& newTableName,
                         bool sendProgress);

  // A live result's columns as the driver cursor's field mapping: plain columns copy their
  // source field with its origin, expressions become computed fields linked to their trees.
  void InstallLiveFieldMapping();

  // ---- definition, maintenance and transaction statements (definition_execution.cpp,
  //      maintenance_execution.cpp, text_transfer_execution.cpp, transaction_execution.cpp) ----
  //
  // Kinds 5 to 20: each is one operation of the statement cursor (ResultTable, made by
  // preparation) or one transaction call of the statement's database. IF [NOT] EXISTS asks the
  // cursor's database for the table; the operations' own errors pass on unchanged, and a cursor
  // one of them opened is closed on every way out. RowsAffected changes only for EMPTY (the
  // former record count), OPTIMIZE (the records written), EXPORT and IMPORT (the rows moved).
  void ExecuteDefinitionStatement();
  void ExecuteCreateTable();
  void ExecuteAlterTable();
  void ExecuteEmptyTable();
  void ExecuteOptimizeTable();
  void ExecuteExportTable();
  void ExecuteImportTable();
  void ExecuteVerifyTable();
  void ExecuteRepairTable();
  void ExecuteUpgradeTable();
  void ExecuteDropTable();
  void ExecuteRenameTable();
  // A build that a data-lost answer stopped (also the stop a statement without a data-lost
  // callback answers) leaves the table as it was and raises 9729 naming the index.
  void ExecuteCreateIndex();
  // "PRIMARY" (any case) names the primary index.
  void ExecuteDropIndex();
  // START TRANSACTION, ROLLBACK and COMMIT on the statement's database.
  void ExecuteTransactionStatement();

  // ---- field callbacks (query_field_callbacks.cpp); the client data is the query ----
  //
  // The verifier's: a column of the query's source tables. In a condition, the column of
  // IN (SELECT ...) is the nested query's first result column: read from its result table when
  // that is canned, else resolved in the nested query's tables.
  static bool VerifySelectField(void* clientData, TExpToken& fieldToken);
  static bool VerifyConditionField(void* clientData, TExpToken& fieldToken);
  // HAVING against the source tables: a column inside an aggregate call's argument (at any
  // depth) is resolved as in the select list; every other column passes unresolved, for the
  // result columns.
  static bool VerifyHavingSourceField(void* clientData, TExpToken& fieldToken);
  // The evaluator's: a column's value from its source table's current-record buffer. A string
  // keeps its closing zero (size = length + 1); a blank field is NULL. A BLOB is read whole, a
  // memo with a closing zero (a NULL memo as an empty text of size 1).
  static bool CurrentRecordFieldValue(void* clientData, void* recordData, TExpToken* fieldToken);

  // ---- result rows (result_rows.cpp) ----
  //
  // Writes each expression column that is not an aggregate into `resultRecord` (a record of the
  // result table), evaluated over the source tables' current rows: at most 512 bytes of the
  // value, NULL as a blank field; a BLOB column receives the whole value through the result
  // cursor, a text or memo without its closing zero, and holds the BLOB open for the append.
  void CalculateExpressions(uint8_t* resultRecord);

  // ---- execution (query_execution.cpp, row_generation.cpp) ----
  //
  // Runs the statement: the nested queries first, then the merged ones, then this one by its
  // kind, timed. `resultSet` receives a SELECT's result cursor, nil for the other kinds. False
  // only when the progress callback stopped the generation of a result (this one's or a nested
  // one's); the rows generated so far stay in the result table.
  bool ExecuteQuery(TDataCursor*& resultSet);

  // ---- rights on a database server (statement_rights.cpp) ----
  //
  // The right the named result's database must grant: the statement kind's, and the create
  // right for a SELECT INTO.
  TDatabaseRightNumber ResultRight() const;
  // ResultRight on the database of a named result (nothing for the session's own work tables).
  void CheckResultRight();
  // INSERT's, UPDATE's or DELETE's own right on the target's database.
  void CheckChangeRight();
  // Before each run, what preparation checked, against the rights as they stand now: the read
  // right on every source and extra table's database (and a right to write for an EXCLUSIVE
  // one), and the change target's or the named result's right.
  void CheckRunRights();
  // The rows of a plain SELECT read through the joined source tables into the result table.
  // False when aborted.
  bool GenerateRows();
  // The one row of SELECT @@IDENTITY: the session's last auto-increment value.
  bool GenerateIdentityRow();
  // Whether no more rows may be added, `rowsAdded` having been added: the caller's row limit
  // (unless set operations follow: it then cuts the merged result), or the TOP count when rows
  // come in their final order (unordered, or through an index of the driver table) and nothing
  // after generation cuts the result.
  bool RowLimitReached(int32_t rowsAdded) const;
  // TOP through the result's own ordering index: the row is kept only when it sorts among the
  // first TopRows rows, and then the row that falls out is deleted. `scratch` is a record of the
  // result table's size.
  void AddTopRow(uint8_t* resultRecord, uint8_t* scratch);
  // The plain columns of a result row copied from the source tables' current rows, through
  // the copies of this run (prepared at the first row).
  void CopySourceFields(uint8_t* resultRecord);
  // The same for each row of a walk: PrepareSourceCopies finds the columns' source and result
  // fields once at its start, and CopyPreparedSourceFields copies through them.
  void PrepareSourceCopies();
  void CopyPreparedSourceFields(uint8_t* resultRecord);
  // The BLOBs the source tables' current rows opened are given back.
  void FlushSourceBlobs();
  // The progress callback told a percentage; whether it asked to stop.
  bool ReportProgress(uint16_t percentDone);
  // A long loop's `units` of work done (TAbortWatch): whether the run is to stop. Once it is,
  // every read of the join walk ends as at the end of its table.
  bool AbortDue(int32_t units = 1);
  // Whether the callback asked this run to stop.
  bool Aborted() const;

  // ---- grouping, aggregates and DISTINCT (aggregate_values.cpp, grouped_rows.cpp,
  // aggregate_references.cpp) ----
  //
  // Each aggregate call inside a select-list expression becomes a column that reads its hidden
  // result column, so that the expression is evaluated over the finished result row.
  void ReplaceAggregateReferences();
  // HAVING's aggregate calls become references to the result columns with the same call ("Expression
  // in HAVING clause not found in source columns" when none); then HAVING is verified against the
  // result columns.
  void ReplaceHavingAggregates();
  // Rows of one group each, grouped by the result's "GroupBy" key (held in memory and written
  // once, THeldGroups; with BLOB columns found and folded in the table); then running sums,
  // averages, aggregate expressions and HAVING, and the cut to TOP and to the caller's limit.
  // False when aborted.
  bool GenerateGroupedRows();
  // The one row of a select list of aggregates: from an index or the record count for a simple
  // function, else every candidate folded into one row.
  bool GenerateSingleGroupedRow();
  // Plain rows without duplicates: a row whose record hash the "Distinct" index holds is dropped.
  bool GenerateDistinctRows();
  // The first value of every aggregate column of a candidate row, from the source tables'
  // current rows: COUNT 1 (0 for a NULL value), sums widened, STDDEV's square, sum and count,
  // AVG's count, LIST's text in the row's BLOB.
  void InitAggregateValues(uint8_t* resultRecord);
  // Folds the candidate row into the stored row of its group; the candidate's BLOBs are given
  // back.
  void MergeGroupValues(uint8_t* storedRecord, uint8_t* candidateRecord);
  // The stored value `stored` of a column combined with the candidate's `candidate` (neither
  // NULL), in the column's result type.
  void CombineAggregateValue(const TResultField& column, uint8_t* stored, const uint8_t* candidate);
  // AVG and STDDEV of one finished row.
  void FinishAverages(uint8_t* resultRecord);
  // The aggregate expressions of one finished row, evaluated over it.
  void CalculateAggregateExpressions(uint8_t* resultRecord);
  // Whether HAVING holds for one finished row.
  bool EvaluateHaving(uint8_t* resultRecord);
  // RUNSUM columns: each row after the first gets the total of its rows so far, in the order of
  // the primary index. `running` holds the totals as result records do.
  void InitRunningSums(const uint8_t* resultRecord, uint8_t* running);
  void AddRunningSums(uint8_t* resultRecord, uint8_t* running);
  // The evaluator's callback over a row of the result table (the record data): a column's value
  // by its result field number.
  static bool ResultRecordFieldValue(void* clientData, void* recordData, TExpToken* fieldToken);
  // HAVING's second verification: its columns resolved against the result columns.
  static bool VerifyHavingResultField(void* clientData, TExpToken& fieldToken);

  // ---- INSERT, UPDATE and DELETE (change_preparation.cpp, change_execution.cpp) ----
  //
  // The table the statement changes: the one named first in its text.
  TSourceTable* ChangeTarget() const;
  // The target columns resolved against the target table: a column of another table raises
  // "Only columns from the table being updated can be assigned a value"; "*" (only when
  // `allowStar`) stands for the target's visible fields in order; columns and values must be
  // as many ("The number of columns must match match the number of values", at the last column
  // when there are more values, else at the first column without one).
  void VerifyUpdateColumns(bool allowStar);
  // Each value verified (INSERT ... VALUES without columns, UPDATE over the source tables, the
  // rows of INSERT ... SELECT over its result) and checked against its column's type.
  void VerifyUpdateValues(bool allowUnknownTypes);
  // One value per visible column of the nested SELECT's result: a column token reading it.
  void BuildInsertSelectValues();
  // The writers. Outside a transaction INSERT ... SELECT, UPDATE and DELETE run in one of their
  // own on the target, committed at each commit interval; an abort through the progress
  // callback rolls back what the last interval left, RowsAffected being the rows committed.
  void ExecuteInsertValues();
  void ExecuteInsertSelect();
  void ExecuteUpdate();
  void ExecuteDelete();
  // Writes the evaluated value of the `index`th column into the target's record buffer,
  // converted to the column's type (11950 "Internal error: type mismatch between column ..."
  // when it cannot be). In an UPDATE a NULL BLOB value empties the BLOB instead.
  void WriteUpdateValue(size_t index, const TExpToken& value, uint8_t* record);

  // ---- joins (join_building.cpp, where_joins.cpp, join_ordering.cpp) ----
  //
  // Building, in the order preparation calls it: every table but the last linked to the next
  // by a condition-less (cartesian) join; each JOIN clause given to the table its condition
  // reads besides the target ("JOIN clause expression for table <alias> is invalid" when none,
  // "Table correlation name <alias> in JOIN clause expression is invalid" when that table or a
  // column of the condition is read after the target); RIGHT OUTER joins reversed into LEFT
  // OUTER joins by making their target the root of its tree.
  void AddCartesianJoins();
  void AddJoinClauseJoins();
  // The FROM list read left to right: a comma's link into an item a JOIN clause brought goes
  // (the clause's join leads there), and where the statement has outer joins a comma's link
  // leads from the root the items before it will have (the target of the last RIGHT OUTER JOIN
  // before it, else the first item), so that the item joins every row they give rather than
  // hanging below a side an outer join may extend with NULLs.
  void PlaceCommaLinks();
  void ResolveRightOuterJoins();
  // The table besides `target` whose columns `token` compares, nil when none; a comparison with
  // the target's column on the left is flipped so that the other table's stands there.
  TSourceTable* FindJoinSourceTable(TExpToken& token, const TSourceTable& target);
  // Whether every column of `token` belongs to a table read at or before `joinOrder` (columns
  // of other queries count as available).
  bool JoinTokensAvailable(const TExpToken& token, uint16_t joinOrder) const;
  // Makes `table` the root of its join tree: each join on the way from the old root is
  // reversed (a RIGHT OUTER one becoming LEFT OUTER) and the tables move in the list so that
  // the new root stands where the old one stood. The caller renumbers the join orders.
  void RerootJoinTree(TSourceTable& table, TJoinType joinType);
  // Makes `table` the root of its tree of inner joins a WHERE comparison made, each join on the
  // way from the old root reversed; the list and the join orders are left to the caller. False,
  // nothing changed, where a join on that way came otherwise (a JOIN clause, a cartesian link)
  // or the tree is an outer join's target.
  bool RerootWhereJoins(TSourceTable& table);
  // The tables ordered by JoinOrder, then numbered 1, 2, 3 ... in that order.
  void SortSourceTables();
  void NumberJoinOrders();
  // A table may be the target of one join with a condition: a second one raises "Table
  // correlation name <alias> is the target of multiple join conditions in the WHERE or JOIN
  // clause"; a cartesian link into such a target, or into the driver, is dropped. Then the
  // links are made one tree (ConnectJoinTree).
  void CheckJoinTargets();
  // Makes the joins one tree below the driver, whatever order the WHERE comparisons hung
  // tables in: each table keeps one link into it, a tree no link reaches (or whose cartesian
  // link came from below itself) hangs by a cartesian link from a table already reached, and
  // the list is put in an order where each table follows its outer table (OrderByJoinTree).
  void ConnectJoinTree();
  void OrderByJoinTree();
  // Each table's joins ordered so that a join whose nest reads the nest of another comes after
  // it (the walk stands that nest on its rows first); otherwise their order stays.
  void OrderSiblingJoins();
  // Where `table`'s joins from `placed` on read each other's nests in a circle (a RIGHT OUTER
  // join turned round can set a LEFT OUTER join's outer table in one nest while its condition
  // reads another), re-hangs such a LEFT OUTER join from the table of the other nest its
  // condition reads, where that lets the joins be ordered: whether it did.
  bool BreakSiblingCircle(TSourceTable& table, size_t placed);
  // The tables in the order the walk reads them: the driver, then each join's target followed
  // by its own nest, the joins of a table in their order.
  std::vector<const TSourceTable*> WalkOrder() const;
  // Of the tables `condition` reads that lie below `join`'s target, the one the walk reads
  // last; nil when it reads none. A part of a join's condition reading such a table can only be
  // tested as that table's rows are read.
  TSourceTable* LastTableReadBelow(const TExpToken& condition, const TJoin& join) const;
  // Each join's condition verified (unknown types allowed) and reduced.
  void VerifyJoins();
  void ReduceJoins();

  // The tree's relations. JoinParent: the table holding a join of that type into `table`.
  // IsOuterJoinTarget: `table` or one of its inner-join ancestors is the target of a join of
  // that type; for a LEFT OUTER join, so is a table below its target that a comma before the
  // join brought (a table the join may extend with NULLs). JoinRoot: the top of `table`'s tree.
  // JoinReachable: `to` lies below `from` through joins with conditions.
  TSourceTable* JoinParent(const TSourceTable& table, TJoinType joinType) const;
  bool IsOuterJoinTarget(TJoinType joinType, const TSourceTable& table) const;
  TSourceTable* JoinRoot(TSourceTable& table) const;
  bool JoinReachable(const TSourceTable& from, const TSourceTable& to) const;
  // The source table of this query a column was resolved to, nil for any other column.
  TSourceTable* ColumnTable(const TExpToken* column) const;

  // The tables an expression touches, by correlation name, and whether it mixes them: a
  // comparison between columns of two tables does not mix them; any other operator, function
  // or predicate over parts of different tables does, and so does IN (SELECT ...).
  struct TCorrelationNames {
    std::vector<TSourceTable*> Tables;  // in the order met, each once
    bool Mixed = false;
    // The correlation names joined by ";".
    std::string Text() const;
  };
  TCorrelationNames GetCorrelationNames(const TExpToken& token) const;
  // The names of the top of `token` and of every operand of an AND below it, in one walk:
  // each node a walk down the ANDs of a WHERE meets, with its names.
  std::vector<std::pair<const TExpToken*, TCorrelationNames>> GetConditionCorrelationNames(
      const TExpToken& token) const;
  static TCorrelationNames MergeCorrelationNames(TCorrelationNames left,
                                                 const TCorrelationNames& right);
  // Whether a comparison (or LIKE, or the first two arguments of another predicate) compares
  // columns of different tables.
  bool SpansTables(const TExpToken& token) const;
  // Distributes WHERE: comparisons between columns of two tables become inner joins (the query
  // becomes joined) where the join tree allows, else scan conditions, and so do conditions that
  // mix tables; conditions on one table stay. WHERE disappears when nothing is left of it.
  void ExtractWhereJoins();
  // Each ANDs a condition to its expression.
  void AddWhereCondition(TExpTokenPtr condition);
  void AddScanCondition(TExpTokenPtr condition);
  void AddTempScanCondition(TExpTokenPtr condition);

  // Join ordering, just before rows are read: the inner-join target (in a SELECT, or the top of
  // a tree hung by a cartesian link) of lowest DriverCost becomes the driver while that keeps
  // every join as well served by the indexes (GetJoinOptimizeLevel) and every condition
  // readable; NOJOINOPTIMIZE keeps the order. Writes the "Join Ordering" section when the plan
  // is wanted.
  void OptimizeJoins();
  // The next driver to try, nil when none: of the tables that may drive, the one of lowest
  // DriverCost, below the driver's own.
  TSourceTable* CanReorderJoins() const;
  // In a SELECT of inner joins and cartesian links alone, each table's cartesian links come
  // after its joins with a condition, so that a table joined by no condition is read (its
  // records listed once a run) for each joined row of the others, not the others joined again
  // for each of its rows; the list then follows the walk (ListInWalkOrder). Nothing changes
  // where a condition would then read a table read after its target. Whether it changed.
  bool PutCartesianLinksLast();
  void ListInWalkOrder();
  // Whether the way from `table` up to the driver goes through inner joins and cartesian links
  // alone, so that the tree can be turned round at `table`: none passes an outer join's target.
  bool ReachedThroughInnerLinks(const TSourceTable& table) const;
  // What reading the joins from `table` as the driver is reckoned to cost, in rows read over
  // the whole tree; the one input of the ordering.
  int64_t DriverCost(const TSourceTable& table) const;
  // The fewest rows of each table the joins can reach it with: from every table that may drive,
  // its own fewest rows (`ownRows`) followed along the inner joins an index serves, one row
  // through a unique index, the share of one key through another.
  std::vector<std::pair<const TSourceTable*, double>> RowsJoinsGive(
      const std::vector<std::pair<const TSourceTable*, double>>& ownRows) const;
  // The AND of the levels at which the targets' indexes answer the join conditions, each kept
  // in its join's JoinOptimizeLevel.
  TOptimizeLevel GetJoinOptimizeLevel();
  bool JoinConditionsValid() const;
  // The join paragraph of the plan: the driver, then one sentence per join.
  std::string BuildJoinPlanText() const;

  // ---- WHERE optimisation (where_optimization.cpp) ----
  //
  // Each condition of WHERE on one table becomes a filter on its cursor or a condition tested
  // per row. First pass: conditions an index serves become filters, except on the target of an
  // outer join (tested per row). Second pass: in a join, an unserved condition becomes a filter
  // while it is estimated cheaper than the filters so far, else it is tested per row; without a
  // join it is tested per row. A live or simple-function result filters every condition.
  // In a join whose order is chosen, a condition, served or not, is tested on the rows the
  // joins read instead when it covers many times more rows than the joins reach its table with
  // from the most selective side (JoinedRowsBelow).
  void OptimizeWhere(bool firstPass);
  void OptimizeCondition(bool firstPass, TExpToken& condition, TSourceTable& table);
  // Before the first pass: the rows or keys each condition covers and the rows the joins reach
  // each table with, for JoinedRowsBelow; nothing when the join order is not chosen here.
  void WeighAccessPaths(const std::vector<std::pair<TExpToken*, TSourceTable*>>& conditions);
  // The rows the joins reach `table` with when `condition` covers too many more to be served
  // before the joins; below 0 when it is not so (or not weighed).
  double JoinedRowsBelow(const TExpToken& condition, const TSourceTable& table,
                         int32_t& covered) const;
  // Whether the filter just made on the table is left for the driver's probe
  // (TSourceTable::ProbeAsDriver) rather than activated.
  bool DriverProbes(const TSourceTable& table, int32_t filterHandle) const;
  // Verification of conditions: unknown parameter types as the caller says, Boolean required.
  void VerifyJoinExpression(TExpToken& condition);
  void VerifyScanExpression();
  // Sets up the scan conditions' tests for a walk of the rows (TRowCondition); the tests below
  // ask them through it.
  void PrepareScanConditions();
  // True when the expression is absent or its value is true.
  bool EvaluateScanExpression();
  bool EvaluateTempScanExpression();
  // Whether both are answered from a record of `table` alone (TRowCondition::AnsweredFromRecordOf),
  // and then their answer for `record`, as both would give with it the table's current row.
  bool ScanConditionsReadRecordOf(const TSourceTable& table) const;
  bool ScanConditionsHoldOn(const uint8_t* record) {
    return scanCondition_.HoldsOn(ScanTokens.get(), record, LocaleID) &&
           tempScanCondition_.HoldsOn(TempScanTokens.get(), record, LocaleID);
  }
  // Plan sections (written only when the plan is wanted, except that WriteTablesInvolved
  // refreshes the source cursors in any case).
  void WriteTablesInvolved();
  void WriteWhereHeader();
  void WriteScanExpressionSection();
  void WriteJoinExecutionSection();

  // ---- set operations (result_merge.cpp) ----
  //
  // Merges each operand's result, left to right, into this query's result table (which holds
  // this query's own rows): UNION adds the rows whose hash is not there yet, UNION ALL every row,
  // INTERSECT keeps the rows an operand row matches (the ALL form one row per operand row),
  // EXCEPT deletes them (the ALL form one row per operand row). Then TOP and the caller's row
  // limit cut the merged result from the end. Nothing without operands. False when the run was
  // asked to stop on the way (the rows merged so far stay).
  bool MergeResults();
  // The temporary "Merge" index on the record hash, unique for the forms without ALL (adding it
  // removes the rows whose hash is there already), made current; and its removal, the primary
  // index made current.
  void AddMergeIndex(TMergeType mergeType);
  void DropMergeIndex();
  // A row of this query's result from a row of the operand's, column by column by position, each
  // value converted to this query's column type (11950 when it cannot be); BLOBs are copied whole
  // only for the rows UNION may add.
  void BuildMergedRow(TDataQuery& operand, uint8_t* operandRow, uint8_t* row);
  // Puts the result in its primary index's order and deletes its last rows until `rows` remain.
  void CutResultFromEnd(int32_t rows);
  // The rows a finished result keeps: the smaller of TOP and the caller's row limit, -1 for all.
  int32_t FinishedRowLimit() const;

  // ---- sub-selects (sub_select_filter.cpp) ----
  //
  // On the sub-select's own query, for the outer row current now: the first time in a run a
  // filter on the result made from the IN predicate (RewriteSubSelectCondition) and added, its
  // plan section written; later its outer values taken again (a reset).
  void BuildSubSelectFilter(TExpToken& nextToken);
  // Whether a row remains, for the outer row current now, found by a probe of the index the
  // filter's equality is served by, as the filter's rebuild would find it (its equal keys, kept
  // by every other active filter of the result); false, nothing changed, when no key can stand
  // for the outer value.
  bool ProbeSubSelect(bool& found);
  // The same answered from SubSelectValues when the column and the outer value are integers:
  // false, nothing changed, for any other kind or a NULL outer value.
  bool FindSubSelectValue(const TFilter& own, bool& found);
  // The filter's tree: the predicate with the sub-select's column on the left of an equality and
  // the outer side a constant that each reset evaluates again.
  TExpTokenPtr RewriteSubSelectCondition(TExpToken& token);

  // ---- a sub-select's values (sub_select_values.cpp) ----
  //
  // The sub-select's integer column `fieldNumber` over the rows of its result every active
  // filter other than the IN's own keeps, NULLs left out (counted in SubSelectNulls), sorted
  // (SubSelectValues, made once a run, or collected as the rows were made); nil for a column of
  // another type or a result that is not this run's own canned one.
  const std::vector<int32_t>* SubSelectIntegers(uint16_t fieldNumber);
  // Whether this run of the sub-select need write no row: a canned IN (SELECT ...) of one stored
  // integer column, without DISTINCT, grouping, aggregates, HAVING, TOP, an ORDER BY of its own,
  // set operations or a plan asked for. Every use of its result then goes through
  // SubSelectHasRecords or SubSelectIntegers, which its values answer.
  bool SubSelectValuesServe() const;
  // The rows' values of the column collected as the rows are made, sorted, instead of written
  // (SubSelectValues, their NULLs counted): SubSelectRowsWritten is left false. False when
  // aborted.
  bool GenerateSubSelectValues();
  // For a run whose rows were not written: the answer for the outer row current now from the
  // values, an outer stored integer column looked up as it stands, any other outer value taken
  // into the column's type by the filter on the empty result. An outer value they cannot answer
  // (NULL, not an integer) has the rows written and the filter dropped, and false returned: the
  // filter's way, from its first step, answers from there on.
  bool AnswerFromSubSelectValues(TExpToken& inToken, bool& found);
  // The rows the values stand for written into the result (the NULLs first, then the values in
  // order): the same column values as the rows generation would have written.
  void WriteSubSelectRows();

  // ---- the query plan (query_plan_text.cpp) ----
  //
  // Whether the statement's caller asked for the plan.
  bool PlanWanted() const;
  // Appends one entry to the statement's plan, wrapped at 80 columns; no line adds an empty
  // entry. Callers check PlanWanted first, so that no text is built for nothing.
  void AddPlanLine(std::string_view line = {});
  // The frame of one run. Head: for the outermost query a rule of "=", "SQL statement (Executed
  // with 4.43 Build 1)" and another rule; for a sub-query (a set operand) a rule of "-",
  // "Sub-query" ("<UNION ...> query") and another rule; then an empty line, the query's text
  // without trailing blanks and an empty line. Tail: for the outermost query a rule of "=",
  // ">>>>> <RowsAffected> rows affected in <ExecutionTime> seconds" and a rule of "="; for a
  // nested query a rule of "-" and an empty line. Both write only when PlanWanted.
  void WritePlanHead();
  void WritePlanTail();
  // The "Result Set Generation" section of a SELECT (result_set_plan.cpp): live or canned, the
  // kind of rows, and their order (the driver's index, or the result's own columns).
  void WriteResultSetGeneration();

  // ---- the decisions of a SELECT (select_decisions.cpp) ----
  bool CanBeLive() const;
  // Aggregate columns only (constants may stand beside them).
  bool IsSingleRowResult() const;
  // COUNT(*), or MIN or MAX of a column an index leads with (its position kept), over one
  // table with one result column and no nested query.
  bool IsSimpleFunctionResult();
  // Whether an index of the driver table answers the ORDER BY (OrderIsIndex, OrderIndexPos).
  void MatchOrderByIndex();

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
  // Counts the walks of the joined rows begun from the driver (TSourceTable::EdgeRecordRead).
  uint32_t Walks = 0;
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
  // The memory a grouped run's groups may hold before they are written to the result (held_groups.h):
  // the rows of tens of thousands of groups, small beside a workstation's table caches. Tests
  // lower it to have the groups written out while the candidates are still read.
  int64_t GroupsHeldBytes = int64_t{32} << 20;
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
  // Conditions of WHERE that the first optimisation pass found served by an index: the second
  // pass has nothing left to do for them.
  std::vector<const TExpToken*> IndexServedConditions;
  // WHERE conditions prepared for a filter over the statement's life; a kept condition's later
  // runs add none.
  int64_t ConditionsPrepared = 0;
  // Whether the node is one of the statement's "?" placeholders.
  bool IsPlaceholder(const TExpToken* token) const;
  // Whether one of them stands anywhere in the tree.
  bool HoldsPlaceholder(const TExpToken& token) const;
  TExpTokenPtr WhereTokens;
  TExpTokenPtr HavingTokens;
  TExpTokenPtr ScanTokens;
  TExpTokenPtr TempScanTokens;
  int32_t SubSelectFilterHandle = 0;
  // Set in a run once the filter, built for the first outer row, proved one equality an index
  // serves alone on a result without a range: later outer rows probe (ProbeSubSelect).
  bool SubSelectProbes = false;
  std::vector<int32_t> SubSelectProbeRecords;
  // The sub-select's integer column (SubSelectValuesField) over its rows every other active
  // filter keeps, sorted, for a probe of an integer outer value or a join target's lists; made
  // at a run's first ask (SubSelectIntegers), forgotten at the next run's start.
  std::vector<int32_t> SubSelectValues;
  bool SubSelectValuesMade = false;
  uint16_t SubSelectValuesField = 0;
  // Whether this run's result holds the sub-select's rows: false after GenerateSubSelectValues
  // until WriteSubSelectRows. The rows of SubSelectValues whose column is NULL are counted in
  // SubSelectNulls.
  bool SubSelectRowsWritten = true;
  int32_t SubSelectNulls = 0;
  // The tables join ordering has made the driver in this run.
  std::vector<TSourceTable*> TriedDrivers;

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
  // "<first words> SQL statement": the context of this query's errors, set by the parser.
  std::string ErrorContext;
  bool Identity = false;
  bool StructureAltered = false;
  bool HasAggregateColumns = false;
  bool HasNonAggregateColumns = false;

 private:
  // Deeper nesting of NOT and of sides within a JOIN condition names no table.
  static constexpr int kMaxJoinConditionDepth = 256;
  TSourceTable* FindJoinSourceTable(TExpToken& token, const TSourceTable& target, int depth);
  void RerootJoinTree(TSourceTable& table, TJoinType joinType, size_t depth);
  // Turns the join from `parent` into `table` round (a RIGHT OUTER one becoming LEFT OUTER):
  // whether it was the parent's only join.
  bool ReverseJoin(TSourceTable& parent, TSourceTable& table);
  // GetCorrelationNames, noting the names of the nodes GetConditionCorrelationNames answers
  // when `conditions` is given.
  TCorrelationNames WalkCorrelationNames(
      const TExpToken& token,
      std::vector<std::pair<const TExpToken*, TCorrelationNames>>* conditions) const;
  // The checks of the set operands' columns against this query's, and of an IN sub-select's
  // single column (set_operation_checks.cpp).
  void VerifySetOperations();
  // False when the run was asked to stop on the way.
  bool MergeOperand(TDataQuery& operand, bool indexed);
  void PrepareSelect();
  void PrepareInsert();
  void PrepareUpdate();
  void PrepareDelete();
  // Conditions and joins shared by UPDATE and DELETE, as a canned SELECT prepares them.
  void PrepareChangeSources();
  // The run's preface shared by INSERT ... SELECT, UPDATE and DELETE.
  void StartChangeRun(bool verifyValues);
  // The joined rows of UPDATE (`update`) or DELETE read, and the target's record of each
  // changed.
  void ExecuteChange(bool update);
  // Each extra table's cursor refreshed; one without a cursor raises 11950.
  void RefreshExtraTables();
  void CreateIdentityResultTable();
  bool ExecuteSelect(TDataCursor*& resultSet);
  // Each run starts without the filters, join filters and moved conditions of the one before.
  void ResetSourceTables();
  void ExecuteLiveSelect();
  bool ExecuteCannedSelect();
  // The result just written by the query's own writes brought up to them and set at its first
  // row of the primary index's order.
  void SettleResult();
  // A value of the result row's BLOB column, written through the result cursor (a memo or text
  // without its closing zero); an empty value leaves the column NULL.
  void PutResultBlob(uint16_t resultNum, uint8_t* resultRecord, const TExpToken& value);
  // An evaluated value written into its column of a result row, as CalculateExpressions says.
  void PutColumnValue(const TResultField& field, uint8_t* resultRecord, const TExpToken& value);

  // What a run's verification of WHERE, the scan and the joins took from each parameter: the
  // next run with the same kinds verifies nothing again when ParametersVerifyAlike.
  struct TParameterKind {
    uint8_t DataType = 0;
    uint8_t SubType = 0;
    uint8_t DataDecimals = 0;
    int32_t DataSize = 0;
    bool IsNull = false;
    bool operator==(const TParameterKind&) const = default;
  };
  std::vector<TParameterKind> verifiedParameterKinds_;
  // Whether the statement's parameters are of the kinds the last verification saw, and each is
  // one side of a comparison with a column, of a type whose verification looks at nothing but
  // its kind (no text, which may be read as a date, nor BLOB): verifying again would change
  // nothing.
  bool ParametersVerifyAlike() const;
  std::vector<TParameterKind> ParameterKinds() const;
  // GenerateRows' result row, kept for the next run.
  std::vector<uint8_t> generatedRow_;

  // The filter of a lookup kept between runs (kept_probe.cpp). A SELECT of one table whose whole
  // WHERE is one equality of a column with a value (a parameter, or any expression without
  // columns) keeps its filter on the table's cursor after the run: inactive for a canned result's
  // driver probe (DriverProbes), active on a live result. The next run puts its value, folded to
  // the column's type, into the filter's constant instead of preparing, analysing, adding and
  // dropping the filter again; a live result's filter then builds its bitmap anew for the value.
  // Anything else (a plan asked for, another kind of value, the cursor's filters changed, WHERE
  // verified again) drops it and takes the whole way.
  struct TKeptProbe {
    TSourceTable* Table = nullptr;
    const TFilter* Filter = nullptr;
    int32_t Handle = 0;
    const TExpToken* Condition = nullptr;
    // Made for a live result: the filter is active on the result, the table's own cursor.
    bool Live = false;
  };
  TKeptProbe keptProbe_;
  // Where this run's value is folded before it is copied into the kept filter's constant.
  TExpTokenPtr keptValue_;
  // Notes the filter just left for the driver's probe when its shape allows it to be kept.
  void KeepDriverProbe(TSourceTable& table, int32_t handle, const TExpToken& condition);
  // Whether the kept filter is still its table's cursor's one filter, inactive.
  bool KeptProbeStands() const;
  // The run's WHERE answered by the kept filter with this run's value; false when the run must
  // optimise WHERE the whole way (the kept filter is then gone).
  bool ReuseKeptProbe();
  // Forgets the kept filter, dropped from its cursor where it still stands.
  void DropKeptProbe();

  // CopyPreparedSourceFields' value buffer, kept so that a row's columns need no allocation
  // each.
  std::vector<uint8_t> copyBuffer_;
  // PutColumnValue's value buffer, kept for the same reason.
  std::vector<uint8_t> columnValueBuffer_;
  // A plain column of the result as PrepareSourceCopies found it: its source table, the source
  // field (nil: never copied), the result field (nil: written through the cursor, which raises)
  // and how its values move from record to row (Long: read and written through the fields).
  struct TSourceCopy {
    const TResultField* Column = nullptr;
    TSourceTable* Table = nullptr;
    const TFieldDefinition* Source = nullptr;
    const TFieldDefinition* Result = nullptr;
    TStoredMove Move;
  };
  std::vector<TSourceCopy> sourceCopies_;
  // The row's bytes the straight moves write, as runs [first, end), and the tables they read.
  std::vector<std::pair<uint32_t, uint32_t>> sourceZeroRuns_;
  std::vector<const TSourceTable*> sourceMoveTables_;
  // Whether sourceCopies_ stand for this run's cursors; cleared at the start of each run.
  bool sourceCopiesPrepared_ = false;
  int32_t sourceCopyLocale_ = 0;
  // WeighAccessPaths' figures for both passes of a run: the rows or keys each condition
  // covers, and the rows the joins reach each table with.
  std::vector<std::pair<const TExpToken*, int32_t>> conditionRows_;
  std::vector<std::pair<const TSourceTable*, double>> joinedRows_;
  // The names of WHERE's conditions, kept for every pass and run until WHERE is verified again;
  // keptNamesFor_ is the WHERE they belong to, nil when none.
  std::vector<std::pair<const TExpToken*, TCorrelationNames>> keptConditionNames_;
  const TExpToken* keptNamesFor_ = nullptr;
  // WHERE filters of a join accepted without their figures, which only weigh when a condition
  // no index serves is to be weighed against them: WhereCost leaves them out until then.
  struct TUncostedFilter {
    TDataCursor* Cursor = nullptr;
    const TFilter* Filter = nullptr;
  };
  std::vector<TUncostedFilter> uncostedFilters_;
  void CostUncostedFilters();
  // WHERE conditions prepared for a filter once for the statement: each run's filter links the
  // kept tree instead of preparing and freeing its own. A comparison of a column with a
  // parameter in it is paired with the condition's own, from which each run's value is folded
  // into the tree's constant (RelinkKeptConditions). The cursor's rewriting of an AND moves the
  // tree's nodes, never replaces them.
  struct TKeptComparison {
    const TExpToken* Source = nullptr;
    TExpToken* Prepared = nullptr;
  };
  struct TKeptCondition {
    const TExpToken* Condition = nullptr;
    TExpTokenPtr Tree;
    std::vector<TKeptComparison> Comparisons;
  };
  std::vector<TKeptCondition> keptConditions_;
  bool KeepsCondition(const TExpToken& condition) const;
  // Pairs the condition's comparisons with a parameter with their prepared copies; false where
  // a parameter stands elsewhere or its copy is not a comparison with a constant of a plain kind.
  bool MatchPlaceholders(const TExpToken& condition, TExpToken& prepared,
                         std::vector<TKeptComparison>& comparisons) const;
  bool KeepsConditionsOn(const TDataCursor& cursor) const;
  // Keeps the prepared tree (taken from `prepared`) where the condition's shape allows it, and
  // answers it; nil, `prepared` left as it was, where it does not.
  TExpToken* KeepCondition(const TExpToken& condition, TExpTokenPtr& prepared,
                           const TDataCursor& cursor);
  TExpToken* KeptCondition(const TExpToken& condition, const TDataCursor& cursor) const;
  // This run's parameter values folded into the kept trees' constants; a tree whose value is
  // of another kind than it was prepared for is forgotten and prepared afresh.
  void RelinkKeptConditions();
  // The condition prepared for a filter of its table's cursor, counted in ConditionsPrepared.
  TExpTokenPtr PrepareCondition(TExpToken& condition);
  // The scan conditions as set up for the current walk.
  TRowCondition scanCondition_;
  TRowCondition tempScanCondition_;
};

}  // namespace qdb
