#include "engine/base/request_code_values.h"

#include <algorithm>
#include <iterator>

namespace qdb {

namespace {

// The one table of requests that may be sent again after a lost reply. Cursor moves and other
// reads of later layers join it as they arrive.
constexpr uint16_t kRepeatableRequests[] = {
    REQUEST_SESSIONPARAMS, REQUEST_GETTABLENAMES, REQUEST_ADDPASSWORD,   REQUEST_DELPASSWORD,
    REQUEST_DELALLPASSWORDS, REQUEST_BACKUPINFO, REQUEST_TABLEEXISTS,    REQUEST_GETDBNAMES,
    REQUEST_GETPROCNAMES,  REQUEST_GETDBUSER,    REQUEST_GETSERVERNAME,  REQUEST_GETSERVERDESC,
    REQUEST_GETDATETIME,   REQUEST_GETUTCDATETIME};

}  // namespace

bool IsRepeatableRequest(uint16_t code) {
  return std::find(std::begin(kRepeatableRequests), std::end(kRepeatableRequests), code) !=
         std::end(kRepeatableRequests);
}

}  // namespace qdb
