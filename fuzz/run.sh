#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs each for the given number of
# seconds (default 10), all at once. Exits non-zero when a target finds a crash.
#
# Each target takes inputs up to its own size: large enough to go well past the limits it
# guards (100 levels of JSON, 256 of XML) and to hold the 200 KB nesting that once
# overflowed the stack; fuzz/seeds/<target> holds real files to start from.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARNOY_FUZZ=ON -DVARNOY_QT=OFF -DVARNOY_BENCH=OFF >/dev/null
cmake --build "$build" -j"${VARNOY_JOBS:-6}"

declare -A maxLen=(
  [fuzz_xml_node]=1048576
  [fuzz_xml_plain]=1048576
  [fuzz_settings_read]=1048576
  [fuzz_settings_file]=1048576
  [fuzz_settings_json]=1048576
  [fuzz_persisted_state]=1048576
  [fuzz_menu_file]=1048576
  [fuzz_json_file]=1048576
  [fuzz_product_reply]=1048576
)

pids=()
names=()
for target in "$build"/fuzz_*; do
  [[ -x "$target" ]] || continue
  name=$(basename "$target")
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  seeds=()
  [[ -d "fuzz/seeds/${name#fuzz_}" ]] && seeds=("fuzz/seeds/${name#fuzz_}")
  echo "== $name for ${seconds}s, inputs up to ${maxLen[$name]:-65536} bytes"
  "$target" -max_total_time="$seconds" -max_len="${maxLen[$name]:-65536}" -rss_limit_mb=2048 -timeout=30 \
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
    echo "${name}: $(grep -E "^#[0-9]+.*DONE" "$build/$name.log" | tail -n 1 || true)"
  fi
done
exit $status
