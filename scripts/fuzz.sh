#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a
# bounded time, starting from its seed corpus in fuzz/corpus/<target>.
# Usage: scripts/fuzz.sh [seconds per target]   (default 30, or $VD_FUZZ_SECONDS)
# Exits non-zero when a target finds a crash, a sanitizer report, a leak, a
# time-out or a failed check; the input that caused it is kept in
# build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${VD_FUZZ_SECONDS:-30}}
targets=(json_reader_fuzz dispatch_args_fuzz matcher_fuzz)

bash scripts/install-deps.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVD_FUZZ=ON -DVD_SHELL=OFF -DVD_TESTS=OFF -DVD_BENCH=OFF -DVD_WERROR=ON >/dev/null
cmake --build build-fuzz --target "${targets[@]}"

status=0
for t in "${targets[@]}"; do
  findings=build-fuzz/findings/$t
  mkdir -p "$findings"
  # New inputs go to a scratch folder; the committed seeds stay as they are.
  scratch=$(mktemp -d)
  echo "== $t for ${seconds}s"
  if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 \
      "build-fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$scratch" "fuzz/corpus/$t" 2>"build-fuzz/$t.log"; then
    echo "!! $t found a problem (see build-fuzz/$t.log and $findings/)"
    tail -n 40 "build-fuzz/$t.log"
    status=1
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+[[:space:]]+DONE)' "build-fuzz/$t.log" || true
  fi
  rm -rf "$scratch"
done
exit $status
