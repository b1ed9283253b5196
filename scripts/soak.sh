#!/usr/bin/env bash
# Plays the random painter (tests/app/RandomWorkTests.cpp) on new seeds for as long as asked:
#   soak.sh MINUTES [--asan] [STEPS_PER_SEED]
# in the optimised tree (build/) or the ASan+UBSan tree (build-asan/, made as test.sh makes it),
# each built first. Says how many steps ran on which seeds; stops at the first failing seed and
# prints it with its steps (TAVRIK_RANDOM_SEED=that seed replays it in app_tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:?usage: soak.sh MINUTES [--asan] [STEPS_PER_SEED]}
shift
tree=build
if [ "${1:-}" = "--asan" ]; then
  tree=build-asan
  shift
fi
per_seed=${1:-200}
if [ "$tree" = build ]; then
  "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DTAVRIK_TESTS=ON -DTAVRIK_BENCH=OFF \
    -DTAVRIK_SANITIZE=OFF -DTAVRIK_FUZZ=OFF -- app_tests
else
  "$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTAVRIK_SANITIZE=ON -DTAVRIK_BENCH=OFF \
    -DTAVRIK_TESTS=ON -- app_tests
fi
binary="$root/$tree/bin/app_tests"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log=$(mktemp "${TMPDIR:-/tmp}/tavrik-soak.XXXXXX")
trap 'rm -f "$log"' EXIT
end=$(($(date +%s) + minutes * 60))
total=0
seeds=()
while [ "$(date +%s)" -lt "$end" ]; do
  # A new seed each round: 48 bits from the system's random source.
  seed=$(od -An -N6 -tu8 /dev/urandom | tr -d ' ')
  if ! TAVRIK_RANDOM_SEED=$seed TAVRIK_RANDOM_STEPS=$per_seed "$binary" \
      --gtest_filter=RandomPainter.SeedsPlayWithoutLosingWork >"$log" 2>&1; then
    cat "$log"
    echo "soak: seed $seed FAILED after $total clean steps on ${#seeds[@]} seeds (${seeds[*]:-none})"
    exit 1
  fi
  ran=$(sed -n 's/^\[ seed [0-9]* \] \([0-9]*\) steps clean$/\1/p' "$log")
  total=$((total + ${ran:-0}))
  seeds+=("$seed")
done
echo "soak: $total steps clean on ${#seeds[@]} seeds of $per_seed steps (${tree}): ${seeds[*]:-none}"
