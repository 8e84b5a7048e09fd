/*
 * Tries the current numbering and then, if nothing was found, the older one, and returns the first
 * broken step as text. Each try unpacks, repacks, copies and renumbers one tree, so a later step
 * relies on the earlier ones having held. The seeds are the matching start: verified expressions
 * packed once per numbering.
 */
#include "tests/engine/expr/packed_tree_fuzz.h"

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/expr/expression_packing.h"
#include "engine/expr/expression_tree.h"
#include "tests/engine/expr/verified_expressions.h"

namespace qdb::expr_fuzz {

namespace {

std::string TryNumbering(std::span<const uint8_t> bytes, TTokenNumbering numbering) {
  TExpTokenPtr tree;
  try {
    tree = UnpackExpression(bytes, numbering);
  } catch (const EQDBEngineError& e) {
    // This code is a proper refusal of malformed bytes. Other engine errors become fault text, and
    // exceptions of other types pass through to the caller.
    if (e.ErrorCode() == QDB_UNCOMPRESS) return {};
    return "unpacking raised " + std::to_string(e.ErrorCode());
  }
  if (!tree) return bytes.empty() ? std::string{} : "a tree of bytes gave none";
  if (numbering != TTokenNumbering::Current) UpgradeTokenTypes(tree.get());
  std::vector<uint8_t> again;
  PackExpression(tree.get(), again, numbering);
  // The four-iterator form also compares lengths, so leftover input after a complete tree counts
  // as a difference.
  if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end()))
    return "the tree packs back to other bytes";
  TExpTokenPtr copy = CopyExpression(tree.get());
  if (!SameExpression(tree.get(), copy.get())) return "a copy differs from its tree";
  // The copy was taken before this round trip and serves as the reference for it.
  DowngradeTokenTypes(tree.get());
  UpgradeTokenTypes(tree.get());
  if (!SameExpression(tree.get(), copy.get())) return "renumbering does not come back";
  return {};
}

}  // namespace

std::string FuzzPackedTree(std::span<const uint8_t> bytes) {
  std::string fault = TryNumbering(bytes, TTokenNumbering::Current);
  if (fault.empty()) fault = TryNumbering(bytes, TTokenNumbering::UpTo405);
  return fault;
}

std::vector<std::vector<uint8_t>> PackedTreeSeeds() {
  static const char* const kTexts[] = {
      "Qty = 5",
      "Name LIKE 'ab%' AND NOT Active",
      "Qty IN (1, 2, 3) OR Price BETWEEN 1.5 AND 2.5",
      "CASE WHEN Qty > 1 THEN UPPER(Name) ELSE SUBSTRING(Name FROM 1 FOR 3) END",
      "COALESCE(Day, Day) + 1",
      "-(Qty * 2) + Big",
      "Amount * 3",
      "EXTRACT(YEAR FROM Stamp) > 2000",
  };
  std::vector<std::vector<uint8_t>> seeds;
  for (const char* text : kTexts) {
    TExpTokenPtr tree = test::VerifiedExpression(text);
    std::vector<uint8_t> bytes;
    PackExpression(tree.get(), bytes);
    seeds.push_back(bytes);
    PackExpression(tree.get(), bytes, TTokenNumbering::UpTo405);
    seeds.push_back(bytes);
  }
  return seeds;
}

}  // namespace qdb::expr_fuzz
