// A second workstation for the circulation tests. It connects a data module of its own to the
// program folder named by its argument, says "ready", then answers each command of stdin with
// one line:
//
//   lend READER ITEM   a loan of that one item to the reader, due in 7 days, through
//                      TContrT13_MOVM::GravaEmprestimo: "ok <loan number>", or "no <MSG_Foco>"
//                      followed by the message's first line
//   return ITEM        the item's open line returned today without a fine, through
//                      GravaDevolucao: "ok", or "no" when the line was no longer open
//
// A command that raises answers "error". End of input ends the process.
#include <iostream>
#include <sstream>
#include <string>

#include "app/circulation/form230_returns.h"
#include "app/circulation/loan_checker.h"
#include "app/core/program_rules.h"
#include "components/qdb_query.h"
#include "app/core/data_module.h"
#include "components/qdb_startup.h"
#include "platform/data/field.h"
#include "platform/data/mem_table.h"
#include "platform/ui/message_service.h"

namespace {

// Returns the open line of `item`; answers the command's reply.
std::string Devolve(int item) {
  qdb::TQDBQuery& query = *DM->Query0;
  PreparaComando(query, {"Select T11_NumMovimento From T11_MOVI ",
                         "Where T11_Devolucao is Null and T11_Exclusao is Null and ",
                         "T11_NumAcervo = :P0 "});
  query.Params().Items(0)->SetAsInteger(item);
  query.Open();
  const int32_t linha = query.Eof() ? 0 : query.Fields()[0]->AsInteger();
  query.Close();
  std::string erro;
  switch (GravaDevolucao(linha, item, ServiceToday(), 0, false, erro)) {
    case TGravacaoLinha::Gravada:
      return "ok";
    case TGravacaoLinha::JaDevolvida:
      return "no";
    case TGravacaoLinha::Falhou:
      break;
  }
  return "error";
}

}  // namespace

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
      if (command == "return") {
        std::cout << Devolve(reader) << std::endl;
        continue;
      }
      TMemTable list;
      list.FieldDefs().Add("MEM_NumAcervo", ftInteger);
      list.FieldDefs().Add("MEM_Previsao", ftDate);
      list.Open();
      list.Append();
      list.FieldByName("MEM_NumAcervo")->SetAsInteger(item);
      list.FieldByName("MEM_Previsao")->SetAsDateTime(ServiceToday() + 7);
      list.Post();
      TContrT13_MOVM rules(ProgramRules());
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
