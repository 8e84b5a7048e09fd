// Moves that ask a caller's test of each record before handing it over: a walk whose condition
// turns most records away reads them where the cache holds them and copies only those it keeps.
#include <array>
#include <cstring>
#include <span>
#include <exception>

#include "engine/base/unaligned.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_table.h"

namespace qdb {

namespace {

// The look-ahead of a walk stepping along one checked leaf (see PrefetchWalkLines for the
// distances): the cache's map is asked once a record, 8 keys ahead (and where a run of steps
// starts, for its first 8 keys at once), and the buffer it gives serves the hints 4 keys ahead
// and the ask of the record itself. While the walk steps nothing loads a block of the file (the
// first load ends the steps), so nothing is evicted and a buffer found is still the record's
// when it is used.
class TLeafLookAhead {
 public:
  TLeafLookAhead(const TBufferedFile& File, std::span<const int32_t> Lines)
      : FFile(File), FLines(Lines) {}

  // A new run of steps along `Leaf`, which holds at least one key, whose first record asked is
  // that of slot `First`: nothing found before is used. `Asks` keys from `First` on are asked
  // for now: all those the steps will not ask ahead where the run starts on a leaf just reached;
  // where it goes on along the leaf the last call stepped along, that call's steps gave the
  // hints for the keys ahead, and only the first is asked.
  void Start(TPage& Leaf, bool Forward, int32_t First, int32_t Asks = kBuffer) {
    FKeys = Leaf.NumberOfKeys();
    // The record numbers of the leaf's slots, read as GetRecordNumber reads them.
    FNumbers = Leaf.GetKey(1) + SlotNumberOffset(Leaf.KeySize());
    FStride = PageSlotSize(Leaf.KeySize());
    FStep = Forward ? 1 : -1;
    for (TFound& found : FFound) found.Slot = 0;
    // The steps ask the map 8 keys ahead: the keys before that are asked for now, together.
    for (int32_t k = 0; k < Asks; ++k) {
      const int32_t slot = First + FStep * k;
      if (slot < 1 || slot > FKeys) break;
      TBuffer* buffer = FFile.CachedBuffer(Number(slot));
      FFound[Index(slot)] = {slot, buffer};
      if (buffer != nullptr) buffer->PrefetchHeader();
    }
  }

  // Hints for the keys ahead of `Slot`, the key the walk now stands on; true with the buffer of
  // its record in `Buffer` (null where the cache does not hold it) when the map was asked for it.
  // `Record` is the record's number.
  bool Step(int32_t Slot, const TBuffer*& Buffer, int32_t& Record) {
    Record = Number(Slot);
    const int32_t left = FStep > 0 ? FKeys - Slot : Slot - 1;
    if (left >= kEntry) FFile.PrefetchBlockEntry(Number(Slot + FStep * kEntry));
    if (left >= kBuffer) {
      const int32_t ahead = Slot + FStep * kBuffer;
      const TBuffer* buffer = FFile.CachedBuffer(Number(ahead));
      FFound[Index(ahead)] = {ahead, buffer};
      if (buffer != nullptr) {
        buffer->PrefetchHeader();
      }
    }
    if (left >= kBytes) {
      const int32_t ahead = Slot + FStep * kBytes;
      if (const TBuffer* buffer = Found(ahead)) {
        const uint8_t* bytes = buffer->Buffer();
        const int32_t size = buffer->Size();
        if (FLines.empty()) {
          for (int32_t line = 0; line < size; line += 64) __builtin_prefetch(bytes + line);
        } else {
          for (const int32_t line : FLines)
            if (line < size) __builtin_prefetch(bytes + line);
        }
      }
    }
    const TFound& current = FFound[Index(Slot)];
    if (current.Slot != Slot) return false;
    Buffer = current.Buffer;
    return true;
  }

 private:
  static constexpr int32_t kEntry = 16;
  static constexpr int32_t kBuffer = 8;
  static constexpr int32_t kBytes = 4;
  struct TFound {
    int32_t Slot = 0;
    const TBuffer* Buffer = nullptr;
  };
  static size_t Index(int32_t Slot) { return static_cast<size_t>(Slot) & 15; }
  // The buffer the map gave for `Slot` in this run, else the map's answer now.
  const TBuffer* Found(int32_t Slot) const {
    const TFound& found = FFound[Index(Slot)];
    return found.Slot == Slot ? found.Buffer : FFile.CachedBuffer(Number(Slot));
  }
  // The record number of a slot of the leaf, 1 to its number of keys.
  int32_t Number(int32_t Slot) const {
    return GetInt32LE(FNumbers + int64_t{Slot - 1} * FStride);
  }

