# Sourced by the project's scripts: makes sure the Debian packages a stage
# needs are installed. As root it installs what is missing with apt-get;
# otherwise it prints the command to run and fails.
#
#   ensure_packages pkg [pkg ...]

ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2 || return 1
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 || return 1
  else
    echo "missing Debian packages; run: sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
}

# What every build needs; python3-numpy for the test that drives both models
# as a Python host does; libfreexl-dev, libzip-dev and libexpat1-dev for the
# .xls and .xlsx configurations of `amisim com`.
BUILD_PACKAGES=(cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev libeigen3-dev
  python3 python3-numpy libfreexl-dev libzip-dev libexpat1-dev)

# The test command's format check: Debian's clang-format (14 on bookworm).
FORMAT_PACKAGES=(clang-format)

# What the main-job command needs on top: the plotting script's library.
DEMO_PACKAGES=(python3-matplotlib)

# The reliability stages: memcheck, and clang with its libFuzzer runtime.
RELIABILITY_PACKAGES=(valgrind clang libclang-rt-14-dev)

# The sweep's cluster test: GNU parallel, and a one-node Slurm cluster with
# munge for its authentication.
CLUSTER_PACKAGES=(parallel munge slurm-wlm python3)

# The Windows stage and the kit: the MinGW-w64 cross compiler (posix thread
# variant), GoogleTest's sources to cross-compile, Eigen (amisim.exe's FFT),
# Wine to run the results, Python for the summary comparison, and zip.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest libeigen3-dev wine wine64
  python3 zip)
