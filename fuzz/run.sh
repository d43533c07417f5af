#!/usr/bin/env bash
# Builds the scene reader fuzzers with clang (incrementally) and runs each for
# a bounded time on its corpus, two at a time; exits non-zero when a fuzzer
# finds a fault.
#   fuzz/run.sh [build-dir]     (default: build/fuzz)
# QORM_FUZZ_SECONDS sets the whole run's time (default 60; 0 skips the run),
# shared out among the fuzzers; QORM_FUZZ_SEED the seed (default 1; 0 for a
# random one).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/fuzz}
seconds=${QORM_FUZZ_SECONDS:-60}
# A fixed seed makes a run reproducible (the same inputs in the same order on
# the same corpus); QORM_FUZZ_SEED=0 lets libFuzzer pick one.
seed=${QORM_FUZZ_SEED:-1}

if [ ! -f "$out/CMakeCache.txt" ]; then
  cmake -S "$root/fuzz" -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$out" -j"$(nproc)"
[ "$seconds" = 0 ] && exit 0

"$out/make_fuzz_seeds" "$out/seeds" "$out/seeds_formats"
mkdir -p "$out/artifacts"
# Each fuzzer target with its seeds and dictionary, run two at a time (one per
# core) for a share of the time: the whole run takes about QORM_FUZZ_SECONDS.
targets=(fuzz_splat_ply fuzz_ply_metadata fuzz_compressed_ply fuzz_spz fuzz_sog fuzz_splat)
declare -A seeds=([fuzz_splat_ply]="$out/seeds" [fuzz_ply_metadata]="$out/seeds"
  [fuzz_compressed_ply]="$out/seeds_formats/compressed_ply" [fuzz_spz]="$out/seeds_formats/spz"
  [fuzz_sog]="$out/seeds_formats/sog" [fuzz_splat]="$out/seeds_formats/splat")
share=$(( (seconds * 2 + ${#targets[@]} - 1) / ${#targets[@]} ))
status=0
run_one() {
  local target=$1 dict=()
  case $target in fuzz_splat_ply|fuzz_ply_metadata|fuzz_compressed_ply) dict=(-dict="$root/fuzz/ply.dict") ;; esac
  mkdir -p "$out/corpus/$target"
  "$out/$target" "$out/corpus/$target" "${seeds[$target]}" \
    "${dict[@]}" -max_total_time="$share" -seed="$seed" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/artifacts/$target-" -print_final_stats=1 \
    >"$out/$target.log" 2>&1
}
for (( i = 0; i < ${#targets[@]}; i += 2 )); do
  pids=()
  for target in "${targets[@]:i:2}"; do
    run_one "$target" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    if ! wait "$pid"; then status=1; fi
  done
done
for target in "${targets[@]}"; do
  if grep -q "ERROR: libFuzzer\|ERROR: AddressSanitizer\|runtime error:\|==ERROR" "$out/$target.log"; then status=1; fi
  echo "$target: $(grep -m1 'stat::number_of_executed_units' "$out/$target.log" || echo 'no stats') (log: $out/$target.log)"
done
if [ $status != 0 ]; then
  echo "A fuzzer found a fault; see the logs and $out/artifacts" >&2
fi
exit $status
