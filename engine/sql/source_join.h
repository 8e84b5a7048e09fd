// TJoin: the link from an outer source table to a target table, with its join type and its
// condition. In every comparison of the condition the target's columns stand on the right.
// The join turns the condition into one filter on the target's cursor (JoinFilterHandle), added
// at its first initialisation and only re-evaluated for each later outer row, so that the
// target's indexes answer it rather than a test of every pair.
//
// A join belongs to its outer table (TSourceTable::Joins) and owns its condition; its filter,
// whose constants refer back to the condition, is dropped when the join goes. The query frees
// every join before any source table, so a target's cursor outlives the joins into it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/sql_type_text.h"
#include "engine/cursor/records_mark.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/sql/probe_memo.h"
#include "engine/sql/spilled_join_hash.h"

namespace qdb {

class TDataCursor;
struct TFieldDefinition;
class TFilter;
class TSourceTable;

// A filtered cursor's few visible records read by number from its visible set, each asked the
// filters again as a move landing on it would, and put in the order of the cursor's keys; the
// records and their bytes in that order. False, nothing listed, when the set is not small, the
// cursor has a range or shows physical order, or two records share a key (the index alone knows
// their order).
bool ListVisibleRecords(TDataCursor& cursor, std::vector<int32_t>& records,
                        std::vector<uint8_t>& images);

// Where a join's target starts when the join is initialised: a backward walk starts on the last
// of its rows.
enum class TJoinReadStart : uint8_t { First, Last };

class TJoin {
 public:
  // What a probe of an index for one outer row costs, counted in rows read: its descent, the
  // listing of the equal keys and the reads of their records by number take several times what
  // a row met by a walk or found in a hash does.
  static constexpr double kProbeRows = 8;
  // Against a hash, which reads every record of the target through its cursor and sorts their
  // keys, a probe the memo does not answer weighs as little as half a record so hashed: the
  // probes of the program's statements into their item, reader and loan tables (their outer
  // rows a share of the table, the records read in key order) outrun a hash made at the first
  // outer row by two to three times, and a star of 10,000 rows probing 10,000-row tables runs
  // well within its goal without one.
  static constexpr double kHashedRecordsPerProbe = 2;
  // A probe whose index page or record the target's caches do not hold loads the block: a read
  // lock taken and given back, the file's header read again for another process's changes and
  // the block read, where the hash reads the table's blocks in runs. Counted against the
  // hash's worth, such a load weighs as much as this many probes met in the caches (a star of
  // 10,000 rows at the engine's default caches loads a block at each probe, and its probes took
  // eight times the hash's time).
  static constexpr int64_t kProbesPerBlockLoad = 32;

  TJoin(TSourceTable& owner, TJoinType joinType, TExpTokenPtr nextJoinToken,
        TSourceTable& targetTable);
  ~TJoin();
  TJoin(const TJoin&) = delete;
  TJoin& operator=(const TJoin&) = delete;

  // With a condition, the join takes the type and ANDs the condition to its own; without one
  // nothing changes.
  void AddJoinTokens(TJoinType joinType, TExpTokenPtr nextJoinToken);
  // Swaps the operands of every comparison, through NOT, AND, OR and the other operators, for a
  // join that is reversed.
  void FlipJoinTokens();
  // Whether the condition compares (through NOT, AND and OR) a side whose first column is of
  // `parentTable`, or a join of the target depends upon it.
  bool DependsUpon(const TSourceTable& parentTable) const;

  // Whether every column of the condition not of the target is of the outer table: such a
  // filter, once set for the outer table's row, holds until that row moves.
  bool ReadsOuterTableOnly() const;
  // Adds the target and every table below it to `tables`.
  void CollectNest(std::vector<const TSourceTable*>& tables) const;
  // Whether a condition of the join's nest reads one of `tables`: its own, those of the joins
  // below it, and those its tables' rows are read with.
  bool NestReads(const std::vector<const TSourceTable*>& tables) const;
  // Whether the rows this join gives depend on the rows of the outer table's joins before it,
  // as `work` answers; worked out once a walk (the conditions the walk reads with are set
  // before it starts).
  template <typename Work>
  bool ReadsEarlierJoins(const Work& work) {
    const uint32_t walk = WalkNumber();
    if (earlierReadsWalk_ != walk) {
      earlierReads_ = work();
      earlierReadsWalk_ = walk;
    }
    return earlierReads_;
  }

