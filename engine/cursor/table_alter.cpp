// Altering a closed table's structure by one of three roads, the lightest that suffices:
//
//   restructure    a field's stored form, the encryption, password, page or block size or the
//                  locale changes: every record is converted into a work table with the new
//                  definitions, which then takes the table's place (the swap of
//                  table_file_swap.h); a stop leaves the old table untouched.
//   index rebuild  only indexes or the full-text parameters change: the changed indexes are
//                  emptied and filled again from the records, with the index file copied aside
//                  first; records a new unique index refuses leave the table only once the walk
//                  has completed, and a stop or a failure copies the index file back.
//   header update  only names, descriptions and header settings change: written in place.
//
// Whatever would lose data is put to the data-lost callback first (TDataLossCause); a whole
// record goes only where the session may delete records (MayGiveUpRecords), and otherwise the
// alter stops and raises the error that refused it.
#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/locale_compare.h"
#include "engine/base/progress_steps.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_work.h"
#include "engine/cursor/table_file_swap.h"
#include "engine/cursor/table_work_tables.h"
#include "engine/cursor/table_definitions.h"
#include "engine/expr/value_conversion.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_file.h"

namespace qdb {

namespace {

// The bytes of a memo that a string made from it keeps at most.
constexpr int32_t kMemoToStringBytes = 512;

// The order counts: {"and", "the"} against {"the", "and"} is a difference, so a stop word list
// that is merely rearranged already leads to a rebuild of the text index.
bool SameWords(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameAnsiText(a[i], b[i])) return false;
  return true;
}

// A session password the alteration needs only for itself, taken back at the end.
class TBorrowedPassword {
 public:
  TBorrowedPassword(TDataSession& Session, bool Needed, const std::string& Password)
      : FSession(Session), FPassword(Password) {
    // An empty password, or one the session already holds, is not added. FAdded remembers which
    // case it was, so the destructor cannot take away a password that was there before.
    FAdded = Needed && !Password.empty() && !Session.CheckForPassword(Password);
    if (FAdded) Session.AddPassword(Password);
  }
  ~TBorrowedPassword() {
    if (FAdded) FSession.DeletePassword(FPassword);
  }
  TBorrowedPassword(const TBorrowedPassword&) = delete;
  TBorrowedPassword& operator=(const TBorrowedPassword&) = delete;

 private:
  TDataSession& FSession;
  std::string FPassword;
  bool FAdded = false;
};

}  // namespace

// What one alteration carries through its steps. LocalAlterTable fills it and the chosen road
// reads it; the questions about lost data leave their outcome in StopAsking and Refused, which
// outlast the record that raised them.
struct TDataCursor::TAlterState {
  TNewTableSettings Settings;
  std::vector<std::string> StopWords;
  TAlterOptions Options;
  std::vector<TFieldDefinition> Fields;
  // Counts the secondary indexes alone. Slot 0 is the primary, so loops over Indexes run from 0 up
  // to and including this number, and the text index is handled apart in kTextIndexSlot.
  uint8_t NumberOfIndexes = 0;
  TIndexDefinitionSlots Indexes{};
  // Points to the TWorkDirectory on LocalAlterTable's stack; not owned.
  TDataDirectory* WorkDirectory = nullptr;
  bool StopAsking = false;
  // The error of a record the session may not give up: the alter stops as on a stop answer,
  // then raises it.
  std::exception_ptr Refused;
};

// True means go on with the loss. Once the callback has set StopAsking, later losses are accepted
// without another call. The answer given together with StopAsking is still obeyed, so a keepGoing
// of false stops the alter.
bool TDataCursor::AskDataLost(TAlterState& State, TDataLossCause Cause,
                              const std::string& Context) {
  if (State.StopAsking) return true;
  bool keepGoing = true;
  DoDataLost(Cause, Context, keepGoing, State.StopAsking);
  return keepGoing;
}

// Must be called from inside a catch block, since std::current_exception is empty outside one and
// the roads would have nothing to raise. A false result with Refused set makes them clean up first
// and rethrow afterwards.
bool TDataCursor::AskRecordLost(TAlterState& State, TDataLossCause Cause,
                                const std::string& Context) {
  if (!MayGiveUpRecords()) {
    State.Refused = std::current_exception();
    return false;
  }
  return AskDataLost(State, Cause, Context);
}

