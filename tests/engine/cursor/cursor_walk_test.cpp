#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "tests/engine/cursor/filter_test_support.h"

namespace qdb {
namespace {

using btree_testing::Field;
using filter_testing::FilterTest;

enum : uint16_t { kCode = 1, kText = 2, kKind = 3 };
enum : uint8_t { kByCode = 0, kByText = 1 };

enum class TView { Whole, Range, Filter };

// Sets the engine's record cache to a number of blocks (none: leaves it) for the life of a test.
struct TRecordCacheBlocks {
  TDataEngine& Engine = GetDataEngine();
  const int32_t Former = Engine.MaxDataBufferCount;
  explicit TRecordCacheBlocks(int32_t Blocks) {
    if (Blocks > 0) Engine.MaxDataBufferCount = Blocks;
  }
  ~TRecordCacheBlocks() { Engine.MaxDataBufferCount = Former; }
};

// Ordered walks while the leaves they stand on change between two steps: codes in a unique
// index of their own (about sixty keys to a 1,024-byte leaf) and, as six-digit texts, in a unique
// index of wide keys (six to a leaf), written and changed through the cursor's own record writes.
class CursorWalkTest : public FilterTest {
 protected:
  // The range keeps codes 800 .. 2500; the filter drops the codes whose kind is 0.
  static constexpr int32_t kRangeLow = 800;
  static constexpr int32_t kRangeHigh = 2500;

  static int32_t KindOf(int32_t code) { return (code / 10) % 3; }

  static bool Visible(TView view, int32_t code) {
    if (view == TView::Range) return code >= kRangeLow && code <= kRangeHigh;
    if (view == TView::Filter) return KindOf(code) != 0;
    return true;
  }

  static std::string Text(int32_t code) {
    const std::string digits = std::to_string(code);
    return std::string(6 - digits.size(), '0') + digits;
  }

  // A shared table of codes 100, 200 .. 3000; without the index of texts on request.
  void MakeTable(bool texts = true) {
    name_ = "Caminho" + std::to_string(++tables_);
    TNewTableSettings settings;
    settings.IndexPageSize = 1024;
    std::vector<btree_testing::TIndexShape> secondary;
    if (texts) secondary.push_back({.Name = "Largo", .Fields = {kText}, .Unique = true});
    TDataCursor& writer =
        OpenTable(name_,
                  {Field("Codigo", kTypeInteger), Field("Texto", kTypeString, 0, 148),
                   Field("Tipo", kTypeInteger)},
                  {.Fields = {kCode}, .Unique = true}, secondary, settings, false);
    UseIndex(writer, kByCode);
    codes_.clear();
    for (int32_t code = 100; code <= 3000; code += 100) Append(writer, code);
    writer.CloseCursor(false);
  }

  TDataCursor& Open(uint8_t order, TView view) {
    TDataCursor& cursor = NewCursor(name_);
    cursor.OpenCursor();
    UseIndex(cursor, order);
    cursor.ForceRefresh();
    if (view == TView::Range) {
      const std::vector<uint8_t> low = Coded(cursor, kRangeLow);
      const std::vector<uint8_t> high = Coded(cursor, kRangeHigh);
      cursor.SetRange({.BeginBuffer = low.data(), .EndBuffer = high.data()});
    }
    if (view == TView::Filter) ActiveFilter(cursor, "Tipo <> 0");
    return cursor;
  }

  static std::vector<uint8_t> Coded(TDataCursor& cursor, int32_t code) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    Put(cursor, record, kCode, code);
    PutText(cursor, record, kText, Text(code));
    Put(cursor, record, kKind, KindOf(code));
    return record;
  }

  void Append(TDataCursor& writer, int32_t code) {
    std::vector<uint8_t> record = Coded(writer, code);
    writer.AppendRecord(record.data(), {.SetRecordHash = true});
    codes_.insert(code);
  }

  // Stands the writer (a cursor over the whole table in the code index) on code.
  static void Find(TDataCursor& writer, int32_t code) {
    std::vector<uint8_t> record = Coded(writer, code);
    ASSERT_TRUE(writer.Find(record.data(), {}, nullptr)) << code;
  }

  void Delete(TDataCursor& writer, int32_t code) {
    Find(writer, code);
    std::vector<uint8_t> record(writer.RecordSize());
    ASSERT_EQ(writer.GetCurrentRecord(record.data(), false), 0);
    writer.DeleteRecord(record.data(), false);
    codes_.erase(code);
  }

  // Gives the record of code the code (and text and kind) of another.
  void Move(TDataCursor& writer, int32_t code, int32_t newCode) {
    Find(writer, code);
    std::vector<uint8_t> record(writer.RecordSize());
    ASSERT_EQ(writer.GetCurrentRecord(record.data(), false), 0);
    ASSERT_EQ(writer.GetCurrentRecord(record.data(), true), 0);
    Put(writer, record, kCode, newCode);
    PutText(writer, record, kText, Text(newCode));
    Put(writer, record, kKind, KindOf(newCode));
    writer.ModifyRecord(record.data(), {.UnlockIt = true});
    codes_.erase(code);
    codes_.insert(newCode);
  }