  // Moves the parts of the condition the join filter need not answer: conditions on one table
  // of an inner join go to the query's WHERE (unless under an OR), and parts no filter of the
  // target can answer become its scan conditions. A condition moved away entirely leaves the
  // join without one.
  void ReduceJoinExpression();

  // Builds the join filter on the target's cursor at the first call and re-evaluates it for the
  // outer tables' current records afterwards; then reads the target's first (last) row
  // (StartTarget).
  bool InitializeJoin(TJoinReadStart start = TJoinReadStart::First);
  // Reads the target's first (last) combination for the outer rows, the filter set: whether
  // there is one. A left outer join without one stands its target on a NULL row
  // (ExtendWithNulls), its columns then reading as NULL.
  bool StartTarget(TJoinReadStart start);
  // The target's next (prior) combination for the same outer rows.
  bool StepTarget(bool forward);
  // Nothing without a condition. When the plan is wanted, the filter's first building writes
  // the condition and how the target's indexes serve it.
  void BuildJoinFilter();
  // The condition prepared as a filter of the target: the target's columns stay columns, every
  // side without them becomes a constant that keeps its source as parameter, so that the
  // filter's reset evaluates it again from the outer tables' current records. A comparison with
  // one column side has that side put on the left in the condition itself.
  TExpTokenPtr BuildNextJoinFilter(TExpToken& nextToken, void* clientData,
                                   pEvaluateFieldCallback fieldCallback, int32_t localeID);
  // The condition prepared for the target once and kept for the later runs of a SELECT, its
  // outer values evaluated for the outer tables' current records; nil where the condition is
  // not of a shape whose preparation is the same every run (see KeepsFilterTree). It is
  // prepared again once the condition, its orientation or its target changed, and forgotten
  // when the condition is verified again (ForgetFilterTree).
  TExpToken* KeptFilterTree();
  void ForgetFilterTree();

  TSourceTable& SourceTable;
  TJoinType JoinType;
  TSourceTable* TargetTable;
  TExpTokenPtr JoinTokens;
  int32_t JoinFilterHandle = 0;
  // The join reads its target by a probe of the index of its equality for each outer row,
  // stepping through the records of the equal keys, while its filter (made for the plan and
  // for a constant no key can stand for) stays inactive; a condition-less join, through the
  // list of its target's visible records (ListTarget).
  bool Probing = false;
  // Whether this run reads the target through a hash of its records (HashTarget).
  bool Hashed() const { return hashed_; }
  // Whether that hash lies in a work file (a target past the probe memo's bounds).
  bool HashInWorkFile() const { return hashed_ && spilled_ != nullptr; }
  // Forgets the hash, its memo, kept bytes and work file: each run makes its own, and a run
  // over gives back its memory and disk at once rather than when its statement is freed.
  void DropHash();
  TOptimizeLevel JoinOptimizeLevel = olNone;
  bool ScanTokensGenerated = false;
  // Where the join stands among the statement's joins: the place in the FROM list of the item
  // its JOIN clause or comma brought (the target's OutputOrder as parsed), kWhereClauseJoin for
  // one a WHERE comparison made, which applies to the rows of every item; 0 for a join built
  // otherwise. The FROM list is read left to right, a comma as a cartesian join: a join stands
  // on the NULL side of an outer join of a later place, its rows matched as that side's own.
  static constexpr int32_t kWhereClauseJoin = INT32_MAX;
  int32_t Clause = 0;
  // Counted up while a left outer join above asks whether the tables it extends with NULLs have
  // a combination of their own (outer joins nested in one another may ask at once): the join
  // then succeeds without reading its target.
  int32_t SetAside = 0;

