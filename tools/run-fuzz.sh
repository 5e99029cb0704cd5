#!/usr/bin/env bash
# Builds the scene-reader fuzz target with clang in build-fuzz/, the whole core instrumented for libFuzzer's
# coverage and built with AddressSanitizer and UndefinedBehaviorSanitizer, and fuzzes it for the given
# number of seconds (default 120), in the folder FUZZ_BUILD (default build-fuzz/). A crash leaves its input
# there and fails the script. Warnings do
# not stop this build: clang warns where g++, the project's compiler, does not.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
build=${FUZZ_BUILD:-build-fuzz}
tools/install-deps.sh clang libclang-rt-dev
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_WERROR=OFF -DQV_SANITIZE=address -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
cmake --build "$build" -j 8 --target scene_reader_fuzz scene_fuzz_seeds
"$build"/fuzz/scene_fuzz_seeds "$build"/fuzz/scene-corpus
cd "$build"
fuzz/scene_reader_fuzz -max_total_time="$seconds" -malloc_limit_mb=64 -timeout=10 -print_final_stats=1 \
  fuzz/scene-corpus
