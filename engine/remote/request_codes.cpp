#include "engine/remote/request_codes.h"

#include <algorithm>
#include <iterator>

#include "engine/base/engine_error.h"

namespace qdb {

namespace {

// Served on both ports, each port with its own handlers (840 changes the user's own password on
// the main port, any user's on the administration port).
constexpr uint16_t kServedOnBoth[] = {
    REQUEST_CONNECTPARAMS, REQUEST_PING,          REQUEST_RECONNECT,     REQUEST_LOGIN,
    REQUEST_LOGOUT,        REQUEST_SESSIONPARAMS, REQUEST_GETDBNAMES,    REQUEST_GETPROCNAMES,
    REQUEST_GETDBUSER,     REQUEST_GETSERVERNAME, REQUEST_GETSERVERDESC, REQUEST_GETDATETIME,
    REQUEST_GETUTCDATETIME, kRequestModifyOwnPassword};

// Named, yet served by neither dispatcher (770 is never sent; 1171 and 1181 are sent and always
// answered with 11308; 780 is read only inside a callback wait).
constexpr uint16_t kServedByNeither[] = {REQUEST_GETFILTEROPTIMIZELEVEL, REQUEST_CALLBACKRESPONSE,
                                         REQUEST_GETMAINTHREADCACHESIZE,
                                         REQUEST_GETADMINTHREADCACHESIZE};

template <size_t N>
bool Contains(const uint16_t (&codes)[N], uint16_t code) {
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

bool IsKnownRequest(uint16_t code) {
  return code == kRequestModifyOwnPassword || !TranslateRequestConstant(code).empty();
}

}  // namespace

TRequestServing RequestServing(uint16_t code) {
  if (!IsKnownRequest(code) || Contains(kServedByNeither, code)) return {};
  if (Contains(kServedOnBoth, code)) return {.Main = true, .Admin = true};
  const bool admin = code >= REQUEST_GETUSERNAMES && code <= REQUEST_REMOVESESSION;
  return {.Main = !admin, .Admin = admin};
}

bool IsServedBy(uint16_t code, TDispatcher dispatcher) {
  const TRequestServing serving = RequestServing(code);
  return dispatcher == TDispatcher::dsMain ? serving.Main : serving.Admin;
}

bool RequestGetsReply(uint16_t code) {
  return code != REQUEST_PING && code != REQUEST_LOGOUT && code != REQUEST_CALLBACKRESPONSE;
}

}  // namespace qdb
