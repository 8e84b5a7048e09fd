// TSelectGrammar: the SELECT block (select list, INTO, FROM with joins, WHERE, GROUP BY, HAVING,
// ORDER BY, the result options, set operations), the source lists that UPDATE and DELETE share
// with it, and the select-list classification of aggregates.
#pragma once

#include "engine/sql/statement_grammar.h"

namespace qdb {

class TClauseColumn;
class TResultField;

class TSelectGrammar : public TStatementGrammar {
 public:
  using TStatementGrammar::TStatementGrammar;

  // The current token is the first after SELECT.
  void ParseSelect();
  // Source entries separated by ",", each with its joins; `stopWords` end a correlation name.
  void ParseSourceList(TStopWords stopWords);
  // One entry: "(" any number of times, a table, its joins.
  void ParseSourceEntry(TStopWords stopWords);
  int32_t ParseOpenParentheses();
  // The joins after an entry's table; FULL is refused and the entry's "(" must be closed.
  void ParseEntryJoins(int32_t openParentheses);
  // Joins after a source; "(" opened before it are closed after each join.
  void ParseJoins(int32_t& openParentheses);
  TExpTokenPtr ParseWhere();
  void ParseJoinOptions();

 private:
  void ParseSelectColumn();
  void ClassifyAggregate(TResultField& field, TExpToken& call);
  void CheckAggregateArguments(TResultField& field, TExpToken& expression);
  // A GROUP BY or ORDER BY item: a column or the number of a result column.
  void ParseClauseColumn(TClauseColumn& item);
  void ParseGroupBy();
  bool ParseOrderBy();
  void ParseResultOptions();
  // The operands of UNION, INTERSECT and EXCEPT, then the order and options of the combined
  // result: true when an ORDER BY was given.
  bool ParseSetOperations();
  bool IsMergeOperand() const;
};

}  // namespace qdb
