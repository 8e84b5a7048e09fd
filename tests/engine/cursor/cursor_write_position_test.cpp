#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "tests/engine/cursor/filter_test_support.h"

namespace qdb {
namespace {

using btree_testing::Field;
using filter_testing::FilterTest;
using filter_testing::kCode;

enum class TView { Whole, Range, Filter };
enum class TWrite { Delete, MoveKey };

const char* NameOf(TView view) {
  return view == TView::Whole ? "whole" : view == TView::Range ? "range" : "filter";
}

// Where a cursor stands after a record it stood on went or had its key moved: codes 10 .. 100,
// written in code order, so that the physical order is the index order too.
class CursorWritePositionTest : public FilterTest {
 protected:
  // A shared table of its own; the range keeps 20 .. 90, the filter drops 10.
  TDataCursor& OpenCodes(uint8_t order, TView view) {
    name_ = "Codigos" + std::to_string(++tables_);
    TDataCursor& cursor =
        OpenTable(name_, {Field("Codigo", kTypeInteger), Field("Nome", kTypeString, 0, 20)},
                  {.Fields = {kCode}, .Unique = true}, {}, {}, false);
    UseIndex(cursor, 0);
    for (int32_t code = 10; code <= 100; code += 10) {
      std::vector<uint8_t> record(cursor.RecordSize(), 0);
      cursor.InitRecord(record.data());
      Put(cursor, record, kCode, code);
      cursor.AppendRecord(record.data(), {.SetRecordHash = true});
    }
    UseIndex(cursor, order);
    cursor.ForceRefresh();
    if (view == TView::Range) {
      const std::vector<uint8_t> low = Coded(cursor, 20);
      const std::vector<uint8_t> high = Coded(cursor, 90);
      cursor.SetRange({.BeginBuffer = low.data(), .EndBuffer = high.data()});
    }
    if (view == TView::Filter) ActiveFilter(cursor, "Codigo > 10");
    return cursor;
  }

  // Another cursor on the same table, in the primary index.
  TDataCursor& Second() {
    TDataCursor& cursor = NewCursor(name_);
    cursor.OpenCursor();
    UseIndex(cursor, 0);
    cursor.ForceRefresh();
    return cursor;
  }

  static std::vector<uint8_t> Coded(TDataCursor& cursor, int32_t code) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    Put(cursor, record, kCode, code);
    return record;
  }

  static void StandOn(TDataCursor& cursor, int32_t code) {
    cursor.SetToBegin();
    while (cursor.GetNextRecord(nullptr) == 0 && CurrentCode(cursor) != code) {
    }
    ASSERT_EQ(CurrentCode(cursor), code);
  }

  // Deletes the writer's current record, or gives it the code newCode.
  static void Write(TDataCursor& writer, TWrite write, bool refresh, int32_t newCode = 500) {
    std::vector<uint8_t> record(writer.RecordSize());
    ASSERT_EQ(writer.GetCurrentRecord(record.data(), false), 0);
    if (write == TWrite::Delete) {
      writer.DeleteRecord(record.data(), refresh);
      return;
    }
    ASSERT_EQ(writer.GetCurrentRecord(record.data(), true), 0);
    Put(writer, record, kCode, newCode);
    writer.ModifyRecord(record.data(), {.UnlockIt = true, .RefreshFilter = refresh});
  }

  // The code the read gives, or "BOF"/"EOF".
  static std::string Read(TDataCursor& cursor, bool forward) {
    const uint16_t result = forward ? cursor.GetNextRecord(nullptr) : cursor.GetPriorRecord(nullptr);
    if (result == QDB_EOF) return "EOF";
    if (result == QDB_BOF) return "BOF";
    return std::to_string(CurrentCode(cursor));
  }