void TDataCursor::AlterTable(const TNewTableSettings& Settings, const TAlterOptions& Options,
                             std::span<const TFieldDefinition> FieldDefinitions,
                             uint8_t NumberOfIndexes,
                             const TIndexDefinitionSlots& IndexDefinitions) {
  TableWork().AlterTable(Settings, Options, FieldDefinitions, NumberOfIndexes, IndexDefinitions);
}

// The definitions are copied into the state, completed there and compared with the stored ones. In
// the new list FieldNum links a field to the old one of the same number, while its place in the
// list gives the new position; both are needed until the numbers are set to the positions at the
// end of a road.
void TDataCursor::LocalAlterTable(const TNewTableSettings& Settings, const TAlterOptions& Options,
                                  std::span<const TFieldDefinition> FieldDefinitions,
                                  uint8_t NumberOfIndexes,
                                  const TIndexDefinitionSlots& IndexDefinitions) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  TAlterState state;
  state.Settings = Settings;
  // Rounded before the validation and before the comparison with the stored sizes: 4090 becomes
  // 4096, so asking for 4090 on a table with 4096-byte pages is no change.
  state.Settings.IndexPageSize = RoundUpTo8(Settings.IndexPageSize);
  state.Settings.BlobBlockSize = RoundUpTo8(Settings.BlobBlockSize);
  state.Options = Options;
  state.Fields.assign(FieldDefinitions.begin(), FieldDefinitions.end());
  state.NumberOfIndexes = NumberOfIndexes;
  state.Indexes = IndexDefinitions;
  ValidateTableDefinitions({.LocaleID = state.Settings.LocaleID,
                            .Encrypted = state.Settings.Encrypted,
                            .Password = state.Settings.Password,
                            .IndexPageSize = state.Settings.IndexPageSize,
                            .BlobBlockSize = state.Settings.BlobBlockSize},
                           state.Fields, NumberOfIndexes, state.Indexes);
  // FieldPos counts from 1 in list order. FieldNum stays as the caller gave it, because
  // CopyAlteredRecord matches old and new fields by it.
  for (size_t i = 0; i < state.Fields.size(); ++i)
    state.Fields[i].FieldPos = static_cast<uint16_t>(i + 1);

  TWorkDirectory workDirectory(*this);
  state.WorkDirectory = &workDirectory.Directory();
  OpenCursor();
  // Declared after the work directory and so destroyed before it: the cursor is closed while that
  // directory still exists, on a throw too.
  TCursorCloser closer(*this);
  SetIndexPos(kPhysicalOrderPos);

  // What the caller left out takes the stored value, which is read once the table is open: -1 for
  // the last auto-increment value, a null stop word list, empty character sets. Otherwise a
  // setting left out would overwrite the stored one or count as a change below.
  if (state.Settings.LastAutoIncID == -1) state.Settings.LastAutoIncID = LastAutoIncID();
  GetTextIndexParams();
  state.StopWords = Settings.TextIndexStopWords ? *Settings.TextIndexStopWords : TextStopWords();
  // Points into the state itself, so copies of Settings stay usable as long as this state lives. A
  // copy of the whole state would still point at the first one's words.
  state.Settings.TextIndexStopWords = &state.StopWords;
  if (Settings.TextIndexSpaceChars == TCharSet{})
    state.Settings.TextIndexSpaceChars = TextSpaceChars();
  if (Settings.TextIndexIncludeChars == TCharSet{})
    state.Settings.TextIndexIncludeChars = TextIncludeChars();

  // The road.
  const std::span<const TFieldDefinition> stored = FDataTable->DataFile()->FieldDefinitions();
  // The field count is part of this test because the loop after it indexes state.Fields by the
  // stored count. That loop compares by position: with fields 1 and 2 swapped, number 2 stands
  // where 1 is stored, so a new order alone restructures the table.
  bool restructure = state.Settings.Encrypted != Encrypted() ||
                     state.Settings.Password != Password() ||
                     state.Settings.IndexPageSize != IndexPageSize() ||
                     state.Settings.BlobBlockSize != BlobBlockSize() ||
                     state.Settings.LocaleID != LocaleID() || state.Fields.size() != stored.size();
  for (size_t i = 0; !restructure && i < stored.size(); ++i)
    restructure = FieldDefinitionChanged(stored[i], state.Fields[i]);
  if (restructure) {
    RestructureTable(state);
    return;
  }
  bool rebuild = NumberOfIndexes != IndexCount() || !SameWords(state.StopWords, TextStopWords()) ||
                 state.Settings.TextIndexSpaceChars != TextSpaceChars() ||
                 state.Settings.TextIndexIncludeChars != TextIncludeChars();
  for (uint8_t pos = 0; pos <= IndexCount(); ++pos) {
    if (IndexDefinitionChanged(*GetIndexDefinition(pos), state.Indexes[pos], state.Fields))
      rebuild = true;
  }
  if (IndexDefinitionChanged(*GetIndexDefinition(kTextIndexSlot), state.Indexes[kTextIndexSlot],
                             state.Fields))
    rebuild = true;
  // False means a refused question stopped the rebuild. The index file is restored and the cursor
  // closed by then, so the header must not be touched.
  if (rebuild && !RebuildAlteredIndexes(state)) return;
  UpdateAlteredHeader(state);
  CloseCursor(false);
}

