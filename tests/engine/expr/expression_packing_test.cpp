// The packed form of expression trees: the byte layout a peer reads, the round trip of verified
// trees of every shape, the old node numbering both ways, and damaged or hostile buffers, which
// must give 15002 and build nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/expr/expression_packing.h"
#include "engine/expr/expression_tree.h"
#include "tests/engine/expr/packed_tree_fuzz.h"
#include "tests/engine/expr/verified_expressions.h"
#include "tests/support/small_stack.h"

namespace qdb {
namespace {

using test::CatchEngineError;

// The value is read through memcpy because items follow data of varying length, so a position need
// not be aligned for an int32_t. Bounds are the caller's duty: pos + 4 must not pass the end of
// the buffer.
int32_t IntAt(const std::vector<uint8_t>& bytes, size_t pos) {
  int32_t value;
  std::memcpy(&value, bytes.data() + pos, 4);
  return value;
}
// Overwrites four bytes in place, so the buffer keeps its size and positions computed earlier
// still point at the same items.
void PutIntAt(std::vector<uint8_t>& bytes, size_t pos, int32_t value) {
  std::memcpy(bytes.data() + pos, &value, 4);
}

// Packing starts from an empty vector, so the root is at position 0 and the child positions stored
// in the nodes can be used directly as indexes.
std::vector<uint8_t> Packed(TExpToken* tree, TTokenNumbering numbering = TTokenNumbering::Current) {
  std::vector<uint8_t> bytes;
  PackExpression(tree, bytes, numbering);
  return bytes;
}

// Positions of the items of the node at `pos`: the start of each item's length word.
std::vector<size_t> ItemPositions(const std::vector<uint8_t>& bytes, size_t pos) {
  // An item is a four-byte length followed by that many bytes, so each step is 4 + length, and the
  // data of an item starts at items[i] + 4. The lengths are believed as read, so this may only be
  // used on undamaged buffers.
  std::vector<size_t> items;
  for (int i = 0; i < 19; ++i) {
    items.push_back(pos);
    pos += 4 + static_cast<size_t>(IntAt(bytes, pos));
  }
  items.push_back(pos);  // the end of the node
  return items;
}

uint16_t Unpacking(const std::vector<uint8_t>& bytes,
                   TTokenNumbering numbering = TTokenNumbering::Current) {
  // A result of 0 means the buffer was accepted. The tree built in that case is dropped at once,
  // so this suits checks on the code alone.
  return CatchEngineError([&] { UnpackExpression(bytes, numbering); }).code;
}

std::string Repeat(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

TEST(ExpressionPacking, AConstantNodeTakes115BytesWithNoChildren) {
  TExpTokenPtr constant = test::Int(7);
  // With the literal emptied, the first item has no data. Any text left here would add its length
  // to the 115 bytes.
  constant->TokenLiteral.clear();
  ASSERT_EQ(constant->DataSize(), 4);
  EXPECT_EQ(GetTotalPackSize(*constant), 115);
  const std::vector<uint8_t> bytes = Packed(constant.get());
  ASSERT_EQ(bytes.size(), 115u);
  const std::vector<size_t> items = ItemPositions(bytes, 0);
  EXPECT_EQ(items[19], 115u);
  // The widths add up to 39, and the 19 length words add 19 * 4 = 76, which gives the 115 bytes.
  const int32_t widths[] = {0, 1, 1, 1, 0, 2, 4, 4, 1, 4, 1, 1, 1, 1, 1, 4, 4, 4, 4};
  for (int i = 0; i < 19; ++i) EXPECT_EQ(IntAt(bytes, items[i]), widths[i]) << "item " << i + 1;
  EXPECT_EQ(bytes[items[1] + 4], etCONST);
  EXPECT_EQ(IntAt(bytes, items[7] + 4), 7);
  // Indexes 15 to 18 hold the left position, the right position, the argument count and the
  // position of the arguments. Zero can mean "no child" because position 0 is the root itself.
  for (int i = 15; i < 19; ++i) EXPECT_EQ(IntAt(bytes, items[i] + 4), 0) << "item " << i + 1;
  EXPECT_TRUE(SameExpression(UnpackExpression(bytes).get(), constant.get()));
  EXPECT_EQ(UnpackExpression({}), nullptr);
  // A null tree appends nothing and returns 0, and what the buffer already held stays.
  std::vector<uint8_t> untouched{1, 2, 3};
  EXPECT_EQ(PackExpression(nullptr, untouched), 0);
  EXPECT_EQ(untouched.size(), 3u);
}

TEST(ExpressionPacking, AComparisonHasItsLeftChildAt114AndComesBackWhole) {
  TExpTokenPtr tree = test::VerifiedExpression("Qty = 5");
  ASSERT_EQ(tree->TokenLiteral, "=");
  ASSERT_EQ(tree->DataSize(), 2);
  const std::vector<uint8_t> bytes = Packed(tree.get());
  const std::vector<size_t> root = ItemPositions(bytes, 0);
  // Compared with the bare constant of 115 bytes, the root has one byte more for the literal "="
  // and two fewer for its value, which is 2 wide instead of 4: 115 + 1 - 2 = 114. The left child
  // begins exactly where the root ends.
  const int32_t left = IntAt(bytes, root[15] + 4);
  EXPECT_EQ(left, 114);
  const std::vector<size_t> leftItems = ItemPositions(bytes, 114);
  // The right child follows the left one without a gap, and nothing follows the right child.
  EXPECT_EQ(IntAt(bytes, root[16] + 4), static_cast<int32_t>(leftItems[19]));
  EXPECT_EQ(bytes.size(), leftItems[19] + GetTotalPackSize(*tree->Right()));

  TExpTokenPtr back = UnpackExpression(bytes);
  ASSERT_TRUE(back);
  EXPECT_TRUE(SameExpression(back.get(), tree.get()));
  EXPECT_EQ(back->Left()->TokenLiteral, "Qty");
  EXPECT_EQ(back->Left()->FieldNumber, tree->Left()->FieldNumber);
  EXPECT_EQ(back->Right()->TokenLiteral, "5");
  // Unpacking does not fill in the parent link, so code that climbs through UpperExpToken cannot
  // rely on it in a freshly unpacked tree.
  EXPECT_EQ(back->Left()->UpperExpToken, nullptr);
}

TEST(ExpressionPacking, VerifiedTreesOfEveryShapeComeBackTheSameAndEvaluateAlike) {
  const char* const texts[] = {
      "Qty = 5 AND Name <> 'x'",
      "Name LIKE 'ab%' OR Code NOT LIKE '_z%'",
      "Qty IN (1, 2, 3) AND Small NOT IN (4)",
      "Price BETWEEN 1.5 AND 2.5",
      "CASE WHEN Qty > 1 THEN UPPER(Name) WHEN Qty < 0 THEN 'neg' ELSE LOWER(Name) END",
      "COALESCE(Day, Day) + 1",
      "EXTRACT(YEAR FROM Stamp) * 100 + EXTRACT(MONTH FROM Stamp)",
      "SUBSTRING(Name FROM 2 FOR 3) + TRIM(BOTH ' ' FROM Code)",
      "-(Qty * 2) + Big - Wrd",
      "Amount * 3 / 2",
      "CAST(Qty AS VARCHAR(10))",
      "Notes IS NULL OR Name = ''",
      "IF(Active THEN 'y' ELSE 'n')",
      "NULL",
  };
  // The original and the unpacked tree read these same fields and their results are compared with
  // each other, so no expected values are listed per text.
  test::FieldValues fields;
  fields.Set("Qty", test::ColumnValue("Qty", "3"));
  fields.Set("Name", test::ColumnValue("Name", "abacus"));
  fields.Set("Price", test::ColumnValue("Price", "2"));
  fields.Set("Stamp", test::ColumnValue("Stamp", "2021-07-08 09:10:11.000"));
  fields.Set("Active", test::ColumnValue("Active", "1"));
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TExpTokenPtr tree = test::VerifiedExpression(text);
    for (const TTokenNumbering numbering : {TTokenNumbering::Current, TTokenNumbering::UpTo405}) {
      const std::vector<uint8_t> bytes = Packed(tree.get(), numbering);
      TExpTokenPtr back = UnpackExpression(bytes, numbering);
      // Unpacking with the old numbering leaves the old kind numbers in the nodes. They must be
      // upgraded first, or the comparison with the current tree would fail.
      if (numbering != TTokenNumbering::Current) UpgradeTokenTypes(back.get());
      ASSERT_TRUE(SameExpression(back.get(), tree.get()));
      EXPECT_EQ(ExpressionToText(back.get()), ExpressionToText(tree.get()));
      // Comparing bytes covers every packed item, whatever SameExpression looks at.
      EXPECT_EQ(Packed(back.get(), numbering), bytes);
      EXPECT_EQ(test::EvaluateText(*back, &fields), test::EvaluateText(*tree, &fields));
    }
  }
}

TEST(ExpressionPacking, OldPeersNumberTheKindsTheirWayBothWays) {
  const struct {
    TExpTokenType current;
    uint8_t old;
  } kinds[] = {{etNULL, 0},  {etUNARY, 1}, {etBINARY, 2}, {etCOMPARE, 3}, {etEXTBINARY, 12},
               {etFIELD, 4}, {etCONST, 5}, {etTUPLE, 6},  {etFUNC, 10}};
  // Both conversions change the node in place. Taking each kind down and up again on one node
  // shows a mapping that exists in one direction only or merges two kinds.
  for (const auto& k : kinds) {
    TExpToken node;
    node.TokenType = k.current;
    DowngradeTokenTypes(&node);
    EXPECT_EQ(node.TokenType, k.old) << int{k.current};
    UpgradeTokenTypes(&node);
    EXPECT_EQ(node.TokenType, k.current) << int{k.current};
  }
  DowngradeTokenTypes(nullptr);
  UpgradeTokenTypes(nullptr);

  // UPPER(Name): a function over a column.
  TExpTokenPtr tree = test::VerifiedExpression("UPPER(Name)");
  ASSERT_EQ(tree->TokenType, etFUNC);
  const std::vector<uint8_t> old = Packed(tree.get(), TTokenNumbering::UpTo405);
  EXPECT_EQ(old[ItemPositions(old, 0)[1] + 4], 10);
  // The last item holds the position of the first argument, counted from the start of the buffer,
  // so the kind byte of the argument is found the same way as that of the root.
  const size_t argument = static_cast<size_t>(IntAt(old, ItemPositions(old, 0)[18] + 4));
  EXPECT_EQ(old[ItemPositions(old, argument)[1] + 4], 4);
  EXPECT_EQ(tree->TokenType, etFUNC) << "the sender's own tree keeps its numbering";

  // Versions 40500 and 40000 select the old numbering and 40600 the current one. Unlike
  // UnpackExpression with UpTo405, this call returns kinds that are already upgraded.
  for (const int64_t version : {int64_t{40500}, int64_t{40000}}) {
    TExpTokenPtr back = UnpackPeerExpression(old, version);
    EXPECT_EQ(back->TokenType, etFUNC);
    EXPECT_EQ(back->GetArgumentExpToken(0)->TokenType, etFIELD);
  }
  // A current peer's reading of the old bytes: 10 is no kind of today.
  EXPECT_EQ(CatchEngineError([&] { UnpackPeerExpression(old, 40600); }).code, QDB_UNCOMPRESS);
  // Downgraded in place, the tree packs as the old peer reads it.
  DowngradeTokenTypes(tree.get());
  // Packing with the current numbering writes the kinds as they stand in the nodes. The tree keeps
  // its old numbers from here on, so a check that needs today's kinds belongs above the downgrade.
  EXPECT_EQ(Packed(tree.get()), old);
}

TEST(ExpressionPacking, LongChainsAndTheDeepestTextTreesCrossWhole) {
  const int depth = TExpressionParser::kMaxExpressionNesting - 1;
  const std::string chains[] = {
      "Active" + Repeat(" AND Active", 49999),
      "Qty" + Repeat(" + Qty", 49999) + " > 0",
  };
  // Chains of any length pack and unpack without using the stack per term.
  for (const std::string& text : chains) {
    // Verification runs on the normal stack here. Only packing, unpacking and freeing the unpacked
    // tree run on the small one.
    TExpTokenPtr tree = test::VerifiedExpression(text);
    test_support::RunWithStack(256 * 1024, [&] {
      const std::vector<uint8_t> bytes = Packed(tree.get());
      TExpTokenPtr back = UnpackExpression(bytes);
      EXPECT_EQ(Packed(back.get()), bytes) << text.substr(0, 40);
    });
  }
  // The deepest nesting the grammar accepts stays within the reader's limit.
  const std::string deepest[] = {
      Repeat("ABS(", depth) + "Qty" + Repeat(")", depth) + " > 0",
      Repeat("CASE WHEN Qty > 0 THEN ", depth) + "Qty" + Repeat(" END", depth),
      Repeat("-(", depth / 2) + "Qty" + Repeat(")", depth / 2),
  };
  for (const std::string& text : deepest) {
    TExpTokenPtr tree = test::VerifiedExpression(text);
    TExpTokenPtr back = UnpackExpression(Packed(tree.get()));
    EXPECT_TRUE(SameExpression(back.get(), tree.get())) << text.substr(0, 40);
  }
}

// A tree of `levels` unary minus nodes over a constant.
TExpTokenPtr UnaryTower(int levels) {
  // The tower grows from the constant outwards, each new node taking ownership of the tree so far.
  // Zero levels give the constant alone.
  TExpTokenPtr tree = test::Int(1);
  for (int i = 0; i < levels; ++i) tree = test::Unary(eoMINUS, std::move(tree), kTypeInteger);
  return tree;
}

TEST(ExpressionPacking, DamagedBuffersGive15002BeforeAnythingIsBuilt) {
  TExpTokenPtr tree = test::VerifiedExpression("Name LIKE 'ab%' AND Qty IN (1, 2)");
  const std::vector<uint8_t> good = Packed(tree.get());
  const std::vector<size_t> root = ItemPositions(good, 0);
  const size_t firstArgumentOwner = static_cast<size_t>(IntAt(good, root[15] + 4));  // LIKE
  const std::vector<size_t> like = ItemPositions(good, firstArgumentOwner);
  // Arguments are packed back to back, so the second one, the pattern, starts at the position of
  // the first plus the packed size of the first.
  const size_t patternAt = static_cast<size_t>(IntAt(good, like[18] + 4)) + GetTotalPackSize(
      *tree->Left()->GetArgumentExpToken(0));
  const std::vector<size_t> pattern = ItemPositions(good, patternAt);
  ASSERT_EQ(UnpackExpression(good) != nullptr, true);

  // An edit at root[i] changes the length word of an item, and one at root[i] + 4 changes its
  // data: root[5] is the length of the column number, while pattern[6] + 4 is the DataSize value
  // itself. The terminator case overwrites the whole text but leaves its length alone, so that
  // only the terminator is wrong.
  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"a kind byte two wide", [&](auto& b) { PutIntAt(b, root[1], 2); }},
      {"a column number four wide", [&](auto& b) { PutIntAt(b, root[5], 4); }},
      {"a value longer than DataSize",
       [&](auto& b) { PutIntAt(b, pattern[7], IntAt(b, pattern[7]) + 1); }},
      {"a negative DataSize", [&](auto& b) { PutIntAt(b, pattern[6] + 4, -1); }},
      {"a DataSize of 2^31 - 1", [&](auto& b) { PutIntAt(b, pattern[6] + 4, 0x7fffffff); }},
      {"a literal running past the end", [&](auto& b) { PutIntAt(b, root[0], 0x7fffffff); }},
      {"a negative literal length", [&](auto& b) { PutIntAt(b, root[0], -5); }},
      {"a left child outside the buffer", [&](auto& b) { PutIntAt(b, root[15] + 4, 1 << 20); }},
      {"a left child at the wrong place", [&](auto& b) { PutIntAt(b, root[15] + 4, 300); }},
      {"a right child that is not there", [&](auto& b) { PutIntAt(b, root[16] + 4, 0); }},
      {"a missing argument subtree", [&](auto& b) { PutIntAt(b, like[17] + 4, 4); }},
      {"an argument count of 2^31 - 1", [&](auto& b) { PutIntAt(b, like[17] + 4, 0x7fffffff); }},
      {"arguments without their position", [&](auto& b) { PutIntAt(b, like[18] + 4, 0); }},
      {"a kind of no numbering", [&](auto& b) { b[root[1] + 4] = 9; }},
      {"an operator past the last", [&](auto& b) { b[root[2] + 4] = 200; }},
      {"an optimise level past full", [&](auto& b) { b[root[3] + 4] = 3; }},
      {"a flag of 2", [&](auto& b) { b[root[8] + 4] = 2; }},
      {"a text without its terminator",
       [&](auto& b) { std::memset(b.data() + pattern[7] + 4, 'x', IntAt(b, pattern[7])); }},
      {"a byte left over", [&](auto& b) { b.push_back(0); }},
      {"a second tree after the first", [&](auto& b) { b.insert(b.end(), good.begin(), good.end()); }},
  };
  for (const auto& c : cases) {
    // A fresh copy per case keeps the damages apart and keeps the positions captured by the
    // lambdas valid.
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    EXPECT_EQ(Unpacking(bytes), QDB_UNCOMPRESS) << c.what;
  }
  // The cuts start at length 1 because an empty buffer is valid and gives a null tree.
  for (size_t length = 1; length < good.size(); ++length)
    ASSERT_EQ(Unpacking({good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)}),
              QDB_UNCOMPRESS)
        << "cut at " << length;
}

