// The order in which dropped sessions give way: a flood of one user's dropped sessions goes
// before anyone else's, never inside its grace while the sweep chooses, and a full table takes
// the flood's first whatever their grace.
#include "server/dropped_session_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qdb {
namespace {

// Sessions written compactly: a user, an address, seconds since the drop's reference moment
// (later drops are larger) and whether the grace still runs; handles follow the order given.
struct TSeen {
  const char* User;
  const char* Address;
  int Dropped;
  bool InGrace;
};

std::vector<TDroppedSession> Sessions(const std::vector<TSeen>& seen) {
  std::vector<TDroppedSession> sessions;
  for (const TSeen& s : seen)
    sessions.push_back({.Handle = static_cast<int32_t>(sessions.size() + 1),
                        .User = s.User,
                        .Address = s.Address,
                        .LastConnected = s.Dropped / 86400.0,
                        .InGrace = s.InGrace});
  return sessions;
}

// `count` sessions of one user from one address, dropped one second apart from `first`.
std::vector<TSeen> Flood(const char* user, const char* address, int count, int first,
                         bool inGrace) {
  std::vector<TSeen> flood;
  for (int i = 0; i < count; ++i) flood.push_back({user, address, first + i, inGrace});
  return flood;
}

std::vector<TSeen> Join(std::vector<TSeen> a, const std::vector<TSeen>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct TCase {
  const char* Name;
  std::vector<TSeen> Seen;
  int32_t Keep;
  // The handles the sweep removes, in order.
  std::vector<int32_t> Removed;
  // The handle a full table frees.
  int32_t FirstToGo;
};

TEST(DroppedSessionOrder, FloodsGiveWayFirstAndGraceHoldsTheSweep) {
  const std::vector<TCase> cases{
      // A writer dropped after a reader's flood, everyone past the grace: the flood's oldest go.
      {"flood before an honest session, past the grace",
       Join(Flood("leitor", "10.0.0.9", 5, 0, false), {{"ana", "10.0.0.9", 10, false}}), 3,
       {1, 2, 3}, 1},
      // Inside the grace nothing goes for the count, not even the flood; a full table still
      // frees the flood's oldest.
      {"everyone inside the grace",
       Join(Flood("leitor", "10.0.0.9", 5, 0, true), {{"ana", "10.0.0.9", 10, true}}), 3, {}, 1},
      // The flood inside its grace holds the sweep: the writer past its grace, who dropped
      // fewer, stays too; a full table frees the flood's.
      {"flood inside its grace beside an honest session past it",
       Join({{"ana", "10.0.0.1", 0, false}}, Flood("leitor", "10.0.0.9", 5, 10, true)), 3, {}, 2},
      // The flood's sessions past their grace go first, its newer ones inside the grace stay.
      {"flood partly past its grace",
       Join(Join(Flood("leitor", "10.0.0.9", 2, 0, false), Flood("leitor", "10.0.0.9", 3, 5, true)),
            {{"ana", "10.0.0.1", 1, false}}),
       2, {1, 2}, 1},
      // Two flooders are evened out from the larger one down; the honest one stays.
      {"two floods",
       Join(Join(Flood("leitor", "10.0.0.9", 4, 0, false), Flood("aluno", "10.0.0.8", 2, 10, false)),
            {{"ana", "10.0.0.1", 20, false}}),
       3, {1, 2, 3, 5}, 1},
      // Users even: the busier address first, then the oldest.
      {"users even, address decides",
       {{"ana", "10.0.0.1", 0, false},
        {"bia", "10.0.0.2", 1, false},
        {"caio", "10.0.0.2", 2, false}},
       2, {2}, 2},
      {"all alike, the oldest first",
       {{"ana", "10.0.0.1", 5, false}, {"bia", "10.0.0.2", 1, false}, {"caio", "10.0.0.3", 3, false}},
       1, {2, 3}, 2},
      {"within the limit", Flood("leitor", "10.0.0.9", 3, 0, false), 3, {}, 1},
      {"no limit at all", Flood("leitor", "10.0.0.9", 2, 0, false), 0, {1, 2}, 1},
      {"none dropped", {}, 0, {}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<TDroppedSession> sessions = Sessions(c.Seen);
    EXPECT_EQ(DroppedSessionsBeyond(sessions, c.Keep), c.Removed);
    EXPECT_EQ(FirstDroppedSessionToGo(sessions), c.FirstToGo);
  }
}

}  // namespace
}  // namespace qdb