  std::string name_;
  int tables_ = 0;
};

// The cursor's own write, made without a refresh, leaves the gap between the record's former
// neighbours: reading on gives the record that followed it, reading back the one before, in
// index order and in physical order, with or without a range or filter.
TEST_F(CursorWritePositionTest, AWriteWithoutARefreshLeavesAGapBetweenTheNeighbours) {
  const struct {
    int32_t Code;  // the record written
    std::string Next;
    std::string Prior;
  } cases[] = {{50, "60", "40"}, {90, "100", "80"}, {20, "30", "10"}};
  for (uint8_t order : {uint8_t{0}, kPhysicalOrderPos})
    for (TView view : {TView::Whole, TView::Range, TView::Filter})
      for (TWrite write : {TWrite::Delete, TWrite::MoveKey})
        for (const auto& c : cases)
          for (bool forward : {true, false}) {
            if (order == kPhysicalOrderPos && view == TView::Range) continue;  // ranges need keys
            const std::string label = "order " + std::to_string(order) + ", " + NameOf(view) +
                                      (write == TWrite::Delete ? ", delete " : ", move ") +
                                      std::to_string(c.Code) + (forward ? ", next" : ", prior");
            TDataCursor& cursor = OpenCodes(order, view);
            StandOn(cursor, c.Code);
            Write(cursor, write, false);
            std::string expected = forward ? c.Next : c.Prior;
            // The range ends at 90 and starts at 20; the filter leaves 10 out.
            if (view == TView::Range && expected == "100") expected = "EOF";
            if (view != TView::Whole && expected == "10") expected = "BOF";
            EXPECT_EQ(Read(cursor, forward), expected) << label;
          }
}

// Deleting record after record and reading on, as a scan that deletes what it reads does,
// deletes every record once; so does a scan that moves each key past the end.
TEST_F(CursorWritePositionTest, AScanThatDeletesOrMovesWhatItReadsMeetsEveryRecord) {
  for (uint8_t order : {uint8_t{0}, kPhysicalOrderPos})
    for (TWrite write : {TWrite::Delete, TWrite::MoveKey}) {
      TDataCursor& cursor = OpenCodes(order, TView::Whole);
      cursor.SetToBegin();
      std::vector<int32_t> met;
      int32_t newCode = 1000;
      while (cursor.GetNextRecord(nullptr) == 0 && CurrentCode(cursor) < 1000) {
        met.push_back(CurrentCode(cursor));
        Write(cursor, write, false, ++newCode);
      }
      EXPECT_EQ(met, (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}))
          << "order " << int{order} << (write == TWrite::Delete ? ", delete" : ", move");
      EXPECT_EQ(cursor.TotalRecordCount(), write == TWrite::Delete ? 0 : 10);
    }
}

// A key moved just past its former place is the first thing read on from the gap: the record
// itself, then its former follower.
TEST_F(CursorWritePositionTest, AKeyMovedIntoTheGapsNextPlaceIsReadAgain) {
  TDataCursor& cursor = OpenCodes(0, TView::Whole);
  StandOn(cursor, 50);
  Write(cursor, TWrite::MoveKey, false, 55);
  EXPECT_EQ(Read(cursor, true), "55");
  EXPECT_EQ(Read(cursor, true), "60");
}

// With a refresh the cursor finds its record again: after a delete it stands on the record that
// followed, after a moved key on the record in its new place; a change made through another
// cursor moves the reader likewise onto the follower when it next reads. Reading on goes on
// from there.
TEST_F(CursorWritePositionTest, ARefreshOrAnotherCursorsWriteStandsOnTheFollower) {
  const struct {
    std::string Label;
    TWrite Write;
    bool ThroughSecond;
    std::string Current;  // right after the write (own cursor only)
    std::string Next;
    std::string Prior;
  } cases[] = {
      {"delete, refresh", TWrite::Delete, false, "60", "70", "40"},
      {"move, refresh", TWrite::MoveKey, false, "500", "EOF", "100"},
      {"delete, second cursor", TWrite::Delete, true, "", "70", "40"},
      {"move, second cursor", TWrite::MoveKey, true, "", "70", "40"},
  };
  for (const auto& c : cases)
    for (bool forward : {true, false}) {
      TDataCursor& cursor = OpenCodes(0, TView::Whole);
      StandOn(cursor, 50);
      if (c.ThroughSecond) {
        TDataCursor& writer = Second();
        StandOn(writer, 50);
        Write(writer, c.Write, false);
      } else {
        Write(cursor, c.Write, true);
        EXPECT_EQ(std::to_string(CurrentCode(cursor)), c.Current) << c.Label;
      }
      EXPECT_EQ(Read(cursor, forward), forward ? c.Next : c.Prior)
          << c.Label << (forward ? ", next" : ", prior");
    }
}

}  // namespace
}  // namespace qdb
