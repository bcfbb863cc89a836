#!/usr/bin/env bash
# The README as a test: every command block of README.md runs as written, in
# order, in a fresh copy of the tree, and what the README quotes of their
# output must be there (scripts/readme_blocks.py explains the markers that
# skip a block, quote an output, check a figure or name a picture).
#
#   scripts/readme_test.sh [--pictures]
#
# The copy holds the tracked and untracked (not ignored) files of the working
# tree, committed as one snapshot in a git repository of its own, in a
# temporary folder. A build tree that the README's commands would build again
# (build, build-win64, and the release kit's build-kit/linux and
# build-kit/win64 from those two) is copied in when it exists here, its
# paths rewritten to the copy and its files' times kept, so that the
# commands find it up to date instead of building for minutes; without one
# they build it. --pictures copies the pictures the README shows, as its
# commands drew them, into docs/images/. The copy is removed at the end; the
# blocks' whole output stays in build/readme_test.log.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD
python=/usr/bin/python3
[ -x "$python" ] || python=python3

# A name of letters and digits alone: CMake quotes a path with others in its
# response files, which would then differ from the copied ones and rebuild
# everything.
tree=$(mktemp -d "${TMPDIR:-/tmp}/readmetestXXXXXX")
trap 'rm -rf "$tree"' EXIT

# The working tree's files, their times kept to the nanosecond (POSIX tar), as
# the build trees' below are: make compares them.
git ls-files -z --cached --others --exclude-standard |
  "$python" -c 'import os, sys; sys.stdout.buffer.write(b"".join(p + b"\0" for p in sys.stdin.buffer.read().split(b"\0") if p and os.path.isfile(p)))' |
  tar --null -T - --format=posix -cf - | tar -xf - -C "$tree"
git -C "$tree" init -q
git -C "$tree" add -A
git -C "$tree" -c user.name=readme-test -c user.email=readme-test@localhost commit -qm snapshot

# relocate FROM TO: a copy of the build tree FROM at TO (inside the copy;
# Wine's prefix left out), every text file's paths of FROM and of this tree
# rewritten to TO and to the copy, each file's time that of its original
# (make compares times: a rewritten file newer than the objects would
# rebuild them all).
relocate() {
  local from=$1 to=$2
  [ -f "$from/CMakeCache.txt" ] || return 0
  mkdir -p "$to"
  tar -C "$from" --exclude=./wineprefix --format=posix -cf - . | tar -C "$to" -xf -
  (cd "$to" && grep -rlIZ --fixed-strings "$here" . || true) | while IFS= read -r -d '' f; do
    sed -E -i "s#$here/$from([/\"; )]|\$)#$to\1#g; s#$here#$tree#g" "$to/$f"
    touch -r "$from/$f" "$to/$f"
  done
}
relocate build "$tree/build"
relocate build-win64 "$tree/build-win64"
relocate build "$tree/build-kit/linux"
relocate build-win64 "$tree/build-kit/win64"

mkdir -p build
args=(README.md "$tree" --log build/readme_test.log)
[ "${1:-}" = --pictures ] && args+=(--pictures-into "$here")
"$python" scripts/readme_blocks.py "${args[@]}"
