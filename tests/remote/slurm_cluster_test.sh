#!/usr/bin/env bash
# The guide's Slurm recipe, run for real: a Slurm cluster of the test's
# own on this machine (munged with its own key and socket, slurmctld, two
# slurmd under two node names on 127.0.0.1, private configuration, state,
# spool and free ports), a job array over a nested archive, and the tree
# it gives compared with one `-r -d` run. Every daemon is stopped by its
# PID and everything made is removed.
# Usage: slurm_cluster_test.sh GUIDE PROGRAM. Exits 77 (skipped) when
# not root or when Slurm or munge is missing, saying which.
set -u
guide=$1 program=$(realpath "$2")
source "$(dirname "$0")/nested_archive.sh"

missing=()
for tool in munged mungekey munge unmunge slurmctld slurmd sbatch sinfo scontrol; do
    command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] || missing+=("$tool")
done
if ((${#missing[@]} > 0)); then
    echo "SKIPPED: missing ${missing[*]}; install slurm-wlm and munge"
    exit 77
fi
if [[ $(id -u) != 0 ]]; then
    echo "SKIPPED: the daemons of a Slurm cluster run as root here"
    exit 77
fi
export PATH=/usr/sbin:$PATH

scratch=$(mktemp -d)
chmod 755 "$scratch"
pids=()
stop() {
    local pid tries
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    # A slurmd that never registered ignores SIGTERM.
    for ((tries = 0; tries < 50; tries++)); do
        local alive=0
        for pid in "${pids[@]}"; do
            kill -0 "$pid" 2>/dev/null && alive=1
        done
        ((alive)) || break
        sleep 0.1
    done
    for pid in "${pids[@]}"; do
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$scratch"
}
trap stop EXIT
fail() {
    echo "FAIL: $*"
    for log in "$scratch"/log/*; do
        [[ -f $log ]] && tail -n 15 "$log" | sed "s|^|$(basename "$log"): |"
    done
    exit 1
}

recipe=$(awk '$0 == "<!-- slurm recipe -->" { found = 1; next }
    found && /^```sh/ { inside = 1; next }
    inside && /^```/ { exit }
    inside { print }' "$guide")
[[ $recipe == *sbatch* && $recipe == *--shard=* ]] ||
    fail "no slurm recipe in $guide"

# munge: its own key, socket folder (0755, or munged refuses it), log,
# state and seed.
mkdir -m 700 "$scratch/munge" "$scratch/log" "$scratch/state"
mkdir -m 755 "$scratch/socket"
socket=$scratch/socket/munge.socket
mungekey --create --keyfile="$scratch/munge/key" >/dev/null 2>&1 ||
    fail "mungekey could not make a key"
munged -F --force --key-file="$scratch/munge/key" --socket="$socket" \
    --pid-file="$scratch/munge/pid" --log-file="$scratch/log/munged" \
    --seed-file="$scratch/munge/seed" >/dev/null 2>&1 &
pids+=($!)
for ((tries = 0; tries < 50; tries++)); do
    munge -S "$socket" -n 2>/dev/null | unmunge -S "$socket" >/dev/null 2>&1 && break
    kill -0 "${pids[0]}" 2>/dev/null || fail "munged did not start"
    sleep 0.1
done
munge -S "$socket" -n | unmunge -S "$socket" >/dev/null 2>&1 ||
    fail "no munge round trip"

# Three ports that are free now: slurmctld and the two slurmd.
free_port() {
    local port
    for ((tries = 0; tries < 50; tries++)); do
        port=$((20000 + RANDOM % 40000))
        if ! (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null &&
            [[ " ${taken[*]-} " != *" $port "* ]]; then
            echo "$port"
            return
        fi
    done
}
taken=()
controller=$(free_port)
taken+=("$controller")
node1=$(free_port)
taken+=("$node1")
node2=$(free_port)

conf=$scratch/slurm.conf
cat >"$conf" <<EOF
ClusterName=verbascii-test
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$controller
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool-%n
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd-%n.pid
SlurmctldLogFile=$scratch/log/slurmctld
SlurmdLogFile=$scratch/log/slurmd-%n
ProctrackType=proctrack/pgid
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SlurmdParameters=config_overrides
ReturnToService=2
MinJobAge=600
NodeName=n1 NodeHostname=localhost NodeAddr=127.0.0.1 Port=$node1 CPUs=32 State=UNKNOWN
NodeName=n2 NodeHostname=localhost NodeAddr=127.0.0.1 Port=$node2 CPUs=32 State=UNKNOWN
PartitionName=all Nodes=n1,n2 Default=YES MaxTime=INFINITE State=UP
EOF
# Slurm 22.05's slurmd starts its cgroup plugin even with proctrack/pgid and
# task/none. Where no cgroup file system is mounted (a container), the v1
# plugin with automount starts all the same, and these plugins mount
# nothing.
if ! awk '$2 ~ "^/sys/fs/cgroup" { found = 1 } END { exit !found }' /proc/self/mounts; then
    printf 'CgroupPlugin=cgroup/v1\nCgroupAutomount=yes\n' >"$scratch/cgroup.conf"
fi
export SLURM_CONF=$conf

slurmctld -D -i -f "$conf" >/dev/null 2>&1 &
pids+=($!)
slurmd -D -f "$conf" -N n1 >/dev/null 2>&1 &
pids+=($!)
slurmd -D -f "$conf" -N n2 >/dev/null 2>&1 &
pids+=($!)
idle=
# A slurmd that cannot start on this machine says why in its log.
slurmd_failed() {
    local why
    local log=$scratch/log/slurmd-n1
    why=$(grep -h -m 1 'fatal:' "$log" 2>/dev/null ||
        grep -h 'error:' "$log" 2>/dev/null | tail -n 2)
    why=$(sed 's/^\[[^]]*\] //' <<<"$why" | paste -s -d ';' -)
    echo "SKIPPED: slurmd could not start here: ${why:-no reason in its log}"
    exit 77
}
for ((tries = 0; tries < 200; tries++)); do
    for i in "${!pids[@]}"; do
        kill -0 "${pids[i]}" 2>/dev/null && continue
        ((i >= 2)) && slurmd_failed
        fail "a daemon ended while starting"
    done
    idle=$(timeout 5 sinfo -h -N -o '%N %t' 2>/dev/null | sort | tr '\n' ' ')
    [[ $idle == "n1 idle n2 idle " ]] && break
    sleep 0.1
done
[[ $idle == "n1 idle n2 idle " ]] || fail "the nodes are not idle: '$idle'"

work=$scratch/work
mkdir "$work" && cd "$work" || fail "no work folder"
nested_archive 1980 1999 || fail "no archive"
documents=$(find archive -name '*.doc' | wc -l)

export PATH=$(dirname "$program"):$PATH
timeout 60 bash -e -c "$recipe" >"$scratch/out" 2>&1 ||
    fail "the recipe failed: $(cat "$scratch/out")"
"$program" -q -r -d ../single archive || fail "the single run failed"
diff -r ../single text >"$scratch/diff" ||
    fail "the trees differ: $(head -20 "$scratch/diff")"
converted=$(find text -name '*.txt' | wc -l)
[[ $converted == "$documents" ]] ||
    fail "$converted outputs of $documents documents"
hosts=$(scontrol show job -o 2>/dev/null | grep -o 'BatchHost=[^ ]*' |
    sort -u | tr '\n' ' ')
[[ $hosts == "BatchHost=n1 BatchHost=n2 " ]] ||
    fail "the tasks ran on '$hosts', not on n1 and n2"
tasks=$(scontrol show job -o | grep -c 'JobState=COMPLETED')
echo "PASS: $documents documents in $tasks array tasks on n1 and n2," \
    "the tree of one -r -d run"
