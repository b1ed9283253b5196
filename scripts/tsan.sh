#!/usr/bin/env bash
# Builds a ThreadSanitizer tree (clang, build-tsan beside build/) and runs tests in it:
#   tsan.sh 'REGEX' [TARGET...]
# runs the ctest tests whose names match REGEX after building the targets named (every
# target when none is). An on-demand tool for work on threads, not part of test.sh: the
# instrumented tree builds and runs several times slower than the optimised one.
# Example: scripts/tsan.sh 'WorkerRace|PaintTool' app_tests
# A report stops the test that made it. scripts/tsan.supp lists what is left out, and why.
# Tests that start the program as a child process (FrameTest.TheProgramWritesAPicture...) stop
# in the sanitizer's own runtime when Qt forks the instrumented process, and those that
# measure the process's memory (ListLayerTest.DocumentsBeyond...) count its shadow memory too:
# leave them out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if (($# < 1)); then
  echo "usage: $0 'REGEX' [TARGET...]" >&2
  exit 2
fi
pattern=$1
shift
"$root/scripts/deps.sh"
dir=${TAVRIK_TSAN_DIR:-$root/build-tsan}
# -O1 with line tables: the reports name files and lines at a third of -O2 -g's compile time.
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
         "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DCMAKE_C_COMPILER=clang-14
         -DCMAKE_CXX_COMPILER=clang++-14 -DTAVRIK_TSAN=ON -DTAVRIK_SANITIZE=OFF -DTAVRIK_TESTS=ON
         -DTAVRIK_BENCH=OFF -DTAVRIK_FUZZ=OFF)
if (($#)); then
  "$root/scripts/build.sh" "$dir" "${options[@]}" -- "$@"
else
  "$root/scripts/build.sh" "$dir" "${options[@]}"
fi
# halt_on_error: a race fails its test instead of scrolling past in the log.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=4 suppressions=$root/scripts/tsan.supp ${TSAN_OPTIONS:-}"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" -R "$pattern"
