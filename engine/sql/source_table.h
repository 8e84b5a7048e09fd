// TSourceTable: one table a statement reads or writes (FROM, JOIN, INSERT INTO, UPDATE, DELETE
// FROM, and the extra tables of LASTAUTOINC and IDENT_CURRENT), as the parser fills it: where
// its name stood, its database and bare name, its correlation name, whether it is opened
// exclusively, and its place in the text. Preparation opens it (Open); execution reads it, alone
// (the record reads) or as a nest of joins (the join walk).
//
// A source table belongs to one TDataQuery. Opening takes one use of its database and makes a
// cursor there; both are given back when the source table goes (the cursor freed through its
// database). While joins are walked it holds its table's current record in CurRecordBuffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/record_bytes.h"
#include "engine/cursor/records_mark.h"
#include "engine/expr/expression_sources.h"
#include "engine/sql/source_join.h"

namespace qdb {

class TDataCursor;
class TDataDirectory;
class TDataQuery;
class TIndexFile;

class TSourceTable final : public TExpressionDataSource {
 public:
  explicit TSourceTable(TDataQuery* owner) : DataQuery(owner) {}
  ~TSourceTable() override;
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  // The name as written: "/" read as "\"; a name with a path (":" or "\") gives the database
  // from the path part ("Memory" for the in-memory database; on a database server the database
  // name between the backslashes) and the bare name from the file part; a plain name lies in the
  // statement's database. The data extension is dropped. An empty alias becomes the bare name.
  // Ignored while the cursor is open or when the name does not change.
  void SetTableName(const std::string& value);
  const std::string& TableName() const { return tableName_; }
  // Ignored while the cursor is open.
  void SetAliasName(const std::string& value);
  const std::string& AliasName() const { return aliasName_; }

  // The full-text searches answer nothing until the full-text index can be asked; the last
  // auto-increment value is the table's once a cursor exists, else 0.
  bool TextSearch(uint16_t fieldNumber, const std::string& fieldName, std::string_view search,
                  std::string_view text) override;
  int32_t TextOccurs(uint16_t fieldNumber, const std::string& fieldName, std::string_view search,
                     std::string_view text) override;
  int32_t GetLastAutoIncID() override;
  std::string SourceTableName() const override { return tableName_; }

  // Opens (or reuses) the database and a cursor on the table: read-only unless `wantLive`,
  // exclusive when asked, flagged as a statement's source. On a database server the session's
  // callbacks give the database's path and rights, and reading must be allowed. Errors of the
  // storage engine pass unchanged.
  void Open(bool wantLive);
  // The cursor's physical field number of a column, 0 when none.
  uint16_t FindField(const std::string& sourceFieldName) const;
  // The name of the first physical field, and its number.
  std::string FindFirstFieldName(uint16_t& fieldNumber) const;
  // A zeroed buffer of the cursor's record size.
  void InitializeCurRecordBuffer();

  // Reading with skips: each read stops on a record that is not deleted and meets the scan
  // conditions, or at the end, where the buffer is left cleared (so the columns of an unmatched
  // outer join read as NULL) and EndOfTable (BeginOfTable) is set.
  void FirstRecord();
  void LastRecord();
  void NextRecord();
  void PriorRecord();
  // The cursor's current record when it counts (a change of the record that stood there left
  // the cursor on the next), else reads on like NextRecord.
  void RefreshRecord();
  // The join walk: each read stands this table and every target below it on a combination that
  // meets the joins, and answers whether there is one. A join's target is read through the join
  // filter, set for the outer rows it stands on (TJoin::InitializeJoin). At the end the
  // targets are initialised for the cleared buffer, so their columns read as NULL too.
  bool FirstRecordRead(TJoinType joinType);
  bool LastRecordRead(TJoinType joinType);
  bool NextRecordRead();
  bool PriorRecordRead();
  // Reads on from the cursor's position, like NextRecordRead's search for a combination.
  bool RefreshRecordRead();
  // The next (prior) combination of the joins up to `joinPos` (0-based) for this table's
  // current row; the later joins' targets start again from their first (last) row.
  bool PriorJoinReadNext(int32_t joinPos);
  bool PriorJoinReadPrior(int32_t joinPos);
  // ANDs a condition to the scan conditions.
  void AddJoinScanTokens(TExpTokenPtr nextJoinToken);