// ---- restructure ----

bool TDataCursor::CopyAlteredRecord(TAlterState& State, TDataCursor& Work, uint8_t* WorkBuffer) {
  // The record to convert has to lie in the cursor's own buffer already; RestructureTable puts it
  // there. False ends the walk, while true can also mean that the record was left out with
  // consent.
  uint8_t* old = CurrentRecordBuffer();
  Work.InitRecord(WorkBuffer);
  const std::span<const TFieldDefinition> stored = FDataTable->DataFile()->FieldDefinitions();
  for (size_t i = 0; i < stored.size(); ++i) {
    const TFieldDefinition& from = stored[i];
    if (from.Hidden) continue;
    const auto position = static_cast<uint16_t>(i + 1);
    const auto to =
        std::find_if(State.Fields.begin(), State.Fields.end(),
                     [&](const TFieldDefinition& f) { return f.FieldNum == from.FieldNum; });
    if (to == State.Fields.end()) {
      // The same question comes up with the next record unless the callback has set StopAsking.
      if (!AskDataLost(State, TDataLossCause::dlFieldDeletion, from.FieldName)) return false;
      continue;
    }
    // Sized for the wider of the two forms, as ConvertValue changes the value in place, and zeroed
    // with one byte to spare so that strlen below finds an end. Going from 20 to 40 bytes gives
    // 257, from 300 to 500 gives 501.
    std::vector<uint8_t> value(std::max<size_t>({from.DataSize, to->DataSize, 256}) + 1, 0);
    // A true result is a null value. It is stored as null whatever the two types are, so a null
    // raises no question about conversion.
    if (GetPhysicalField(position, old, value.data())) {
      Work.PutField(to->FieldNum, WorkBuffer, nullptr, false, false);
      continue;
    }
    const bool fromBlob = from.DataType == kTypeBlob;
    const bool toBlob = to->DataType == kTypeBlob;
    if (fromBlob) {
      const bool memoToString = from.SubType == kSubTypeMemo && to->DataType == kTypeString;
      // Apart from blob to blob, a memo going into a string is the one way out of a blob that
      // keeps data. If the loss is accepted, the new field stays as InitRecord left it and the
      // rest of the record is still copied.
      if (!toBlob && !memoToString) {
        if (!AskDataLost(State, TDataLossCause::dlFieldConversion, from.FieldName)) return false;
        continue;
      }
      const int32_t size = OpenBlob(position, old, bmRead);
      std::vector<uint8_t> data(static_cast<size_t>(std::max(size, 0)) + 1, 0);
      GetBlob(position, old, 0, data.data(), size);
      if (toBlob) {
        Work.OpenBlob(to->FieldNum, WorkBuffer, bmReadWrite);
        Work.PutBlob(to->FieldNum, WorkBuffer, 0, data.data(), size);
      } else {
        std::string text(reinterpret_cast<const char*>(data.data()),
                         static_cast<size_t>(std::min(size, kMemoToStringBytes)));
        // Cut at the first zero byte and to what fits beside the terminator: a 600-byte memo
        // without zero bytes, going into a DataSize of 21, is first cut to 512 bytes and then to
        // 20.
        text = text.substr(0, std::min<size_t>(text.find('\0'), to->DataSize - 1));
        Work.PutField(to->FieldNum, WorkBuffer, text.c_str(), false, false);
      }
      continue;
    }
    if (toBlob) {
      // A string gives its text without what lies behind the terminator, other types their full
      // stored width: "abc" in a DataSize of 21 becomes a blob of 3 bytes.
      const auto size = static_cast<int32_t>(
          from.DataType == kTypeString ? std::strlen(reinterpret_cast<const char*>(value.data()))
                                       : from.DataSize);
      Work.OpenBlob(to->FieldNum, WorkBuffer, bmReadWrite);
      Work.PutBlob(to->FieldNum, WorkBuffer, 0, value.data(), size);
      continue;
    }
    if (ConvertValue(from.DataType, from.DataSize, from.DataDecimals, to->DataType, to->DataSize,
                     to->DataDecimals, value.data())) {
      Work.PutField(to->FieldNum, WorkBuffer, value.data(), false, false);
    } else if (!AskDataLost(State, TDataLossCause::dlFieldConversion, from.FieldName)) {
      return false;
    }
  }
  // The record keeps its old ID; RestructureTable suppresses record IDs on the work cursor for
  // this.
  std::memcpy(WorkBuffer + kRecordIDOffset, old + kRecordIDOffset, 4);
  try {
    Work.AppendRecord(WorkBuffer, {.SetRecordHash = true});
  } catch (const EQDBEngineError& error) {
    // Releases the blobs opened in the work table for the refused record before the buffer serves
    // the next one. The questions stay inside this handler because AskRecordLost takes the current
    // exception.
    Work.FreeAllBlobs(true, true);
    switch (error.ErrorCode()) {
      case QDB_KEYVIOL:
        return AskRecordLost(State, TDataLossCause::dlKeyViolation, error.ErrorIndexName());
      case QDB_MINVALERR:
      case QDB_MAXVALERR:
      case QDB_REQDERR:
        return AskRecordLost(State, TDataLossCause::dlValidityCheckFail, error.ErrorFieldName());
      default:
        return AskRecordLost(State, TDataLossCause::dlUnknown, std::string());
    }
  }
  Work.FreeAllBlobs(true, true);
  return true;
}

