#include "app/core/schema_upgrade.h"

#include "app/core/data_module.h"
#include "components/qdb_table.h"

TSchemaUpgrade::TSchemaUpgrade(TDM& dm, TUpgradeMessages messages)
    : dm_(dm), messages_(messages), table_(std::make_unique<qdb::TQDBTable>()) {}
TSchemaUpgrade::~TSchemaUpgrade() = default;
bool TSchemaUpgrade::NovosCamposNasTabelas() { return true; }
void TSchemaUpgrade::AtualizaTabelasVersao4(const std::string&, const std::string&) {}
