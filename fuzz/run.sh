#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs each for the given number of
# seconds (default 10). Exits non-zero when a target finds a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARNOY_FUZZ=ON -DVARNOY_QT=OFF -DVARNOY_BENCH=OFF >/dev/null
cmake --build "$build" -j"${VARNOY_JOBS:-6}"

status=0
for target in "$build"/fuzz_*; do
  [[ -x "$target" ]] || continue
  name=$(basename "$target")
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  seeds=()
  [[ -d "fuzz/seeds/${name#fuzz_}" ]] && seeds=("fuzz/seeds/${name#fuzz_}")
  echo "== $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$artifacts" -print_final_stats=0 "$corpus" "${seeds[@]}" >"$build/$name.log" 2>&1; then
    echo "$name failed; see $build/$name.log and $artifacts"
    tail -n 40 "$build/$name.log"
    status=1
  else
    grep -E "^#[0-9]+.*DONE" "$build/$name.log" | tail -n 1 || true
  fi
done
exit $status
