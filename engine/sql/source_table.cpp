#include "engine/sql/source_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/base/error_codes.h"
#include "engine/base/path_routines.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/record_fields.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/filter_preparation.h"
#include "engine/sql/data_query.h"
#include "engine/sql/database_uses.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/source_join.h"
#include "engine/sql/statement_kinds.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace qdb {

TSourceTable::~TSourceTable() {
  Joins.clear();
  JoinScanTokens.reset();
  if (DataCursor != nullptr) DataCursor->DataDirectory().FreeDataCursor(DataCursor);
  DataCursor = nullptr;
  ReleaseDatabaseUse(DataQuery->QueryStatement->DataDirectory(), DataDirectory);
  DataDirectory = nullptr;
}

void TSourceTable::Open(bool wantLive) {
  const TQueryStatement& statement = *DataQuery->QueryStatement;
  const TDataDirectory& own = statement.DataDirectory();
  TDataSession& session = statement.DataSession();
  const bool keepOpen = own.KeepTablesOpen();
  if (DataDirectory == nullptr) {
    if (session.IsServer()) {
      std::string path;
      session.DoGetPath(DirectoryName, path);
      DataDirectory = session.OpenDataDirectory(DirectoryName, path, keepOpen, true);
      int32_t rights = 0;
      session.DoGetRights(DirectoryName, rights);
      DataDirectory->SetServerRights(rights);
      session.DoCheckRights(DataDirectory, static_cast<uint8_t>(TDatabaseRightNumber::drRead));
    } else if (IsMemoryDatabaseName(DirectoryName)) {
      std::string path;
      session.DoGetPath(DirectoryName, path);
      DataDirectory = session.OpenDataDirectory(DirectoryName, path, keepOpen, false);
    } else {
      DataDirectory = session.OpenDataDirectory("", DirectoryName, keepOpen, false);
    }
  }
  // EXCLUSIVE keeps every other session off the table, on a server only with a right to write.
  if (Exclusive)
    session.DoCheckRights(DataDirectory, static_cast<uint8_t>(TDatabaseRightNumber::drAnyWrite));
  if (DataCursor == nullptr) {
    DataCursor = TDataCursor::Create(*DataDirectory);
    DataCursor->SetTableName(tableName_);
    DataCursor->SetReadOnly(!wantLive);
    DataCursor->SetExclusive(Exclusive);
    DataCursor->SetSourceTable(true);
  }
  DataCursor->OpenCursor();
  CurRecordBuffer.clear();
}

uint16_t TSourceTable::FindField(const std::string& sourceFieldName) const {
  return DataCursor != nullptr ? DataCursor->GetPhysicalFieldNumber(sourceFieldName) : 0;
}

std::string TSourceTable::FindFirstFieldName(uint16_t& fieldNumber) const {
  fieldNumber = 0;
  const TFieldDefinition* first =
      DataCursor != nullptr ? DataCursor->GetPhysicalFieldDefinitionByPos(1) : nullptr;
  if (first == nullptr) return {};
  fieldNumber = first->FieldNum;
  return first->FieldName;
}

void TSourceTable::InitializeCurRecordBuffer() {
  CurRecordBuffer.assign(DataCursor != nullptr ? DataCursor->RecordSize() : 0, 0);
}

void TSourceTable::AddJoin(TJoinType newJoinType, TExpTokenPtr nextJoinToken,
                           TSourceTable& newTargetTable) {
  for (auto& join : Joins) {
    if (join->TargetTable == &newTargetTable &&
        (join->JoinType == newJoinType || join->JoinType == jtNone)) {
      join->AddJoinTokens(newJoinType, std::move(nextJoinToken));
      return;
    }
  }
  Joins.push_back(
      std::make_unique<TJoin>(*this, newJoinType, std::move(nextJoinToken), newTargetTable));
}

void TSourceTable::BumpJoinOrders() {
  // Down the nest without recursion; a target is renumbered once.
  std::vector<TSourceTable*> pending{this};
  std::vector<const TSourceTable*> done;
  while (!pending.empty()) {
    TSourceTable* outer = pending.back();
    pending.pop_back();
    if (std::find(done.begin(), done.end(), outer) != done.end()) continue;
    done.push_back(outer);
    for (const auto& join : outer->Joins) {
      if (join->JoinType == jtNone) continue;
      join->TargetTable->JoinOrder = static_cast<uint16_t>(outer->JoinOrder + 1);
      pending.push_back(join->TargetTable);
    }
  }
}

