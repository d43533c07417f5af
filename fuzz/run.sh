#!/usr/bin/env bash
# Builds the PLY reader fuzzers with clang (incrementally) and runs each for a
# bounded time on its corpus; exits non-zero when a fuzzer finds a fault.
#   fuzz/run.sh [build-dir]     (default: build/fuzz)
# QORM_FUZZ_SECONDS sets the time per fuzzer (default 60; 0 skips the run),
# QORM_FUZZ_SEED the seed (default 1; 0 for a random one).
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

"$out/make_fuzz_seeds" "$out/seeds"
mkdir -p "$out/artifacts"
pids=()
for target in fuzz_splat_ply fuzz_ply_metadata; do
  mkdir -p "$out/corpus/$target"
  "$out/$target" "$out/corpus/$target" "$out/seeds" \
    -dict="$root/fuzz/ply.dict" -max_total_time="$seconds" -seed="$seed" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/artifacts/$target-" -print_final_stats=1 \
    >"$out/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    status=1
  fi
done
for target in fuzz_splat_ply fuzz_ply_metadata; do
  if grep -q "ERROR: libFuzzer\|ERROR: AddressSanitizer\|runtime error:\|==ERROR" "$out/$target.log"; then status=1; fi
  echo "$target: $(grep -m1 'stat::number_of_executed_units' "$out/$target.log" || echo 'no stats') (log: $out/$target.log)"
done
if [ $status != 0 ]; then
  echo "A fuzzer found a fault; see the logs and $out/artifacts" >&2
fi
exit $status
