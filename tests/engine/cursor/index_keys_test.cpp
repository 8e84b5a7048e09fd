/*
 * Checks how a record becomes an index key and how two keys compare: their byte layout, their
 * order, and what becomes of both when the current index or its definition changes. One table
 * carries a primary index and seven secondary ones, which differ in uniqueness, letter case,
 * direction and number of fields. Rows are described as optional values, which the fixture turns
 * into record images and then into keys. A key takes the layout of the cursor's current index, so
 * an index has to be chosen before a key is built or compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "tests/engine/cursor/btree_test_support.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

using btree_testing::BTreeTest;
using btree_testing::Field;

// Index positions in the table OpenKeys makes: 0 is the primary index and the rest follow the
// order of its list of secondary indexes. Moving an entry there without moving it here makes the
// tests use the wrong index.
enum : uint8_t {
  kPrimary = 0,
  kNameCI = 1,
  kNameCS = 2,
  kByName = 3,
  kByValue = 4,
  kQtyDown = 5,
  kCodeName = 6,
  kCodeQtyDown = 7,
};

class IndexKeysTest : public BTreeTest {
 protected:
  TDataCursor& OpenKeys() {
    // Fields are numbered from 1 in the order given here, so the lists below mean Codigo = 1, Nome
    // = 2, Valor = 3 and Qtd = 4. RecordOf uses the same numbers.
    return OpenTable("Chaves",
                     {Field("Codigo", kTypeInteger), Field("Nome", kTypeString, 0, 20),
                      Field("Valor", kTypeFloat), Field("Qtd", kTypeInteger)},
                     {.Fields = {1}, .Unique = true},
                     {{.Name = "NomeCI", .Fields = {2}, .Unique = true, .CaseInsensitive = true},
                      {.Name = "NomeCS", .Fields = {2}, .Unique = true},
                      {.Name = "PorNome", .Fields = {2}},
                      {.Name = "PorValor", .Fields = {3}},
                      {.Name = "QtdDesc", .Fields = {4}, .Descending = {true}},
                      {.Name = "CodNome", .Fields = {1, 2}, .Unique = true},
                      {.Name = "CodQtdDesc",
                       .Fields = {1, 4},
                       .Descending = {false, true},
                       .Unique = true}});
  }

  // A row for one key. An empty value is not written into the record, and the tests count on it
  // being NULL. Id is the record ID, which decides between equal values in a non-unique index.
  struct TValues {
    int32_t Id = 1;
    std::optional<int32_t> Code{};
    std::optional<std::string> Name{};
    std::optional<double> Value{};
    std::optional<int32_t> Qty{};
  };

  // Starts from the image the base fixture makes for the record ID and writes only the values that
  // are present, so `{}` gives a record with ID 1 and no field set.
  std::vector<uint8_t> RecordOf(TDataCursor& cursor, const TValues& values) {
    std::vector<uint8_t> record = Record(cursor, values.Id);
    if (values.Code) Put(cursor, record, 1, *values.Code);
    if (values.Name) PutText(cursor, record, 2, *values.Name);
    if (values.Value) Put(cursor, record, 3, *values.Value);
    if (values.Qty) Put(cursor, record, 4, *values.Qty);
    return record;
  }

  // The same values give different bytes under different indexes: call UseIndex first, and don't
  // compare keys built under two indexes.
  std::vector<uint8_t> KeyFor(TDataCursor& cursor, const TValues& values) {
    return KeyOf(cursor, RecordOf(cursor, values));
  }
};

TEST_F(IndexKeysTest, KeysOrderRecordsAsTheirIndexSays) {
  TDataCursor& cursor = OpenKeys();
  struct TCase {
    const char* What;
    uint8_t Index;
    TValues Left;
    TValues Right;
    int Expected;
  };
  // Expected is the exact answer for Left against Right: -1, 0 or 1. Where a NULL meets a quantity
  // the IDs are 1 and 2, so the record-ID suffix alone would answer -1; the expected 1 can only
  // come from the field.
  const TCase cases[] = {
      {"case-insensitive abc = ABC", kNameCI, {.Name = "abc"}, {.Name = "ABC"}, 0},
      {"case-sensitive ABC < abc", kNameCS, {.Name = "abc"}, {.Name = "ABC"}, 1},
      {"a prefix sorts first", kNameCS, {.Name = "ab"}, {.Name = "abc"}, -1},
      {"NULL before any name", kNameCS, {}, {.Name = "A"}, -1},
      {"equal names by record ID", kByName, {.Id = 9, .Name = "x"}, {.Id = 2, .Name = "x"}, 1},
      {"unique: equal names, equal keys", kNameCS, {.Id = 9, .Name = "x"}, {.Id = 2, .Name = "x"},
       0},
      {"negative Integer first", kPrimary, {.Code = -5}, {.Code = 3}, -1},
      {"Integer across the sign bit", kPrimary, {.Code = -1}, {.Code = 0}, -1},
      {"negative Float before 0", kByValue, {.Value = -1.5}, {.Value = 0.0}, -1},
      {"0 before positive Float", kByValue, {.Value = 0.0}, {.Value = 2.5}, -1},
      {"more negative Float first", kByValue, {.Value = -3.0}, {.Value = -1.0}, -1},
      {"descending: 5 before 3", kQtyDown, {.Qty = 5}, {.Qty = 3}, -1},
      {"descending: NULL after 3", kQtyDown, {.Id = 1}, {.Id = 2, .Qty = 3}, 1},
      {"descending: NULL after 5", kQtyDown, {.Id = 1}, {.Id = 2, .Qty = 5}, 1},
      {"a descending second field: 5 before 3", kCodeQtyDown, {.Code = 7, .Qty = 5},
       {.Code = 7, .Qty = 3}, -1},
      {"an ascending first field decides", kCodeQtyDown, {.Code = 6, .Qty = 3},
       {.Code = 7, .Qty = 5}, -1},
  };
  for (const TCase& c : cases) {
    // Both keys and the comparison depend on the current index, so the switch comes before them in
    // each round.
    UseIndex(cursor, c.Index);
    const std::vector<uint8_t> left = KeyFor(cursor, c.Left);
    const std::vector<uint8_t> right = KeyFor(cursor, c.Right);
    EXPECT_EQ(cursor.CompareKeys(left.data(), right.data(), cursor.KeySize()), c.Expected)
        << c.What;
    // Swapping the keys must flip the sign, or a search could take different ways through the same
    // tree. Equal keys stay 0 both ways.
    EXPECT_EQ(cursor.CompareKeys(right.data(), left.data(), cursor.KeySize()), -c.Expected)
        << c.What;
  }
}

TEST_F(IndexKeysTest, KeyLayoutAndSizes) {
  TDataCursor& cursor = OpenKeys();
  UseIndex(cursor, kByName);
  // Presence byte, 21 bytes of name, the record-ID suffix.
  EXPECT_EQ(cursor.KeySize(), 1 + 21 + 4);
  // A non-unique index carries the record ID at the end of the key, which keeps the keys of equal
  // names apart.
  EXPECT_FALSE(cursor.KeyUnique());
  const std::vector<uint8_t> a = KeyFor(cursor, {.Id = 2, .Name = "x"});
  const std::vector<uint8_t> b = KeyFor(cursor, {.Id = 9, .Name = "x"});
  // Records 2 and 9 share the name, so all but the last four bytes agree and only the suffix
  // differs.
  EXPECT_TRUE(std::equal(a.begin(), a.end() - 4, b.begin()));
  EXPECT_NE(std::vector<uint8_t>(a.end() - 4, a.end()), std::vector<uint8_t>(b.end() - 4, b.end()));
  EXPECT_EQ(cursor.BookmarkSize(), cursor.KeySize());

  // With no index current there is no key; a bookmark then takes 4 bytes instead of the key's
  // size.
  UseIndex(cursor, kPhysicalOrderPos);
  EXPECT_EQ(cursor.KeySize(), 0);
  EXPECT_EQ(cursor.BookmarkSize(), 4);
  EXPECT_TRUE(cursor.CurrentIndexName().empty());

  // The automatic primary index keys on the record ID alone.
  TDataCursor& plain = OpenTable("Simples", {Field("Codigo", kTypeInteger)}, {}, {});
  UseIndex(plain, kPrimary);
  // A presence byte and the 4-byte record ID. The ID is the key field itself here, so no suffix
  // follows it.
  EXPECT_EQ(plain.KeySize(), 5);
  EXPECT_EQ(plain.BookmarkSize(), 5);
  const std::vector<uint8_t> low = KeyOf(plain, Record(plain, -7));
  const std::vector<uint8_t> high = KeyOf(plain, Record(plain, 7));
  EXPECT_EQ(low[0], 1);
  // IDs -7 and 7 show that the stored ID keeps signed order; plain two's complement bytes would
  // put -7 last.
  EXPECT_LT(plain.CompareKeys(low.data(), high.data(), 5), 0);
}

TEST_F(IndexKeysTest, ALengthComparesOnlyThePrefixItCovers) {
  TDataCursor& cursor = OpenKeys();
  UseIndex(cursor, kCodeName);
  const std::vector<uint8_t> ab = KeyFor(cursor, {.Code = 7, .Name = "ab"});
  const std::vector<uint8_t> ac = KeyFor(cursor, {.Code = 7, .Name = "ac"});
  const std::vector<uint8_t> other = KeyFor(cursor, {.Code = 8, .Name = "ab"});
  struct TCase {
    uint16_t Length;
    int AbToAc;
  };
  // Codigo takes bytes 0-4, Nome's presence byte 5 and its text 6-26.
  for (const TCase& c : {TCase{5, 0}, TCase{6, 0}, TCase{7, 0}, TCase{8, -1}, TCase{27, -1}}) {
    // The texts part at their second letter, byte 7. Length 7 covers bytes 0-6 and still sees
    // equal keys; length 8 is the first to reach 'b' against 'c'. Length 27 is the whole key,
    // which has no suffix because the index is unique.
    EXPECT_EQ(cursor.CompareKeys(ab.data(), ac.data(), c.Length), c.AbToAc) << c.Length;
    // Codes 7 and 8 already differ within the first five bytes, so each length tried gives the
    // same answer.
    EXPECT_EQ(cursor.CompareKeys(ab.data(), other.data(), c.Length), -1) << c.Length;
  }
  // In a non-unique index the length without the suffix ignores the record ID.
  UseIndex(cursor, kByName);
  const std::vector<uint8_t> first = KeyFor(cursor, {.Id = 1, .Name = "x"});
  const std::vector<uint8_t> second = KeyFor(cursor, {.Id = 2, .Name = "x"});
  EXPECT_EQ(cursor.CompareKeys(first.data(), second.data(), cursor.KeySize() - 4), 0);
  EXPECT_EQ(cursor.CompareKeys(first.data(), second.data(), cursor.KeySize()), -1);
  // The record has ID 2 and the key was made for ID 1. Without the suffix they match; with the
  // full size, in the next check, the ID tells them apart.
  EXPECT_TRUE(cursor.CompareRecordToKey(RecordOf(cursor, {.Id = 2, .Name = "x"}).data(),
                                        first.data(), cursor.KeySize() - 4));
  EXPECT_FALSE(cursor.CompareRecordToKey(RecordOf(cursor, {.Id = 2, .Name = "x"}).data(),
                                         first.data(), cursor.KeySize()));
}

TEST_F(IndexKeysTest, PaddedKeysStartAndEndEveryKeyWithTheirPrefix) {
  TDataCursor& cursor = OpenKeys();
  UseIndex(cursor, kCodeName);
  MakeRecords(cursor, 8);
  const TValues rows[] = {{.Code = 7, .Name = "m"}, {.Code = 6, .Name = "z"},
                          {.Code = 7, .Name = "a"}, {.Code = 8, .Name = "a"},
                          {.Code = 7, .Name = "zz"}};
  // Rows get record numbers 1 to 5 as listed, while the index orders them (6, z), (7, a), (7, m),
  // (7, zz), (8, a), that is records 2, 3, 1, 5, 4.
  int32_t record = 1;
  for (const TValues& row : rows) cursor.InsertKey(KeyFor(cursor, row).data(), record++);

  std::vector<uint8_t> key = KeyFor(cursor, {.Code = 7, .Name = "whatever"});
  // The length 5 keeps the code in bytes 0-4 and overwrites everything after it, so the name
  // "whatever" leaves no trace in the range key.
  cursor.PadRangeKeyLow(key.data(), 5);
  EXPECT_EQ(key[5], 0) << "the missing field's presence byte";
  EXPECT_TRUE(std::all_of(key.begin() + 6, key.end(), [](uint8_t b) { return b == 0; }));
  // No stored key equals the padded one, hence false; the cursor is left on the next key in order.
  // Sequence numbers count from 1, so (7, a) after (6, z) is number 2.
  EXPECT_FALSE(cursor.FindKey(key.data(), true));
  EXPECT_EQ(cursor.CurrentKeyRecordNumber(), 3) << "(7, a)";
  EXPECT_EQ(cursor.SequenceNumber(), 2);

  cursor.PadRangeKeyHigh(key.data(), 5);
  EXPECT_EQ(key[5], 255);
  EXPECT_FALSE(cursor.FindKey(key.data(), true));
  EXPECT_EQ(cursor.CurrentKeyRecordNumber(), 4) << "(8, a), the first key after every 7";

  // A descending field fills the other way, and the suffix of a non-unique key takes 0 or 255.
  UseIndex(cursor, kQtyDown);
  std::vector<uint8_t> down = KeyFor(cursor, {.Qty = 1});
  // Length 0 keeps nothing. The key is a presence byte, four bytes of quantity and the record ID
  // from byte 5. The low end of a descending field is 255, while the suffix stays ascending and
  // starts at 0.
  cursor.PadRangeKeyLow(down.data(), 0);
  EXPECT_EQ(down[0], 255);
  EXPECT_EQ(down[5], 0);
  cursor.PadRangeKeyHigh(down.data(), 0);
  EXPECT_EQ(down[0], 0);
  EXPECT_EQ(down[5], 255);
}

TEST_F(IndexKeysTest, FullTextKeysCompareInThreeParts) {
  TDataCursor& cursor = OpenKeys();
  UseIndex(cursor, kTextIndexSlot);
  ASSERT_EQ(cursor.KeySize(), 68);
  // Builds a 68-byte key by hand: head in byte 2, the word from byte 3 and tail in the last byte.
  // The word is cut at 61 bytes so that it cannot run into the four bytes that end the key.
  auto key = [](uint8_t head, const std::string& word, uint8_t tail) {
    std::vector<uint8_t> k(68, 0);
    k[2] = head;
    std::memcpy(k.data() + 3, word.data(), std::min<size_t>(word.size(), 61));
    k[67] = tail;
    return k;
  };
  struct TCase {
    std::vector<uint8_t> Left, Right;
    int Expected;
  };
  const std::string longWord(61, 'q');  // fills the word bytes with no terminator
  // Each case sets a later part against the deciding one: a lower head wins over a later word and
  // a higher word over a lower tail. Only when head and word agree does the tail decide.
  const TCase cases[] = {
      {key(1, "zebra", 0), key(2, "abc", 9), -1},
      {key(1, "abc", 9), key(1, "abd", 0), -1},
      {key(1, "abc", 9), key(1, "abc", 3), 1},
      {key(1, longWord, 1), key(1, longWord, 2), -1},
  };
  // The length passed is 0, yet the parts are compared in full: under this index the length
  // doesn't limit the comparison.
  for (const TCase& c : cases)
    EXPECT_EQ(cursor.CompareKeys(c.Left.data(), c.Right.data(), 0), c.Expected);
}

TEST_F(IndexKeysTest, PortugueseWordsFollowTheTablesCollation) {
  TNewTableSettings settings;
  settings.LocaleID = 1046;
  TDataCursor& cursor = OpenTable("Palavras", {Field("Palavra", kTypeString, 0, 30)}, {},
                                  {{.Name = "PorPalavra", .Fields = {1}}}, settings);
  UseIndex(cursor, 1);
  // Windows-1252: \xE1 a-acute, \xE3 a-tilde, \xE7 c-cedilla, \xE9 e-acute, \xF4 o-circumflex.
  const std::vector<std::string> ordered = {
      "abacaxi", "\xE1" "baco", "\xE1" "gua", "avi\xE3" "o", "escola", "\xE9" "ter",
      "ma\xE7\xE3",  "macaco", "\xF4" "nibus", "ovo"};
  // A word's place in the sorted list, plus one, is its record number. The words go in shuffled
  // with a fixed seed, so the leaves read 1 to 10 only if the collation sorted them. By byte value
  // the words starting with an accented letter would all come after "ovo".
  std::vector<size_t> order(ordered.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  MakeRecords(cursor, static_cast<int32_t>(ordered.size()));
  for (size_t i : order) {
    std::vector<uint8_t> record = Record(cursor, static_cast<int32_t>(i + 1));
    PutText(cursor, record, 1, ordered[i]);
    cursor.InsertKey(KeyOf(cursor, record).data(), static_cast<int32_t>(i + 1));
  }
  std::vector<int32_t> records;
  for (const auto& slot : LeafWalk(cursor)) records.push_back(slot.Record);
  EXPECT_EQ(records, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(IndexKeysTest, KeyViolationsNameTheIndex) {
  TDataCursor& cursor = OpenKeys();
  for (uint8_t pos : {kPrimary, kNameCI}) {
    UseIndex(cursor, pos);
    try {
      cursor.RaiseKeyViolation();
      // Reached only if nothing was thrown; without it a silent return would pass the test.
      FAIL();
    } catch (const EQDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QDB_KEYVIOL);
      // The primary index was declared without a name, so the error calls it "Primary".
      EXPECT_EQ(e.ErrorIndexName(), pos == kPrimary ? "Primary" : "NomeCI");
      EXPECT_EQ(e.ErrorTableName(), "Chaves");
    }
  }
  EXPECT_TRUE(cursor.IndexIsUnique(kNameCS));
  EXPECT_FALSE(cursor.IndexIsUnique(kByName));
}

TEST_F(IndexKeysTest, SwitchingIndexesKeepsEachIndexsOwnKeyLayout) {
  // Going back and forth between indexes of one, two and descending fields (and no index)
  // must leave each with the keys and order it has when it is first chosen.
  TDataCursor& cursor = OpenKeys();
  // Chosen to bring ties and gaps: records 1 and 2 share a code, "b" and "B" are equal only in the
  // case-insensitive index, record 3 has no quantity and record 4 has neither name nor value.
  const TValues records[] = {{.Id = 1, .Code = 4, .Name = "b", .Value = 2.5, .Qty = 3},
                             {.Id = 2, .Code = 4, .Name = "a", .Value = -1.0, .Qty = 7},
                             {.Id = 3, .Code = -2, .Name = "B", .Value = 0.0},
                             {.Id = 4, .Code = 9, .Qty = 1}};
  // What one index looks like from outside, kept from its first use and compared on each later
  // visit.
  struct TSeen {
    uint16_t KeySize = 0;
    std::vector<std::vector<uint8_t>> Keys;
    std::vector<int> Order;  // the comparison of each pair of records
  };
  const auto see = [&](uint8_t index) {
    cursor.SetCurrentIndex(index);
    TSeen seen{cursor.KeySize(), {}, {}};
    for (const TValues& values : records) seen.Keys.push_back(KeyFor(cursor, values));
    // Pairs are stored row by row, so with four records the pair (left, right), counted from 0,
    // lands at left * 4 + right: Order[1] compares the first record with the second and Order[4]
    // the second with the first.
    for (const auto& left : seen.Keys)
      for (const auto& right : seen.Keys)
        seen.Order.push_back(cursor.CompareKeys(left.data(), right.data(), cursor.KeySize()));
    return seen;
  };
  // The position in this list is also the position in `first`, so first[1] is the descending
  // index.
  const uint8_t indexes[] = {kCodeName, kQtyDown, kNameCI, kByValue, kPrimary, kByName};
  std::vector<TSeen> first;
  for (const uint8_t index : indexes) first.push_back(see(index));
  // Chosen right after an index whose keys order as their bytes, the descending one still
  // puts the larger quantity (7, the second record) before the smaller (3, the first).
  EXPECT_GT(first[1].Order[1], 0);
  EXPECT_LT(first[1].Order[4], 0);
  // Revisits the indexes in another order, so that they follow different predecessors than in the
  // first pass, including no index at all.
  const uint8_t walk[] = {kByValue, kCodeName, kPhysicalOrderPos, kQtyDown, kNameCI,
                          kCodeName, kPrimary,  kByName,          kQtyDown, kByValue};
  for (const uint8_t index : walk) {
    // Physical order has no entry in `indexes`; the lookup below would end past the last snapshot.
    if (index == kPhysicalOrderPos) {
      cursor.SetCurrentIndex(index);
      EXPECT_EQ(cursor.KeySize(), 0);
      continue;
    }
    const auto at = std::find(std::begin(indexes), std::end(indexes), index) - std::begin(indexes);
    const TSeen& expected = first[static_cast<size_t>(at)];
    const TSeen again = see(index);
    EXPECT_EQ(again.KeySize, expected.KeySize) << int{index};
    EXPECT_EQ(again.Keys, expected.Keys) << int{index};
    EXPECT_EQ(again.Order, expected.Order) << int{index};
  }
}

TEST_F(IndexKeysTest, ReplacedDefinitionsReloadTheCurrentIndex) {
  TDataCursor& cursor = OpenKeys();
  UseIndex(cursor, kByName);
  // A copy, so the edits below reach the cursor only through the two calls that hand the
  // definition over.
  TIndexDefinition definition =
      *cursor.DataTable()->IndexFile()->GetIndexDefinition(kByName);
  definition.IndexName = "OutroNome";
  cursor.UpdateIndexDefinition(kByName, definition);
  EXPECT_EQ(cursor.CurrentIndexName(), "OutroNome");
  // A unique key has no record-ID suffix, so the flag and the size must change together: 26 - 4 =
  // 22, the presence byte and 21 bytes of name.
  definition.KeyUnique = true;
  definition.KeySize -= 4;
  cursor.SetIndexDefinition(kByName, definition);
  EXPECT_TRUE(cursor.KeyUnique());
  EXPECT_EQ(cursor.KeySize(), 22);
}

}  // namespace
}  // namespace qdb
