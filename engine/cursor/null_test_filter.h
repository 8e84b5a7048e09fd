// TNullTestFilter: a filter condition made only of `column IS [NOT] NULL` tests of a cursor's
// stored columns (written = NULL and <> NULL in the tree), joined by AND, OR and NOT, answered
// from each record's null bytes. The columns are found once when it is set up; a record is then
// tested where it lies, without copying it or passing its values through the evaluator. The
// answers are the evaluator's: such a test is never NULL, so the connectives are plain Boolean.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/expr/exp_token.h"

namespace qdb {

class TDataCursor;

class TNullTestFilter {
 public:
  // Set up for `tree` over `cursor`'s stored columns; Usable() is false when the tree has any
  // other shape (a BLOB column, whose value its reader decides, included).
  TNullTestFilter(const TDataCursor& cursor, const TExpToken* tree);
  bool Usable() const { return !nodes_.empty(); }
  // Whether the stored record passes; only when Usable().
  bool Passes(const uint8_t* record) const { return Holds(record, 0); }

 private:
  enum class TKind : uint8_t { Test, And, Or, Not };
  struct TNode {
    TKind Kind = TKind::Test;
    bool WantsNull = false;
    uint32_t Left = 0;
    uint32_t Right = 0;
    TFieldDefinition Field;
  };

  // The node index added for `token`, or -1 when it does not fit.
  int64_t Add(const TDataCursor& cursor, const TExpToken* token, int depth);
  bool Holds(const uint8_t* record, uint32_t node) const;

  std::vector<TNode> nodes_;
};

}  // namespace qdb
