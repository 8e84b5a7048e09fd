// QDB_INVARIANT: stops the process on a broken invariant in the builds that check them, and
// neither stops nor evaluates its condition in the others.
#include "engine/base/invariant.h"

#include <gtest/gtest.h>

namespace qdb {
namespace {

#if defined(QDB_CHECK_INVARIANTS)

TEST(InvariantDeathTest, ABrokenInvariantStopsTheProcessNamingIt) {
  const int depth = -1;
  EXPECT_DEATH(QDB_INVARIANT(depth >= 0, "a flush's depth is never negative"),
               "invariant broken: a flush's depth is never negative \\(depth >= 0\\)");
}

TEST(InvariantTest, AKeptInvariantGoesOnHavingEvaluatedItsConditionOnce) {
  int evaluated = 0;
  QDB_INVARIANT(++evaluated == 1, "evaluated once");
  EXPECT_EQ(evaluated, 1);
}

#else

TEST(InvariantTest, ABrokenInvariantIsNeitherCheckedNorEvaluated) {
  int evaluated = 0;
  QDB_INVARIANT(++evaluated < 0, "never checked in this build");
  EXPECT_EQ(evaluated, 0);
}

#endif

}  // namespace
}  // namespace qdb
