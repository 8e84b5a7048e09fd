// Random tables and random filter trees, fixed seeds: the visible set built from the indexes equals
// the same tree evaluated record by record, with and without a range.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/base/sortable_keys.h"
#include "engine/cursor/record_fields.h"
#include "engine/storage/index_header.h"
#include "tests/engine/cursor/filter_test_support.h"

namespace qdb {
namespace {

using btree_testing::Field;
using btree_testing::TIndexShape;
using filter_testing::FilterTest;

// For each run, builds a table from seeded random draws and then compares two answers to each of
// forty random filters. One answer is the cursor's visible set while the filter is active; the
// other comes from evaluating the filter's own tree over the record slots and keeping what a
// filter true for everything shows. One generator per run feeds rows, deletions, filter texts,
// options and ranges in turn, and the conditions draw on the same values as the rows so that they
// can match. The field numbers follow the order in which OpenRandom lists the fields.
enum : uint16_t { kNum = 1, kText = 2, kDay = 3, kReal = 4 };

// The seed is also part of the table's name, so the seeds have to differ for each run to have a
// table of its own.
struct TRun {
  uint32_t Seed;
  int32_t LocaleID;
  // Order matters: the first shape goes to position 1, the index on which ranged rounds set their
  // bounds.
  std::vector<TIndexShape> Indexes;
  // The text's words in the full-text index, and TEXTSEARCH among the conditions.
  bool FullText = false;
};

class FilterPropertyTest : public FilterTest {
 protected:
  TDataCursor& OpenRandom(const TRun& run) {
    TNewTableSettings settings;
    settings.LocaleID = run.LocaleID;
    // Slot 0 keeps its default value and the run's shapes start at slot 1. The count given to
    // CreateTable leaves slot 0 out, which is why the key loops run from 0 up to and including
    // IndexCount.
    TIndexDefinitionSlots indexes{};
    for (size_t i = 0; i < run.Indexes.size(); ++i)
      indexes[i + 1] = btree_testing::MakeIndex(run.Indexes[i]);
    if (run.FullText) {
      indexes[kTextIndexSlot].KeyFields[0] = kText;
      indexes[kTextIndexSlot].KeyFieldCount = 1;
    }
    const std::string name = "Aleatoria" + std::to_string(run.Seed);
    CreateTable(name, settings,
                cursor_testing::Numbered({Field("Num", kTypeInteger),
                                          Field("Texto", kTypeString, 0, 6),
                                          Field("Dia", kTypeDate), Field("Real", kTypeFloat)}),
                static_cast<uint8_t>(run.Indexes.size()), indexes);
    TDataCursor& cursor = NewCursor(name);
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    // Both the row building and the choice of conditions read this, so it has to be set for the
    // run before either starts.
    fullText_ = run.FullText;
    UseIndex(cursor, 0);
    return cursor;
  }

  // The value is an argument, so it is drawn from the generator even when the field ends up null.
  template <typename T>
  void PutOrNull(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t field, bool null,
                 T value) {
    if (null) {
      cursor.PutField(field, record.data(), nullptr, false, false);
    } else {
      Put(cursor, record, field, value);
    }
  }

