#!/usr/bin/env bash
# The guide's recipe for many machines, run for real: an OpenSSH server of
# the test's own on 127.0.0.1, with throw-away keys, reached as two
# machines through an ssh config file; the guide's GNU parallel command
# on a nested archive must give the tree that one `-r -d` run gives.
# Usage: many_machines_test.sh GUIDE PROGRAM. Exits 77 (skipped) when
# sshd, ssh, ssh-keygen, parallel or rsync is missing, saying which.
set -u
guide=$1 program=$2
source "$(dirname "$0")/nested_archive.sh"
sshd=$(command -v sshd || echo /usr/sbin/sshd)

missing=()
[[ -x $sshd ]] || missing+=("sshd (openssh-server)")
for tool in ssh ssh-keygen parallel rsync; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]} > 0)); then
    echo "SKIPPED: missing ${missing[*]}; install openssh-server, parallel and rsync"
    exit 77
fi

scratch=$(mktemp -d)
sshd_pid= made_run_sshd=
stop() {
    [[ -n $sshd_pid ]] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid"
    [[ -n $made_run_sshd ]] && rmdir /run/sshd
    rm -rf "$scratch"
}
trap stop EXIT
fail() {
    echo "FAIL: $*"
    [[ -f $scratch/sshd.log ]] && sed 's/^/sshd: /' "$scratch/sshd.log"
    exit 1
}

# A recipe as the guide gives it: the sh block after its marker.
recipe() {
    awk -v marker="<!-- $1 recipe -->" '$0 == marker { found = 1; next }
        found && /^```sh/ { inside = 1; next }
        inside && /^```/ { exit }
        inside { print }' "$guide"
}
shared=$(recipe many-machines) one_share=$(recipe one-share)
sharded=$(recipe sharded)
[[ $shared == *parallel* ]] || fail "no many-machines recipe in $guide"
[[ $one_share == *rsync* ]] || fail "no one-share recipe in $guide"
[[ $sharded == *--shard=* ]] || fail "no sharded recipe in $guide"

# sshd as root needs its privilege separation directory, as its service
# makes it; one that the test made is removed again at the end.
if [[ $(id -u) == 0 && ! -d /run/sshd ]]; then
    mkdir -m 755 /run/sshd && made_run_sshd=yes
fi

keys=$scratch/keys
mkdir -m 700 "$keys"
ssh-keygen -q -t ed25519 -N '' -f "$keys/host" || fail "no host key"
ssh-keygen -q -t ed25519 -N '' -f "$keys/user" || fail "no user key"
cp "$keys/user.pub" "$keys/authorized"

# The server finds the program under test first on its PATH.
start_sshd() {
    local port=$1
    cat >"$scratch/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $keys/host
AuthorizedKeysFile $keys/authorized
PidFile none
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers $(id -un)
MaxStartups 30
SetEnv PATH=$(dirname "$program"):/usr/local/bin:/usr/bin:/bin
EOF
    : >"$scratch/sshd.log"
    "$sshd" -D -e -f "$scratch/sshd_config" 2>"$scratch/sshd.log" &
    sshd_pid=$!
    for _ in $(seq 50); do
        grep -q "Server listening" "$scratch/sshd.log" && return 0
        kill -0 "$sshd_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$sshd_pid" 2>/dev/null
    wait "$sshd_pid" 2>/dev/null
    sshd_pid=
    return 1
}
port=
for _ in 1 2 3 4 5; do
    candidate=$((20000 + RANDOM % 40000))
    if start_sshd "$candidate"; then
        port=$candidate
        break
    fi
done
[[ -n $port ]] || fail "sshd did not start"

echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$keys/host.pub")" >"$keys/known"
cat >"$scratch/ssh_config" <<EOF
Host m1 m2
    HostName 127.0.0.1
    Port $port
    User $(id -un)
    IdentityFile $keys/user
    IdentitiesOnly yes
    UserKnownHostsFile $keys/known
    StrictHostKeyChecking yes
    BatchMode yes
EOF
printf 'm1\nm2\n' >"$scratch/work-machines"
# ssh, for parallel and rsync alike, reads that config.
mkdir "$scratch/bin" "$scratch/home"
printf '#!/bin/sh\nexec %s -F %s "$@"\n' "$(command -v ssh)" \
    "$scratch/ssh_config" >"$scratch/bin/ssh"
chmod +x "$scratch/bin/ssh"
export PATH=$scratch/bin:$PATH HOME=$scratch/home

# A nested archive, and one folder deeper.
cd "$scratch" && mkdir work && cd work || fail "no work folder"
mv ../work-machines machines
nested_archive 1980 2009 || fail "no archive"
mkdir -p archive/1995/deep/deeper
printf 'Deep\r\n' >archive/1995/deep/deeper/letter1.doc
documents=$(find archive -name '*.doc' | wc -l)

export PARALLEL="--joblog $scratch/jobs"
bash -e -o pipefail -c "$shared" >"$scratch/out" 2>&1 ||
    fail "the recipe failed: $(cat "$scratch/out")"
"$program" -q -r -d ../single archive || fail "the single run failed"

diff -r ../single text/archive >"$scratch/diff" ||
    fail "the trees differ: $(head -20 "$scratch/diff")"
converted=$(find text -name '*.txt' | wc -l)
[[ $converted == "$documents" ]] ||
    fail "$converted outputs of $documents documents"
hosts=$(awk 'NR > 1 { print $2 }' "$scratch/jobs" | sort -u | tr '\n' ' ')
[[ $hosts == "m1 m2 " ]] || fail "the jobs ran on '$hosts', not on m1 and m2"

# One share of eight per job, the same tree.
rm -rf text "$scratch/jobs"
bash -e -o pipefail -c "$sharded" >"$scratch/out" 2>&1 ||
    fail "the sharded recipe failed: $(cat "$scratch/out")"
diff -r ../single text >"$scratch/diff" ||
    fail "the sharded trees differ: $(head -20 "$scratch/diff")"
hosts=$(awk 'NR > 1 { print $2 }' "$scratch/jobs" | sort -u | tr '\n' ' ')
[[ $hosts == "m1 m2 " ]] || fail "the shards ran on '$hosts', not on m1 and m2"

# Without a shared file system: m1's work folder is the home's work/ there,
# here a folder of the test's; its share is one year.
remote=$scratch/remote
mkdir "$remote" && mv archive/1990 archive/part1 && rm -rf text ../single
one_share=${one_share//work\//$remote/}
one_share=${one_share//cd work/cd $remote}
bash -e -c "$one_share" >"$scratch/out" 2>&1 ||
    fail "the one-share recipe failed: $(cat "$scratch/out")"
"$program" -q -r -d ../single archive/part1 || fail "the single run failed"
diff -r ../single text/archive/part1 >"$scratch/diff" ||
    fail "the share's trees differ: $(head -20 "$scratch/diff")"
[[ $(find text -name '*.txt' | wc -l) == 20 ]] ||
    fail "the share came back with $(find text -name '*.txt' | wc -l) files"
echo "PASS: $documents documents on m1 and m2, the tree of one -r -d run," \
    "by lists and by shards; a share converted on m1 from a copy, and" \
    "brought back"
