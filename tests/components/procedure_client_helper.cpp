// A client process of the killed-client tests of server procedures; the test ends it with SIGKILL.
//
//   procedure_client_helper PORT USER PASSWORD TRAFFIC_PASSWORD progress
//     logs in on the main port, opens "Biblioteca" and starts a transaction there, answers
//     "ready", then calls "Progresso" (1,000 steps, 20 ms apart); its first progress event
//     answers "progress" and never returns.
//   procedure_client_helper PORT USER PASSWORD TRAFFIC_PASSWORD admin
//     logs in on the administration port (encrypted), answers "ready" and then asks for the
//     log, the users and the sessions over and over, answering "asking" once the first round
//     has been answered.
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "components/qdb_session.h"
#include "components/qdb_startup.h"
#include "platform/rtl/string_list.h"
#include "tests/components/remote_session_support.h"

using namespace qdb;
using namespace qdb::components_testing;

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string mode = argv[5];
  TQDBStartup startup;
  TQDBSession session;
  OpenRemoteSession(session, "Cliente", std::stoi(argv[1]), argv[2], argv[3], argv[4],
                    mode == "admin");
  if (mode == "admin") {
    std::cout << "ready" << std::endl;
    TStringList names;
    for (int32_t round = 1;; ++round) {
      session.GetRemoteLogRecord(round % 50 + 1);
      session.GetRemoteUserNames(names);
      session.GetRemoteSessionCount();
      if (round == 1) std::cout << "asking" << std::endl;
    }
  }
  TQDBDatabase library(&session);
  OpenRemoteDatabase(library, "Acervo");
  library.StartTransaction();
  session.OnRemoteProcedureProgress = [](TQDBSession*, const std::string&, uint16_t, bool&) {
    std::cout << "progress" << std::endl;
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  };
  session.RemoteParams().CreateParam(ftInteger, "Passos")->SetAsInteger(1000);
  session.RemoteParams().CreateParam(ftInteger, "Pausa")->SetAsInteger(20);
  std::cout << "ready" << std::endl;
  session.CallRemoteProcedure("Progresso");
  return 0;
}