  // The next visible code after `from` in the direction of the walk, or 0.
  int32_t ModelNext(TView view, int32_t from, bool forward) const {
    if (forward) {
      for (auto at = codes_.upper_bound(from); at != codes_.end(); ++at)
        if (Visible(view, *at)) return *at;
    } else {
      for (auto at = std::make_reverse_iterator(codes_.lower_bound(from)); at != codes_.rend();
           ++at)
        if (Visible(view, *at)) return *at;
    }
    return 0;
  }

  // Stands the walk before its first record; the code below (above) every code.
  static int32_t Start(TDataCursor& walker, bool forward) {
    if (forward) {
      walker.SetToBegin();
      return 0;
    }
    walker.SetToEnd();
    return 100000;
  }

  // The code a read gives, 0 at the end.
  static int32_t Read(TDataCursor& cursor, bool forward) {
    std::vector<uint8_t> buffer(cursor.RecordSize());
    const uint16_t result =
        forward ? cursor.GetNextRecord(buffer.data()) : cursor.GetPriorRecord(buffer.data());
    if (result != 0) return 0;
    int32_t code = 0;
    cursor.GetField(kCode, buffer.data(), &code);
    EXPECT_EQ(code, CurrentCode(cursor));
    return code;
  }

  // Kept reads: the test keeps the codes `Keeps` names and is told of each code it is asked.
  static bool Keeps(int32_t code) { return code % 700 == 0 || code % 100 == 30; }

  struct TKeptWalk {
    TDataCursor& Cursor;
    std::vector<int32_t> AskedCodes = {};
    bool Asked(const uint8_t* record) {
      int32_t code = 0;
      Cursor.GetField(kCode, record, &code);
      AskedCodes.push_back(code);
      return Keeps(code);
    }
    TDataCursor::TRecordTest Test() {
      return {.Keeps = [this](const uint8_t* record) { return Asked(record); }};
    }
  };

  // The code of the next record the walk keeps, 0 at the end, through reads of at most `limit`
  // records each: a paused read asked exactly `limit` (fewer where it took in a change, when
  // `changes` says one may come) and left the cursor on the last of them.
  static int32_t ReadKept(TKeptWalk& walk, bool forward, int32_t limit, bool changes = false) {
    TDataCursor& cursor = walk.Cursor;
    std::vector<uint8_t> buffer(cursor.RecordSize(), 0xEE);
    const TDataCursor::TRecordTest test = walk.Test();
    for (;;) {
      const size_t before = walk.AskedCodes.size();
      int32_t asked = 0;
      const TDataCursor::TTestedRead read =
          cursor.GetRecordKept(buffer.data(), forward, test, limit, asked);
      EXPECT_EQ(static_cast<size_t>(asked), walk.AskedCodes.size() - before);
      if (read == TDataCursor::TTestedRead::Paused) {
        if (changes)
          EXPECT_LE(asked, limit);
        else
          EXPECT_EQ(asked, limit);
        EXPECT_EQ(CurrentCode(cursor), walk.AskedCodes.back());
        continue;
      }
      if (read == TDataCursor::TTestedRead::End) {
        EXPECT_EQ(buffer, std::vector<uint8_t>(cursor.RecordSize(), 0));
        return 0;
      }
      int32_t code = 0;
      cursor.GetField(kCode, buffer.data(), &code);
      EXPECT_EQ(code, CurrentCode(cursor));
      EXPECT_EQ(code, walk.AskedCodes.back());
      return code;
    }
  }

  int32_t ModelNextKept(TView view, int32_t from, bool forward) const {
    for (int32_t code = ModelNext(view, from, forward); code != 0;
         code = ModelNext(view, code, forward))
      if (Keeps(code)) return code;
    return 0;
  }

