#include "engine/base/request_code_values.h"

#include <algorithm>
#include <iterator>

namespace qdb {

namespace {

// The one table of requests that may be sent again after a lost reply. The cursor moves and
// searches carry the client's position, which the server honours first after a reconnection, so
// a repeated one starts from where the client stands; block reads and record reads that lock do
// not, and stay out.
constexpr uint16_t kRepeatableRequests[] = {
    REQUEST_SESSIONPARAMS, REQUEST_GETTABLENAMES, REQUEST_ADDPASSWORD,   REQUEST_DELPASSWORD,
    REQUEST_DELALLPASSWORDS, REQUEST_BACKUPINFO, REQUEST_TABLEEXISTS,    REQUEST_GETDBNAMES,
    REQUEST_GETPROCNAMES,  REQUEST_GETDBUSER,    REQUEST_GETSERVERNAME,  REQUEST_GETSERVERDESC,
    REQUEST_GETDATETIME,   REQUEST_GETUTCDATETIME,
    REQUEST_SETINDEXNAME,  REQUEST_SETTOBEGIN,   REQUEST_SETTOEND,       REQUEST_SETTORECNO,
    REQUEST_SETTOCURSOR,   REQUEST_GETNEXTRECORD, REQUEST_GETPRIORRECORD, REQUEST_REFRESH,
    REQUEST_SETTOBOOKMARK, REQUEST_FIND,         REQUEST_LOCATE,         REQUEST_SETRANGE,
    REQUEST_RESETRANGE,    REQUEST_GETDATAHEADER, REQUEST_TABLESIZE};

}  // namespace

bool IsRepeatableRequest(uint16_t code) {
  return std::find(std::begin(kRepeatableRequests), std::end(kRepeatableRequests), code) !=
         std::end(kRepeatableRequests);
}

}  // namespace qdb
