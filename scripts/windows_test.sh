#!/usr/bin/env bash
# The Windows stage of the test command: cross-builds the model DLLs,
# amisim.exe and the Windows test programs with MinGW-w64, checks each DLL's
# export and import tables, runs the model side's unit tests under Wine,
# compares the case dump of the Windows DLL (run under Wine) with that of the
# Linux library byte for byte, prints GetWave's time per sample on both
# platforms, runs the main job with amisim.exe against amisim on Linux, and
# builds and checks the release kit from the two builds.
#
#   scripts/windows_test.sh [LINUX_BUILD]
#
# LINUX_BUILD (default build) must hold a built corvane_tx_cases, amisim,
# corvane_kit_check and the Linux model library. The Windows build goes to build-win64, its Wine prefix
# to build-win64/wineprefix (created on the first run, a few seconds).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${WINDOWS_PACKAGES[@]}"

linux_build=${1:-build}
win_build=build-win64
jobs=$(nproc)
export WINEPREFIX="$PWD/$win_build/wineprefix" WINEDEBUG=-all

cmake -S . -B "$win_build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DCORVANE_WERROR=ON >/dev/null
cmake --build "$win_build" -j "$jobs"
# One Wine server for the whole stage, ended with it: programs started one
# after the other then never meet a server that is shutting down. The first
# start of Wine creates the prefix; its notes go to the log only. Without a
# crash debugger a program that crashes exits with a failure code (Wine's
# debugger would end it with 0).
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k || true' EXIT
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f \
  >"$win_build/wineprefix.log" 2>&1
# Every Windows program runs with a bound on its time.
wine_bin=$(command -v wine)
wine() { timeout 300 "$wine_bin" "$@"; }
# A program under Wine has been seen to stall for good now and then (4 runs
# in about 100, never in 80 runs after the server start above): a test that
# exceeds 120 s runs once more; a real failure fails both times.
ctest --test-dir "$win_build" --output-on-failure -j "$jobs" --timeout 120 --repeat until-pass:2

# The same table of cases through each platform's library; any difference
# in any byte fails.
"$linux_build/corvane_tx_cases" "$linux_build/corvane_q4_vtr_ami_tx.so" "$win_build/cases-linux.dump" >/dev/null
wine "$win_build/corvane_tx_cases.exe" "$win_build/corvane_q4_vtr_ami_tx.dll" "$win_build/cases-windows.dump" \
  >/dev/null
if ! cmp "$win_build/cases-linux.dump" "$win_build/cases-windows.dump"; then
  diff "$win_build/cases-linux.dump" "$win_build/cases-windows.dump" | head -40 >&2
  echo "the Windows DLL's results differ from the Linux library's" >&2
  exit 1
fi
cases=$(awk '/^cases / { print $2 }' "$win_build/cases-linux.dump")
if [ -z "$cases" ] || [ "$cases" -lt 100 ]; then
  echo "case dump incomplete: ${cases:-no} cases" >&2
  exit 1
fi
echo "Windows DLL and Linux library agree byte for byte on $cases cases"

# A figure, not an assertion: GetWave's time per sample, Linux library vs the
# DLL under Wine, on this machine; the best of three runs each, interleaved,
# since the machine is shared.
linux_ns=1e300
wine_ns=1e300
for _ in 1 2 3; do
  l=$("$linux_build/corvane_tx_cases" "$linux_build/corvane_q4_vtr_ami_tx.so" --speed | awk '{ print $2 }')
  w=$(wine "$win_build/corvane_tx_cases.exe" "$win_build/corvane_q4_vtr_ami_tx.dll" --speed | tr -d '\r' |
    awk '{ print $2 }')
  linux_ns=$(awk -v a="$linux_ns" -v b="$l" 'BEGIN { print (b < a ? b : a) }')
  wine_ns=$(awk -v a="$wine_ns" -v b="$w" 'BEGIN { print (b < a ? b : a) }')
done
awk -v l="$linux_ns" -v w="$wine_ns" \
  'BEGIN { printf "GetWave per sample: Linux %.3f ns, Windows DLL under Wine %.3f ns (%.2fx; goal 1.3x)\n", l, w, w / l }'

# The main job (scripts/demo.sh's two runs of 1,000,000 bits on the built-in
# channel) with amisim.exe and the DLL under Wine against amisim and the .so
# on Linux: the summaries must agree within 1e-6 relative.
rm -rf "$win_build/main-linux" "$win_build/main-windows"  # amisim replaces only its own files
for run in "no_emphasis:" "emphasis:--set TXPRECURSOR=10 --set TXPOSTCURSOR=24"; do
  name=${run%%:*}
  read -r -a sets <<<"${run#*:}"
  "$linux_build/amisim" --bits 1000000 "${sets[@]}" --out "$win_build/main-linux/$name" \
    "$linux_build/corvane_q4_vtr_ami_tx.ibs" >/dev/null
  wine "$win_build/amisim.exe" --bits 1000000 "${sets[@]}" --out "$win_build/main-windows/$name" \
    "$win_build/corvane_q4_vtr_ami_tx.ibs" >/dev/null
  tr -d '\r' <"$win_build/main-windows/$name/summary.csv" >"$win_build/main-windows/$name/summary-lf.csv"
  scripts/compare_summary.py "$win_build/main-linux/$name/summary.csv" \
    "$win_build/main-windows/$name/summary-lf.csv"
  echo "amisim.exe under Wine and amisim on Linux agree on the main job ($name)"
done
# As a Windows user names it: the .ibs by its absolute Windows path.
ibs_windows_path=$(winepath -w "$PWD/$win_build/corvane_q4_vtr_ami_tx.ibs" 2>/dev/null)
wine "$win_build/amisim.exe" --bits 2000 --no-time-domain --out "$win_build/main-windows/absolute" \
  "$ibs_windows_path" >/dev/null
echo "amisim.exe loads the model through $ibs_windows_path"

# The release kit from these two builds, checked as scripts/kit.sh checks
# every kit. A release needs the licence at the top of the tree.
if [ -f LICENSE ]; then
  KIT_LINUX_BUILD="$linux_build" KIT_WINDOWS_BUILD="$win_build" scripts/kit.sh
else
  echo "kit: not built, no LICENSE at the top of the tree yet"
fi