int32_t TSourceTable::GetJoinPosition(const TJoin& existingJoin) const {
  int32_t position = 0;
  for (size_t i = 0; i < Joins.size(); ++i)
    if (existingJoin.DependsUpon(*Joins[i]->TargetTable)) position = static_cast<int32_t>(i + 1);
  return position;
}

TJoin* TSourceTable::GetJoin(TJoinType joinType, const TSourceTable& targetTable) const {
  for (const auto& join : Joins)
    if (join->JoinType == joinType && join->TargetTable == &targetTable) return join.get();
  return nullptr;
}

void TSourceTable::AddJoinScanTokens(TExpTokenPtr nextJoinToken) {
  AppendAndExpression(JoinScanTokens, std::move(nextJoinToken));
}

bool TSourceTable::RecordAccepted() {
  if (GetRecordStatus(RecordBytes()) != 0) return false;
  for (TExpToken* tokens : {JoinScanTokens.get(), RunScanTokens.get()}) {
    if (tokens == nullptr) continue;
    EvaluateExpression(*tokens, nullptr, DataQuery, DataQuery->CurrentRecordFieldValue,
                       DataQuery->LocaleID);
    if (tokens->IsNull || tokens->Value()[0] == 0) return false;
  }
  return true;
}

void TSourceTable::ReadOn(bool forward) {
  if (CurRecordBuffer.size() != DataCursor->RecordSize()) InitializeCurRecordBuffer();
  bool& atEnd = forward ? EndOfTable : BeginOfTable;
  const uint16_t end = forward ? QDB_EOF : QDB_BOF;
  atEnd = false;
  // A run asked to stop ends every read: the walk unwinds as at the end of its tables.
  if (DataQuery->AbortDue()) {
    std::fill(CurRecordBuffer.begin(), CurRecordBuffer.end(), uint8_t{0});
    atEnd = true;
    return;
  }
  if (Probed) {
    ReadProbedOn(forward);
    return;
  }
  if (ConditionsInMove) {
    ReadKeptOn(forward);
    return;
  }
  // A table with no condition of its own (a join's outer table walked whole) keeps every record
  // the walk finds: its steps go along a checked leaf as the conditions' walk's do.
  if (JoinScanTokens == nullptr && RunScanTokens == nullptr && !DataCursor->IsRemote()) {
    ReadKeptBy(forward, [](const uint8_t* record) { return GetRecordStatus(record) == 0; });
    return;
  }
  do {
    uint8_t* const buffer = CurRecordBuffer.data();
    atEnd =
        (forward ? DataCursor->GetNextRecord(buffer) : DataCursor->GetPriorRecord(buffer)) == end;
  } while (!atEnd && !RecordAccepted() && !AbortedWhilePassing(atEnd));
}

bool TSourceTable::AbortedWhilePassing(bool& atEnd) {
  if (!DataQuery->AbortDue()) return false;
  std::fill(CurRecordBuffer.begin(), CurRecordBuffer.end(), uint8_t{0});
  atEnd = true;
  return true;
}

bool TSourceTable::KeepsRecord(const uint8_t* record) {
  TSourceTable& self = *this;
  struct TInPlace {
    TSourceTable& Table;
    ~TInPlace() { Table.RecordInPlace = nullptr; }
  } inPlace{self};
  self.RecordInPlace = record;
  if (!self.RecordAccepted()) return false;
  ++self.rowsCounted_;
  return self.DataQuery->EvaluateScanExpression() && self.DataQuery->EvaluateTempScanExpression();
}

bool TSourceTable::KeepsRecordByItsBytes(const uint8_t* record) {
  if (GetRecordStatus(record) != 0) return false;
  ++rowsCounted_;
  return DataQuery->ScanConditionsHoldOn(record);
}

