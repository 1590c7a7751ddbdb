#!/usr/bin/env bash
# Makes one batch of songs on a Slurm cluster: a job array whose every task
# makes one shard of the batch in a folder all nodes share.
#
#   sbatch --array=0-3 scripts/slurm-batch.sbatch /shared/songs
#
# Task K of an array of N tasks runs
#   cantorix --dir DIR --shard K/N --skip-finished --jobs CPUS
# so the N tasks together make every song once, each with the bytes a single
# run would give it. A task that was stopped (a time limit sends SIGTERM; the
# program then exits 143 with no partial file) or that failed is finished by
# submitting the same array again: --skip-finished leaves out what is done.
# docs/cluster.md has the whole story.
#
# Arguments: DIR, the shared folder holding the "config in" folders.
# Environment: CANTORIX, the program (default: cantorix on the PATH).
#SBATCH --job-name=cantorix
#SBATCH --cpus-per-task=2
#SBATCH --output=cantorix-%A_%a.log
set -euo pipefail

dir=${1:?usage: sbatch --array=0-N scripts/slurm-batch.sbatch SHARED_DIR}
program=${CANTORIX:-cantorix}
: "${SLURM_ARRAY_TASK_ID:?run this as a job array: sbatch --array=0-N ...}"
# The shard index counts from the array's first index, so --array=1-4 works too.
shard=$((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-0}))
jobs=${SLURM_CPUS_PER_TASK:-1}

# exec: the signals Slurm sends reach the program itself.
exec "$program" --dir "$dir" --shard "$shard/$SLURM_ARRAY_TASK_COUNT" --skip-finished --jobs "$jobs"
