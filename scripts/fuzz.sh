#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time: fuzz.sh BUILD_DIR SECONDS
# A target starts from the seeds its build wrote (BUILD_DIR/corpus/NAME), when there are any,
# and runs the seconds its build put in BUILD_DIR/corpus/NAME.seconds instead, when less.
# Each target runs on one thread, so as many run at once as there are cores; each still gets
# its whole time, and their reports are printed in name order once all have ended.
set -euo pipefail
dir=$1
seconds=${2:-20}
jobs=$(nproc)
results=$(mktemp -d)

# Runs one target into results/NAME.{out,status}; its work folder is kept when it fails.
run_target() {
  local target=$1 name work run
  name=$(basename "$target" _fuzz)
  work=$(mktemp -d)
  mkdir -p "$work/corpus"
  if [ -d "$dir/corpus/$name" ]; then cp -r "$dir/corpus/$name/." "$work/corpus/"; fi
  run=$seconds
  if [ -f "$dir/corpus/$name.seconds" ] && [ "$(cat "$dir/corpus/$name.seconds")" -lt "$run" ]; then
    run=$(cat "$dir/corpus/$name.seconds")
  fi
  {
    echo "-- $name for ${run}s"
    if "$target" -max_total_time="$run" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1; then
      grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "$work/log" | tail -n 2
      rm -rf "$work"
      echo 0 >"$results/$name.status"
    else
      tail -n 40 "$work/log"
      echo "fuzz target $name failed; artifacts in $work"
      echo 1 >"$results/$name.status"
    fi
  } >"$results/$name.out" 2>&1
}

targets=()
for target in "$dir"/bin/*_fuzz; do
  [ -x "$target" ] && targets+=("$target")
done
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets built"
  exit 0
fi
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_target "$target" &
done
wait
failed=0
for target in "${targets[@]}"; do
  name=$(basename "$target" _fuzz)
  cat "$results/$name.out"
  [ "$(cat "$results/$name.status" 2>/dev/null || echo 1)" = 0 ] || failed=1
done
rm -rf "$results"
exit "$failed"
