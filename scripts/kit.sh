#!/usr/bin/env bash
# Builds every model for 64-bit Linux and 64-bit Windows and writes each
# model's release kit:
#
#   dist/<model>-<version>/         the .so, the .dll, the .ami, the .ibs (one
#                                   Executable line per platform), README.txt,
#                                   amisim.exe (the channel simulator for
#                                   Windows), LICENSE, THIRD-PARTY.txt (the
#                                   licences of what the Windows binaries
#                                   link statically) and SHA256SUMS
#   dist/<model>-<version>.zip      the same folder, archived
#   dist/<model>-<version>.tar.gz
#
#   scripts/kit.sh
#
# The models and their kit files come from the build's kit/<model>.manifest
# (written by corvane_add_model), the version from project() in
# CMakeLists.txt. Each kit is checked before it is archived: corvane_kit_check
# reads its .ibs and .ami with amisim's own readers and loads the Linux
# library through the .ibs, the DLL's export and import tables are checked,
# and SHA256SUMS is verified.
#
# KIT_LINUX_BUILD and KIT_WINDOWS_BUILD name build folders already configured
# for Linux (with the host) and for Windows (cmake/mingw-w64-x86_64.cmake);
# the test command passes its own. By default the kit builds in build-kit/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"

if [ ! -f LICENSE ]; then
  echo "kit: no LICENSE at the repository root" >&2
  exit 1
fi
jobs=$(nproc)
linux=${KIT_LINUX_BUILD:-build-kit/linux}
win=${KIT_WINDOWS_BUILD:-build-kit/win64}
if [ -z "${KIT_LINUX_BUILD:-}" ]; then
  cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=Release -DCORVANE_WERROR=ON -DCORVANE_BENCH=OFF >/dev/null
fi
if [ -z "${KIT_WINDOWS_BUILD:-}" ]; then
  cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DCORVANE_WERROR=ON -DCORVANE_TESTS=OFF >/dev/null
fi

shopt -s nullglob
manifests=("$linux"/kit/*.manifest)
if [ ${#manifests[@]} -eq 0 ]; then
  echo "kit: no model manifests in $linux/kit" >&2
  exit 1
fi
models=()
# A model joins the kits once corvane_add_model names its user README (KIT):
# its .ibs then needs both Executable lines and its .ami a Model_Version.
kit_manifests=()
for m in "${manifests[@]}"; do
  model=$(awk '$1 == "library" { print $2 }' "$m")
  if ! grep -q '^kit ' "$m"; then
    echo "kit: $model names no kit files (KIT in corvane_add_model); no kit for it" >&2
    continue
  fi
  kit_manifests+=("$m")
  models+=("$model")
done
manifests=("${kit_manifests[@]}")
targets=()
for model in "${models[@]}"; do targets+=("$model" "${model}_package"); done
cmake --build "$linux" -j "$jobs" --target "${targets[@]}" corvane_kit_check
cmake --build "$win" -j "$jobs" --target "${targets[@]}" amisim

# The licences of the parts linked statically into the Windows binaries, from
# the Debian packages they were built with.
third_party_notices() {
  cat <<'TEXT'
Third-party parts of the Windows binaries
=========================================

The model DLL and amisim.exe carry, linked statically, the MinGW-w64 runtime
and its winpthreads library, and GCC's libstdc++ and libgcc (under the GCC
Runtime Library Exception). amisim.exe also carries Eigen's FFT (MPL-2.0;
its source is at https://eigen.tuxfamily.org and in Debian's libeigen3-dev).
The Linux library links libstdc++ and libgcc statically as well. Their
copyright notices and licences follow, as Debian ships them.
TEXT
  local doc
  for doc in mingw-w64-common gcc-mingw-w64-base libeigen3-dev; do
    printf '\n\n==== %s ====\n\n' "$doc"
    cat "/usr/share/doc/$doc/copyright"
  done
}

mkdir -p dist
for m in "${manifests[@]}"; do
  version=$(awk '$1 == "version" { print $2 }' "$m")
  model=$(awk '$1 == "library" { print $2 }' "$m")
  name="$model-$version"
  kit="dist/$name"
  rm -rf "$kit" "dist/$name.zip" "dist/$name.tar.gz"
  mkdir -p "$kit"
  cp "$linux/$model.so" "$win/$model.dll" "$win/amisim.exe" LICENSE "$kit/"
  third_party_notices >"$kit/THIRD-PARTY.txt"
  awk '$1 == "package" { print $2 }' "$m" | while read -r f; do cp "$linux/$f" "$kit/"; done
  awk '$1 == "kit" { print $2 }' "$m" | while read -r f; do cp "$linux/kit/$model/$f" "$kit/"; done
  (cd "$kit" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort |
    xargs sha256sum >SHA256SUMS)

  (cd "$kit" && sha256sum --quiet -c SHA256SUMS)
  cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DDLL="$kit/$model.dll" -P cmake/check_windows_dll.cmake
  "$linux/corvane_kit_check" "$kit" "$model" "$version" --gtest_brief=1

  # Archives with fixed order, owner and times, so that the same kit gives
  # the same archive.
  stamp=$(git log -1 --format=%cI 2>/dev/null || echo 2026-01-01T00:00:00Z)
  find "$kit" -exec touch -d "$stamp" {} +
  (cd dist && LC_ALL=C find "$name" -print | LC_ALL=C sort | zip -q -X -D "$name.zip" -@)
  tar -C dist --sort=name --mtime="$stamp" --owner=0 --group=0 --numeric-owner -czf "dist/$name.tar.gz" "$name"
  echo "kit: $kit/ and $kit.zip, $kit.tar.gz"
done
