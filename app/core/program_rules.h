// The data module as the rules see it (app/registers/rules_data.h): its Database1, T03_Config,
// vMsgEmAtraso, ClientDSlook3 and lookup-cache flags, today and the log as the message service
// and its log tell them. The screens hand it to the rule objects they make.
#pragma once

#include "app/registers/rules_data.h"

class TDM;

class TDMRules : public TRulesData {
 public:
  explicit TDMRules(TDM& dm) : dm_(dm) {}

  qdb::TQDBDatabase& RulesDatabase() override;
  TDateTime RulesToday() override;
  qdb::TQDBTable& RulesConfiguration() override;
  bool RulesOverdueWarning() override;
  TClientDataSet* RulesItemCache() override;
  void RulesLog(const std::string& text) override;
  // AtualizaFlagBancoDados(option, true).
  void RulesFlagChanged(const std::string& option) override;

 private:
  TDM& dm_;
};

// The rules' view of the run's data module, DM (which must be made).
TRulesData& ProgramRules();
