// TRulesData: what the rules of the registers and of circulation need from the program around
// them, and no more: the database they read and write, "today" as the message service tells it,
// the configuration row, the overdue-warning setting, the cache of items the loan screens patch,
// and the lookup-cache flags a write sets. The data module (app/core/data_module.h) is the one
// the program hands them; the rules' own tests hand a small one of their own, so the rules need
// neither the data module nor the widget kit.
#pragma once

#include <string>

#include "platform/rtl/date_time.h"

class TClientDataSet;

namespace qdb {
class TQDBDatabase;
class TQDBTable;
}  // namespace qdb

class TRulesData {
 public:
  virtual ~TRulesData() = default;

  // The connected database every rule's statement runs on.
  virtual qdb::TQDBDatabase& RulesDatabase() = 0;
  // Today as the message service tells it (tests fix it there).
  virtual TDateTime RulesToday() = 0;
  // The table of the one configuration row; a rule opens it for the moment of a read.
  virtual qdb::TQDBTable& RulesConfiguration() = 0;
  // Whether lending to a reader with an overdue line asks first.
  virtual bool RulesOverdueWarning() = 0;
  // The cached list of items whose T09_Emprestado the loan patches in place; null when none.
  virtual TClientDataSet* RulesItemCache() = 0;
  // A line for the program's log (the message service's): a failure the user is not shown.
  virtual void RulesLog(const std::string& text) = 0;
  // Sets a lookup-cache flag of the configuration row ("AtualizaAcervo" and its siblings); a
  // failure is given up silently.
  virtual void RulesFlagChanged(const std::string& option) = 0;
};
