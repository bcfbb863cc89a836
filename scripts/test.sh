#!/usr/bin/env bash
# Checks that every C and C++ source is formatted with the project's
# .clang-format, then builds the project and runs every test: the normal
# build, then the Windows DLL cross-built and checked under Wine against the
# Linux library (scripts/windows_test.sh); a sweep spread over GNU parallel
# and a one-node Slurm cluster, against the whole run
# (scripts/cluster_test.sh); then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the concurrency tests
# under ThreadSanitizer, the full-lifecycle tests under Valgrind's memcheck,
# and each libFuzzer target for a bounded time from its seed corpus. Any
# finding fails the run.
#
#   scripts/test.sh
#
# FUZZ_SECONDS (default 20) is the time given to each fuzz target of the
# model and of amisim's .ami, IBIS and impulse-file readers,
# TOUCHSTONE_FUZZ_SECONDS (default 20) that of the Touchstone reader.
# FUZZ_SEED (default 1) seeds every fuzz target, so that each run explores the
# same mutations first and a red run can be repeated; another seed explores
# further (a finding is then fixed and its input added to the seeds).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${FORMAT_PACKAGES[@]}" "${BUILD_PACKAGES[@]}" "${RELIABILITY_PACKAGES[@]}" \
  "${CLUSTER_PACKAGES[@]}"

jobs=$(nproc)

stage() { printf '\n==== %s ====\n' "$*"; }

# ctest's output of every stage is kept, so that the run can close on one
# line counting the tests of all stages.
ctest_log=$(mktemp)
trap 'rm -f "$ctest_log"' EXIT
run_ctest() { ctest "$@" 2>&1 | tee -a "$ctest_log"; }

stage "format (clang-format --dry-run --Werror)"
# Every tracked C and C++ source; a difference fails the run and names the
# file and line. Fix with: clang-format -i FILE
git ls-files -z '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs -0 clang-format --dry-run --Werror
echo "all sources formatted"

stage "normal build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCORVANE_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
run_ctest --test-dir build --output-on-failure -j "$jobs"

stage "windows: MinGW-w64 DLL, unit tests and case dump under Wine"
scripts/windows_test.sh build 2>&1 | tee -a "$ctest_log"

stage "sweep shards: GNU parallel and a one-node Slurm cluster"
scripts/cluster_test.sh build

stage "address + undefined-behaviour sanitizers"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON \
  -DCORVANE_SANITIZE=address,undefined -DCORVANE_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_ctest --test-dir build-asan --output-on-failure -j "$jobs"

stage "thread sanitizer: concurrency (the models' instances, amisim's pipeline)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON \
  -DCORVANE_SANITIZE=thread -DCORVANE_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target corvane_tests amisim_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R 'Concurrency|OverlapAdd|EyeBuilder|Pipeline|Sweep|ComCommand' \
  --no-tests=error

# Lifecycle: whole instances and load/unload loops of every model library;
# HeapLimit: AMI_Init refused for want of storage, in capped child processes
# whose own leak check sees every failure path.
stage "valgrind memcheck: full lifecycle"
if ! build/tests/corvane_tests --gtest_list_tests --gtest_filter='Lifecycle*' | grep -q '^  '; then
  echo "no Lifecycle tests found" >&2
  exit 1
fi
valgrind --quiet --error-exitcode=1 --suppressions=tests/reliability/memcheck.supp --leak-check=full \
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
  build/tests/corvane_tests --gtest_filter='Lifecycle*:HeapLimit*'

stage "libFuzzer (clang, address + undefined-behaviour sanitizers)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON \
  -DCORVANE_SANITIZE=fuzzer-no-link,address,undefined -DCORVANE_FUZZ=ON \
  -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target corvane_fuzz
# target:dictionary; the host_* targets fuzz amisim's file readers.
# rx_get_wave drives the receiver's AMI_GetWave with hostile waveforms.
for entry in ami_init:param_string param_reader:param_string rx_ami_init:param_string \
             rx_get_wave:param_string \
             host_ami_definition:ami_definition host_ibs_file:ibs_file host_impulse_file:impulse_file \
             host_com_config:com_config host_com_sheet:com_config; do
  target=${entry%%:*}
  dict=${entry#*:}
  # New inputs go to the build tree; the committed seeds are only read.
  mkdir -p "build-fuzz/corpus/$target" "build-fuzz/findings"
  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
    "build-fuzz/fuzz/${target}_fuzz" -max_total_time="${FUZZ_SECONDS:-20}" -seed="${FUZZ_SEED:-1}" -timeout=10 \
    -max_len=4096 -dict="fuzz/$dict.dict" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/${target}-" \
    "build-fuzz/corpus/$target" "fuzz/corpus/$target"
done
# The Touchstone reader, with its own dictionary.
mkdir -p build-fuzz/corpus/touchstone_reader
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
  build-fuzz/fuzz/touchstone_reader_fuzz -max_total_time="${TOUCHSTONE_FUZZ_SECONDS:-20}" -seed="${FUZZ_SEED:-1}" \
  -timeout=10 \
  -max_len=4096 -dict=fuzz/touchstone.dict -print_final_stats=1 \
  -artifact_prefix=build-fuzz/findings/touchstone_reader- \
  build-fuzz/corpus/touchstone_reader fuzz/corpus/touchstone_reader

# Every stage passed (set -e ends the run at the first failure).
total=$(awk '/tests passed, 0 tests failed out of/ { n += $NF } END { print n + 0 }' "$ctest_log")
skipped=$(grep -c '(Skipped)$' "$ctest_log" || true)
printf '\nall stages clean: format, normal, windows, sweep shards, asan+ubsan, tsan, memcheck, fuzzing\n'
printf 'tests: %d passed, 0 failed, %d skipped\n' "$((total - skipped))" "$skipped"