TEST(ExpressionPacking, NestingBeyondTheLimitIsRefusedWithoutUsingTheStack) {
  test_support::RunWithStack(256 * 1024, [] {
    const struct {
      int levels;
      bool accepted;
    } cases[] = {{kMaxPackedNesting, true}, {kMaxPackedNesting + 1, false}, {100000, false}};
    // The rows stand at the limit, one past it and far past it. The tower is also built, packed
    // and freed on the small stack, so these steps must not recurse per level either.
    for (const auto& c : cases) {
      TExpTokenPtr tower = UnaryTower(c.levels);
      const std::vector<uint8_t> bytes = Packed(tower.get());
      EXPECT_EQ(Unpacking(bytes), c.accepted ? 0 : QDB_UNCOMPRESS) << c.levels;
    }
  });
}

TEST(ExpressionPacking, MutatedTreesGiveATreeThatPacksBackOr15002) {
  const auto seeds = expr_fuzz::PackedTreeSeeds();
  // The helper reports a problem as text, and an empty string means success. Running the seeds
  // unchanged first shows that a later failure comes from a mutation.
  for (const auto& seed : seeds) ASSERT_EQ(expr_fuzz::FuzzPackedTree(seed), "");
  // The fixed seed and the plain remainders give the same sequence in each run, so the round
  // number in a failure is enough to reproduce it.
  std::mt19937 random(20261213);
  const int32_t extremes[] = {0, 1, -1, 2, 4, 111, 114, 0x7fffffff, INT32_MIN, 1 << 16};
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> bytes = seeds[random() % seeds.size()];
    const int changes = 1 + static_cast<int>(random() % 4);
    // A resize to 0 can empty the buffer between two changes, and the remainder by its size would
    // then divide by zero.
    for (int i = 0; i < changes && !bytes.empty(); ++i) {
      const size_t at = random() % bytes.size();
      switch (random() % 4) {
        case 0:
          bytes[at] = static_cast<uint8_t>(random());
          break;
        case 1:
          // The write is skipped when fewer than four bytes remain. The 10 must match the number
          // of entries in extremes.
          if (at + 4 <= bytes.size()) PutIntAt(bytes, at, extremes[random() % 10]);
          break;
        case 2:
          bytes.resize(at);
          break;
        default:
          // One inserted byte shifts all that follows, so lengths and child positions no longer
          // agree with the data.
          bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes[at]);
          break;
      }
    }
    ASSERT_EQ(expr_fuzz::FuzzPackedTree(bytes), "") << "round " << round;
  }
}

}  // namespace
}  // namespace qdb