bool TDataCursor::RestructureTable(TAlterState& State) {
  // Declared before the work cursor, so it is destroyed after it and the password is at hand for
  // as long as the work table can be open.
  TBorrowedPassword password(DataSession(), State.Settings.Encrypted, State.Settings.Password);
  TWorkCursor work(*State.WorkDirectory);
  work->SetTableName(State.WorkDirectory->GetTempDataTableName());
  work->SetErrorTableName(FTableName);
  work->SetExclusive(true);
  work->SetAlteringStructure(true);
  TNewTableSettings settings = State.Settings;
  settings.OverwriteExisting = true;
  settings.LeaveOpen = true;
  work->CreateTable(settings, State.Fields, State.NumberOfIndexes, State.Indexes);
  work->SetSuppressRecordIDs(true);
  work->SetSuppressTriggers(true);
  work->SetCurrentIndex(kPhysicalOrderPos);

  std::vector<uint8_t> buffer(work->RecordSize(), 0);
  TProgressSteps progress(ProgressPercent());
  const int32_t used = PhysicalRecordsUsed();
  bool stopped = false;
  for (int32_t number = 1; number <= used && !stopped; ++number) {
    {
      // The pin ends with this block, before the copy reads blobs and appends; the record lives on
      // in the cursor's buffer.
      TRecordPin record = GetRecordThroughChanges(number, kDirectionForward, true);
      if (record->Status() == kRecordDeleted) continue;
      std::memcpy(CurrentRecordBuffer(), record->Buffer(), PhysicalRecordSize());
    }
    stopped = !CopyAlteredRecord(State, *work, buffer.data());
    FreeAllBlobs(true, true);
    // Computed in 64 bits, because record 30,000,000 times 100 is 3,000,000,000, beyond a signed
    // 32-bit integer. The divisor cannot be 0 here, as the loop would not have been entered.
    const int64_t percent = int64_t{number} * 100 / used;
    if (!stopped && progress.Due(percent)) {
      progress.Reported(percent);
      DoProgress(static_cast<uint16_t>(percent));
    }
  }
  // The half-filled work table is deleted and both cursors are closed before a refused record's
  // error is raised. Without such an error the stop was an answer to a question, and the caller
  // gets false instead of an exception.
  if (stopped) {
    work->CloseCursor(false);
    work->DeleteTable();
    CloseCursor(false);
    if (State.Refused) std::rethrow_exception(State.Refused);
    return false;
  }
  // Has to wait until the walk is over: CopyAlteredRecord addresses the work table's fields by the
  // caller's numbers, which this turns into positions.
  work->RenumberAlteredDefinitions();
  // Raises the counter but does not lower it: with 500 asked for, a work table at 320 goes to 500,
  // while one at 650 keeps 650.
  if (work->LastAutoIncID() < State.Settings.LastAutoIncID)
    work->SetLastAutoIncID(State.Settings.LastAutoIncID);
  work->SetLastRecordID(LastRecordID());
  // Both cursors are closed before the swap puts the work files in the table's place.
  work->CloseCursor(false);
  CloseCursor(false);
  SwapTableFiles({*State.WorkDirectory, work->TableName()}, {FDataDirectory, FTableName},
                 State.Options.SuppressBackups);
  if (progress.Last() != 100) DoProgress(100);
  return true;
}

