// Long runs of random insertions and deletions against a sorted model, one run per kind of
// index, with fixed seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/cursor/btree_test_support.h"

namespace qdb {
namespace {

using btree_testing::BTreeTest;
using btree_testing::Field;
using btree_testing::TIndexShape;

using TRng = std::mt19937;

// One kind of index with its table and its source of random values. The runs list these members by
// position, so their order here must match the initializers in Runs; a run that leaves out the
// last one needs a depth of only 1.
struct TRun {
  const char* Name;
  std::vector<TFieldDefinition> Fields;
  TIndexShape Index;
  int32_t PageSize = 4096;
  int32_t LocaleID = 0;
  // Fills field 1 of a record with a random value.
  std::function<void(TDataCursor&, std::vector<uint8_t>&, TRng&)> Fill;
  // Levels the tree must reach at least once, so that internal pages split, merge and share.
  size_t MinDepth = 1;
};

// Draws the length first, from both bounds inclusive, then each character evenly from the
// alphabet. The alphabet must not be empty, since size() - 1 would wrap around to the largest
// size_t.
std::string RandomText(TRng& rng, const std::string& alphabet, int minLength, int maxLength) {
  std::uniform_int_distribution<int> length(minLength, maxLength);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string text(static_cast<size_t>(length(rng)), ' ');
  for (char& c : text) c = alphabet[pick(rng)];
  return text;
}

// The parameter is a position in the vector that Runs returns, not a value of the test itself.
class BTreePropertyTest : public BTreeTest, public ::testing::WithParamInterface<int> {};

// Builds the whole list anew on each call, so the counters of the rising runs start from 0 in
// every test. They sit behind shared pointers because a lambda's captured copies are const, and so
// that copies of a run share one counter.
std::vector<TRun> Runs() {
  auto putText = [](TDataCursor& cursor, std::vector<uint8_t>& record, const std::string& text) {
    cursor.PutField(1, record.data(), text.c_str(), false, false);
  };
  return {
      {"unique integers", {Field("Codigo", kTypeInteger)},
       {.Name = "Codigo", .Fields = {1}, .Unique = true}, 4096, 0,
       [](TDataCursor& cursor, std::vector<uint8_t>& record, TRng& rng) {
         int32_t value = std::uniform_int_distribution<int32_t>(-2000000, 2000000)(rng);
         cursor.PutField(1, record.data(), &value, false, false);
       }},
      {"strings under a locale", {Field("Nome", kTypeString, 0, 12)},
       {.Name = "Nome", .Fields = {1}, .CaseInsensitive = true}, 4096, 1046,
       [putText](TDataCursor& cursor, std::vector<uint8_t>& record, TRng& rng) {
         // Few letters, accents among them, so that equal and accent-equal names abound.
         putText(cursor, record, RandomText(rng, "abcAE\xE1\xE9\xE7o", 1, 4));
       }},
      {"compressed variable strings", {Field("Nome", kTypeString, 0, 60)},
       {.Name = "Nome", .Fields = {1}, .Compression = kKeyCompressionBoth}, 1024, 0,
       [putText](TDataCursor& cursor, std::vector<uint8_t>& record, TRng& rng) {
         // Shared prefixes and lengths from 1 to 60 vary the packed sizes widely.
         const std::string prefix = RandomText(rng, "ab", 0, 30);
         // The prefix takes 0 to 30 characters and the rest at most what is left of 60: after a
         // prefix of 25, between 1 and 35. The text is thus never empty and never longer than the
         // field.
         putText(cursor, record,
                 prefix + RandomText(rng, "abcdefghij", 1, 60 - static_cast<int>(prefix.size())));
       }, 3},
      {"six keys to a page, four levels", {Field("Nome", kTypeString, 0, 148)},
       {.Name = "Nome", .Fields = {1}, .Unique = true}, 1024, 0,
       [putText](TDataCursor& cursor, std::vector<uint8_t>& record, TRng& rng) {
         // Internal pages of six slots merge and share slots below three.
         putText(cursor, record, RandomText(rng, "0123456789", 5, 5));
       }, 4},
      {"keys at a third of a 1,024-byte page", {Field("Nome", kTypeString, 0, 335)},
       {.Name = "Nome", .Fields = {1}, .Unique = true}, 1024, 0,
       [putText](TDataCursor& cursor, std::vector<uint8_t>& record, TRng& rng) {
         putText(cursor, record, RandomText(rng, "0123456789", 4, 4));
       }},
      {"no key statistics", {Field("Codigo", kTypeInteger)},
       {.Name = "Codigo", .Fields = {1}, .NoStatistics = true}, 1024, 0,
       [](TDataCursor& cursor, std::vector<uint8_t>& record, TRng& rng) {
         // Only 301 different values, so the insertions of a run repeat many of them.
         int32_t value = std::uniform_int_distribution<int32_t>(0, 300)(rng);
         cursor.PutField(1, record.data(), &value, false, false);
       }},
      // Insertions in key order go after the last key of each level's rightmost page; a value
      // repeated or one below the others now and then takes the search.
      {"rising values with repeats", {Field("Nome", kTypeString, 0, 30)},
       {.Name = "Nome", .Fields = {1}}, 1024, 0,
       [putText, rising = std::make_shared<int32_t>(0)](
           TDataCursor& cursor, std::vector<uint8_t>& record, TRng& rng) {
         int32_t value = *rising;
         // About 10% of the values fall anywhere from 0 to the highest so far, 63% (0.9 * 0.7) are
         // a new highest, and the other 27% repeat the highest. The max keeps the range at 0 to 1
         // while the counter is still 0.
         if (std::bernoulli_distribution(0.1)(rng))
           value = std::uniform_int_distribution<int32_t>(0, std::max(*rising, 1))(rng);
         else if (std::bernoulli_distribution(0.7)(rng))
           value = ++*rising;
         const std::string text = std::to_string(value);
         // Zero padding makes the text order match the number order: 123 becomes "00000123", then
         // twenty x, 28 characters in a field of 30. The counter cannot pass 4000, so the padding
         // length stays positive.
         putText(cursor, record, std::string(8 - text.size(), '0') + text + std::string(20, 'x'));
       }, 3},
      {"rising compressed texts", {Field("Nome", kTypeString, 0, 40)},
       {.Name = "Nome", .Fields = {1}, .Unique = true, .Compression = kKeyCompressionBoth}, 1024,
       0,
       [putText, rising = std::make_shared<int32_t>(0)](
           TDataCursor& cursor, std::vector<uint8_t>& record, TRng& rng) {
         // The counter advances on every call, even when the next step replaces the value by an
         // earlier one, so the sequence can skip numbers.
         int32_t value = ++*rising;
         if (std::bernoulli_distribution(0.1)(rng))
           value = std::uniform_int_distribution<int32_t>(0, *rising)(rng);
         const std::string text = std::to_string(value);
         putText(cursor, record, "titulo " + std::string(8 - text.size(), '0') + text);
       }, 2},
      // Two fields of which one is descending, or compared through the locale: the keys do not
      // order as their bytes, so no search may compare them byte by byte.
      {"a descending year before rising codes",
       {Field("Ano", kTypeInteger), Field("Codigo", kTypeInteger)},
       {.Name = "AnoCodigo", .Fields = {1, 2}, .Descending = {true, false}}, 1024, 0,
       [](TDataCursor& cursor, std::vector<uint8_t>& record, TRng& rng) {
         int32_t year = std::uniform_int_distribution<int32_t>(-20, 20)(rng);
         int32_t code = std::uniform_int_distribution<int32_t>(0, 100000)(rng);
         cursor.PutField(1, record.data(), &year, false, false);
         cursor.PutField(2, record.data(), &code, false, false);
       }, 2},
      {"a class then names under a locale",
       {Field("Turma", kTypeInteger), Field("Nome", kTypeString, 0, 12)},
       {.Name = "TurmaNome", .Fields = {1, 2}}, 1024, 1046,
       [](TDataCursor& cursor, std::vector<uint8_t>& record, TRng& rng) {
         int32_t group = std::uniform_int_distribution<int32_t>(1, 3)(rng);
         // The escape \xE7 ends at the o because o is no hex digit. A letter from a to f put right
         // after an escape would be read as part of it.
         const std::string name = RandomText(rng, "abcAE\xE1\xE9\xE7o", 1, 6);
         cursor.PutField(1, record.data(), &group, false, false);
         cursor.PutField(2, record.data(), name.c_str(), false, false);
       }, 2},
  };
}

// Makes the same random changes to the index and to a plain vector, and compares the two at
// intervals. At the end it deletes every key left and checks that the tree gave back all its
// pages.
TEST_P(BTreePropertyTest, RandomChangesKeepTheTreeEqualToASortedModel) {
  // A copy, because the vector returned by Runs is gone at the end of this statement.
  const TRun run = Runs()[GetParam()];
  SCOPED_TRACE(run.Name);
  TNewTableSettings settings;
  settings.IndexPageSize = run.PageSize;
  settings.LocaleID = run.LocaleID;
  TDataCursor& cursor = OpenTable("Propriedade", run.Fields, {}, {run.Index}, settings);
  UseIndex(cursor, 1);
  constexpr int32_t kOperations = 4000;
  constexpr int32_t kBatch = 250;
  // Each operation uses at most one record number, so this many records cover the run even if
  // every operation inserts.
  MakeRecords(cursor, kOperations);
  TRng rng(20261212 + GetParam());

  struct TEntry {
    std::vector<uint8_t> Key;
    int32_t Record;
  };
  std::vector<TEntry> model;
  // Orders by the cursor's own comparison, since descending fields and locales do not sort as
  // their bytes do.
  auto less = [&](const TEntry& a, const TEntry& b) {
    return cursor.CompareKeys(a.Key.data(), b.Key.data(), cursor.KeySize()) < 0;
  };
  int32_t nextRecord = 1;
  size_t deepest = 0;
  // With few duplicates the tree gains about 0.4 keys per operation in the first half and loses
  // about 0.3 in the second: near 800 keys at the middle, near 200 at the end.
  for (int32_t op = 1; op <= kOperations; ++op) {
    // Growth in the first half, shrinking in the second.
    const bool insert = model.empty() ||
                        std::bernoulli_distribution(op <= kOperations / 2 ? 0.7 : 0.35)(rng);
    if (insert) {
      std::vector<uint8_t> record = Record(cursor, nextRecord);
      run.Fill(cursor, record, rng);
      std::vector<uint8_t> key = KeyOf(cursor, record);
      // A scan by the cursor's comparison, not by bytes, so that the model calls two keys equal
      // exactly when the index order does.
      const bool inModel = std::any_of(model.begin(), model.end(), [&](const TEntry& e) {
        return cursor.CompareKeys(e.Key.data(), key.data(), cursor.KeySize()) == 0;
      });
      ASSERT_EQ(cursor.KeyExists(key.data()), inModel) << op;
      // A key already present is skipped, in indexes that are not unique too, so no two model
      // entries compare equal and the sort below has a single possible result.
      if (!inModel) {
        cursor.InsertKey(key.data(), nextRecord);
        model.push_back({key, nextRecord});
      }
      // Advances for a skipped duplicate too, so a record number never belongs to two keys.
      ++nextRecord;
    } else {
      // The model has an entry here, because an empty one forces an insertion above.
      const size_t at = std::uniform_int_distribution<size_t>(0, model.size() - 1)(rng);
      cursor.DeleteKey(model[at].Key.data());
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // The full comparison runs 16 times in 4000 operations; after each change it would cost far
    // more.
    if (op % kBatch != 0) continue;
    deepest = std::max(deepest, LeftmostPath(cursor).size());
    // Sorts a copy, leaving the model in insertion order.
    std::vector<TEntry> sorted = model;
    std::sort(sorted.begin(), sorted.end(), less);
    const auto leaves = LeafWalk(cursor);
    // Must come before the loop, which indexes the leaves by the model's size.
    ASSERT_EQ(leaves.size(), sorted.size()) << op;
    for (size_t i = 0; i < sorted.size(); ++i) {
      ASSERT_EQ(leaves[i].Key, sorted[i].Key) << op << " slot " << i;
      ASSERT_EQ(leaves[i].Record, sorted[i].Record) << op << " slot " << i;
    }
    // An emptied tree has no root page to verify; its root number is 0, as the end of the test
    // expects.
    if (!model.empty()) {
      ASSERT_TRUE(cursor.VerifyIndexPage(Root(cursor), nullptr, static_cast<int64_t>(model.size())))
          << op;
    }
  }
  // Random order empties the tree from all sides rather than from one end.
  std::shuffle(model.begin(), model.end(), rng);
  for (const TEntry& entry : model) cursor.DeleteKey(entry.Key.data());
  EXPECT_EQ(Root(cursor), 0);
  // Every page in the file must be on the free chain, so a page lost by a merge at any point of
  // the run shows up here.
  EXPECT_EQ(static_cast<int32_t>(FreeChain(cursor).size()), PagesInFile(cursor));
  // Fails when a change of key size, page size or operation count leaves the tree too shallow to
  // exercise its internal pages.
  EXPECT_GE(deepest, run.MinDepth);
}

// The range excludes its end, giving 0 to 9 for the ten runs. A run added to the list needs a
// higher end here or it is never tested; an end beyond the list would read past the vector.
INSTANTIATE_TEST_SUITE_P(Indexes, BTreePropertyTest, ::testing::Range(0, 10));

}  // namespace
}  // namespace qdb
