#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UBSan
# (build-fuzz/) and runs them, one at a time.
#
#   bash scripts/fuzz.sh                 # every target for 10 minutes
#   bash scripts/fuzz.sh --time 1800 png # one target for 30 minutes
#   bash scripts/fuzz.sh --runs 10000000 --time 1800   # whichever comes first
#   bash scripts/fuzz.sh --ci            # every target for a fixed, short number of runs
#   bash scripts/fuzz.sh --ci --build build-san   # in an existing build configured with
#                                        # clang, -DRUPOMO_SANITIZE=ON and -DRUPOMO_FUZZ=ON
#
# The seeds in tests/fuzz/corpus/<target>/ are only read. A long run keeps
# what it finds in build-fuzz/corpus/<target>/; a crashing or failing input
# lands in build-fuzz/findings/. A finding ends the script with status 1:
# fix it, and keep the input in the seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(ini bmp command_line png)
# Runs per target in CI: a few seconds each under the sanitizers. They show
# that every target still runs and finds nothing near its seeds; the long
# runs are this script's without --ci.
declare -A ci_runs=([ini]=25000 [bmp]=50000 [command_line]=50000 [png]=25000)

# A bad option ends the script with one line and status 2.
refuse() { echo "fuzz.sh: $*" >&2; exit 2; }
# The value of option $1, which must be there ($# > 1) and, for a count, a
# whole number of 1 or more.
value_of() { (($# > 1)) && [ -n "$2" ] || refuse "$1 needs a value"; }
count_of() { value_of "$@"; [[ $2 =~ ^[1-9][0-9]*$ ]] || refuse "$1 needs a whole number of 1 or more, not '$2'"; }

ci=false time_limit= run_limit= build= targets=()
while (($#)); do
  case "$1" in
    --ci) ci=true ;;
    --build) value_of "$@"; build=$2; shift ;;
    --time) count_of "$@"; time_limit=$2; shift ;;
    --runs) count_of "$@"; run_limit=$2; shift ;;
    -*) refuse "unknown option '$1'" ;;
    *)
      [[ " ${all_targets[*]} " == *" $1 "* ]] || refuse "no target '$1' (targets: ${all_targets[*]})"
      targets+=("$1") ;;
  esac
  shift
done
((${#targets[@]})) || targets=("${all_targets[@]}")
[ -n "$time_limit$run_limit" ] || time_limit=600

if [ -z "$build" ]; then
  build=build-fuzz
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUPOMO_FUZZ=ON \
    -DRUPOMO_SANITIZE=ON -DRUPOMO_BUILD_TESTS=OFF -DRUPOMO_BUILD_BENCH=OFF \
    -DRUPOMO_BACKEND=none -DCMAKE_UNITY_BUILD=ON -DRUPOMO_WERROR=ON "${launcher[@]}" >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}")

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
mkdir -p "$build/findings" "$build/logs"
failed=()
for target in "${targets[@]}"; do
  seeds=tests/fuzz/corpus/$target
  [ -d "$seeds" ] || { echo "fuzz.sh: no seeds in $seeds" >&2; exit 2; }
  if $ci; then
    # A throw-away folder takes the new inputs; a fixed seed repeats the run.
    corpus=$(mktemp -d "$build/ci-corpus.XXXXXX")
    budget=(-runs="${ci_runs[$target]}" -seed=1)
  else
    corpus=$build/corpus/$target
    mkdir -p "$corpus"
    budget=()
    [ -z "$run_limit" ] || budget+=(-runs="$run_limit")
    [ -z "$time_limit" ] || budget+=(-max_total_time="$time_limit")
  fi
  log=$build/logs/$target.log
  status=0
  "$build/bin/fuzz_$target" "${budget[@]}" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target-" "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  if $ci; then rm -rf "$corpus"; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)
  if ((status != 0)); then
    tail -n 60 "$log" >&2
    echo "fuzz $target: FAILED (status $status), input in $build/findings/, log $log" >&2
    failed+=("$target")
  else
    echo "fuzz $target: ${runs:-?} runs, ${rate:-?} runs/s, peak ${peak:-?} MB, no finding"
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
