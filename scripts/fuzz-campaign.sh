#!/usr/bin/env bash
# A fuzzing campaign that accumulates over sessions: runs each harness of a
# libFuzzer build in turn, at nice 19, merges what adds coverage into
# fuzz/corpus/<harness>, and appends each harness's executions and findings to
# the ledger in docs/fuzzing.md, so totals add up across runs and machines.
#
#   scripts/fuzz-campaign.sh [-b BUILD] [-t SECONDS] [-j JOBS] [-u UNTIL] [HARNESS...]
#     -b  build tree with BEX_FUZZ=ON (default build/fuzz); with BEX_SANITIZE
#         off it is the faster fuzzer-only build, and the ledger says which ran
#     -t  seconds per harness and round (default 600)
#     -j  libFuzzer -jobs/-workers (default 1: the machine is shared)
#     -u  keep running rounds until this time (anything `date -d` reads);
#         without it, one round
#   scripts/fuzz-campaign.sh --totals   prints the ledger's totals per harness
#
# Crashes, leaks, timeouts and out-of-memory inputs land in
# BUILD/campaign/findings/<harness>/; each one is fixed and its input kept in
# fuzz/corpus/<harness> so that the replay test runs it from then on.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
ledger=$root/docs/fuzzing.md
all_harnesses=(lz_decoder ppm_decoder filter_vm script archive translation)

totals() {
  awk -F'|' '/^\| 20[0-9][0-9]-/ {
      h = $3; gsub(/ /, "", h); e = $5; gsub(/[ ,]/, "", e); f = $6; gsub(/ /, "", f)
      runs[h] += e; finds[h] += f
    }
    END { for (h in runs) printf "%-12s %15d executions %4d findings\n", h, runs[h], finds[h] }' "$ledger" | sort
}
[ "${1:-}" = "--totals" ] && { totals; exit 0; }

build=$root/build/fuzz seconds=600 jobs=1 until=
while getopts "b:t:j:u:" option; do
  case $option in
    b) build=$(cd "$OPTARG" && pwd) ;;
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    u) until=$(date -d "$OPTARG" +%s) || exit 2 ;;
    *) sed -n '2,/^set -u/p' "$0" | sed '$d'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=("${all_harnesses[@]}")
grep -q '^BEX_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null || { echo "$build is not a fuzz build"; exit 2; }
if grep -q '^BEX_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then kind="ASan+UBSan"; else kind="fuzzer only"; fi

# Started with setsid, the campaign is a scheduler autogroup of its own, and
# the kernel shares a core between autogroups before nice counts: a benchmark
# on the same core got half of it. The group's own nice fixes that.
[ "$(ps -o sid= -p $$ | tr -d ' ')" = "$$" ] && { echo 19 >/proc/self/autogroup; } 2>/dev/null

# A memory-backed folder for the archive harness's scratch files.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
# The harnesses allocate and free large buffers for every input. The default
# quarantine (256 MB) and allocation stacks made that many times slower, and
# memory handed back to the system came back as page faults; a finding is
# replayed with the full settings to read its report.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=4:malloc_context_size=0:allocator_release_to_os_interval_ms=-1}
# In the fuzzer-only build the same blocks come from the C library, which
# maps and unmaps anything past 128 KB afresh each time.
export GLIBC_TUNABLES=${GLIBC_TUNABLES:-glibc.malloc.mmap_threshold=67108864:glibc.malloc.trim_threshold=268435456}

declare -A executions findings
for h in "${harnesses[@]}"; do executions[$h]=0 findings[$h]=0; done
started=$(date -u +%Y-%m-%d)

# Appends one ledger row per harness that ran: at the end, or when stopped.
record() {
  trap - INT TERM EXIT
  [ -f "$ledger" ] || { echo "ledger $ledger missing"; exit 1; }
  for h in "${harnesses[@]}"; do
    [ "${executions[$h]}" -gt 0 ] || continue
    printf '| %s | %s | %s | %d | %d |\n' "$started" "$h" "$kind" "${executions[$h]}" "${findings[$h]}" >>"$ledger"
  done
  totals
}
trap 'record; exit 130' INT TERM
trap record EXIT

# run HARNESS SECONDS: one libFuzzer run, then its new inputs merged
run() {
  local h=$1 limit=$2 binary=$build/fuzz/$1_fuzz
  local work=$build/campaign/work/$h logs=$build/campaign/logs/$h found=$build/campaign/findings/$h
  [ -x "$binary" ] || { echo "no $binary: build it first"; return 1; }
  rm -rf "$work" "$logs"; mkdir -p "$work" "$logs" "$found"
  local before; before=$(ls "$found" | wc -l)
  local common=(-timeout=10 -rss_limit_mb=2048)
  [ "$h" = archive ] && common+=(-detect_leaks=0)
  local flags=("${common[@]}" -max_total_time="$limit" -print_final_stats=1 -artifact_prefix="$found/")
  # The fuzz build cuts script lines at 256 bytes and text blocks at 1 KB;
  # inputs past a block and some reach nothing new, and mutating them cost
  # most of the run time.
  [ "$h" = script ] && flags+=(-dict="$root/fuzz/script.dict" -max_len=1200)
  # -jobs writes one log per job into the current folder.
  if [ "$jobs" -gt 1 ]; then flags+=(-jobs="$jobs" -workers="$jobs"); fi
  ( cd "$logs" && exec nice -n 19 "$binary" "${flags[@]}" "$work" "$root/fuzz/corpus/$h" >"$logs/main.log" 2>&1 )
  # Each process prints its count at its end, a crash included; a process
  # killed harder leaves its last progress line. With -jobs the main log
  # repeats the workers' logs.
  local n=0 f count
  for f in "$logs"/*.log; do
    [ "$jobs" -gt 1 ] && [ "$f" = "$logs/main.log" ] && continue
    count=$(sed -n 's/^stat::number_of_executed_units: *//p' "$f" | tail -1)
    [ -n "$count" ] || count=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$f" | tail -1)
    n=$((n + ${count:-0}))
  done
  local new=$(( $(ls "$found" | wc -l) - before ))
  executions[$h]=$((executions[$h] + n))
  findings[$h]=$((findings[$h] + new))
  local added
  added=$(cd "$logs" && nice -n 19 "$binary" -merge=1 "${common[@]}" "$root/fuzz/corpus/$h" "$work" 2>&1 | sed -n 's/.*MERGE-OUTER: \([0-9]*\) new files.*/\1/p')
  echo "$(date -u +%H:%M) $h ($kind): $n executions, $new findings, ${added:-0} inputs added to fuzz/corpus/$h"
}

while :; do
  for h in "${harnesses[@]}"; do
    limit=$seconds
    if [ -n "$until" ]; then
      left=$((until - $(date +%s)))
      [ "$left" -ge 30 ] || break 2
      [ "$left" -lt "$limit" ] && limit=$left
    fi
    run "$h" "$limit"
  done
  [ -n "$until" ] || break
done