// ---- index rebuild ----

void TDataCursor::EmptyIndexSlot(uint8_t Pos) {
  // The slot's index is made current while its pages are freed, and the former one is loaded again
  // afterwards. The root is set to 0 last, since it is needed to find the pages; a slot that has
  // none just gets the 0.
  TIndexFile& file = *FDataTable->IndexFile();
  const int32_t root = file.GetRootPageNumber(Pos);
  if (root > 0) {
    const uint8_t formerPos = FIndexPos;
    ReloadCurrentIndex(Pos);
    FreeIndexPages(root);
    ReloadCurrentIndex(formerPos);
  }
  file.SetRootPageNumber(Pos, 0);
}

bool TDataCursor::RebuildAlteredIndexes(TAlterState& State) {
  TIndexFile& file = *FDataTable->IndexFile();
  // The flush comes first so that the copy of the index file holds the changes that were still in
  // the buffers.
  FlushBuffers(true, {});
  InternalBackupIndex(*State.WorkDirectory);
  // The data file is as flushed above (lost records leave it only after a completed walk), so
  // the copy brings back indexes that match it.
  auto restore = [&] {
    InternalRestoreIndex(*State.WorkDirectory, false, true);
    FreeBuffers({.AdjustBuffers = false, .ReadHeaders = true, .ReadIndexes = true});
    ReloadCurrentIndex(kPhysicalOrderPos);
  };
  // Kept in a local because SetIndexCount below changes the count, while the loops need the one
  // from before the alteration.
  const uint8_t storedCount = IndexCount();
  const uint8_t wanted = State.NumberOfIndexes;
  // Marks the slots emptied here, which the walk has to fill. A deleted index is not marked, so an
  // alteration that just drops indexes reads no records.
  TIndexSlotSet changed{};
  std::vector<int32_t> lost;
  bool stopped = false;
  try {
    // Surplus indexes go from the highest slot down, so a deletion does not move one still to be
    // deleted: 5 stored and 3 wanted deletes slot 5, then 4.
    for (int pos = storedCount; pos > wanted; --pos)
      DeleteIndexByPos(static_cast<uint8_t>(pos), {.AdjustIndexDefinitions = true});
    for (int pos = wanted; pos > storedCount; --pos) {
      EmptyIndexSlot(static_cast<uint8_t>(pos));
      file.SetIndexDefinition(static_cast<uint8_t>(pos), State.Indexes[pos]);
      changed[pos] = true;
    }
    for (int pos = 0; pos <= std::min(storedCount, wanted); ++pos) {
      const auto slot = static_cast<uint8_t>(pos);
      if (!IndexDefinitionChanged(*GetIndexDefinition(slot), State.Indexes[slot], State.Fields))
        continue;
      EmptyIndexSlot(slot);
      file.SetIndexDefinition(slot, State.Indexes[slot]);
      changed[slot] = true;
    }
    // Decided before SetTextIndexParams stores the new parameters, after which they would compare
    // equal. New stop words or character sets empty the text index even if its definition is
    // unchanged, because its words were picked by the old ones.
    const bool textChanged = !SameWords(State.StopWords, TextStopWords()) ||
                             State.Settings.TextIndexSpaceChars != TextSpaceChars() ||
                             State.Settings.TextIndexIncludeChars != TextIncludeChars() ||
                             IndexDefinitionChanged(*GetIndexDefinition(kTextIndexSlot),
                                                    State.Indexes[kTextIndexSlot], State.Fields);
    if (textChanged) {
      EmptyIndexSlot(kTextIndexSlot);
      file.SetIndexDefinition(kTextIndexSlot, State.Indexes[kTextIndexSlot]);
      changed[kTextIndexSlot] = true;
    }
    SetIndexCount(wanted);
    if (textChanged)
      SetTextIndexParams(&State.StopWords, State.Settings.TextIndexSpaceChars,
                         State.Settings.TextIndexIncludeChars);

    const int32_t used = PhysicalRecordsUsed();
    TProgressSteps progress(ProgressPercent());
    std::vector<uint8_t> image(RecordSize(), 0);
    std::vector<uint8_t> key(kKeyBufferSize, 0);
    const bool anyChanged = std::find(changed.begin(), changed.end(), true) != changed.end();
    for (int32_t number = 1; anyChanged && number <= used && !stopped; ++number) {
      {
        TRecordPin record = GetRecordThroughChanges(number, kDirectionForward, true);
        if (record->Status() == kRecordDeleted) continue;
        std::memcpy(image.data(), record->Buffer(), PhysicalRecordSize());
      }
      try {
        // Every changed unique index is asked before any takes a key, so a refused record
        // has no key in any index made anew.
        for (uint8_t pos = 0; pos <= wanted; ++pos) {
          // KeyExists sees the keys of the records walked so far, so of two records with equal
          // keys the one with the lower number stays and the later one is refused.
          if (!changed[pos] || !IndexIsUnique(pos)) continue;
          ReloadCurrentIndex(pos);
          GetKeyValues(image.data(), key.data());
          if (KeyExists(key.data())) RaiseKeyViolation();
        }
        for (uint8_t pos = 0; pos <= wanted; ++pos) {
          if (!changed[pos]) continue;
          ReloadCurrentIndex(pos);
          GetKeyValues(image.data(), key.data());
          InsertKey(key.data(), number);
        }
        if (changed[kTextIndexSlot]) InsertIndexedWords(image.data(), TMemoSource::Stored);
      } catch (const EQDBEngineError& error) {
        // Anything but a refused key ends the rebuild as a stop does, and reaches the caller.
        if (error.ErrorCode() != QDB_KEYVIOL) throw;
        if (AskRecordLost(State, TDataLossCause::dlKeyViolation, error.ErrorIndexName()))
          lost.push_back(number);
        else
          stopped = true;
      }
      const int64_t percent = int64_t{number} * 100 / used;
      if (!stopped && progress.Due(percent)) {
        progress.Reported(percent);
        DoProgress(static_cast<uint16_t>(percent));
      }
    }
    if (!stopped) {
      // These records were refused before a key of theirs went into a changed slot, so the delete
      // skips those slots. The second argument counts the slots with the primary: 3 wanted indexes
      // give 4, slots 0 to 3.
      for (int32_t number : lost)
        DeleteRecordAndKeysSkipping(number, static_cast<uint8_t>(wanted + 1), changed);
      if (anyChanged && progress.Last() != 100) DoProgress(100);
    }
  } catch (...) {
    restore();
    throw;
  }
  ReloadCurrentIndex(kPhysicalOrderPos);
  if (stopped) {
    // Comes before the close, because restoring reads headers and indexes back through the open
    // table.
    restore();
    CloseCursor(false);
    if (State.Refused) std::rethrow_exception(State.Refused);
    return false;
  }
  InternalRestoreIndex(*State.WorkDirectory, true, State.Options.SuppressBackups);
  return true;
}

// ---- header update ----

void TDataCursor::UpdateAlteredHeader(TAlterState& State) {
  // Runs after an index rebuild as well. FieldDefinitionChanged has found the new field numbers
  // equal to the stored ones by then, so key fields need no mapping as they do after a
  // restructure.
  TDataFile& data = *FDataTable->DataFile();
  for (size_t i = 0; i < State.Fields.size(); ++i) {
    TFieldDefinition field = State.Fields[i];
    field.FieldNum = static_cast<uint16_t>(i + 1);
    data.UpdateFieldDefinitionByPos(static_cast<uint16_t>(i + 1), field);
  }
  for (uint8_t pos = 0; pos <= State.NumberOfIndexes; ++pos)
    UpdateIndexDefinition(pos, State.Indexes[pos]);
  const TNewTableSettings& s = State.Settings;
  UpdateDataHeader(s.LocaleID, s.UserMajorVersion, s.LastAutoIncID, s.BlobBlockSize,
                   s.IndexPageSize, s.Description, s.Password, s.Encrypted, s.UserMinorVersion);
  FlushBuffers(true, {.ForceHeaders = {.Data = true, .Index = true}});
}

}  // namespace qdb
