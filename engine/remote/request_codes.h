// The request codes of the client/server protocol and which dispatcher serves each.
//
// A request names its operation by the Word at offset 21 of its header. The server has two
// dispatchers, one per port: the main port serves the data requests, the administration port the
// administration requests; connection, login and informational requests are served on both, and
// a code a dispatcher does not serve is answered with 11308. The names of the codes, for logs and
// traces, are the engine's (TranslateRequestConstant); 840, the change of a user's own password,
// has none.
#pragma once

#include <cstdint>

#include "engine/base/request_code_values.h"

namespace qdb {


enum class TDispatcher : uint8_t { dsMain, dsAdmin };

// Which dispatchers serve a code. REQUEST_CALLBACKRESPONSE is read only inside a callback wait,
// never by a dispatcher; 770, 1171, 1181 and unknown codes are served by neither.
struct TRequestServing {
  bool Main = false;
  bool Admin = false;
};
TRequestServing RequestServing(uint16_t code);
bool IsServedBy(uint16_t code, TDispatcher dispatcher);

// False for the requests the client sends without waiting for a reply: REQUEST_PING,
// REQUEST_LOGOUT (whose handler closes the connection) and REQUEST_CALLBACKRESPONSE.
bool RequestGetsReply(uint16_t code);

}  // namespace qdb
