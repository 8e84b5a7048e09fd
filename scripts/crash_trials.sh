#!/usr/bin/env bash
# Crash trials of the lending workstation (not part of `make test`; the bounded versions are in
# the storage tests). Runs N kill trials (default 1,000): a workstation lends items, each loan a
# transaction committed with a forced flush, and is killed with SIGKILL at a random moment; a new
# process then opens the folder and checks it. Then the torn-write sweep: one loan's commit stopped
# by the fault point at each of its writes, whole and torn half-way. Prints the table of outcomes.
#
#   scripts/crash_trials.sh [TRIALS] [SEED]
#
# The helper comes from build/ unless LOAN_CRASH_HELPER names it; SCRATCH names the work folder.
set -euo pipefail

trials=${1:-1000}
seed=${2:-43}
root=$(cd "$(dirname "$0")/.." && pwd)
helper=${LOAN_CRASH_HELPER:-$root/build/tests/engine/storage/loan_crash_helper}
[[ -x $helper ]] || { echo "no helper at $helper: build the target loan_crash_helper" >&2; exit 1; }
scratch=${SCRATCH:-$(mktemp -d /tmp/crash_trials.XXXXXX)}
trap 'rm -rf "$scratch"' EXIT
RANDOM=$seed

# One outcome per trial: each column counts the trials that showed it.
declare -A total
for column in trials clean repair lost half unopenable; do total[kill_$column]=0; total[torn_$column]=0; done

# Classifies the check of folder $2 for the row $1, the highest acknowledged loan being $3; sets
# `next` to the loan after the highest found.
classify() {
  local row=$1 folder=$2 acked=$3 line
  line=$("$helper" check "$folder" || true)
  # A check that could not even open the database counts as unopenable and needing repair.
  [[ $line == loans* ]] || line="loans 0 lines 0 verified 0 halfwritten 0 unopenable 1 lookups 0 max $acked"
  read -r _ loans _ lines _ verified _ half _ unopenable _ lookups _ max <<<"$line"
  local bad=0
  total[${row}_trials]=$((total[${row}_trials] + 1))
  if [[ $verified != 1 || $lookups != 0 ]]; then total[${row}_repair]=$((total[${row}_repair] + 1)); bad=1; fi
  if (( max < acked )); then total[${row}_lost]=$((total[${row}_lost] + 1)); bad=1; fi
  if [[ $half != 0 || $loans != "$max" || $lines != "$max" ]]; then
    total[${row}_half]=$((total[${row}_half] + 1)); bad=1
  fi
  if [[ $unopenable != 0 ]]; then total[${row}_unopenable]=$((total[${row}_unopenable] + 1)); bad=1; fi
  (( bad )) || total[${row}_clean]=$((total[${row}_clean] + 1))
  next=$((max + 1))
}

library=$scratch/library/
mkdir -p "$library"
"$helper" create "$library" >/dev/null
"$helper" lend "$library" 1 3 >/dev/null
cp -r "$library" "$scratch/template"

next=4
for ((trial = 1; trial <= trials; trial++)); do
  out=$scratch/lend.out
  : >"$out"
  "$helper" lend "$library" "$next" 100000 >"$out" &
  pid=$!
  until grep -q ready "$out" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.005
  done
  sleep "0.0$((RANDOM % 60 + 10))"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  acked=$(grep -o 'ack [0-9]*' "$out" | tail -1 | cut -d' ' -f2 || true)
  classify kill "$library" "${acked:-0}"
  if (( trial % 100 == 0 )); then echo "  $trial kill trials done" >&2; fi
done

writes=$(cp -r "$scratch/template" "$scratch/count" && "$helper" lend "$scratch/count/" 4 1 0 0 |
  grep writes | cut -d' ' -f2)
for torn in 0 1; do
  for ((stop = 1; stop <= writes; stop++)); do
    rm -rf "$scratch/sweep"
    cp -r "$scratch/template" "$scratch/sweep"
    "$helper" lend "$scratch/sweep/" 4 1 "$stop" "$torn" >/dev/null || true
    classify torn "$scratch/sweep/" 3
  done
done

printf '%-28s %8s %8s %15s %22s %13s %12s\n' "" trials clean "needing repair" "acknowledged but lost" \
  half-written unopenable
for row in kill torn; do
  label="kill trials (seed $seed)"
  [[ $row == torn ]] && label="torn-write sweep ($writes writes)"
  printf '%-28s %8d %8d %15d %22d %13d %12d\n' "$label" "${total[${row}_trials]}" \
    "${total[${row}_clean]}" "${total[${row}_repair]}" "${total[${row}_lost]}" \
    "${total[${row}_half]}" "${total[${row}_unopenable]}"
done