void TSourceTable::ReadKeptOn(bool forward) {
  const bool byBytes = JoinScanTokens == nullptr && RunScanTokens == nullptr &&
                       DataQuery->ScanConditionsReadRecordOf(*this);
  if (byBytes)
    ReadKeptBy(forward, [this](const uint8_t* record) { return KeepsRecordByItsBytes(record); });
  else
    ReadKeptBy(forward, [this](const uint8_t* record) { return KeepsRecord(record); });
}

void TSourceTable::ReadKeptBy(bool forward, std::function<bool(const uint8_t*)> keeps) {
  const TDataCursor::TRecordTest test{.Keeps = std::move(keeps), .Reads = ConditionReads};
  // A read holds one read operation: it asks at most this many records, so that the table's
  // read lock is given back and changes are taken in between.
  constexpr int32_t kRecordsPerRead = 512;
  bool& atEnd = forward ? EndOfTable : BeginOfTable;
  int32_t limit = PassedOver ? PassedOver(0) : kRecordsPerRead;
  while (limit >= 0) {
    int32_t asked = 0;
    rowsCounted_ = 0;
    const TDataCursor::TTestedRead read = DataCursor->GetRecordKept(
        CurRecordBuffer.data(), forward, test, std::clamp(limit, 1, kRecordsPerRead), asked);
    const bool kept = read == TDataCursor::TTestedRead::Kept;
    // The row kept is counted as the walk reads it.
    if (PassedOver) limit = PassedOver(kept ? rowsCounted_ - 1 : rowsCounted_);
    if (limit < 0) break;
    if (kept) return;
    if (DataQuery->AbortDue(asked)) break;
    if (read == TDataCursor::TTestedRead::End) {
      atEnd = true;
      return;
    }
  }
  std::fill(CurRecordBuffer.begin(), CurRecordBuffer.end(), uint8_t{0});
  atEnd = true;
}

void TSourceTable::NoteProbeEquality() {
  probeEquality_ = {};
  const TExpToken* tokens = ProbeCondition;
  if (tokens == nullptr || tokens->TokenType != etBINARY || tokens->TokenOperator != eoEQ ||
      tokens->CaseInsensitive || tokens->Left() == nullptr ||
      tokens->Left()->TokenType != etFIELD || tokens->Right() == nullptr ||
      tokens->Right()->TokenType != etCONST)
    return;
  const TFieldDefinition* field =
      DataCursor->GetPhysicalFieldDefinition(tokens->Left()->FieldNumber);
  if (field == nullptr || field->FieldNum == kRecordIDFieldNum ||
      field->FieldNum == kRecordHashFieldNum)
    return;
  // Integers, dates and times: two values are equal exactly when their bytes are.
  if (!ValuesAreTheirBytes(field->DataType)) return;
  probeEquality_ = {tokens, tokens->Right(), field->Offset, field->DataSize, field->DataType};
}

bool TSourceTable::ProbeConditionHolds(int32_t number) {
  if (ProbeCondition == nullptr) return true;
  if (probeEquality_.Condition == ProbeCondition) {
    const TExpToken& constant = *probeEquality_.Constant;
    // A constant of the column's type that holds a value of it: otherwise (NULL, a value the
    // column cannot hold) the evaluator answers.
    if (constant.DataType == probeEquality_.DataType && !constant.IsNull &&
        !constant.InvalidValue && constant.ValueBufferSize() >= probeEquality_.Size) {
      const uint8_t* slot = CurRecordBuffer.data() + probeEquality_.Offset;
      return slot[0] != 0 &&
             std::memcmp(slot + 1, constant.Value(), probeEquality_.Size) == 0;
    }
  }
  // Asked again on the record as read, like a move through the filter does: another
  // workstation may have changed it since the probe.
  TDataBitmap none;
  return DataCursor->EvaluateFilterRecord(CurRecordBuffer.data(), number,
                                          {ProbeCondition, nullptr, nullptr}, none);
}

