#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (preset "fuzz") and runs each for
# SECONDS (default 20), starting from the seeds in fuzz/corpus/<target>/.
# New inputs go to a scratch corpus under the build folder, so the seeds in
# the repository stay small. Exits non-zero when a target finds a crash, a
# leak, a time-out or runs out of memory; the input is kept in
# build/fuzz/artifacts/.
#   usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(fuzz_rfc2217_parser fuzz_modem_at fuzz_receive fuzz_text_to_byte)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"

build=build/fuzz
mkdir -p "$build/artifacts"
status=0
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  work="$build/corpus/$name"
  mkdir -p "$work"
  dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  echo "== $target for ${seconds}s"
  if ! "$build/fuzz/$target" "$work" "fuzz/corpus/$name" "${dict[@]}" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
      >"$build/$name.log" 2>&1; then
    status=1
    echo "$target FAILED (log: $build/$name.log):"
    tail -n 40 "$build/$name.log"
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$build/$name.log" || true
done
exit $status
