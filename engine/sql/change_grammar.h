// TChangeGrammar: INSERT, UPDATE and DELETE with their COMMIT clause, and the transaction
// statements START TRANSACTION, ROLLBACK and COMMIT.
#pragma once

#include "engine/sql/select_grammar.h"

namespace qdb {

class TChangeGrammar : public TSelectGrammar {
 public:
  using TSelectGrammar::TSelectGrammar;

  // Each starts at the token after the statement's first words.
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  void ParseTransaction();

 private:
  // An INSERT or UPDATE target column: a primary that must be a column.
  void ParseUpdateColumn();
  void ParseUpdateValue(TParseOptions options);
  // The first FROM entry of UPDATE, which names the target again.
  void ParseUpdateTargetAgain();
};

}  // namespace qdb