  std::string name_;
  int tables_ = 0;
  std::set<int32_t> codes_;
};

// Between two steps of a walk another cursor inserts keys next to the walk's key (enough, in
// the wide index, to split its leaf), deletes the keys the walk would read next, or moves a key
// from ahead of the walk to behind it: the walk reads on from its key through the keys as they
// are now, in both directions and both indexes, over the whole table, a range and a filter.
TEST_F(CursorWalkTest, AWalkReadsOnThroughKeysAnotherCursorChangedInItsLeaf) {
  enum class TWrite { InsertAhead, InsertManyAhead, DeleteAhead, MoveAheadBehind, InsertBehind };
  const TWrite writes[] = {TWrite::InsertAhead, TWrite::InsertManyAhead, TWrite::DeleteAhead,
                           TWrite::MoveAheadBehind, TWrite::InsertBehind};
  for (uint8_t order : {kByCode, kByText})
    for (TView view : {TView::Whole, TView::Range, TView::Filter})
      for (TWrite write : writes)
        for (bool forward : {true, false}) {
          MakeTable();
          TDataCursor& walker = Open(order, view);
          TDataCursor& writer = Open(kByCode, TView::Whole);
          const std::string label = "index " + std::to_string(order) + ", view " +
                                    std::to_string(static_cast<int>(view)) + ", write " +
                                    std::to_string(static_cast<int>(write)) +
                                    (forward ? ", forward" : ", backward");
          const int32_t step = forward ? 1 : -1;
          int32_t at = Start(walker, forward);
          for (int i = 0; i < 7; ++i) {
            const int32_t expected = ModelNext(view, at, forward);
            ASSERT_EQ(Read(walker, forward), expected) << label;
            at = expected;
          }
          // The walk stands on `at`; the next two keys the walk would read, whatever they are.
          const int32_t next = ModelNext(TView::Whole, at, forward);
          const int32_t after = ModelNext(TView::Whole, next, forward);
          switch (write) {
            case TWrite::InsertAhead:
              for (int32_t d : {30, 60}) Append(writer, at + step * d);
              break;
            case TWrite::InsertManyAhead:
              for (int32_t d = 1; d <= 90; ++d) Append(writer, at + step * d);
              break;
            case TWrite::DeleteAhead:
              Delete(writer, next);
              Delete(writer, after);
              break;
            case TWrite::MoveAheadBehind:
              Move(writer, next, at - step * 50);
              break;
            case TWrite::InsertBehind:
              Append(writer, at - step * 50);
              break;
          }
          for (;;) {
            const int32_t expected = ModelNext(view, at, forward);
            ASSERT_EQ(Read(walker, forward), expected) << label << ", after " << at;
            if (expected == 0) break;
            at = expected;
          }
        }
}

// A seeded mix: before some steps of a walk another cursor inserts, deletes or moves keys
// anywhere but the walk's own; each step reads the next visible key of the table as it then is.
TEST_F(CursorWalkTest, ARandomMixOfWritesBetweenStepsNeverMakesAWalkMissOrRepeatAKey) {
  std::mt19937 random(5417);
  for (uint8_t order : {kByCode, kByText})
    for (TView view : {TView::Whole, TView::Range, TView::Filter})
      for (bool forward : {true, false}) {
        MakeTable();
        TDataCursor& walker = Open(order, view);
        TDataCursor& other = Open(kByCode, TView::Whole);
        const std::string label = "index " + std::to_string(order) + ", view " +
                                  std::to_string(static_cast<int>(view)) +
                                  (forward ? ", forward" : ", backward");
        int32_t at = Start(walker, forward);
        for (int steps = 0; steps < 200; ++steps) {
          if (at != 0 && random() % 3 == 0) {
            for (uint32_t writes = random() % 4; writes > 0; --writes) {
              const int32_t code = 1 + static_cast<int32_t>(random() % 3200);
              if (code == at) continue;
              const auto found = codes_.find(code);
              if (found == codes_.end()) {
                Append(other, code);
              } else if (random() % 2 == 0) {
                Delete(other, code);
              } else {
                const int32_t target = 1 + static_cast<int32_t>(random() % 3200);
                if (target != at && !codes_.contains(target)) Move(other, code, target);
              }
            }
          }
          const int32_t expected = ModelNext(view, at, forward);
          ASSERT_EQ(Read(walker, forward), expected) << label << ", step " << steps;
          if (expected == 0) break;
          at = expected;
        }
      }
}

// The walk's own cursor gives the record it stands on a key just ahead of it, without a refresh:
// the cursor stands in the gap the key left, and the walk reads the record again in its new
// place, then goes on.
TEST_F(CursorWalkTest, AKeyTheWalkMovedJustAheadOfItselfIsReadAgain) {
  for (uint8_t order : {kByCode, kByText})
    for (bool forward : {true, false}) {
      MakeTable();
      TDataCursor& walker = Open(order, TView::Whole);
      const int32_t step = forward ? 1 : -1;
      int32_t at = Start(walker, forward);
      while (at != 1500) at = Read(walker, forward);
      std::vector<uint8_t> record(walker.RecordSize());
      ASSERT_EQ(walker.GetCurrentRecord(record.data(), false), 0);
      ASSERT_EQ(walker.GetCurrentRecord(record.data(), true), 0);
      Put(walker, record, kCode, at + step * 50);
      PutText(walker, record, kText, Text(at + step * 50));
      walker.ModifyRecord(record.data(), {.UnlockIt = true});
      const std::string label = std::string(order == kByCode ? "codes" : "texts") +
                                (forward ? ", forward" : ", backward");
      EXPECT_EQ(Read(walker, forward), at + step * 50) << label;
      EXPECT_EQ(Read(walker, forward), at + step * 100) << label;
    }
}

// Another process inserts a key right ahead of the walk and deletes the one the walk would read
// next; under strict change detection every read takes the table's read lock, which shows the
// change, and the walk reads on through the keys as the other process left them.
TEST_F(CursorWalkTest, AWalkReadsOnThroughKeysAnotherProcessChangedInItsLeaf) {
  for (TView view : {TView::Whole, TView::Range})
    for (bool forward : {true, false}) {
      MakeTable(false);
      storage_testing::THelperProcess helper(folder_.Path(), CURSOR_HELPER_PATH);
      TDataCursor& walker = Open(kByCode, view);
      walker.DataSession().SetStrictChangeDetection(true);
      const std::string label = std::string(view == TView::Whole ? "whole" : "range") +
                                (forward ? ", forward" : ", backward");
      const int32_t step = forward ? 1 : -1;
      int32_t at = Start(walker, forward);
      for (int i = 0; i < 5; ++i) {
        at = ModelNext(view, at, forward);
        ASSERT_EQ(Read(walker, forward), at) << label;
      }
      const int32_t inserted = at + step * 30;
      const int32_t next = ModelNext(view, at, forward);
      ASSERT_EQ(helper.Ask("appendcode " + name_ + " " + std::to_string(inserted)), "ok");
      ASSERT_EQ(helper.Ask("deletecode " + name_ + " " + std::to_string(next)), "ok");
      codes_.insert(inserted);
      codes_.erase(next);
      ASSERT_EQ(Read(walker, forward), inserted) << label;
      for (at = inserted;;) {
        const int32_t expected = ModelNext(view, at, forward);
        ASSERT_EQ(Read(walker, forward), expected) << label << ", after " << at;
        if (expected == 0) break;
        at = expected;
      }
      walker.DataSession().SetStrictChangeDetection(false);
    }
}

// A move made on its own (MoveBy outside a read) takes the table's read lock before it steps
// under strict change detection: a key another process put right next to the cursor's is the one
// it moves to.
TEST_F(CursorWalkTest, AMoveOnItsOwnSeesAKeyAnotherProcessPutNextToItsKey) {
  for (bool forward : {true, false}) {
    MakeTable(false);
    storage_testing::THelperProcess helper(folder_.Path(), CURSOR_HELPER_PATH);
    TDataCursor& walker = Open(kByCode, TView::Whole);
    walker.DataSession().SetStrictChangeDetection(true);
    int32_t at = Start(walker, forward);
    while (at != 1500) at = Read(walker, forward);
    const int32_t inserted = forward ? 1530 : 1470;
    ASSERT_EQ(helper.Ask("appendcode " + name_ + " " + std::to_string(inserted)), "ok");
    walker.MoveBy(forward ? 1 : -1);
    std::vector<uint8_t> bookmark(walker.BookmarkSize());
    walker.GetBookmark(bookmark.data());
    EXPECT_EQ(bookmark, KeyOf(walker, Coded(walker, inserted))) << (forward ? "next" : "prior");
    walker.DataSession().SetStrictChangeDetection(false);
  }
}

// A walk that asks a test of each record keeps what a walk reading every record and asking after
// would: the same records in the same order, each visible record asked once (deleted ones, and
// those outside the range or the filter, never), whatever the number of records a read may ask.
TEST_F(CursorWalkTest, AKeptWalkKeepsWhatAWalkAskingEachRecordWould) {
  for (uint8_t order : {kByCode, kByText})
    for (TView view : {TView::Whole, TView::Range, TView::Filter})
      for (bool forward : {true, false})
        for (int32_t limit : {1, 2, 5, 1000}) {
          MakeTable();
          TDataCursor& writer = Open(kByCode, TView::Whole);
          // Deleted records, and kept codes between the table's own.
          for (int32_t code : {700, 1300, 2500}) Delete(writer, code);
          for (int32_t code : {130, 1030, 2130, 2930}) Append(writer, code);
          TKeptWalk walk{Open(order, view)};
          const std::string label = "index " + std::to_string(order) + ", view " +
                                    std::to_string(static_cast<int>(view)) +
                                    (forward ? ", forward" : ", backward") + ", limit " +
                                    std::to_string(limit);
          std::vector<int32_t> visible;
          for (int32_t at = Start(walk.Cursor, forward);;) {
            at = ModelNext(view, at, forward);
            if (at == 0) break;
            visible.push_back(at);
          }
          int32_t at = Start(walk.Cursor, forward);
          for (;;) {
            const int32_t expected = ModelNextKept(view, at, forward);
            ASSERT_EQ(ReadKept(walk, forward, limit), expected) << label << ", after " << at;
            if (expected == 0) break;
            at = expected;
          }
          EXPECT_EQ(walk.AskedCodes, visible) << label;
          // A plain move goes on from the record a kept read left the cursor on.
          const int32_t first = ModelNextKept(view, Start(walk.Cursor, forward), forward);
          ASSERT_EQ(ReadKept(walk, forward, limit), first) << label;
          EXPECT_EQ(Read(walk.Cursor, forward), ModelNext(view, first, forward)) << label;
        }
}

// A kept read hands over the record as a plain read hands it over and leaves the cursor standing
// on it whole: its current record, bookmark and place in the order are those of a plain walk
// standing on the same record, and plain moves from there agree with the plain walk's; a kept
// read after such a move goes on from the record the move reached.
TEST_F(CursorWalkTest, AKeptReadLeavesTheCursorWhereAPlainReadWould) {
  for (uint8_t order : {kByCode, kByText})
    for (bool forward : {true, false})
      for (int32_t limit : {2, 1000}) {
        MakeTable();
        TDataCursor& writer = Open(kByCode, TView::Whole);
        for (int32_t code : {130, 1030, 1130, 2130, 2930}) Append(writer, code);
        TKeptWalk walk{Open(order, TView::Whole)};
        TDataCursor& plain = Open(order, TView::Whole);
        const std::string label = "index " + std::to_string(order) +
                                  (forward ? ", forward" : ", backward") + ", limit " +
                                  std::to_string(limit);
        const size_t size = walk.Cursor.RecordSize();
        std::vector<uint8_t> kept(size), read(size), current(size);
        std::vector<uint8_t> keptMark(walk.Cursor.BookmarkSize()), plainMark(keptMark.size());
        const auto step = [&](TDataCursor& cursor, std::vector<uint8_t>& buffer) {
          return forward ? cursor.GetNextRecord(buffer.data())
                         : cursor.GetPriorRecord(buffer.data());
        };
        const auto sameStanding = [&](const std::string& where) {
          ASSERT_EQ(walk.Cursor.GetCurrentRecord(current.data(), false), 0) << where;
          EXPECT_EQ(current, read) << where;
          EXPECT_EQ(walk.Cursor.RecordNumber(), plain.RecordNumber()) << where;
          walk.Cursor.GetBookmark(keptMark.data());
          plain.GetBookmark(plainMark.data());
          EXPECT_EQ(keptMark, plainMark) << where;
        };
        const TDataCursor::TRecordTest test = walk.Test();
        int32_t at = Start(walk.Cursor, forward);
        Start(plain, forward);
        for (int keptCount = 0;;) {
          int32_t asked = 0;
          const TDataCursor::TTestedRead result =
              walk.Cursor.GetRecordKept(kept.data(), forward, test, limit, asked);
          if (result == TDataCursor::TTestedRead::Paused) continue;
          const int32_t expected = ModelNextKept(TView::Whole, at, forward);
          if (result == TDataCursor::TTestedRead::End) {
            EXPECT_EQ(expected, 0) << label << ", after " << at;
            break;
          }
          at = CurrentCode(walk.Cursor);
          ASSERT_EQ(at, expected) << label;
          while (CurrentCode(plain) != at) ASSERT_EQ(step(plain, read), 0) << label << ", " << at;
          const std::string where = label + ", kept " + std::to_string(at);
          EXPECT_EQ(kept, read) << where;
          sameStanding(where);
          // Every other kept record: a plain move on from it.
          if (++keptCount % 2 == 0) continue;
          const uint16_t moved = step(walk.Cursor, current);
          ASSERT_EQ(moved, step(plain, read)) << where;
          if (moved != 0) break;
          EXPECT_EQ(current, read) << where;
          at = CurrentCode(walk.Cursor);
          sameStanding(where + ", moved on");
        }
      }
}

// A table larger than the processor's caches hold (about 120 KB): the walk asks the cache's
// map for the records ahead of it as it steps along a leaf and asks each record where the cache
// holds it. Every record is asked once, in order, of its own bytes: across leaves of sixty keys
// and of six, in both directions, with reads of many records and of a few, through a record
// cache that holds the table and through one of 24 blocks, whose loads inside a read evict
// records the walk had looked up ahead. Few records are kept, so that reads step far.
TEST_F(CursorWalkTest, AKeptWalkOverALargeTableAsksEachRecordOfItsOwnBytes) {
  for (const int32_t blocks : {0, 24}) {
    const TRecordCacheBlocks cache(blocks);
    name_ = "Largo" + std::to_string(++tables_);
    TDataCursor& writer =
        OpenTable(name_,
                  {Field("Codigo", kTypeInteger), Field("Texto", kTypeString, 0, 148),
                   Field("Tipo", kTypeInteger)},
                  {.Fields = {kCode}, .Unique = true},
                  {{.Name = "Largo", .Fields = {kText}, .Unique = true}}, {}, false);
    UseIndex(writer, kByCode);
    codes_.clear();
    // Appended out of their order, so that a leaf's records lie apart in the file: odd codes,
    // which the test turns away, and a kept one every 700.
    for (int32_t k = 1; k < 653; ++k) Append(writer, k * 7 % 653 * 10 + 1);
    for (int32_t code = 700; code <= 6300; code += 700) Append(writer, code);
    writer.CloseCursor(false);
    ASSERT_GT(codes_.size() * 160, 64u * 1024);
    for (uint8_t order : {kByCode, kByText})
      for (bool forward : {true, false})
        for (int32_t limit : {1000, 3}) {
          const std::string label = "cache " + std::to_string(blocks) + ", index " +
                                    std::to_string(order) + (forward ? ", forward" : ", backward") +
                                    ", limit " + std::to_string(limit);
          TKeptWalk walk{Open(order, TView::Whole)};
          if (blocks > 0) {
            ASSERT_LE(walk.Cursor.DataTable()->DataFile()->BufferCapacity(), blocks);
          }
          // Twice: from the file, then (with the larger cache) where every record is cached.
          for (int pass = 0; pass < 2; ++pass) {
            walk.AskedCodes.clear();
            int32_t at = Start(walk.Cursor, forward);
            for (;;) {
              const int32_t expected = ModelNextKept(TView::Whole, at, forward);
              ASSERT_EQ(ReadKept(walk, forward, limit), expected) << label << ", after " << at;
              if (expected == 0) break;
              at = expected;
            }
            std::vector<int32_t> all(codes_.begin(), codes_.end());
            if (!forward) std::reverse(all.begin(), all.end());
            EXPECT_EQ(walk.AskedCodes, all) << label << ", pass " << pass;
          }
        }
  }
}

// Between two reads of a walk to its next kept record (reads of three records each) another
// cursor inserts a kept code just ahead of the walk, deletes the next kept one and gives a record
// further on a kept code: the walk keeps the records ahead of it as they now are, in both
// directions and both indexes, over the whole table and a range.
TEST_F(CursorWalkTest, AKeptWalkSeesRecordsAnotherCursorChangedBetweenTwoReads) {
  for (uint8_t order : {kByCode, kByText})
    for (TView view : {TView::Whole, TView::Range})
      for (bool forward : {true, false}) {
        MakeTable();
        TDataCursor& writer = Open(kByCode, TView::Whole);
        TKeptWalk walk{Open(order, view)};
        const std::string label = "index " + std::to_string(order) + ", view " +
                                  std::to_string(static_cast<int>(view)) +
                                  (forward ? ", forward" : ", backward");
        const int32_t step = forward ? 1 : -1;
        const int32_t trigger = forward ? 1000 : 2000;
        const TDataCursor::TRecordTest test = walk.Test();
        std::vector<uint8_t> buffer(walk.Cursor.RecordSize());
        bool written = false;
        int32_t kept = Start(walk.Cursor, forward);
        for (;;) {
          int32_t asked = 0;
          const TDataCursor::TTestedRead read =
              walk.Cursor.GetRecordKept(buffer.data(), forward, test, 3, asked);
          if (read == TDataCursor::TTestedRead::End) {
            ASSERT_EQ(ModelNextKept(view, kept, forward), 0) << label << ", after " << kept;
            break;
          }
          const int32_t at = CurrentCode(walk.Cursor);
          if (read == TDataCursor::TTestedRead::Kept) {
            // The table ahead of the walk as it now is.
            ASSERT_EQ(at, ModelNextKept(view, kept, forward)) << label << ", after " << kept;
            kept = at;
          }
          if (!written && (forward ? at >= trigger : at <= trigger)) {
            written = true;
            const int32_t next = ModelNextKept(view, at, forward);
            Append(writer, at + step * 30);
            if (next != 0) Delete(writer, next);
            const int32_t further = ModelNext(TView::Whole, at + step * 250, forward);
            if (further != 0) Move(writer, further, further + 30);
          }
        }
        EXPECT_TRUE(written) << label;
      }
}

// Between two kept reads another process inserts a kept code right ahead of the walk and deletes
// the next kept one; under strict change detection each read takes the table's read lock, which
// shows the change, and the next read keeps the records as the other process left them.
TEST_F(CursorWalkTest, AKeptReadSeesWhatAnotherProcessChangedSinceTheLastRead) {
  for (bool forward : {true, false}) {
    MakeTable(false);
    storage_testing::THelperProcess helper(folder_.Path(), CURSOR_HELPER_PATH);
    TKeptWalk walk{Open(kByCode, TView::Whole)};
    walk.Cursor.DataSession().SetStrictChangeDetection(true);
    const int32_t step = forward ? 1 : -1;
    int32_t at = Start(walk.Cursor, forward);
    at = ReadKept(walk, forward, 1000);
    ASSERT_EQ(at, forward ? 700 : 2800);
    const int32_t inserted = at + step * 130;
    const int32_t next = ModelNextKept(TView::Whole, at, forward);
    ASSERT_EQ(helper.Ask("appendcode " + name_ + " " + std::to_string(inserted)), "ok");
    ASSERT_EQ(helper.Ask("deletecode " + name_ + " " + std::to_string(next)), "ok");
    codes_.insert(inserted);
    codes_.erase(next);
    for (;;) {
      const int32_t expected = ModelNextKept(TView::Whole, at, forward);
      ASSERT_EQ(ReadKept(walk, forward, 1000), expected) << forward << ", after " << at;
      if (expected == 0) break;
      at = expected;
    }
    walk.Cursor.DataSession().SetStrictChangeDetection(false);
  }
}

// The same without strict change detection, over a record cache of two blocks: the walk takes
// the other process's change in at the first record it loads inside a read, and from there walks
// the leaf and keeps the records as the other process left them, not the leaf it walked before
// (a key put between the walk's record and the next one is seen only under strict detection).
TEST_F(CursorWalkTest, AKeptReadTakesInAtALoadWhatAnotherProcessChanged) {
  const TRecordCacheBlocks tiny(2);
  for (bool forward : {true, false}) {
    MakeTable(false);
    storage_testing::THelperProcess helper(folder_.Path(), CURSOR_HELPER_PATH);
    TKeptWalk walk{Open(kByCode, TView::Whole)};
    ASSERT_LE(walk.Cursor.DataTable()->DataFile()->BufferCapacity(), 2);
    int32_t at = Start(walk.Cursor, forward);
    at = ReadKept(walk, forward, 1000);
    ASSERT_EQ(at, forward ? 700 : 2800);
    // Kept codes ahead of the walk in its leaf, and the next kept one after them gone.
    for (const int32_t inserted : forward ? std::vector<int32_t>{830, 1230}
                                          : std::vector<int32_t>{2630, 2330}) {
      ASSERT_EQ(helper.Ask("appendcode " + name_ + " " + std::to_string(inserted)), "ok");
      codes_.insert(inserted);
    }
    const int32_t next = ModelNextKept(TView::Whole, forward ? 1230 : 2330, forward);
    ASSERT_EQ(helper.Ask("deletecode " + name_ + " " + std::to_string(next)), "ok");
    codes_.erase(next);
    for (;;) {
      const int32_t expected = ModelNextKept(TView::Whole, at, forward);
      ASSERT_EQ(ReadKept(walk, forward, 1000, true), expected) << forward << ", after " << at;
      if (expected == 0) break;
      at = expected;
    }
  }
}

// A walk through a table larger than its record cache leaves what the cache held before (here a
// record found first) where it was. That record is a cached block like any other: a change
// another process made to it between two reads of the walk is taken in at the walk's next load
// (the walk loads the records between), and a record behind the walk keeps what the walk read.
TEST_F(CursorWalkTest, AWalkThroughATableLargerThanItsCacheTakesInAnotherProcessesChange) {
  const TRecordCacheBlocks cache(4);
  MakeTable(false);
  storage_testing::THelperProcess helper(folder_.Path(), CURSOR_HELPER_PATH);
  TDataCursor& walker = Open(kByCode, TView::Whole);
  const TDataFile& records = *walker.DataTable()->DataFile();
  Find(walker, 2900);
  const int32_t found = walker.PhysicalRecordNumber();
  walker.SetToBegin();
  std::map<int32_t, int32_t> kinds;
  std::vector<uint8_t> buffer(walker.RecordSize());
  while (walker.GetNextRecord(buffer.data()) == 0) {
    int32_t code = 0;
    int32_t kind = 0;
    walker.GetField(kCode, buffer.data(), &code);
    walker.GetField(kKind, buffer.data(), &kind);
    kinds[code] = kind;
    if (code != 1000) continue;
    ASSERT_LT(records.BufferCapacity(), records.IOBlocksUsed());
    ASSERT_NE(records.CachedBuffer(found), nullptr) << "the walk pushed out the record found";
    for (const int32_t changed : {2900, 500}) {
      ASSERT_EQ(helper.Ask("modifycode " + name_ + " " + std::to_string(changed) + " 7"), "ok");
    }
  }
  ASSERT_EQ(kinds.size(), 30u);
  EXPECT_EQ(kinds[2900], 7);
  EXPECT_EQ(kinds[500], KindOf(500));
}

// A kept walk asks most records where the cache holds them: through a table larger than its
// cache, the blocks it read ahead and reached that way are the ones its next misses reuse, so a
// record found before the walk stays cached, in every read size and both directions.
TEST_F(CursorWalkTest, AKeptWalkThroughATableLargerThanItsCacheKeepsWhatTheCacheHeld) {
  const TRecordCacheBlocks cache(16);
  name_ = "Maior" + std::to_string(++tables_);
  TDataCursor& writer = OpenTable(
      name_,
      {Field("Codigo", kTypeInteger), Field("Texto", kTypeString, 0, 148),
       Field("Tipo", kTypeInteger)},
      {.Fields = {kCode}, .Unique = true}, {}, {}, false);
  UseIndex(writer, kByCode);
  codes_.clear();
  for (int32_t code = 100; code <= 20000; code += 100) Append(writer, code);
  writer.CloseCursor(false);
  for (const bool forward : {true, false})
    for (const int32_t limit : {1000, 5}) {
      SCOPED_TRACE(std::string(forward ? "forward" : "backward") + ", limit " +
                   std::to_string(limit));
      TKeptWalk walk{Open(kByCode, TView::Whole)};
      const TDataFile& records = *walk.Cursor.DataTable()->DataFile();
      const int32_t far = forward ? 19900 : 200;
      Find(walk.Cursor, far);
      const int32_t found = walk.Cursor.PhysicalRecordNumber();
      int32_t at = Start(walk.Cursor, forward);
      for (;;) {
        const int32_t expected = ModelNextKept(TView::Whole, at, forward);
        ASSERT_EQ(ReadKept(walk, forward, limit), expected) << "after " << at;
        if (expected == 0) break;
        at = expected;
        if (at != (forward ? 14000 : 6300)) continue;
        ASSERT_LT(records.BufferCapacity(), records.IOBlocksUsed());
        EXPECT_NE(records.CachedBuffer(found), nullptr) << "the walk pushed out the record found";
      }
      std::vector<int32_t> all(codes_.begin(), codes_.end());
      if (!forward) std::reverse(all.begin(), all.end());
      EXPECT_EQ(walk.AskedCodes, all);
    }
}

// A walk under a filter of null tests and a LIKE, which asks each record it stands on of its
// stored bytes, beside the same walk under a filter the evaluator asks (the same test and a
// comparison no record fails), over a table larger than the processor's caches hold whose filter
// keeps about one key in ten. Between two moves a writer appends a record the filter keeps just
// ahead of the walk, deletes the next record it keeps and turns away one it kept further on:
// another process (under strict change detection, so that each move sees the table as it left
// it; it gives a kind to a kept record without text) or another cursor of this process (it
// empties a kept record's text); both changes make the walk's cursor build its filter again.
// A record whose text is emptied in its cached slot, unheard of, keeps its bit: the walk finds
// it turned away when it meets it. Move by move both walks hand over the same record, stand on
// the same record number and give the same bookmark, in both directions and both indexes;
// neither shows the records deleted or turned away.
TEST_F(CursorWalkTest, AFilteredWalkSeesEachRecordAsTheWritersLeftIt) {
  constexpr char kKept[] = "Tipo IS NULL OR Texto LIKE '%5_'";
  const auto kept = [](int32_t code) { return code / 10 % 10 == 5; };
  enum class TWriter { Process, Cursor, InTheSlot };
  for (const TWriter writes : {TWriter::Process, TWriter::Cursor, TWriter::InTheSlot})
    for (const uint8_t order : {kByCode, kByText})
      for (const bool forward : {true, false}) {
        const bool byProcess = writes == TWriter::Process;
        const std::string label = "writer " + std::to_string(static_cast<int>(writes)) +
                                  ", index " + std::to_string(order) +
                                  (forward ? ", forward" : ", backward");
        name_ = "Vivo" + std::to_string(++tables_);
        TDataCursor& writer =
            OpenTable(name_,
                      {Field("Codigo", kTypeInteger), Field("Texto", kTypeString, 0, 148),
                       Field("Tipo", kTypeInteger)},
                      {.Fields = {kCode}, .Unique = true}, {{.Name = "Largo", .Fields = {kText}}},
                      {}, false);
        UseIndex(writer, kByCode);
        codes_.clear();
        // Appended out of their order, so that a leaf's records lie apart in the file.
        for (int32_t k = 1; k < 653; ++k) Append(writer, k * 7 % 653 * 10 + 1);
        ASSERT_GT(codes_.size() * 160, 64u * 1024);
        writer.CloseCursor(false);
        TDataCursor& other = Open(kByCode, TView::Whole);
        // A kept record deleted while the cache holds it: the filter's build passes over its slot.
        Delete(other, 2051);
        storage_testing::THelperProcess helper(folder_.Path(), CURSOR_HELPER_PATH);
        // The other process's: kept for its empty kind until that process gives it one.
        const int32_t blank = forward ? 6003 : 3;
        if (byProcess) {
          ASSERT_EQ(helper.Ask("appendcode " + name_ + " " + std::to_string(blank)), "ok");
        }
        TDataCursor& live = Open(order, TView::Whole);
        TDataCursor& plain = Open(order, TView::Whole);
        ActiveFilter(live, kKept);
        ActiveFilter(plain, std::string("(") + kKept + ") AND Codigo > -1");
        const int32_t keptBefore =
            static_cast<int32_t>(std::count_if(codes_.begin(), codes_.end(), kept)) + byProcess;
        ASSERT_EQ(live.RecordCount(), keptBefore) << label;
        ASSERT_EQ(plain.RecordCount(), keptBefore) << label;
        if (byProcess) live.DataSession().SetStrictChangeDetection(true);
        const int32_t step = forward ? 1 : -1;
        const int32_t trigger = forward ? 1000 : 5000;
        Start(live, forward);
        Start(plain, forward);
        std::vector<uint8_t> liveRecord(live.RecordSize());
        std::vector<uint8_t> plainRecord(plain.RecordSize());
        std::vector<uint8_t> liveMark(live.BookmarkSize());
        std::vector<uint8_t> plainMark(plain.BookmarkSize());
        std::set<int32_t> gone{2051};
        std::vector<int32_t> seen;
        bool written = false;
        for (;;) {
          const uint16_t read = forward ? live.GetNextRecord(liveRecord.data())
                                        : live.GetPriorRecord(liveRecord.data());
          ASSERT_EQ(read, forward ? plain.GetNextRecord(plainRecord.data())
                                  : plain.GetPriorRecord(plainRecord.data()))
              << label;
          if (read != 0) break;
          const int32_t at = CurrentCode(live);
          ASSERT_EQ(liveRecord, plainRecord) << label << ", at " << at;
          ASSERT_EQ(live.PhysicalRecordNumber(), plain.PhysicalRecordNumber()) << label;
          live.GetBookmark(liveMark.data());
          plain.GetBookmark(plainMark.data());
          ASSERT_EQ(liveMark, plainMark) << label << ", at " << at;
          seen.push_back(at);
          if (written || order != kByCode || (forward ? at < trigger : at > trigger)) continue;
          written = true;
          const auto nextKept = [&](int32_t from) {
            do from = ModelNext(TView::Whole, from, forward);
            while (from != 0 && !kept(from));
            return from;
          };
          const int32_t next = nextKept(at);
          const int32_t further = nextKept(nextKept(next));
          ASSERT_NE(further, 0);
          const int32_t added = at + step * 2;
          if (byProcess) {
            ASSERT_EQ(helper.Ask("appendcode " + name_ + " " + std::to_string(added)), "ok");
            ASSERT_EQ(helper.Ask("deletecode " + name_ + " " + std::to_string(next)), "ok");
            ASSERT_EQ(helper.Ask("modifycode " + name_ + " " + std::to_string(blank) + " 1"), "ok");
            gone.insert({next, blank});
          } else if (writes == TWriter::Cursor) {
            Append(other, added);
            Delete(other, next);
            Find(other, further);
            std::vector<uint8_t> record(other.RecordSize());
            ASSERT_EQ(other.GetCurrentRecord(record.data(), false), 0);
            ASSERT_EQ(other.GetCurrentRecord(record.data(), true), 0);
            other.PutField(kText, record.data(), nullptr, false, false);
            other.ModifyRecord(record.data(), {.UnlockIt = true});
            gone.insert({next, further});
          } else {
            Find(other, further);
            const int32_t number = other.PhysicalRecordNumber();
            std::vector<uint8_t> record(other.RecordSize());
            ASSERT_EQ(other.GetCurrentRecord(record.data(), false), 0);
            other.PutField(kText, record.data(), nullptr, false, false);
            TRecordPin slot = other.GetRecord(number, 0, false);
            std::copy_n(record.data(), other.PhysicalRecordSize(), slot->Buffer());
            slot->SetIsDirty(true);
            gone.insert(further);
          }
        }
        live.DataSession().SetStrictChangeDetection(false);
        EXPECT_EQ(written, order == kByCode) << label;
        for (const int32_t code : gone)
          EXPECT_EQ(std::count(seen.begin(), seen.end(), code), 0) << label << ", code " << code;
        for (const int32_t code : codes_) {
          if (kept(code) && !gone.contains(code)) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), code), 1) << label << ", code " << code;
          }
        }
      }
}

}  // namespace
}  // namespace qdb
