// TRowCondition: a WHERE condition asked of each row a walk reads (a query's scan conditions),
// set up once at the start of the walk. Where the condition is an AND of terms, its terms of the
// form `column IS [NOT] NULL` (or = NULL, <> NULL) on a plain column of a source table are
// answered from the record's null byte, and its terms `text [NOT] LIKE 'pattern'` (the text a
// source table's text column or UPPER of one) from the column's bytes with the pattern read once,
// the column found once for the walk instead of fetched whole for every row; the other terms,
// and any other condition, go through the evaluator.
// Answers are the evaluator's: the terms are asked in the same order and the first false one ends
// the test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/base/like_pattern.h"
#include "engine/expr/exp_token.h"

namespace qdb {

class TDataQuery;
class TSourceTable;

class TRowCondition {
 public:
  // Sets up for `condition` (nil: every row passes). The tree and the tables it names must stay
  // as they are until the next Prepare.
  void Prepare(TExpToken* condition);
  // Whether the current row meets the condition; `condition` must be the one prepared, else the
  // evaluator asks it whole.
  bool Holds(TDataQuery& query, TExpToken* condition);
  // Whether Holds answers `condition` from the bytes of a record of `table` alone: it is absent,
  // or the condition prepared, made only of null and LIKE tests of `table`'s stored columns, and
  // the table has a record buffer to be read (else a test reads NULL). HoldsOn then gives
  // Holds's answer for that record, without making it the table's current row.
  bool AnsweredFromRecordOf(const TExpToken* condition, const TSourceTable& table) const;
  bool HoldsOn(const TExpToken* condition, const uint8_t* record, int32_t localeID);

 private:
  struct TTerm {
    TExpToken* Token = nullptr;
    // A null test: the column's table and definition, and whether it asks for NULL.
    TSourceTable* Table = nullptr;
    bool NullTest = false;
    bool HasField = false;
    TFieldDefinition Field;
    bool WantsNull = false;
    // A LIKE test of the column's text (or of its UPPER): the pattern, read at the walk's first
    // row under the query's locale.
    bool LikeTest = false;
    bool Negated = false;
    bool Upper = false;
    std::string PatternText;
    char Escape = 0;
    std::shared_ptr<const TLikePattern> Pattern;
  };

  // Sets `term` up as a LIKE test when `node` is one over a source table's narrow text column;
  // whether it is.
  static bool SetUpLike(TTerm& term, TExpToken& node);
  static bool LikeHolds(TTerm& term, int32_t localeID);
  // The LIKE test of `term` on `record`, a record of its table.
  static bool LikeHoldsOn(TTerm& term, const uint8_t* record, int32_t localeID);

  TExpToken* condition_ = nullptr;
  // Empty when the condition is asked whole.
  std::vector<TTerm> terms_;
};

// Asked of every record a walk reads, so defined where the walk's test is compiled.
inline bool TRowCondition::HoldsOn(const TExpToken* condition, const uint8_t* record,
                                   int32_t localeID) {
  if (condition == nullptr) return true;
  for (TTerm& term : terms_) {
    // A stored column (AnsweredFromRecordOf): NULL where its null byte is 0, as the column's
    // fetch reads it.
    const uint8_t* column = record + term.Field.Offset;
    bool holds;
    if (term.LikeTest) {
      if (!term.Pattern) term.Pattern = SharedLikePattern(localeID, term.PatternText, term.Escape);
      const TLikePattern& pattern = *term.Pattern;
      if (pattern.MatchesAnything()) {
        holds = true;
      } else if (column[0] == 0) {
        holds = false;
      } else {
        const std::string_view text(reinterpret_cast<const char*>(column + 1),
                                    term.Field.DataSize);
        holds = term.Upper ? pattern.MatchesUpper(text) : pattern.Matches(text);
      }
      holds = holds != term.Negated;
    } else {
      holds = (column[0] == 0) == term.WantsNull;
    }
    if (!holds) return false;
  }
  return true;
}

}  // namespace qdb
