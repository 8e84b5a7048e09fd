// A second workstation for the circulation tests. It connects a data module of its own to the
// program folder named by its argument, says "ready", then answers each command of stdin with
// one line:
//
//   lend READER ITEM   a loan of that one item to the reader, due in 7 days, through
//                      TContrT13_MOVM::GravaEmprestimo: "ok <loan number>", or "no <MSG_Foco>"
//                      followed by the message's first line
//
// A command that raises answers "error". End of input ends the process.
#include <iostream>
#include <sstream>
#include <string>

#include "app/circulation/loan_checker.h"
#include "app/core/data_module.h"
#include "components/qdb_startup.h"
#include "platform/data/field.h"
#include "platform/data/mem_table.h"
#include "platform/ui/message_service.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  qdb::TQDBStartup startup;
  TDM dm;
  DM = &dm;
  dm.ConectaBancoDados(argv[1]);
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    int reader = 0, item = 0;
    words >> command >> reader >> item;
    try {
      TMemTable list;
      list.FieldDefs().Add("MEM_NumAcervo", ftInteger);
      list.FieldDefs().Add("MEM_Previsao", ftDate);
      list.Open();
      list.Append();
      list.FieldByName("MEM_NumAcervo")->SetAsInteger(item);
      list.FieldByName("MEM_Previsao")->SetAsDateTime(ServiceToday() + 7);
      list.Post();
      TContrT13_MOVM rules;
      int32_t loan = 0;
      if (rules.GravaEmprestimo(list, reader, ServiceToday(), loan))
        std::cout << "ok " << loan << std::endl;
      else
        std::cout << "no " << rules.MSG_Foco << " "
                  << rules.MSG_Mensagem.substr(0, rules.MSG_Mensagem.find('\r')) << std::endl;
    } catch (const std::exception&) {
      std::cout << "error" << std::endl;
    }
  }
  DM = nullptr;
  return 0;
}
