/*
 * Picks dropped sessions for removal by repeated selection. The counts per user and per address
 * are built once; each round then scans for the first session to go, records its handle and takes
 * it out of the counts. Since a removal lowers two counts, the order can change between rounds, so
 * one sort at the start would not give the same result.
 */
#include "server/dropped_session_order.h"

#include <map>

namespace qdb {

namespace {

// The sessions still kept, with how many of them each user and each address has.
class TKeptSessions {
 public:
  explicit TKeptSessions(const std::vector<TDroppedSession>& dropped) : dropped_(dropped) {
    std::map<std::string, int32_t> users;
    std::map<std::string, int32_t> addresses;
    for (const TDroppedSession& session : dropped) {
      // An existing name keeps the number of its first appearance: users A, B, A become 0, 1, 0.
      const auto user = users.emplace(session.User, static_cast<int32_t>(users.size())).first;
      const auto address =
          addresses.emplace(session.Address, static_cast<int32_t>(addresses.size())).first;
      user_.push_back(user->second);
      address_.push_back(address->second);
      kept_.push_back(true);
    }
    userCount_.assign(users.size(), 0);
    addressCount_.assign(addresses.size(), 0);
    for (size_t i = 0; i < dropped.size(); ++i) {
      ++userCount_[user_[i]];
      ++addressCount_[address_[i]];
    }
  }

  // The kept session that goes first; -1 when none is kept.
  int32_t First() const {
    int32_t first = -1;
    for (size_t i = 0; i < dropped_.size(); ++i)
      if (kept_[i] && (first < 0 || GoesBefore(i, static_cast<size_t>(first))))
        first = static_cast<int32_t>(i);
    return first;
  }

  // Call it once at most for an index, as a second call would lower the counts again.
  void Remove(size_t i) {
    kept_[i] = false;
    --userCount_[user_[i]];
    --addressCount_[address_[i]];
  }

 private:
  bool GoesBefore(size_t a, size_t b) const {
    const TDroppedSession& x = dropped_[a];
    const TDroppedSession& y = dropped_[b];
    // With counts 3 and 2 the first user's session goes; that leaves 2 and 2, and the next rules
    // decide.
    if (userCount_[user_[a]] != userCount_[user_[b]])
      return userCount_[user_[a]] > userCount_[user_[b]];
    // Sessions past their grace rank ahead within equal user counts, so DroppedSessionsBeyond can
    // stop at the first one still in grace.
    if (x.InGrace != y.InGrace) return !x.InGrace;
    if (addressCount_[address_[a]] != addressCount_[address_[b]])
      return addressCount_[address_[a]] > addressCount_[address_[b]];
    if (x.LastConnected != y.LastConnected) return x.LastConnected < y.LastConnected;
    return x.Handle < y.Handle;
  }

  // Held by reference, so the caller's vector must outlive this object; user_, address_ and kept_
  // run parallel to it.
  const std::vector<TDroppedSession>& dropped_;
  std::vector<int32_t> user_;
  std::vector<int32_t> address_;
  std::vector<bool> kept_;
  // Indexed by the numbers in user_, not by session.
  std::vector<int32_t> userCount_;
  std::vector<int32_t> addressCount_;
};

}  // namespace

std::vector<int32_t> DroppedSessionsBeyond(const std::vector<TDroppedSession>& dropped,
                                           int32_t keep) {
  std::vector<int32_t> beyond;
  TKeptSessions kept(dropped);
  // With 5 sessions and a keep of 3, left takes the values 5 and 4, so two go at most.
  for (auto left = static_cast<int64_t>(dropped.size()); left > keep; --left) {
    const int32_t first = kept.First();
    // The user with the most dropped sessions has none whose grace is over.
    if (dropped[first].InGrace) break;
    beyond.push_back(dropped[first].Handle);
    kept.Remove(static_cast<size_t>(first));
  }
  return beyond;
}

int32_t FirstDroppedSessionToGo(const std::vector<TDroppedSession>& dropped) {
  const int32_t first = TKeptSessions(dropped).First();
  return first < 0 ? 0 : dropped[first].Handle;
}

}  // namespace qdb
