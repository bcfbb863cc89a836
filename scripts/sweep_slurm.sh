#!/usr/bin/env bash
# Spreads an amisim sweep over a Slurm cluster: a job array of N tasks, task I
# (SLURM_ARRAY_TASK_ID) running shard I/N of the sweep into OUT/shard-I, and a
# merge job that starts once every task has ended well
# (--dependency=afterok) and joins the shards into OUT/sweep.csv, the file one
# whole run writes.
#
#   scripts/sweep_slurm.sh [OPTION]... N OUT -- SWEEP_ARGS...
#
#   -a AMISIM     the amisim program (default: amisim on the PATH)
#   -c CPUS       CPUs per task (sbatch --cpus-per-task; the task runs that
#                 many threads; default: Slurm's, with every core amisim sees)
#   -s "ARGS"     more sbatch options for both jobs, e.g. "-p short -t 30"
#
# SWEEP_ARGS are amisim sweep's (model, --vary, link options) without --shard
# and -o. OUT and the model must lie on a file system every node sees. Prints
# "array JOBID" and "merge JOBID"; the tasks' logs go to OUT/slurm-*.log.
# Resubmitting the same command resumes the shards where they stopped.
#
# The tasks run this same script (sbatch copies it) as
#   sweep_slurm.sh --task AMISIM N OUT SWEEP_ARGS...
#   sweep_slurm.sh --merge AMISIM N OUT
set -euo pipefail

shard_dirs() {
  local n=$1 out=$2 i
  for ((i = 0; i < n; i++)); do printf '%s\n' "$out/shard-$i"; done
}

case "${1:-}" in
  --task)
    shift
    amisim=$1 n=$2 out=$3
    shift 3
    i=${SLURM_ARRAY_TASK_ID:?the task of a job array needs SLURM_ARRAY_TASK_ID}
    threads=()
    [ -n "${SLURM_CPUS_PER_TASK:-}" ] && threads=(--threads "$SLURM_CPUS_PER_TASK")
    exec "$amisim" sweep "$@" "${threads[@]}" --no-progress --shard "$i/$n" -o "$out/shard-$i"
    ;;
  --merge)
    shift
    amisim=$1 n=$2 out=$3
    mapfile -t dirs < <(shard_dirs "$n" "$out")
    exec "$amisim" sweep-merge -o "$out" "${dirs[@]}"
    ;;
esac

usage() {
  sed -n '/^#   scripts/,/^# Resubmitting/p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

amisim=amisim
cpus=""
extra=()
while getopts "a:c:s:h" opt; do
  case $opt in
    a) amisim=$OPTARG ;;
    c) cpus=$OPTARG ;;
    s) read -r -a extra <<<"$OPTARG" ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 3 ] && [ "$3" = "--" ] || usage
n=$1 out=$2
shift 3
[[ $n =~ ^[1-9][0-9]*$ ]] || { echo "sweep_slurm.sh: N must be a whole number >= 1, not $n" >&2; exit 2; }
[ $# -gt 0 ] || usage

# Absolute paths: the jobs may start in another folder, and sbatch runs a copy
# of this script.
amisim=$(command -v "$amisim") || { echo "sweep_slurm.sh: no amisim program $amisim" >&2; exit 2; }
amisim=$(readlink -f "$amisim")
self=$(readlink -f "$0")
mkdir -p "$out"
out=$(readlink -f "$out")

cpu_option=()
[ -n "$cpus" ] && cpu_option=(--cpus-per-task="$cpus")
array=$(sbatch --parsable --job-name=amisim-sweep --array="0-$((n - 1))" --output="$out/slurm-%A_%a.log" \
  "${cpu_option[@]}" "${extra[@]}" "$self" --task "$amisim" "$n" "$out" "$@")
array=${array%%;*}
merge=$(sbatch --parsable --job-name=amisim-merge --dependency="afterok:$array" --output="$out/slurm-%j-merge.log" \
  "${extra[@]}" "$self" --merge "$amisim" "$n" "$out")
merge=${merge%%;*}
echo "array $array"
echo "merge $merge"
