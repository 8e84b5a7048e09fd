// LatestInstance<T>: for a component of which only the newest instance acts for the whole
// program (the balloon hints, the focus colour), the instances alive in the order they were
// made. An instance holds one as a member; when it is destroyed the one made before it becomes
// the newest again.
#pragma once

#include <algorithm>
#include <vector>

template <typename T>
class LatestInstance {
 public:
  explicit LatestInstance(T* self) : self_(self) { Alive().push_back(self); }
  ~LatestInstance() {
    auto& alive = Alive();
    alive.erase(std::remove(alive.begin(), alive.end(), self_), alive.end());
  }
  LatestInstance(const LatestInstance&) = delete;
  LatestInstance& operator=(const LatestInstance&) = delete;

  static T* Newest() { return Alive().empty() ? nullptr : Alive().back(); }
  bool IsNewest() const { return Newest() == self_; }

 private:
  static std::vector<T*>& Alive() {
    static std::vector<T*> alive;
    return alive;
  }
  T* self_;
};
