#!/usr/bin/env bash
# Batches on a real Slurm cluster: installs slurm-wlm, munge and GNU parallel
# (scripts/install-deps.sh cluster), starts munged, slurmctld and slurmd as a
# one-node cluster on this machine (a slurm.conf generated with this node's
# name, cores and memory), and then
#   1. makes a batch of seeded songs in one process, as the reference;
#   2. makes it again as a job array of 4 shards (scripts/slurm-batch.sbatch)
#      and compares every file byte for byte;
#   3. the same with GNU parallel running the 4 shards;
#   4. submits the array again on a fresh copy, stops one task mid-song with
#      SIGTERM (scancel), checks that it exited 143 leaving no partial file,
#      re-submits, and checks that the batch is complete and equal to the
#      reference.
# It stops the daemons it started, by the process ids it recorded. Needs root.
#
#   BUILD_DIR  build folder holding cantorix (default: <repo>/build; built if missing)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$repo/build}
"$repo/scripts/install-deps.sh" cluster
cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target cantorix -j "$(nproc)" >/dev/null
program=$build_dir/cantorix

work=$(mktemp -d /tmp/cantorix-slurm.XXXXXX)
chmod 755 "$work"
started_pids=()
cleanup() {
  local pid
  for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  rm -rf "$work"
}
trap cleanup EXIT

say() { echo "slurm-ci: $*"; }
fail() { echo "slurm-ci: FAILED: $*" >&2; exit 1; }

# The pid a daemon wrote into its pid file, waiting for the file to appear.
pid_from() {
  for _ in $(seq 100); do
    if [[ -s "$1" ]]; then cat "$1"; return; fi
    sleep 0.1
  done
  fail "no pid file $1"
}

# --- munge: reuse a running munged, else start one ----------------------
if munge -n 2>/dev/null | unmunge >/dev/null 2>&1; then
  say "munged already running; using it"
else
  mkdir -p /etc/munge /var/lib/munge /var/log/munge /run/munge
  if [[ ! -s /etc/munge/munge.key ]]; then
    dd if=/dev/urandom of=/etc/munge/munge.key bs=1024 count=1 status=none
  fi
  chown munge:munge /etc/munge /etc/munge/munge.key /var/lib/munge /var/log/munge /run/munge
  chmod 0400 /etc/munge/munge.key
  rm -f /run/munge/munged.pid
  runuser -u munge -- /usr/sbin/munged
  started_pids+=("$(pid_from /run/munge/munged.pid)")
  munge -n | unmunge | grep -q Success || fail "munge does not authenticate"
  say "munged started (pid ${started_pids[-1]})"
fi

# --- slurm: a one-node cluster whose files all live in $work -------------
node=$(hostname -s)
cpus=$(nproc)
mem_mb=$(awk '/^MemTotal:/ { print int($2 / 1024) }' /proc/meminfo)
real_mem=$((mem_mb > 1024 ? mem_mb - 512 : mem_mb / 2))  # below the machine's, as slurmd requires
mkdir -p "$work/state" "$work/spool"
export SLURM_CONF=$work/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=cantorix-ci
SlurmctldHost=$node
SlurmUser=root
AuthType=auth/munge
SlurmctldPort=6917
SlurmdPort=6918
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
KillWait=30
NodeName=$node CPUs=$cpus RealMemory=$real_mem State=UNKNOWN
PartitionName=ci Nodes=$node Default=YES State=UP MaxTime=INFINITE
CONF
slurmctld -c
started_pids+=("$(pid_from "$work/slurmctld.pid")")
slurmd
started_pids+=("$(pid_from "$work/slurmd.pid")")
for _ in $(seq 60); do
  [[ "$(sinfo -h -o %T 2>/dev/null)" == idle ]] && break
  sleep 0.5
done
[[ "$(sinfo -h -o %T)" == idle ]] || fail "the node is not idle: $(sinfo 2>&1)"
say "one-node cluster up: $node, $cpus cores, ${real_mem} MB"

# --- the batch ------------------------------------------------------------
# Twelve songs in two folders: ten seeded, two that continue the song before
# them (they stay in that song's shard). The lengths make a song last long
# enough to be stopped in the middle.
make_batch() {
  local k folder
  for k in $(seq 1 12); do
    folder="$1/config in $((k <= 6 ? 1 : 2))"
    mkdir -p "$folder"
    if ((k == 4 || k == 9)); then
      sed -e '/^random seed;/d' -e 's/^length (s); .*/length (s); 12; 16/' \
        "$repo/tests/e2e/data/full_config.txt" >"$folder/song $k.txt"
    else
      sed -e "s/^random seed; .*/random seed; $((300 + k))/" -e 's/^length (s); .*/length (s); 12; 16/' \
        "$repo/tests/e2e/data/full_config.txt" >"$folder/song $k.txt"
    fi
  done
}

