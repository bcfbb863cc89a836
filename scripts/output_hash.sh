#!/usr/bin/env bash
# Prints two hashes that change when any output bit changes: the model's
# (bench/output_hash.cpp: AMI_Init and AMI_GetWave over a table of settings
# and block splits) and amisim's (standard output, timings and file names left
# out, and every CSV of four runs over corners, cursors, samples per bit and
# block sizes). Run it before and after a change meant to alter no output.
#
#   scripts/output_hash.sh [BUILD_DIR]      (default build; built if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
b=${1:-build}
cmake -S . -B "$b" -DCORVANE_BENCH=ON -DCORVANE_HOST=ON >/dev/null
cmake --build "$b" -j 4 --target corvane_output_hash amisim corvane_q4_vtr_ami_tx_package >/dev/null
printf 'model   %s\n' "$("$b/bench/corvane_output_hash")"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run() {
  local name=$1
  shift
  "$b/amisim" --no-progress -o "$out/$name" "$@" "$b/corvane_q4_vtr_ami_tx.ibs" |
    sed -e '/^files/d' -e 's/; [0-9.]* s$//' >"$out/$name.stdout"
}
run a --bits 20000
run b --set TXPOSTCURSOR=24 --set TXPRECURSOR=10 --bits 20000 --block 77
run c --set PVT=2 --set TXDIFFCTRL=3 --samples-per-bit 7 --loss-db 30 --bits 15000 --block 1
run d --set PVT=1 --samples-per-bit 64 --bit-rate 25 --prbs 7 --bits 10000 --block 4096
printf 'amisim  %s\n' "$(cd "$out" && find . -type f | sort | xargs sha256sum | sha256sum | cut -d' ' -f1)"