 private:
  void WriteJoinFilterPlan() const;
  // A left outer join's NULL row. The joins below its target that the statement applies to the
  // outer join's rows (a later JOIN clause or a WHERE comparison reading the tables the outer
  // join extends with NULLs, or a link to another FROM item) must hold for it too, read for the
  // NULLs; and where those tables had a combination of their own that the later joins refused,
  // the outer row has no NULL row either.
  bool ExtendWithNulls(bool forward);
  // The tables the outer join extends with NULLs (the target and, for a join turned round from a
  // RIGHT OUTER JOIN, those joined to it by earlier clauses or commas) and, in walk order, the
  // joins from them that come after the outer join (a later Clause, or a cartesian link built
  // otherwise).
  void FindJoinsAfter(std::vector<TSourceTable*>& extended, std::vector<TJoin*>& after) const;
  // Whether the target can be probed: a SELECT, the join filter one equality of an indexed
  // column, no range on the target, and every other filter of the target active and built on
  // its own (the run's WHERE filters).
  bool ProbeServes() const;
  // The outer rows a run walks, reckoned as the outer table's visible records thinned as the
  // driver's filters thin the driver's.
  double OuterRowsReckoned() const;
  // Whether the outer rows a run walks are likely at least twice the target's records, so that
  // its probes repeat their values (TProbeMemo).
  bool OuterRowsOutnumberTarget() const;
  // How many probes of an indexed target's index cost what one hash of its records does
  // (kHashedRecordsPerProbe); -1 in a run a row limit or TOP may end early. The probes a run
  // makes are known only as it walks its outer rows (the filters and joins before the target
  // thin them, the memo answers the values seen before): once the run has made that many
  // probes the memo did not answer, the rest of the run reads the target through the hash
  // (HashInsteadOfProbes, HashTarget) as it reads a target no index serves. Either way the run
  // costs at most about twice the cheaper of the two.
  int64_t ProbesWorthAHash() const;
  // Counts a probe against the budget: whether the probes made, with the blocks the target's
  // data and index files loaded since they began beyond the buffers their caches then had free
  // (kProbesPerBlockLoad), have spent it.
  bool ProbesSpentHashWorth();
  int64_t TargetBlockLoads() const;
  // The buffers the target's data and index caches could still take without giving one up.
  int64_t TargetFreeBuffers() const;
  bool HashInsteadOfProbes();
  // Drops the probed records the target's other active filters leave out: a move through the
  // filters never lands on them.
  void KeepVisibleRecords(const TFilter& own, std::vector<int32_t>& records) const;
  // The filter's constants computed again for the outer rows and the target's records of the
  // equal keys listed in the order its cursor shows them; false, nothing listed, when no key
  // can stand for the constant.
  bool ProbeTarget();
  // Where the memo serves and the probed equality reads the outer column's bytes, a target whose
  // other filters show few of its records (a quarter at most), each of its own value, has those
  // records listed into the memo at the run's first probe: each value they hold keeps its
  // record, and any other value has none, so the probes after it descend the index for no
  // value. False where the memo was not filled whole.
  bool ListProbedTarget(const TFilter& own);
  // The target's column of the probed equality where its bytes make the memo's key of its value
  // (TFilter::EqualityProbeValue) as the outer column's do, nil elsewhere; and that key of a
  // record's value.
  const TFieldDefinition* KeyedColumn() const;
  static std::string ColumnKey(const TFieldDefinition& field, const uint8_t* record);
  // A probe the memo did not answer: the target listed at the run's first such probe, and the
  // value's records put in the target's probe list where the listing answers them (none for a
  // value it did not hold); false where the index must be probed.
  bool AnsweredByListing(const TFilter& own);
  // Works out, once the filter is built, whether its outer value can be read as bytes
  // (outerColumn_).
  void NoteOuterColumn();
  // The filter's constants computed again for the outer rows: the outer column's bytes copied
  // into the equality's constant where they serve, else the filter's own reset.
  void ResetProbeFilter(TFilter& filter);
  // TSourceTable::NoteProbeEquality once a filter's building: its answer follows the filter's
  // shape and the target's columns, which stand while the filter does.
  void NoteProbeEquality();
  // A target no index serves for the join's one equality with an outer column (HashServes), or
  // whose probes have cost as much as the hash (`overIndex`, ProbesWorthAHash), is read through
  // a hash of its visible records by that column, made at the run's first outer row
  // (HashTarget): each later outer row finds its records there (HashedProbe) instead of
  // testing every record of the target again. The route holds while the target is unchanged.
  // The hash keeps the records' bytes too while they take little room: while the table's
  // records stand as the hash found them (hashMark_), a probe's records are taken from there,
  // not read again (a join below a cartesian product probes the target once per row of the
  // product).
  // A target too large for the memo's bounds is hashed into a work file (TSpilledJoinHash),
  // its memory bounded whatever its size. The key is the target's side of the equality: a column
  // or an expression of the target's columns (TargetArithmetic), its value's type one whose
  // equal values are equal bytes; every record found is asked the join's condition again as it
  // is read (TSourceTable::ProbeConditionHolds).
  bool HashServes(bool overIndex) const;
  bool HashTarget(bool overIndex = false);
  bool HashedProbe();
  // Works out hashKey_ from the join filter; false where the hash cannot key it.
  bool NoteHashKey();
  // The key of a record's value (as TFilter::EqualityProbeValue makes an outer value's); false
  // where the expression gave a value of another type.
  bool RecordKey(const uint8_t* record, std::string& key);
  // Where a work file may be made: the session's private folder, then the system's.
  std::vector<std::string> WorkFolders() const;
  // The bytes of the probe's records put beside them for the target's reads, where the hash
  // kept them and the table's records stand as it found them.
  void TakeHashedImages();
  // The target read through the filter from now on.
  void LeaveProbe();
  // A build of the filter's bitmap reads the target's records, or through an index its bitmap's
  // words, whatever few rows it keeps: that work is counted for the abort watch, which the rows
  // read afterwards alone would leave unasked for as long as the builds find nothing. Whether the
  // run is to stop.
  bool CountFilterBuild();
  // A condition-less join reads the same rows of its target for every outer row: in a SELECT
  // the target's visible records are listed at the first initialisation of a run and read by
  // number afterwards, like a probe's.
  void ListTarget();