  // Joins. A condition for a target already joined with the same type, or by a condition-less
  // link, is ANDed to that join; otherwise a new join is appended.
  void AddJoin(TJoinType newJoinType, TExpTokenPtr nextJoinToken, TSourceTable& newTargetTable);
  // Each join's condition verified as a Boolean expression, unknown parameter types allowed.
  void VerifyJoins();
  // ReduceJoinExpression of every join that has a condition.
  void ReduceJoins();
  // Each target of a join other than a condition-less link reads after its outer table: its
  // JoinOrder becomes the outer's + 1, down the whole nest.
  void BumpJoinOrders();
  // The 1-based place of the last of this table's joins whose target `existingJoin` depends
  // upon, 0 when none: where `existingJoin` goes so that it is walked after them.
  int32_t GetJoinPosition(const TJoin& existingJoin) const;
  // A join of exactly that type to that target, or nil.
  TJoin* GetJoin(TJoinType joinType, const TSourceTable& targetTable) const;
  bool IsJoinedTo(TJoinType joinType, const TSourceTable& targetTable) const {
    return GetJoin(joinType, targetTable) != nullptr;
  }

  TDataQuery* DataQuery;
  TDataDirectory* DataDirectory = nullptr;
  TDataCursor* DataCursor = nullptr;  // belongs to the cursor's database
  uint16_t JoinOrder = 0;
  int16_t OutputOrder = 0;  // 1-based place in the statement text
  std::string DirectoryName;
  bool Exclusive = false;
  int32_t Line = 0;  // where the table's name stands in the text
  int32_t Column = 0;
  std::vector<uint8_t> CurRecordBuffer;
  // The bytes the table's columns are read from: the record in the cache while a move asks it
  // the conditions in place (ConditionsInMove), else CurRecordBuffer.
  const uint8_t* RecordInPlace = nullptr;
  const uint8_t* RecordBytes() const {
    return RecordInPlace != nullptr ? RecordInPlace : CurRecordBuffer.data();
  }
  // Set for a walk of this table alone whose conditions (the scan conditions and the query's)
  // read only its stored columns: each read asks them of the records inside the cursor's move,
  // so a record they turn away is never copied, and a record read has met them all. PassedOver
  // hears how many rows a read turned away that the walk counts (those past the table's own
  // conditions, as each row read is counted otherwise) and answers how many records the next
  // read may ask before the walk reports its progress, or a negative number to stop the walk as
  // at its end; it is asked with 0 before a read.
  bool ConditionsInMove = false;
  std::function<int32_t(int32_t)> PassedOver;
  // The bytes of a record those conditions read.
  std::vector<TRecordBytes> ConditionReads;
  bool BeginOfTable = false;
  bool EndOfTable = false;
  // Conditions this table's rows must meet while it is read (AND of all); owned.
  TExpTokenPtr JoinScanTokens;
  // Conditions on this table alone that no filter of it serves, placed by a run's WHERE
  // distribution and tested as each row is read, so that a row they refuse is not joined at
  // all; dropped at the start of each run.
  TExpTokenPtr RunScanTokens;
  // Set while a join into this table probes an index for each outer row, or lists this
  // table's visible records once a run (a condition-less join): the records found, in the
  // order the cursor shows them, read by number in place of moves of the cursor, and the place
  // of the current one among them.
  bool Probed = false;
  std::vector<int32_t> ProbeRecords;
  std::ptrdiff_t ProbePos = 0;
  // The join filter's condition, asked again of each record read (belongs to the filter).
  TExpToken* ProbeCondition = nullptr;
  // A listed target's records as the listing read them through the cursor's filters, one
  // record size each in the order of ProbeRecords (empty where the list is too large to keep):
  // a record read again with the same bytes passes the filters without their being asked.
  std::vector<uint8_t> ListedImages;
  // The cursor's records as the listing left them: while they stand, a listed record is taken
  // from ListedImages instead of being read again.
  TRecordsMark ListedMark;
  // The joins in which this table is the outer table, in the order they are walked.
  std::vector<std::unique_ptr<TJoin>> Joins;
  // The handle of the WHERE filter of a canned single-table SELECT that is one equality of an
  // indexed column with a constant, left inactive for ProbeAsDriver to answer by a probe; 0 when
  // none.
  int32_t DriverProbeFilter = 0;