  const TBufferedFile& FFile;
  const std::span<const int32_t> FLines;
  const uint8_t* FNumbers = nullptr;
  int32_t FStride = 0;
  int32_t FKeys = 0;
  int32_t FStep = 1;
  std::array<TFound, 16> FFound{};
};

// A record the cache holds whole, asked where it lies (see TDataCursor::AskStepped): its number,
// with the answer in Keeps, or 0 for a deleted record; -1 where `Cached` is null or shorter than
// the cursor's record and the record is read through a pin.
inline int32_t AskWhereItLies(TBufferedFile& File, const TBuffer* Cached, int32_t RecordSize,
                              const TDataCursor::TRecordTest& Test, int32_t Number, bool& Keeps) {
  if (Cached == nullptr || Cached->Size() < RecordSize) return -1;
  File.WalkReached(*Cached);
  const uint8_t* bytes = Cached->Buffer();
  if (bytes[0] == kRecordDeleted) return 0;
  Keeps = Test.Keeps(bytes);
  return Number;
}

}  // namespace

int32_t TDataCursor::AskInPlace(const TRecordTest& Test, uint8_t Direction, bool& Keeps) {
  // With filters in effect a visibility check updates their bits (and a callback filter would
  // hear of the record twice): the move's own path asks them.
  if (FFiltersInEffect || FBuildingFilters || FBOF || FEOF || !FCurrentRecord) return 0;
  const int32_t number = PhysicalRecordNumber();
  if (number == 0) return 0;
  TRecordPin record = GetRecord(number, Direction, true);
  if (!record || record->Status() == kRecordDeleted) return 0;
  if (!VerifyRangeAndFilters(number, record->Buffer())) return 0;
  Keeps = Test.Keeps(record->Buffer());
  return number;
}

bool TDataCursor::LeafStepsNeedNoCheck() const {
  if (FReadDepth == 0 || FBOF || FEOF || !FCurrentRecord || IsPhysicalNavigation() ||
      FIndexPos == kTextIndexSlot || FRangeInEffect || FFiltersInEffect || FBuildingFilters ||
      FilterKeysInUse() || RecordCount() <= 0 || PerformChangeDetection())
    return false;
  return FCurrentPage && FCurKeyCounter >= 1 && FCurKeyCounter <= FCurrentPage->NumberOfKeys() &&
         IsLeafPageType(FCurrentPage->PageType()) && CurrentLeafUnchanged();
}

int32_t TDataCursor::AskStepped(const TRecordTest& Test, uint8_t Direction, bool& Keeps,
                                const TBuffer* const* Cached, int32_t Number) {
  const int32_t number = Number != 0 ? Number : FCurrentPage->GetRecordNumber(FCurKeyCounter);
  if (number == 0) return 0;
  // A record the cache holds whole is asked where it lies, neither pinned nor moved to the warm
  // end of the cache's chain, and nothing is written to it: between the look-up and the answer
  // only the test runs, and it only reads this table's stored bytes, so nothing can load or
  // evict a block of the file meanwhile. A block a walk through a table larger than its cache
  // read ahead goes to the cold end, as a read through the cache sends it.
  TBufferedFile& records = *FDataTable->DataFile();
  const int32_t asked =
      AskWhereItLies(records, Cached != nullptr ? *Cached : records.CachedBuffer(number),
                     FRecordSize, Test, number, Keeps);
  if (asked >= 0) return asked;
  TRecordPin record = GetRecord(number, Direction, true);
  if (!record || record->Status() == kRecordDeleted) return 0;
  Keeps = Test.Keeps(record->Buffer());
  return number;
}

TDataCursor::TTestedRead TDataCursor::GetRecordKept(uint8_t* RecordBuffer, bool Forward,
                                                    const TRecordTest& Test, int32_t Limit,
                                                    int32_t& Asked) {
  Asked = 0;
  const uint8_t direction = Forward ? kDirectionForward : kDirectionBackward;
  const int32_t step = Forward ? 1 : -1;
  TCursorReadOperation operation(*this);
  bool& edge = Forward ? FEOF : FBOF;
  const TBufferedFile& records = *FDataTable->DataFile();
  // Once a move found the leaf and the stamps unchanged, nothing but this call's own reads runs
  // until it returns: the next steps along that leaf need not look again while every record
  // asked since came from the cache (a load takes the read lock, which may take in another
  // workstation's change) and was asked where it lies. The leaf the cursor stands on when the
  // call starts (the last call's kept record) is checked as the first move would check it.
  bool leafChecked = LeafStepsNeedNoCheck();
  int32_t missesAtCheck = records.CacheMisses();
  // What the walk asks the processor for ahead, worked out once a read.
  const bool prefetch = WalkPrefetchWorthwhile();
  std::array<int32_t, 16> lines{};
  size_t lineCount = 0;
  if (!WalkPrefetchLines(Test.Reads, lines, lineCount)) lineCount = 0;
  const std::span<const int32_t> prefetchLines(lines.data(), lineCount);
  TLeafLookAhead lookAhead(records, prefetchLines);
  if (prefetch && leafChecked) lookAhead.Start(*FCurrentPage, Forward, FCurKeyCounter + step, 1);
  for (;;) {
    bool stepped = false;
    if (leafChecked && records.CacheMisses() == missesAtCheck) {
      const int32_t slot = FCurKeyCounter + step;
      if (slot >= 1 && slot <= FCurrentPage->NumberOfKeys()) {
        FSequenceNumber += step;
        FCurKeyCounter = slot;
        stepped = true;
      }
    }
    if (!stepped) {
      if (Forward ? FBOF : FEOF) {
        if (Forward)
          GoToFirstKey();
        else
          GoToLastKey();
      } else {
        MoveBy(step);
      }
      leafChecked = LeafStepsNeedNoCheck();
      missesAtCheck = records.CacheMisses();
      if (prefetch && leafChecked) lookAhead.Start(*FCurrentPage, Forward, FCurKeyCounter);
    }
    const TBuffer* cached = nullptr;
    bool looked = false;
    int32_t number = 0;
    if (prefetch && leafChecked)
      looked = lookAhead.Step(FCurKeyCounter, cached, number);
    else if (prefetch)
      PrefetchWalkLines(Forward, prefetchLines);
    // The last record a call asks, and any after another cursor or workstation changed the
    // table, takes the move's own path, so the cursor stands on it whole when the call ends.
    int32_t keptInPlace = 0;
    // The cache's buffer the record was asked in, where the look-ahead found it.
    const TBuffer* askedIn = nullptr;
    if (Asked + 1 < Limit && (leafChecked || !PerformChangeDetection())) {
      bool keeps = false;
      int32_t asked = 0;
      try {
        if (!leafChecked) {
          asked = AskInPlace(Test, direction, keeps);
        } else {
          // The record the look-ahead found is asked here; the rest through AskStepped.
          asked = looked ? AskWhereItLies(*FDataTable->DataFile(), cached, FRecordSize, Test,
                                          number, keeps)
                         : -1;
          if (asked > 0) askedIn = cached;
          if (asked < 0)
            asked = AskStepped(Test, direction, keeps, looked ? &cached : nullptr, number);
        }
      } catch (...) {
        // The test failed on a record the cursor stands on but has not loaded.
        const std::exception_ptr failure = std::current_exception();
        RefreshCurrentRecord(direction);
        std::rethrow_exception(failure);
      }
      if (asked != 0) {
        ++Asked;
        if (!keeps) continue;
        // Kept along the checked leaf with nothing loaded: the record is visible (not deleted,
        // no range or filter in effect) and the cache holds it as it was asked, so it becomes
        // current as the move's own path would make it, without that path's checks.
        if (leafChecked && records.CacheMisses() == missesAtCheck) {
          // Where the look-ahead's buffer held it, nothing has run since but the test, which
          // only reads: the record is taken from that buffer as the pin would give it.
          if (askedIn != nullptr) {
            FCurrentRecord->Copy(*askedIn);
            // As GetRecord numbers a record it hands over.
            if (!FCacheTable && FCurrentRecord->OriginalNumber() != asked)
              FCurrentRecord->SetOriginalNumber(asked);
            FCurrentRecord->SetIsDirty(false);
            CalculateFields(FCurrentRecord->Buffer());
          } else {
            RefreshCurrentRecord(direction);
          }
          if (RecordBuffer != nullptr)
            std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
          return TTestedRead::Kept;
        }
        keptInPlace = asked;
      }
    }
    leafChecked = false;
    RefreshCurrentRecord(direction);
    VerifyCurrentRecord(direction);
    if (edge) {
      if (RecordBuffer != nullptr) std::memset(RecordBuffer, 0, FRecordSize);
      return TTestedRead::End;
    }
    // A record kept where the cache holds it is the one the cursor now stands on, unchanged in
    // this operation: it is not asked twice.
    bool keeps = keptInPlace != 0 && PhysicalRecordNumber() == keptInPlace;
    if (!keeps) {
      ++Asked;
      keeps = Test.Keeps(FCurrentRecord->Buffer());
    }
    if (keeps) {
      if (RecordBuffer != nullptr)
        std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
      return TTestedRead::Kept;
    }
    if (Asked >= Limit || PerformChangeDetection()) return TTestedRead::Paused;
  }
}

}  // namespace qdb