  // Enters each stored row by hand in every index, in the text index where the run has one, and in
  // the record count. DeleteRandom undoes these same steps, so a step added here needs its
  // counterpart there.
  void AddRandomRecords(TDataCursor& cursor, std::mt19937& random, int32_t count) {
    std::vector<int32_t> numbers;
    for (int32_t id = 1; id <= count; ++id) {
      std::vector<uint8_t> record = Record(cursor, id);
      // The generator's result is unsigned, so the cast comes before the subtraction: a draw of 0
      // has to give -5, not a huge number. Values run from -5 to 15.
      PutOrNull(cursor, record, kNum, random() % 8 == 0, static_cast<int32_t>(random() % 21) - 5);
      if (random() % 8 == 0) {
        cursor.PutField(kText, record.data(), nullptr, false, false);
      } else {
        PutText(cursor, record, kText, RandomText(random));
      }
      PutOrNull(cursor, record, kDay, random() % 6 == 0,
                kFirstDay + static_cast<int32_t>(random() % 10));
      PutOrNull(cursor, record, kReal, random() % 6 == 0, kReals[random() % std::size(kReals)]);
      const int32_t number = btree_testing::StoreRecord(cursor, record);
      for (int32_t pos = 0; pos <= cursor.IndexCount(); ++pos) {
        UseIndex(cursor, static_cast<uint8_t>(pos));
        cursor.InsertKey(KeyOf(cursor, record).data(), number);
      }
      if (fullText_) cursor.AddTextIndexWords(Numbered(record, number).data());
      cursor.IncRecordCount();
      numbers.push_back(number);
    }
    UseIndex(cursor, 0);
    // Deleting only after the last insert means no later row can take a freed slot, so the filters
    // meet gaps among the record numbers.
    for (int32_t number : numbers)
      if (random() % 7 == 0) DeleteRandom(cursor, number);
    cursor.ForceRefresh();
  }

  void DeleteRandom(TDataCursor& cursor, int32_t number) {
    // The row is copied first because the keys and words to remove are built from its field
    // values; its slot is released only once they are gone.
    std::vector<uint8_t> record = RecordAt(cursor, number);
    for (int32_t pos = 0; pos <= cursor.IndexCount(); ++pos) {
      UseIndex(cursor, static_cast<uint8_t>(pos));
      cursor.DeleteKey(KeyOf(cursor, record).data());
    }
    if (fullText_) cursor.DeleteTextIndexWords(Numbered(record, number).data());
    UseIndex(cursor, 0);
    TRecordPin slot = cursor.GetRecord(number, 0, false);
    cursor.ReleaseRecord(*slot);
    cursor.DecRecordCount();
  }

  // Takes the record by value, so the number is written into a copy and the caller's buffer stays
  // as it was.
  static std::vector<uint8_t> Numbered(std::vector<uint8_t> record, int32_t number) {
    PutRecordNo(number, record.data());
    return record;
  }

  // Never empty and at most five bytes, within the 6 given for Texto: a piece of one or two bytes
  // is added only while the text has three or fewer.
  static std::string RandomText(std::mt19937& random) {
    static const char* const kPieces[] = {"a", "b", "A", "B", "\xE1", "c", "\xE7", "ab", "ba"};
    std::string text;
    const int parts = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < parts && text.size() < 4; ++i)
      text += kPieces[random() % std::size(kPieces)];
    return text;
  }

  static std::string Pick(std::mt19937& random, std::initializer_list<const char*> choices) {
    return *(choices.begin() + random() % choices.size());
  }

  // The same range as the rows' Num, -5 to 15, so that equalities can find records.
  static std::string Number(std::mt19937& random) {
    return std::to_string(static_cast<int32_t>(random() % 21) - 5);
  }
  // Days 10 to 19 need no zero padding and are the ten days, counted from kFirstDay, that the rows
  // hold.
  static std::string Day(std::mt19937& random) {
    return "'2024-03-" + std::to_string(10 + random() % 10) + "'";
  }
  static std::string Text(std::mt19937& random) { return "'" + RandomText(random) + "'"; }

  // Searches of the texts' words. None is made only of stop words ("a"), and no beginning is one
  // of a stop word: those the index, which holds no stop word, answers apart from one value.
  static std::string TextSearch(std::mt19937& random) {
    return "TEXTSEARCH('" +
           Pick(random, {"b", "AB", "ba", "c", "\xE7", "ab a", "b c", "b*", "Ba*", "c*", "ab*",
                         "\xE7*", "ba b*"}) +
           "' IN Texto)";
  }

