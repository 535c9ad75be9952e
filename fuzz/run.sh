#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs each for the given number of
# seconds (default 10), all at once. Exits non-zero when a target finds a crash.
#
# fuzz/seeds/<target> holds real files to start from, among them the 200 KB nesting that
# once overflowed the stack.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARNOY_FUZZ=ON -DVARNOY_QT=OFF -DVARNOY_BENCH=OFF >/dev/null
cmake --build "$build" -j"${VARNOY_JOBS:-6}"

# Every target takes inputs up to 1 MB. Length control starts libFuzzer on small inputs
# and grows them slowly, so each target also starts from generated seeds of 600 KB or more
# (fuzz/large_seeds.py): the limit then stands at their size from the first run.
maxLen=${VARNOY_FUZZ_MAX_LEN:-1048576}
large="$build/seeds-large"
rm -rf "$large"
targets=()
for target in "$build"/fuzz_*; do
  [[ -x "$target" ]] && targets+=("$(basename "$target")")
done
python3 fuzz/large_seeds.py "$large" "${targets[@]#fuzz_}"

pids=()
names=()
for name in "${targets[@]}"; do
  target="$build/$name"
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  seeds=("$large/${name#fuzz_}")
  [[ -d "fuzz/seeds/${name#fuzz_}" ]] && seeds+=("fuzz/seeds/${name#fuzz_}")
  echo "== $name for ${seconds}s, inputs up to $maxLen bytes"
  "$target" -max_total_time="$seconds" -max_len="$maxLen" -rss_limit_mb=2048 -timeout=30 \
    -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus" "${seeds[@]}" >"$build/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done

status=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if ! wait "${pids[$i]}"; then
    echo "${name} failed; see $build/$name.log and $build/artifacts/$name/"
    tail -n 40 "$build/$name.log"
    status=1
  else
    # "lim:" is the largest input length the run was trying at its end.
    echo "${name}: $(grep -E "^#[0-9]+.*DONE" "$build/$name.log" | tail -n 1 || true)"
    echo "${name}: largest input run $(grep -Eo "lim: [0-9]+" "$build/$name.log" | sort -t' ' -k2 -n | tail -n 1 || true)"
  fi
done
exit $status
