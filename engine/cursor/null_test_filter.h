// TNullTestFilter: a filter condition made only of `column IS [NOT] NULL` tests of a cursor's
// stored columns (written = NULL and <> NULL in the tree), of comparisons (=, <>, >, <, >=, <=) of
// a stored integer column with an integer constant, and of `text [NOT] LIKE 'pattern'` tests, the
// text a stored text column or UPPER of one, joined by AND, OR and NOT, answered from each
// record's bytes. The columns are found and the patterns and constants read once when it is set
// up; a record is then tested where it lies, without copying it or passing its values through the
// evaluator. The answers are the evaluator's: such a test is never NULL (a NULL column compares by
// the NULL rules of operators.h), so the connectives are plain Boolean.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/base/like_pattern.h"
#include "engine/expr/exp_token.h"

namespace qdb {

class TDataCursor;

class TNullTestFilter {
 public:
  // Set up for `tree` over `cursor`'s stored columns, its patterns read under `localeID` (the
  // cursor's); Usable() is false when the tree has any other shape (a BLOB column, whose value
  // its reader decides, included). Comparisons with constants count only with `comparisons`: a
  // test kept from one evaluation to the next would miss a constant changed in between (a join
  // sets its probe's anew for every outer row).
  TNullTestFilter(const TDataCursor& cursor, const TExpToken* tree, int32_t localeID,
                  bool comparisons);
  bool Usable() const { return !nodes_.empty(); }
  // Whether the stored record passes; only when Usable().
  bool Passes(const uint8_t* record) const { return Holds(record, 0); }

 private:
  enum class TKind : uint8_t { Test, Compare, Like, And, Or, Not };
  struct TNode {
    TKind Kind = TKind::Test;
    bool WantsNull = false;
    // A LIKE: its pattern (an index into patterns_), whether it is NOT LIKE and whether the text
    // is upper-cased.
    bool Negated = false;
    bool Upper = false;
    // A comparison: its operator and constant.
    TExpOperator Operator = eoEQ;
    int64_t Constant = 0;
    uint32_t Left = 0;
    uint32_t Right = 0;
    TFieldDefinition Field;
  };

  // The node index added for `token`, or -1 when it does not fit.
  int64_t Add(const TDataCursor& cursor, const TExpToken* token, int depth);
  // The same for a comparison other than with NULL.
  int64_t AddComparison(const TDataCursor& cursor, const TExpToken& token);
  // The same for a LIKE or NOT LIKE token.
  int64_t AddLike(const TDataCursor& cursor, const TExpToken& token);
  bool Holds(const uint8_t* record, uint32_t node) const;
  bool LikeHolds(const uint8_t* record, const TNode& node) const;
  // Out of Holds, and asked on the null tests' way (a label of its own would turn Holds' switch
  // into a jump table): Holds, which the connectives call again for each operand, keeps its small
  // frame.
  [[gnu::noinline]] static bool ComparisonHolds(const uint8_t* record, const TNode& node);

  int32_t localeID_;
  bool comparisons_;
  std::vector<TNode> nodes_;
  std::vector<std::shared_ptr<const TLikePattern>> patterns_;
};

}  // namespace qdb