  // The driver reads the records of the equal keys of DriverProbeFilter by number, in the order
  // its cursor shows them, instead of building the filter's bitmap over the whole table. When
  // the probe cannot answer (another filter or a range came, no key stands for the constant) the
  // filter is activated as usual. Whether the table is probed; nothing done without such a
  // filter. Called once the driver's index for the run is set.
  bool ProbeAsDriver();
  // Works out, for the records a probe has just listed, whether ProbeCondition is one equality
  // of a stored column with a constant that the column's bytes answer alone (a type whose equal
  // values are equal bytes): each record read is then asked it by comparing those bytes, where
  // the evaluator would compare the same values.
  void NoteProbeEquality();
  // The physical number of the record the table reads now: the probed one while probed.
  int32_t CurrentRecordNumber() const;
  // Forgets this run's probe, as the start of the next run does.
  void ForgetProbe();
  // Keeps of a probe's list only the records whose key is among the values of an IN (SELECT ...)
  // of this table's own integer column that an index leads, where that IN is one of the
  // conditions its rows must meet as they are read (RunScanTokens): the others would be read
  // only to be refused. The keys are looked up once a run (sub_select_keys.cpp); nothing is done
  // without such an IN, and the lists are left whole once the table's keys or record count have
  // changed since.
  void KeepSubSelectKeys(std::vector<int32_t>& records);

 private:
  bool CursorOpen() const;
  // Whether the record in the buffer counts: not deleted and meeting the scan conditions.
  bool RecordAccepted();
  // Reads on in one direction until a record counts or the end.
  void ReadOn(bool forward);
  // Counts a record passed over towards the run's abort check; once the run is to stop, the
  // read ends there as at the end of the table.
  bool AbortedWhilePassing(bool& atEnd);
  // The same over the records a join's probe listed.
  void ReadProbedOn(bool forward);
  // The same with the conditions asked inside the cursor's moves (ConditionsInMove).
  void ReadKeptOn(bool forward);
  // Reads on to the first record `keeps` keeps (asked where the cache holds it, the walk's
  // look-ahead reading ConditionReads), PassedOver told of the records passed over.
  void ReadKeptBy(bool forward, std::function<bool(const uint8_t*)> keeps);
  bool KeepsRecord(const uint8_t* record);
  // The same where the conditions are the query's scan conditions alone, each answered from the
  // record's bytes (TDataQuery::ScanConditionsReadRecordOf): the record is not made current.
  bool KeepsRecordByItsBytes(const uint8_t* record);
  bool ProbeConditionHolds(int32_t number);
  // The driver of a canned join lists the few records its filters leave visible and reads
  // them by number; whether it does.
  bool ListAsJoinDriver();
  // Whether the record in the buffer, read at ProbePos, is the one the listing kept.
  bool SameAsListed() const;
  // Whether the listed records can be taken from ListedImages as they are (ListedMark).
  bool ListedImagesStand() const;
  // Initialises the joins in order: all of them (`untilFailure` false) or up to the first that
  // fails. True when every one initialised succeeded.
  bool InitializeJoins(bool untilFailure, bool forward);
  // From the current row on in one direction, the first whose joins all succeed.
  bool SeekJoinedRow(bool forward, bool initializeAll);
  // The walk's two directions share one shape.
  bool EdgeRecordRead(bool forward);
  bool StepRecordRead(bool forward);
  bool PriorJoinRead(int32_t joinPos, bool forward);
  bool AtEdge(bool forward) const { return forward ? EndOfTable : BeginOfTable; }

  // NoteProbeEquality's answer for the condition it was worked out for; no constant when the
  // evaluator asks it.
  struct TProbeEquality {
    const TExpToken* Condition = nullptr;
    const TExpToken* Constant = nullptr;
    uint16_t Offset = 0;  // of the column's null byte
    uint16_t Size = 0;
    uint8_t DataType = 0;
  };
  TProbeEquality probeEquality_;

  // KeepSubSelectKeys' records, by number, and the index file, its stamp and the record count
  // they were found under.
  struct TSubSelectKeys {
    bool Asked = false;
    bool Serve = false;
    const TIndexFile* File = nullptr;
    int32_t Stamp = 0;
    int32_t Used = 0;
    std::vector<bool> Records;
  };
  bool MakeSubSelectKeys();
  TSubSelectKeys subSelectKeys_;

  std::string tableName_;
  std::string aliasName_;
  // The rows the conditions of a read inside the move were asked past the table's own.
  int32_t rowsCounted_ = 0;
};

// Orderings of source tables by their place in the text and in the join order.
int CompareOutputOrder(const TSourceTable& left, const TSourceTable& right);
int CompareJoinOrder(const TSourceTable& left, const TSourceTable& right);

}  // namespace qdb