  // The bounds of a BETWEEN are left unsorted, so an empty range such as Num BETWEEN 9 AND 2 can
  // occur. Case 1 puts the literal on the left, and case 0 compares with NULL one time in five.
  std::string Condition(std::mt19937& random) const {
    if (fullText_ && random() % 4 == 0) return TextSearch(random);
    const std::string op = Pick(random, {"=", "<>", "<", ">", "<=", ">="});
    switch (random() % 12) {
      case 0:
        return "Num " + op + " " + (random() % 5 == 0 ? "NULL" : Number(random));
      case 1:
        return Number(random) + " " + op + " Num";
      case 2:
        return "Num BETWEEN " + Number(random) + " AND " + Number(random);
      case 3:
        return "Num " + Pick(random, {"IN", "NOT IN"}) + " (" + Number(random) + ", " +
               Number(random) + ", " + Number(random) + ")";
      case 4:
        return "Texto " + op + " " + Text(random);
      case 5:
        return "Texto " + Pick(random, {"LIKE", "NOT LIKE"}) + " '" + RandomText(random) + "%'";
      case 6:
        return "Texto " + Pick(random, {"=", "<>"}) + " '" + RandomText(random) + "*'";
      case 7:
        return "Texto NOT BETWEEN " + Text(random) + " AND " + Text(random);
      case 8:
        return "Dia " + op + " " + Day(random);
      case 9:
        return "Dia BETWEEN " + Day(random) + " AND " + Day(random);
      case 10:
        return "Real " + op + " " + Pick(random, {"-1.5", "0", "0.5", "2.25", "3"});
      default:
        return "UPPER(Texto) " + Pick(random, {"=", "<>"}) + " UPPER(" + Text(random) + ")";
    }
  }

  // Depth 3 always yields a condition, so a tree has at most 2 * 2 * 2 = 8 of them. Every operand
  // is in parentheses, which keeps the grouping drawn here whatever the precedence of NOT, AND and
  // OR.
  std::string Tree(std::mt19937& random, int depth) const {
    if (depth >= 3 || random() % 3 == 0) return Condition(random);
    switch (random() % 5) {
      case 0:
        return "NOT (" + Tree(random, depth + 1) + ")";
      case 1:
      case 2:
        return "(" + Tree(random, depth + 1) + ") OR (" + Tree(random, depth + 1) + ")";
      default:
        return "(" + Tree(random, depth + 1) + ") AND (" + Tree(random, depth + 1) + ")";
    }
  }

  // The numbers come out in ascending order, which the binary search in the test relies on.
  static std::vector<int32_t> Bits(const TDataBitmap& bitmap) {
    std::vector<int32_t> bits;
    int32_t number = 0;
    while (bitmap.NextBitSet(number)) bits.push_back(number);
    return bits;
  }