# Every file below a folder with its checksum, by relative path.
digest() { (cd "$1" && find . -type f ! -name '*.log' -print0 | sort -z | xargs -0 sha256sum); }
no_partial() { ! find "$1" -name '.partial.*' | grep -q .; }

make_batch "$work/reference"
"$program" --dir "$work/reference" >"$work/reference.log"
reference=$(digest "$work/reference")
say "reference: $(grep -c '^reading config file' "$work/reference.log") songs in one process"

# 2. Slurm job array of four shards.
make_batch "$work/array"
sbatch --wait --quiet --array=0-3 --cpus-per-task=1 --output="$work/array-%a.log" \
  --export=ALL,CANTORIX="$program" "$repo/scripts/slurm-batch.sbatch" "$work/array" ||
  fail "the job array failed: $(cat "$work"/array-*.log)"
[[ "$(digest "$work/array")" == "$reference" ]] || fail "the job array's files differ from one process's"
say "Slurm job array of 4 shards: same files as one process"

# 3. GNU parallel, four shards on this machine.
make_batch "$work/parallel"
parallel --halt now,fail=1 "$program" --dir "$work/parallel" --shard {}/4 --skip-finished ::: 0 1 2 3 \
  >"$work/parallel.log"
[[ "$(digest "$work/parallel")" == "$reference" ]] || fail "GNU parallel's files differ from one process's"
say "GNU parallel, 4 shards: same files as one process"

# 4. One task stopped with SIGTERM in the middle of a song, then resubmitted.
make_batch "$work/stopped"
job=$(sbatch --parsable --array=0-3 --cpus-per-task=1 --output="$work/stopped-%a.log" \
  --export=ALL,CANTORIX="$program" "$repo/scripts/slurm-batch.sbatch" "$work/stopped")
victim=''
for _ in $(seq 600); do
  for k in 0 1 2 3; do
    log=$work/stopped-$k.log
    # Mid-song: the task's last log line is a song's, not the end of one.
    if [[ -s "$log" ]] && grep -q '^reticulating splines$' "$log" && [[ "$(tail -n 1 "$log")" != ---------- ]]; then
      victim=$k
      break 2
    fi
  done
  sleep 0.05
done
[[ -n "$victim" ]] || fail "no task was seen in the middle of a song"
# scancel may report a non-zero status for an array task it signalled; what
# the task did with the signal is read from its log below.
scancel --batch --signal=TERM "${job}_${victim}" || true
while squeue -h -j "$job" 2>/dev/null | grep -q .; do sleep 0.2; done
grep -q '^stopped by SIGTERM' "$work/stopped-$victim.log" ||
  fail "task $victim did not stop on SIGTERM: $(tail -n 3 "$work/stopped-$victim.log")"
no_partial "$work/stopped" || fail "a partial file was left: $(find "$work/stopped" -name '.partial.*')"
# Every file that is there is whole: the same bytes as the reference's.
(cd "$work/stopped" && find . -type f -name '*.raw' -print0 | sort -z | xargs -0 sha256sum) >"$work/stopped.sums"
grep -F -f "$work/stopped.sums" <<<"$reference" | cmp -s - "$work/stopped.sums" ||
  fail "a file of the stopped batch differs from the reference"
[[ "$(digest "$work/stopped")" != "$reference" ]] || fail "task $victim finished although it was stopped"
say "task $victim stopped mid-song by SIGTERM: exit 143 logged, no partial file, finished songs whole"

sbatch --wait --quiet --array=0-3 --cpus-per-task=1 --output="$work/resumed-%a.log" \
  --export=ALL,CANTORIX="$program" "$repo/scripts/slurm-batch.sbatch" "$work/stopped" ||
  fail "the resubmitted array failed"
[[ "$(digest "$work/stopped")" == "$reference" ]] || fail "the resumed batch differs from one process's"
no_partial "$work/stopped" || fail "a partial file was left after resuming"
say "resubmitted with --skip-finished: batch complete, same files as one process"
say "all passed"
