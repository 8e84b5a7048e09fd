// Which dropped sessions give way first when the server keeps too many of them: the sessions of
// the user with the most dropped sessions, so that one user's flood of dropped logins never pushes
// another user's session out. Among that user's sessions those whose grace is over go first, then
// those from the address with the most dropped sessions, then the oldest (the one disconnected
// the longest), then the lowest handle.
//
// The dead-session sweep removes sessions beyond MaxDeadSessions in that order, but only sessions
// whose grace is over, and only while the user they belong to has as many dropped sessions as any
// other: a session inside its grace stays, and so do the sessions of a user who dropped fewer than
// the one whose sessions are all inside their grace. A full session table makes room by removing
// the first in that order, grace or not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"

namespace qdb {

struct TDroppedSession {
  int32_t Handle = 0;
  // Compared as given: the caller folds the letter case.
  std::string User{};
  std::string Address{};
  TDateTime LastConnected = 0;
  bool InGrace = false;
};

// The handles to remove so that at most `keep` sessions stay, in the order they go; fewer when
// the rest must stay (inside their grace).
std::vector<int32_t> DroppedSessionsBeyond(const std::vector<TDroppedSession>& dropped,
                                           int32_t keep);
// The handle that gives way first, grace or not; 0 when there is none.
int32_t FirstDroppedSessionToGo(const std::vector<TDroppedSession>& dropped);

}  // namespace qdb