void TSourceTable::ReadProbedOn(bool forward) {
  bool& atEnd = forward ? EndOfTable : BeginOfTable;
  const auto count = static_cast<std::ptrdiff_t>(ProbeRecords.size());
  uint8_t* const buffer = CurRecordBuffer.data();
  // Nothing changed in the table since the listing: a record read again would give the bytes
  // the listing kept, which passed the cursor's filters.
  if (!ListedImages.empty() && ListedImagesStand()) {
    const size_t size = CurRecordBuffer.size();
    for (;;) {
      ProbePos += forward ? 1 : -1;
      if (ProbePos < 0 || ProbePos >= count) break;
      std::memcpy(buffer, ListedImages.data() + static_cast<size_t>(ProbePos) * size, size);
      if (ProbeConditionHolds(ProbeRecords[static_cast<size_t>(ProbePos)]) && RecordAccepted())
        return;
      if (AbortedWhilePassing(atEnd)) return;
    }
    ProbePos = forward ? count : -1;
    std::fill(CurRecordBuffer.begin(), CurRecordBuffer.end(), uint8_t{0});
    atEnd = true;
    return;
  }
  for (;;) {
    ProbePos += forward ? 1 : -1;
    if (ProbePos < 0 || ProbePos >= count) {
      ProbePos = forward ? count : -1;
      std::fill(CurRecordBuffer.begin(), CurRecordBuffer.end(), uint8_t{0});
      atEnd = true;
      return;
    }
    // A record deleted since the probe is passed over, as a move would.
    const int32_t number = ProbeRecords[static_cast<size_t>(ProbePos)];
    // The cursor's own filters (a condition-less join's target keeps its WHERE filters) are
    // asked again too, as a move through them does.
    if (DataCursor->ReadRecord(number, buffer) && ProbeConditionHolds(number) &&
        (!DataCursor->FiltersInEffect() || SameAsListed() ||
         DataCursor->VerifyRangeAndFilters(number, buffer)) &&
        RecordAccepted())
      return;
    if (AbortedWhilePassing(atEnd)) return;
  }
}

bool TSourceTable::ListedImagesStand() const {
  const size_t size = CurRecordBuffer.size();
  return size != 0 && ListedImages.size() == ProbeRecords.size() * size &&
         DataCursor->RecordsUnchangedSince(ListedMark);
}

bool TSourceTable::SameAsListed() const {
  const size_t size = CurRecordBuffer.size();
  if (size == 0 || ListedImages.size() != ProbeRecords.size() * size) return false;
  return std::memcmp(ListedImages.data() + static_cast<size_t>(ProbePos) * size,
                     CurRecordBuffer.data(), size) == 0;
}

bool TSourceTable::ProbeAsDriver() {
  if (DriverProbeFilter == 0) return false;
  const int32_t handle = std::exchange(DriverProbeFilter, 0);
  TDataCursor& cursor = *DataCursor;
  TFilter& filter = cursor.FindFilter(handle);
  uint8_t indexPos = 0;
  if (cursor.Filters().size() == 1 && !cursor.RangeInEffect() &&
      filter.ProbeEqualKeys(ProbeRecords, indexPos)) {
    // The equal keys of the cursor's own index come in its order already.
    if (indexPos != cursor.IndexPos()) cursor.SortInViewOrder(ProbeRecords);
    ListedImages.clear();
    ProbeCondition = filter.FilterTokens();
    NoteProbeEquality();
    ProbePos = -1;
    Probed = true;
    return true;
  }
  ProbeRecords.clear();
  // A canned SELECT reads its tables from the first row next.
  cursor.ActivateFilter(handle, false);
  return false;
}

int32_t TSourceTable::CurrentRecordNumber() const {
  if (!Probed) return DataCursor->PhysicalRecordNumber();
  const auto count = static_cast<std::ptrdiff_t>(ProbeRecords.size());
  return ProbePos >= 0 && ProbePos < count ? ProbeRecords[static_cast<size_t>(ProbePos)] : 0;
}

void TSourceTable::ForgetProbe() {
  subSelectKeys_ = {};
  DriverProbeFilter = 0;
  Probed = false;
  ProbeCondition = nullptr;
  ProbeRecords.clear();
  ListedImages.clear();
}

void TSourceTable::NextRecord() {
  ReadOn(true);
}

void TSourceTable::PriorRecord() {
  ReadOn(false);
}

void TSourceTable::RefreshRecord() {
  // After a delete the cursor stands in the gap the record left: reading on gives the record
  // that followed it.
  NextRecord();
}