  // Whether the prepared condition can serve every run: columns, constants (literal, or outer
  // values evaluated again at each reset) and comparisons, lists, NOT and OR of them, with no
  // parameter folded into it; an AND, whose serving may rewrite the tree, is never kept.
  bool KeepsFilterTree(const TExpToken& prepared) const;
  // The kept tree and what it was prepared from.
  TExpTokenPtr keptTree_;
  const TExpToken* keptFor_ = nullptr;
  const TSourceTable* keptTarget_ = nullptr;
  int32_t keptFlips_ = -1;
  int32_t flips_ = 0;  // FlipJoinTokens calls
  bool keptRefused_ = false;  // the condition as it stands cannot be kept

  uint32_t WalkNumber() const;
  // ReadsEarlierJoins' answer and the walk it was worked out in.
  uint32_t earlierReadsWalk_ = 0;
  bool earlierReads_ = false;
  // ReadsOuterTableOnly's answer for the filter it was worked out for: the walk asks it each
  // time a join's outer row moves.
  mutable int32_t outerOnlyFilter_ = 0;
  mutable const TExpToken* outerOnlyTokens_ = nullptr;
  mutable bool outerOnly_ = false;
  // The run's probes by value (emptied when the join filter is made for a run), and the value of
  // the probe at hand.
  TProbeMemo probeMemo_;
  std::string probeValue_;
  bool listingTried_ = false;  // ListProbedTarget asked in this run
  bool hashed_ = false;        // the run reads the target through HashTarget's hash
  int64_t probesBeforeHash_ = -1;  // the run's index probes left before it hashes instead
  int64_t loadsBeforeProbes_ = 0;  // TargetBlockLoads when the run's probes began
  int64_t freeBuffers_ = 0;        // TargetFreeBuffers when the run's probes began
  // The hash stands in for an index's probes (ProbesWorthAHash): once the target changes, the
  // index is probed again rather than the filter moved through.
  bool hashOverIndex_ = false;
  struct THashKey {
    TExpToken* Equality = nullptr;  // the join filter, target side left
    const TFieldDefinition* Field = nullptr;  // the target's column, nil for an expression
    uint8_t DataType = 0;
    uint16_t Size = 0;  // of the value's bytes
  };
  THashKey hashKey_;
  std::unique_ptr<TSpilledJoinHash> spilled_;  // the hash's work file, for a large target
  std::vector<uint8_t> probeKey_;  // a probe's key padded to the work file's key size
  std::vector<uint8_t> hashImages_;  // the hashed records' bytes, in the order they were read
  std::vector<int32_t> hashImageAt_;  // by record number, the place of its bytes; -1 for none
  TRecordsMark hashMark_;
  // Where the probed filter is one equality of a target column with a stored column of an outer
  // table of the same type whose equal values are equal bytes (an integer, a date, a time), the
  // outer record holds the constant's value as it is: each probe copies the null byte's answer
  // and the value bytes into the constant, where the filter's reset would evaluate the column
  // through the query's field callback and copy its whole value. No table while that does not
  // hold.
  struct TOuterColumn {
    const TSourceTable* Table = nullptr;
    TExpToken* Equality = nullptr;
    uint16_t Offset = 0;  // of the column's null byte in the outer record
    uint16_t Size = 0;
  };
  TOuterColumn outerColumn_;
  bool equalityNoted_ = false;
  // While the target stands on a NULL row whose later joins read it: those joins, stepped in
  // place of the target.
  std::vector<TJoin*> nullRowJoins_;
  bool nullRow_ = false;
};

}  // namespace qdb
