#!/usr/bin/env bash
# Soak run: the offline renderer plays the saver for many ticks under
# AddressSanitizer and UBSan, printing its peak and current resident memory
# at fixed tick counts. Fails on any sanitizer report, on a leak at exit, or
# when the peak grows past a small tolerance after the first sample.
#
#   bash scripts/soak.sh            # 1,000,000 ticks at 1920x1080, a sample every 100,000
#   bash scripts/soak.sh --ci       # 24,000 ticks at 320x240, a sample every 4,000
#
# Options (after --ci, to override it): --ticks N, --size WxH, --frequency N,
# --every N (ticks between samples), --tolerance-kb N (default: 2% of the
# first sample, at least 2048), --build DIR (an existing sanitizer build to
# use; by default build-soak/ is configured here, with clang when it is
# there), --log FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

# A bad option ends the script with one line and status 2.
refuse() { echo "soak.sh: $*" >&2; exit 2; }
# The value of option $1, which must be there ($# > 1); for a count, a whole
# number of 1 or more (0 of them would divide by zero or sample nothing).
value_of() { (($# > 1)) && [ -n "$2" ] || refuse "$1 needs a value"; }
count_of() { value_of "$@"; [[ $2 =~ ^[1-9][0-9]*$ ]] || refuse "$1 needs a whole number of 1 or more, not '$2'"; }

ticks=1000000 size=1920x1080 frequency=5 every=100000 tolerance_kb= build= log=
while (($#)); do
  case "$1" in
    --ci) ticks=24000 size=320x240 every=4000 ;;
    --ticks) count_of "$@"; ticks=$2; shift ;;
    --size)
      value_of "$@"
      [[ $2 =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || refuse "--size needs WxH, as 640x480, not '$2'"
      size=$2; shift ;;
    --frequency) count_of "$@"; frequency=$2; shift ;;
    --every) count_of "$@"; every=$2; shift ;;
    --tolerance-kb)
      value_of "$@"
      [[ $2 =~ ^[0-9]+$ ]] || refuse "--tolerance-kb needs a whole number, not '$2'"
      tolerance_kb=$2; shift ;;
    --build) value_of "$@"; build=$2; shift ;;
    --log) value_of "$@"; log=$2; shift ;;
    *) refuse "unknown argument '$1'" ;;
  esac
  shift
done
((every <= ticks)) || refuse "--every $every is more than the $ticks ticks: no sample would be taken"

if [ -z "$build" ]; then
  build=build-soak
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Optimised, and with clang, whose sanitized full-screen tick runs about
  # twice as fast as gcc's here, so that a million ticks take hours, not a day.
  compilers=()
  command -v clang++ >/dev/null && compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUPOMO_SANITIZE=ON -DRUPOMO_BUILD_TESTS=OFF \
    -DRUPOMO_BUILD_BENCH=OFF -DRUPOMO_BACKEND=none -DCMAKE_UNITY_BUILD=ON "${compilers[@]}" "${launcher[@]}" >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target rupomosaver-render >/dev/null
render="$build/bin/rupomosaver-render"
grep -q -- '--memory-every' <("$render" --help) || { echo "soak.sh: $render lacks --memory-every" >&2; exit 2; }
[ -n "$log" ] || log="$build/soak-$size-$ticks.log"

# ASan keeps freed blocks resident in a quarantine until it is full (256 MB by
# default), which would read as growth for most of a run. A small one fills
# within the first sample, so that later growth is the program's own.
export ASAN_OPTIONS="detect_leaks=1:quarantine_size_mb=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

echo "soak: $ticks ticks at $size, frequency $frequency, a sample every $every ticks ($render)"
start=$SECONDS
status=0
"$render" --size "$size" --frequency "$frequency" --ticks "$ticks" --memory-every "$every" |
  while read -r word tick _ hwm _ rss; do
    [ "$word" = memory ] || continue
    printf 'tick %8d  VmHWM %7d kB  VmRSS %7d kB  %6d s\n' "$tick" "$hwm" "$rss" $((SECONDS - start))
  done | tee "$log" || status=$?
if ((status != 0)); then
  echo "soak: FAILED, the renderer ended with status $status (see its report above)" >&2
  exit 1
fi

awk -v want=$((ticks / every)) -v tolerance="$tolerance_kb" '
  { n++; hwm[n] = $4; rss[n] = $7 }
  END {
    if (n != want) { printf "soak: FAILED, %d samples instead of %d\n", n, want; exit 1 }
    limit = tolerance != "" ? tolerance : (hwm[1] * 0.02 > 2048 ? int(hwm[1] * 0.02) : 2048)
    worst = 0
    for (i = 2; i <= n; i++) if (hwm[i] - hwm[1] > worst) worst = hwm[i] - hwm[1]
    printf "soak: peak %d kB at the first sample, %d kB more at most later (tolerance %d kB), last VmRSS %d kB\n",
      hwm[1], worst, limit, rss[n]
    if (worst > limit) { print "soak: FAILED, the peak memory grew"; exit 1 }
    print "soak: passed"
  }' "$log"
