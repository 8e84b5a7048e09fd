/*
 * Answers the rule objects' questions about data, options and the day by passing each one to a
 * data module, the message service or the log. TDMRules stays bound to the module it was built
 * with, while the shared object behind ProgramRules holds none and wraps the current DM afresh at
 * each call.
 */
#include "app/core/program_rules.h"

#include "app/core/data_module.h"
#include "platform/ui/error_log.h"
#include "platform/ui/message_service.h"

qdb::TQDBDatabase& TDMRules::RulesDatabase() { return *dm_.Database1; }

TDateTime TDMRules::RulesToday() { return ServiceToday(); }

qdb::TQDBTable& TDMRules::RulesConfiguration() { return *dm_.T03_Config; }

bool TDMRules::RulesOverdueWarning() { return dm_.vMsgEmAtraso; }

TClientDataSet* TDMRules::RulesItemCache() { return dm_.ClientDSlook3; }

void TDMRules::RulesLog(const std::string& text) { LogLine(text); }

void TDMRules::RulesFlagChanged(const std::string& option) {
  dm_.AtualizaFlagBancoDados(option, true);
}

namespace {

// Reads DM at every call, so it follows the module of the run (tests make one each).
class TCurrentDMRules : public TRulesData {
 public:
  qdb::TQDBDatabase& RulesDatabase() override { return Rules().RulesDatabase(); }
  TDateTime RulesToday() override { return Rules().RulesToday(); }
  qdb::TQDBTable& RulesConfiguration() override { return Rules().RulesConfiguration(); }
  bool RulesOverdueWarning() override { return Rules().RulesOverdueWarning(); }
  TClientDataSet* RulesItemCache() override { return Rules().RulesItemCache(); }
  void RulesLog(const std::string& text) override { Rules().RulesLog(text); }
  void RulesFlagChanged(const std::string& option) override { Rules().RulesFlagChanged(option); }

 private:
  // The temporary ends with the call, yet the references handed back stay good because they lead
  // to the module's objects, not into it. DM is dereferenced here, so it must be set before a rule
  // is asked.
  static TDMRules Rules() { return TDMRules(*DM); }
};

}  // namespace

TRulesData& ProgramRules() {
  static TCurrentDMRules rules;
  return rules;
}
