#!/usr/bin/env bash
# Fuzzes kelvane: builds the seven libFuzzer targets (clang 14 with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them one after another on every core for SECONDS in all,
# starting from the seeds, the corpus and every crash ever found. Each target's share of the time
# is inversely proportional to its speed, measured first on this machine (a few seconds each over
# the seeds), so that each target gets about as many executions. Prints, per target, its share,
# executions, executions per second, coverage and findings, and exits non-zero when anything was
# found.
#
#   fuzz/run.sh [--merge] [--each] [SECONDS]     (default 300)
#
# --merge adds the inputs that reached new coverage to fuzz/corpus/ (minimised).
# --each gives every target the whole SECONDS instead of a share of it.
# Findings are kept under build-fuzz/runs/; copy one into fuzz/regressions/TARGET/ once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
merge=0
each=0
while [ $# -gt 0 ]; do
  case "$1" in
    --merge) merge=1; shift ;;
    --each) each=1; shift ;;
    *) break ;;
  esac
done
seconds=${1:-300}

scripts/install-deps.sh --fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DKELVANE_FUZZ=ON -DBUILD_TESTING=OFF \
  -DKELVANE_BUILD_BENCH=OFF -DKELVANE_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_extract fuzz_inflate fuzz_png_writer \
  fuzz_pack fuzz_preview fuzz_manifest fuzz_patch >/dev/null

targets=(extract inflate png_writer pack preview manifest patch)
cores=$(nproc)
run=build-fuzz/runs/$(date +%Y%m%d-%H%M%S)
# Inputs no larger than a few small pictures need: larger ones only slow every execution down.
declare -A max_len=([extract]=8192 [inflate]=8192 [png_writer]=4096 [pack]=8192 [preview]=8192
  [manifest]=8192 [patch]=16384)

# Executions per second of each target on one core, from a short run over its seeds.
declare -A weight
if [ "$each" = 0 ]; then
  declare -A rate
  sum=0
  for t in "${targets[@]}"; do
    probe=$root/$run/probe-$t
    mkdir -p "$probe"
    (cd "$probe" && "$root/build-fuzz/fuzz/fuzz_$t" -max_total_time=3 -print_final_stats=1 \
        -max_len="${max_len[$t]}" "$probe" "$root/fuzz/seeds/$t" >probe.log 2>&1) || true
    r=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$probe/probe.log" | tail -1)
    rate[$t]=$(( ${r:-1} > 0 ? ${r:-1} : 1 ))
    # The share is proportional to 1 / rate: scaled by 10^9 to stay in integers.
    sum=$((sum + 1000000000 / ${rate[$t]}))
  done
  for t in "${targets[@]}"; do
    weight[$t]=$(( (100 * (1000000000 / ${rate[$t]}) + sum / 2) / sum ))
    echo "fuzz: $t runs ${rate[$t]} inputs a second on one core: ${weight[$t]}% of the time"
  done
fi
status=0
report=()
for t in "${targets[@]}"; do
  if [ "$each" = 1 ]; then share=$seconds; else share=$((seconds * ${weight[$t]} / 100)); fi
  [ "$share" -ge 1 ] || share=1
  dir=$root/$run/$t
  mkdir -p "$dir/new" "$dir/findings"
  # Every core fuzzes this target; the workers share the new corpus folder.
  (cd "$dir" && "$root/build-fuzz/fuzz/fuzz_$t" -jobs="$cores" -workers="$cores" \
      -max_total_time="$share" -print_final_stats=1 -dict="$root/fuzz/kelvane.dict" \
      -max_len="${max_len[$t]}" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$dir/findings/" \
      "$dir/new" "$root/fuzz/seeds/$t" "$root/fuzz/corpus/$t" "$root/fuzz/regressions/$t" \
      >/dev/null 2>&1) || true
  execs=0; cov=0
  for log in "$dir"/fuzz-*.log; do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    c=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}' || true)
    execs=$((execs + ${n:-0}))
    [ "${c:-0}" -gt "$cov" ] && cov=$c
  done
  findings=$(find "$dir/findings" -type f | wc -l)
  [ "$findings" -eq 0 ] || status=1
  report+=("$(printf '%-10s %5d s   executions %10d   per second %7d   coverage %5d edges   findings %d' \
    "$t" "$share" "$execs" $((execs / share)) "$cov" "$findings")")
  if [ "$merge" = 1 ] && [ "$findings" -eq 0 ]; then
    mkdir -p "$dir/merged"
    "$root/build-fuzz/fuzz/fuzz_$t" -merge=1 -max_len="${max_len[$t]}" "$dir/merged" \
      "$root/fuzz/corpus/$t" "$dir/new" >/dev/null 2>&1
    find "$root/fuzz/corpus/$t" -type f ! -name '.*' -delete
    cp "$dir/merged"/* "$root/fuzz/corpus/$t/" 2>/dev/null || true
  fi
done
[ "$each" = 1 ] && total=$((seconds * ${#targets[@]})) || total=$seconds
echo "fuzz: $total s on $cores cores; logs and findings in $run"
printf '%s\n' "${report[@]}"
for t in "${targets[@]}"; do
  find "$root/$run/$t/findings" -type f -printf "finding: %p\n"
done
exit $status
