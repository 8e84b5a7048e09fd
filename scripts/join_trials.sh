#!/usr/bin/env bash
# The long run of the differential join test (not part of `make test`, which runs its seeded share
# of 2,000 statements): N random join statements (default 50,000) over small tables, each answer
# compared with the rows a nested loop gives; every difference is printed reduced to the
# statements that make its tables and the SELECT, with the rows expected and answered (the first
# 20 of a run). A few minutes for 50,000.
#
#   scripts/join_trials.sh [STATEMENTS] [SEED]
#
# The test program comes from build/ unless ENGINE_SQL_TESTS names it.
set -euo pipefail

statements=${1:-50000}
seed=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
program=${ENGINE_SQL_TESTS:-$root/build/tests/engine_sql_tests}
[[ -x $program ]] || { echo "no test program at $program: build the target engine_sql_tests" >&2; exit 1; }
QDB_JOIN_STATEMENTS=$statements QDB_JOIN_SEED=$seed exec "$program" \
  --gtest_filter=JoinConditionsTest.EveryJoinAnswersTheNestedLoopsRows