bool TSourceTable::ListAsJoinDriver() {
  const TDataQuery& query = *DataQuery;
  if (Probed || query.QueryType != skSelect || !query.Joined || query.InPlaceResult ||
      query.IsLiveResult || query.SubSelectType != stNone || query.SubSelectFilterHandle != 0 ||
      query.MasterSourceTable() != this)
    return false;
  // The driver of a canned join read from its first row, its WHERE filters leaving it a few
  // records: they are listed once and read by number, as a condition-less join's target is,
  // instead of moves through the filters.
  if (!ListVisibleRecords(*DataCursor, ProbeRecords, ListedImages)) {
    ProbeRecords.clear();
    ListedImages.clear();
    return false;
  }
  ListedMark = DataCursor->RecordsMark();
  ProbeCondition = nullptr;
  ProbePos = -1;
  Probed = true;
  return true;
}

void TSourceTable::FirstRecord() {
  if (!ProbeAsDriver()) ListAsJoinDriver();
  if (Probed)
    ProbePos = -1;
  else
    DataCursor->SetToBegin();
  NextRecord();
}

void TSourceTable::LastRecord() {
  ProbeAsDriver();
  if (Probed)
    ProbePos = static_cast<std::ptrdiff_t>(ProbeRecords.size());
  else
    DataCursor->SetToEnd();
  PriorRecord();
}

bool TSourceTable::CursorOpen() const {
  return DataCursor != nullptr && DataCursor->IsOpen();
}

void TSourceTable::SetTableName(const std::string& value) {
  if (CursorOpen()) return;
  std::string name = value;
  std::replace(name.begin(), name.end(), '/', '\\');
  if (name == tableName_) return;
  const TQueryStatement& statement = *DataQuery->QueryStatement;
  const TDataEngine& engine = statement.DataEngine();
  const std::string& extension = engine.DataExtension;
  if (IsPathName(name)) {
    const size_t split = name.find_last_of("\\:");
    const std::string path = name.substr(0, split + 1);
    tableName_ = ExtractBaseName(name, extension);
    if (engine.IsServer) {
      // On a database server the path part names a database.
      const size_t first = path.find_first_not_of('\\');
      const size_t last = path.find_last_not_of('\\');
      DirectoryName = first == std::string::npos ? "" : path.substr(first, last - first + 1);
    } else if (IsMemoryDatabaseName(path)) {
      DirectoryName = TDataDirectory::kMemoryName;
    } else {
      const size_t last = path.find_last_not_of('\\');
      DirectoryName = last == std::string::npos ? "" : path.substr(0, last + 1);
    }
  } else {
    tableName_ = RemoveFileExt(name, extension);
    const TDataDirectory& database = statement.DataDirectory();
    if (engine.IsServer)
      DirectoryName = database.ProperDataDirectoryName();
    else if (database.InMemory())
      DirectoryName = TDataDirectory::kMemoryName;
    else
      DirectoryName = database.Directory();
  }
  if (aliasName_.empty()) aliasName_ = tableName_;
}

void TSourceTable::SetAliasName(const std::string& value) {
  if (CursorOpen()) return;
  aliasName_ = value;
}

// The table's cursor answers for the table's words and its auto-increment counter.
bool TSourceTable::TextSearch(uint16_t fieldNumber, const std::string& fieldName,
                              std::string_view search, std::string_view value) {
  return DataCursor != nullptr && DataCursor->TextSearch(fieldNumber, fieldName, search, value);
}

int32_t TSourceTable::TextOccurs(uint16_t fieldNumber, const std::string& fieldName,
                                 std::string_view search, std::string_view value) {
  return DataCursor != nullptr ? DataCursor->TextOccurs(fieldNumber, fieldName, search, value)
                               : 0;
}

int32_t TSourceTable::GetLastAutoIncID() {
  return DataCursor != nullptr ? DataCursor->GetLastAutoIncID() : 0;
}

int CompareOutputOrder(const TSourceTable& left, const TSourceTable& right) {
  return left.OutputOrder < right.OutputOrder ? -1 : left.OutputOrder > right.OutputOrder ? 1 : 0;
}

int CompareJoinOrder(const TSourceTable& left, const TSourceTable& right) {
  return left.JoinOrder < right.JoinOrder ? -1 : left.JoinOrder > right.JoinOrder ? 1 : 0;
}

}  // namespace qdb
