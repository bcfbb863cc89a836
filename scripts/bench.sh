#!/usr/bin/env bash
# Builds the benchmarks and runs them (five repetitions, randomly interleaved
# so that a ratio's two sides share the machine's moods; each benchmark is
# taken at its best repetition), prints the ratios, then runs the side-by-side
# comparison with numpy/scipy. Not part of the test command; nothing here
# asserts on time.
#
#   scripts/bench.sh                                everything
#   scripts/bench.sh --benchmark_filter=GetWave     extra arguments go to corvane_bench
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" python3 python3-numpy python3-scipy time

jobs=$(nproc)
# Debian's interpreter, the one python3-numpy and python3-scipy install into.
python=/usr/bin/python3

stage() { printf '\n==== %s ====\n' "$*"; }

stage "build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCORVANE_WERROR=ON -DCORVANE_BENCH=ON >/dev/null
cmake --build build -j "$jobs" --target corvane_bench corvane_model_dump corvane_q4_vtr_ami_tx amisim amisim_bench amisim_stat_eye_capi

stage "benchmarks"
build/bench/corvane_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_out=build/bench.json --benchmark_out_format=json "$@"

stage "amisim's benchmarks"
build/bench/amisim_bench --benchmark_out=build/amisim_bench.json --benchmark_out_format=json

stage "summary"
"$python" bench/summarize.py build/bench.json
"$python" bench/summarize.py build/amisim_bench.json

stage "side by side with numpy/scipy"
"$python" bench/compare_numpy.py --model build/corvane_q4_vtr_ami_tx.so --dump build/bench/corvane_model_dump
"$python" bench/compare_stat_eye_numpy.py --capi build/bench/libamisim_stat_eye_capi.so
"$python" bench/compare_com_numpy.py --amisim build/amisim

stage "the time-domain link side by side with a numpy/scipy host"
"$python" bench/compare_link_numpy.py --amisim build/amisim --model build/corvane_q4_vtr_ami_tx.so \
  --ibs build/corvane_q4_vtr_ami_tx.ibs

stage "memory: peak resident set of the time-domain link against the number of bits"
for bits in 1000000 100000000; do
  /usr/bin/time -f "  $bits bits: %M KB peak resident, %e s" \
    build/amisim --bits "$bits" --no-progress -o build/bench_memory build/corvane_q4_vtr_ami_tx.ibs >/dev/null
done

stage "amisim sweep: points per second by threads"
"$python" bench/host/sweep_scaling.py build/amisim_bench.json