  bool fullText_ = false;
  static constexpr int32_t kFirstDay = 738955;  // 2024-03-10
  // All five are exact in binary, so a Real condition can equal a stored value. Condition spells
  // out the same five as text; change both together.
  static constexpr double kReals[] = {-1.5, 0, 0.5, 2.25, 3};
};

TEST_F(FilterPropertyTest, ServedBitmapsEqualRecordByRecordEvaluation) {
  const std::vector<TRun> runs = {
      {7,
       0,
       {{.Name = "I1", .Fields = {kNum}},
        {.Name = "I2", .Fields = {kText}},
        {.Name = "I3", .Fields = {kDay}, .Descending = {true}},
        {.Name = "I4", .Fields = {kReal}}}},
      {11,
       1046,
       {{.Name = "I5", .Fields = {kText, kNum}},
        {.Name = "I6", .Fields = {kText}, .CaseInsensitive = true},
        {.Name = "I7", .Fields = {kNum}, .Descending = {true}},
        {.Name = "I8", .Fields = {kDay}}}},
      {23,
       1046,
       {{.Name = "I9", .Fields = {kText}, .Descending = {true}},
        {.Name = "I10", .Fields = {kNum, kDay}},
        {.Name = "I11", .Fields = {kReal}, .Descending = {true}, .NoStatistics = true}}},
      {31, 0, {{.Name = "I12", .Fields = {kNum}}, {.Name = "I13", .Fields = {kText}}}, true},
      {37, 1046, {{.Name = "I14", .Fields = {kText}}, {.Name = "I15", .Fields = {kDay}}}, true},
  };
  // Five runs of forty rounds give 200 trees. These counters keep the test from passing when
  // hardly any tree used an index or a text search.
  int32_t compared = 0;
  int32_t searched = 0;
  for (const TRun& run : runs) {
    SCOPED_TRACE("seed " + std::to_string(run.Seed));
    // Rows and filters share this generator, so one more draw anywhere changes every later tree of
    // the run and can shift the counters checked at the end.
    std::mt19937 random(run.Seed);
    TDataCursor& cursor = OpenRandom(run);
    AddRandomRecords(cursor, random, 90);
    for (int32_t round = 0; round < 40; ++round) {
      const std::string text = Tree(random, 0);
      const TFilterOptions options{.CaseInsensitive = random() % 4 == 0,
                                   .NoPartialMatch = random() % 2 == 0};
      const bool ranged = random() % 3 == 0;
      UseIndex(cursor, 0);
      cursor.ForceRefresh();
      if (ranged) {
        // A range over index 1 in its own order.
        cursor.SetIndexPos(1);
        // The bounds come from slots 1 to 30 and 31 to 90, so they are never the same record. The
        // upper limit follows from the 90 rows added above.
        std::vector<uint8_t> low = RecordAt(cursor, 1 + static_cast<int32_t>(random() % 30));
        std::vector<uint8_t> high = RecordAt(cursor, 31 + static_cast<int32_t>(random() % 60));
        // Which record comes first depends on the index: in the run with seed 23, index 1 is
        // descending. The keys are therefore compared with that index already in use.
        if (cursor.CompareKeys(KeyOf(cursor, low).data(), KeyOf(cursor, high).data(),
                               cursor.KeySize()) > 0)
          std::swap(low, high);
        cursor.SetRange({.BeginBuffer = low.data(), .EndBuffer = high.data()});
      }
      // A filter that every record passes leaves just the records in view. Their numbers are
      // copied out before the next filter changes the cursor's bitmap.
      const int32_t whole = ActiveFilter(cursor, "1 = 1");
      const std::vector<int32_t> inView = Bits(cursor.FilterBitmap());
      cursor.DropFilter(whole);
      const int32_t handle = ActiveFilter(cursor, text, options);
      const std::vector<int32_t> served = Bits(cursor.FilterBitmap());
      TDataBitmap evaluated;
      evaluated.SetBitCount(cursor.PhysicalRecordsUsed());
      // This reads the tokens of the active filter, so both sides answer one and the same tree and
      // differ only in how they reach the records.
      cursor.EvaluateFilterRecords(evaluated, {cursor.FindFilter(handle).FilterTokens()},
                                   eoNOTDEFINED);
      // The evaluation goes over the slots without regard to the range, so its result is cut down
      // to the records in view before comparing.
      std::vector<int32_t> expected;
      for (int32_t number : Bits(evaluated))
        if (std::binary_search(inView.begin(), inView.end(), number)) expected.push_back(number);
      EXPECT_EQ(served, expected) << text << (ranged ? " (ranged)" : "")
                                  << (options.CaseInsensitive ? " (any case)" : "")
                                  << (options.NoPartialMatch ? "" : " (partial)");
      compared += cursor.FindFilter(handle).OptimizeLevel() != olNone ? 1 : 0;
      searched += text.find("TEXTSEARCH") != std::string::npos ? 1 : 0;
      cursor.DropFilter(handle);
      if (ranged) {
        // The range goes before the next round, which may draw none and would otherwise still be
        // limited by this one.
        cursor.ResetRange();
        cursor.SetIndexPos(0);
      }
    }
    cursor.CloseCursor(false);
    directory_->FreeDataCursor(&cursor);
  }
  // Most trees were served at least in part by indexes.
  EXPECT_GT(compared, 60);
  EXPECT_GT(searched, 20);
}

}  // namespace
}  // namespace qdb
