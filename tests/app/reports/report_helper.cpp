// A second workstation for the report tests: opens the configuration table T03_CONF of the
// program folder named by its argument exclusively, says "held", and keeps it until its input
// ends.
#include <iostream>
#include <string>

#include "app/core/data_module.h"
#include "components/qdb_database.h"
#include "components/qdb_startup.h"
#include "components/qdb_table.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  qdb::TQDBStartup startup;
  TDM dm;
  dm.ConectaBancoDados(argv[1]);
  qdb::TQDBTable table;
  table.SetSessionName(dm.Database1->SessionName());
  table.SetDatabaseName("Database1");
  table.SetTableName("T03_CONF");
  table.SetExclusive(true);
  table.Open();
  std::cout << "held" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
