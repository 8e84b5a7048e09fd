// A process for the maintenance tests' cuts: the program's work on a program folder (the
// reorganisation, the schema upgrade), ended by the
// engine's fault point at one of its steps (a write, a flush, a rename, a deletion), as a kill
// would end it. One run, one action, chosen by the arguments:
//
//   reorganise F BOX STEP   the reorganisation of program folder F with only box BOX ticked, the
//                           fault point armed at every step (STEP 0: counted only, and "steps S"
//                           printed after it, S the steps until the box's tables were done, the
//                           counts, flags and photos' transactions left out); "done" once it
//                           returned
//   upgrade F STEP          the program's schema upgrade of program folder F (the start-up's,
//                           without messages), the fault point armed as above ("steps S" the
//                           whole upgrade's); "done", or "stopped" when it stopped at a table
//   check F [BOX]           the program's start-up (the schema upgrade, which deletes the
//                           tables' backup copies), with BOX the reorganisation of that box run
//                           whole after it, then a line per application table:
//                           "NAME verified V rows R indexes I1;I2;..." (V 1 when the table
//                           verifies clean, -1 when it does not open; each index as
//                           "name=fields", the primary one with an empty name)
//
// A dialog ends the run with "message TEXT" and exit code 1: none is expected.
#include <iostream>
#include <string>
#include <vector>

#include "app/core/data_module.h"
#include "app/core/program_folder.h"
#include "app/core/schema_upgrade.h"
#include "app/maintenance/table_reorganisation.h"
#include "app/schema/application_tables.h"
#include "components/qdb_database.h"
#include "components/qdb_engine.h"
#include "components/qdb_startup.h"
#include "components/qdb_table.h"
#include "engine/storage/fault_point.h"
#include "platform/ui/scripted_message_service.h"

namespace {

// The reorganisation screen's boxes with only Box ticked.
std::vector<bool> Ticked(size_t box) {
  std::vector<bool> ticked(ReorganisationBoxes().size(), false);
  ticked.at(box) = true;
  return ticked;
}

int Reorganise(TDM& dm, size_t box, int step) {
  const std::vector<bool> ticked = Ticked(box);
  TTableReorganisation reorganisation(dm, nullptr);
  // The box is heard of once as the run starts and once when its tables are done.
  int heard = 0;
  int32_t steps = 0;
  reorganisation.OnBoxChanged = [&](size_t changed) {
    if (changed == box && ++heard == 2) steps = qdb::FaultPointWrites();
  };
  qdb::ArmFaultPointAtEveryStep(step);
  reorganisation.Run(ticked);
  if (step == 0) std::cout << "steps " << steps << std::endl;
  qdb::DisarmFaultPoint();
  std::cout << "done" << std::endl;
  return 0;
}

int Upgrade(TDM& dm, int step) {
  qdb::ArmFaultPointAtEveryStep(step);
  const bool upgraded = TSchemaUpgrade(dm, TUpgradeMessages::Silent).NovosCamposNasTabelas();
  if (step == 0) std::cout << "steps " << qdb::FaultPointWrites() << std::endl;
  qdb::DisarmFaultPoint();
  std::cout << (upgraded ? "done" : "stopped") << std::endl;
  return 0;
}

std::string Indexes(qdb::TQDBTable& table) {
  table.IndexDefs().Update();
  std::string indexes;
  for (int i = 0; i < table.IndexDefs().Count(); ++i) {
    if (table.IndexDefs().Items(i)->Fields() == "RecordID") continue;
    indexes += table.IndexDefs().Items(i)->Name() + "=" + table.IndexDefs().Items(i)->Fields() + ";";
  }
  return indexes;
}

int Check(TDM& dm, const std::vector<std::string>& args) {
  TSchemaUpgrade(dm, TUpgradeMessages::Silent).NovosCamposNasTabelas();
  if (args.size() >= 3) TTableReorganisation(dm, nullptr).Run(Ticked(std::stoul(args[2])));
  for (const schema::TSchemaTable& definition : schema::ApplicationTables()) {
    qdb::TQDBTable table;
    table.SetSessionName(dm.Database1->SessionName());
    table.SetDatabaseName(dm.Database1->DatabaseName());
    table.SetTableName(definition.Name);
    int verified = -1;
    int rows = -1;
    std::string indexes;
    try {
      table.SetExclusive(true);
      verified = table.VerifyTable() ? 1 : 0;
      table.SetExclusive(false);
      table.Open();
      rows = table.RecordCount();
      table.Close();
      indexes = Indexes(table);
    } catch (const std::exception&) {
      table.Close();
    }
    std::cout << definition.Name << " verified " << verified << " rows " << rows << " indexes "
              << indexes << std::endl;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return 2;
  qdb::TQDBStartup startup;
  SetMessageService(std::make_unique<TScriptedMessageService>());
  SetProgramFolder(args[1]);
  try {
    TDM dm;
    dm.ConectaBancoDados(args[1]);
    if (args[0] == "reorganise" && args.size() >= 4)
      return Reorganise(dm, std::stoul(args[2]), std::stoi(args[3]));
    if (args[0] == "upgrade" && args.size() >= 3) return Upgrade(dm, std::stoi(args[2]));
    if (args[0] == "check") return Check(dm, args);
  } catch (const std::exception& error) {
    std::cout << "message " << error.what() << std::endl;
    return 1;
  }
  return 2;
}
