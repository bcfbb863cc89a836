#!/usr/bin/env bash
# The main job: builds the model and amisim, then runs the transmitter on the
# built-in lossy channel (20 dB at Nyquist, 10 Gb/s) twice, without and with
# emphasis, and writes the eye diagrams and pulse responses into out/.
#
#   scripts/demo.sh [AMISIM OPTION]...     (extra options go to both runs)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${DEMO_PACKAGES[@]}"

# Debian's matplotlib belongs to Debian's interpreter, which a user's own
# python3 earlier on the PATH may not see.
python=/usr/bin/python3
[ -x "$python" ] || python=python3

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target amisim corvane_q4_vtr_ami_tx_package >/dev/null

bits=1000000
emphasis=(--set TXPRECURSOR=10 --set TXPOSTCURSOR=24)
mkdir -p out

# run NAME TITLE [OPTION]...: one amisim run into out/NAME, its pictures as
# out/NAME_eye.png and out/NAME_pulse.png.
run() {
  local name=$1 title=$2
  shift 2
  printf '\n==== %s ====\n' "$title"
  build/amisim --bits "$bits" --out "out/$name" "$@" build/corvane_q4_vtr_ami_tx.ibs | tee "out/$name.txt"
  "$python" host/reports/plot_amisim.py "out/$name" "$title" "out/$name" >/dev/null
}

run no_emphasis "no emphasis" "$@"
run emphasis "TXPRECURSOR 10, TXPOSTCURSOR 24" "${emphasis[@]}" "$@"

printf '\n==== eye openings at the receiver (time domain, %d bits) ====\n' "$bits"
for name in no_emphasis emphasis; do
  height=$(grep '^  eye height, time domain' "out/$name.txt" | awk '{print $NF}')
  width=$(grep '^  eye width, time domain \[ps\]' "out/$name.txt" | awk '{print $NF}')
  printf '%-12s eye height %8s mV   eye width %6s ps   pictures out/%s_eye.png out/%s_pulse.png\n' \
    "$name" "$height" "$width" "$name" "$name"
done
