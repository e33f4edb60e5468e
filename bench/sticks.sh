#!/usr/bin/env bash
# Stick to stick: tolvane copying from one slow device onto another, against dd, cp and
# rsync, and a copy resumed after a pull. bench/run.sh runs it after its own parts; alone,
# from the top of the tree (as root):
#
#   bench/sticks.sh
#
# Two ext4 file systems, each on a loop device over a file that nbdfuse serves from an
# nbdkit server, whose rate filter lets STICK_RATE bytes a second through each way (default
# 20M, as numfmt --from=iec takes it); the images themselves lie in memory (/dev/shm), so
# the rate is the only limit. The source stick holds a file of STICK_SIZE random bytes
# (default 256M), put there when its file system is made, and the destination stick is
# empty. Every run starts with nothing in the system's cache (a write-out, then the caches
# dropped), so that each read comes from the slow device.
#
# The limit is what the slower stick alone takes: the source read alone (dd to /dev/null)
# and the destination written alone (dd from memory, conv=fdatasync), whichever is longer.
# A copier that reads while the destination writes approaches it; one that does one after
# the other takes their sum, about twice the limit when the sticks are alike. Each copier's
# median is printed as a ratio to it: tolvane at 4M (target at most 1.05), dd bs=4M
# conv=fdatasync, cp followed by sync, and rsync --fsync.
#
# One more copy by tolvane under strace -T then shows where its time goes: the seconds
# spent in its reads of the source, its write-throughs (fdatasync) and the rest, summed by
# kind, the whole trace kept in build/bench/sticks.strace.
#
# Then the resume after a pull: the destination holds the source's first 90% (in whole MiB)
# before each run, as a copy cut off there leaves it, and tolvane's second run is timed
# against rsync --append-verify and rsync --partial (each with --fsync) finishing the same
# partial file, as ratios to the missing part alone (its read alone or its write alone,
# whichever is longer). tolvane compares the destination's last 64 MiB and 64 samples below
# them with the source before it goes on; rsync --append-verify checksums both whole files;
# rsync --partial on a local copy sends the whole file again.
#
# STICK_ROUNDS rounds (default 3), every other one in the opposite order. The medians go to
# bench/sticks.dat and bench/resume.dat for the plot (bench/throughput.gp). About 9 minutes
# at the defaults (STICK_SIZE=32M tries the script out in a minute, with figures that mean
# little). Mounts, loop devices and servers are removed at the end, also when the script is
# interrupted or killed (TERM). Needs root, nbdkit (with its file plugin and rate filter),
# nbdfuse (libnbd-bin), fusermount3 (fuse3), losetup, mkfs.ext4, fuser (psmisc), rsync,
# hyperfine, jq and strace.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${STICK_ROUNDS:-3}
size=${STICK_SIZE:-256M}
rate=$(numfmt --from=iec "${STICK_RATE:-20M}")
# The seconds at full rate a stick may give at once after standing idle (nbdkit's default is
# 2): small, so that the missing part of a resume, 26 MiB, is not mostly one burst.
burst=${STICK_BURST:-0.05}

((EUID == 0)) || { echo "bench/sticks.sh needs root (loop devices, FUSE mounts, dropping the caches)" >&2; exit 1; }
for tool in nbdkit nbdfuse fusermount3 losetup mkfs.ext4 mountpoint fuser rsync hyperfine jq strace; do
  command -v "$tool" >/dev/null || {
    echo "bench/sticks.sh needs $tool (apt-get install nbdkit libnbd-bin fuse3 e2fsprogs psmisc rsync hyperfine jq strace)" >&2
    exit 1
  }
done
nbdkit --filter=rate file --dump-plugin >/dev/null 2>&1 || {
  echo "bench/sticks.sh needs nbdkit's file plugin and rate filter (apt-get install nbdkit)" >&2
  exit 1
}

[[ -x build/release/tolvane ]] || cmake --workflow --preset release >/dev/null
tolvane=$PWD/build/release/tolvane

work=$(mktemp -d /dev/shm/tolvane-sticks.XXXXXX)
sticks=()  # the directories of the sticks set up so far, each with its own pieces
copier=""  # the timing run in progress

# Takes down every stick, last first: the copier still running on one (killed with
# whatever has a file open on its mount, all of it ours), the mount, the loop device, the
# FUSE mount and its nbdfuse, the nbdkit server.
clean_up() {
  set +e
  [[ -n $copier ]] && kill "$copier" 2>/dev/null
  local i stick
  for ((i = ${#sticks[@]} - 1; i >= 0; i--)); do
    stick=${sticks[i]}
    if mountpoint -q "$stick/mnt"; then
      fuser -k -m "$stick/mnt" >/dev/null 2>&1 || true
      umount "$stick/mnt" || umount -l "$stick/mnt"
    fi
    [[ -f $stick/loop ]] && losetup -d "$(cat "$stick/loop")"
    mountpoint -q "$stick/fuse" && fusermount3 -u "$stick/fuse"
    [[ -f $stick/nbdfuse.pid ]] && kill "$(cat "$stick/nbdfuse.pid")" 2>/dev/null
    [[ -f $stick/nbdkit.pid ]] && kill "$(cat "$stick/nbdkit.pid")" 2>/dev/null
  done
  rm -rf "$work"
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Makes stick $1 from the ext4 image $2 and mounts it at $work/$1/mnt: nbdkit serves the
# image at the rate each way, nbdfuse shows it as a file, a loop device (direct I/O, so no
# second cache of the file) carries the file system.
make_stick() {
  local stick=$work/$1
  mkdir -p "$stick/fuse" "$stick/mnt"
  sticks+=("$stick")
  nbdkit -U "$stick/socket" -P "$stick/nbdkit.pid" file "$2" \
    --filter=rate rate=$((rate * 8)) burstiness="$burst"
  nbdfuse "$stick/fuse/disk" --unix "$stick/socket" &
  echo $! >"$stick/nbdfuse.pid"
  for ((tries = 0; tries < 100; tries++)); do
    [[ -f $stick/fuse/disk ]] && break
    sleep 0.1
  done
  losetup -f --show --direct-io=on "$stick/fuse/disk" >"$stick/loop"
  mount "$(cat "$stick/loop")" "$stick/mnt"
}

head -c "$size" /dev/urandom >"$work/source"
source_bytes=$(stat -c %s "$work/source")
# Room for two copies on the destination (rsync writes a whole new one beside a partial one)
# and the file system's own blocks.
image_bytes=$((source_bytes * 5 / 2 + 64 * 1024 * 1024))
# The file systems' tables and journals written in full now, so that no later
# initialisation takes the sticks' rate during the runs.
mkdir "$work/content"
ln "$work/source" "$work/content/source"
mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 -d "$work/content" "$work/from.img" \
  "$((image_bytes / 1024))k"
mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$work/onto.img" "$((image_bytes / 1024))k"
make_stick from "$work/from.img"
make_stick onto "$work/onto.img"
src=$work/from/mnt/source
dst=$work/onto/mnt/copy
memory_source=$work/source

echo "$(date '+%Y-%m-%d %H:%M %Z'), stick to stick: $(numfmt --to=iec "$source_bytes") at" \
     "$(numfmt --to=iec "$rate")B/s each way, $rounds rounds"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

settle="sync && echo 3 >/proc/sys/vm/drop_caches"
# Times one group ("name" "command" pairs) in $rounds rounds, every other one in the
# opposite order, each command after $2 (a shell command).
time_sticks() {
  local group=$1 prepare=$2
  shift 2
  local pairs=("$@")
  for ((round = 1; round <= rounds; round++)); do
    local names_and_commands=()
    for ((i = 0; i < ${#pairs[@]}; i += 2)); do
      local at=$i
      ((round % 2)) || at=$((${#pairs[@]} - 2 - i))
      names_and_commands+=(-n "${pairs[at]}" "${pairs[at + 1]}")
    done
    hyperfine -N --style none --runs 1 --prepare "sh -c '$prepare'" \
      --export-json "$work/$group.$round.json" "${names_and_commands[@]}" >/dev/null &
    copier=$!
    wait "$copier"
    copier=""
  done
}

time_sticks stick "rm -f $dst && $settle" \
  "source read alone" "dd if=$src of=/dev/null bs=4M status=none" \
  "destination written alone" "dd if=$memory_source of=$dst bs=4M conv=fdatasync status=none" \
  "tolvane 4M" "$tolvane $src $dst 4M" \
  "dd conv=fdatasync" "dd if=$src of=$dst bs=4M conv=fdatasync status=none" \
  "cp + sync" "sh -c 'cp $src $dst && sync'" \
  "rsync --fsync" "rsync --fsync $src $dst"
echo "load average after the copies: $(cut -d' ' -f1-3 /proc/loadavg)"

# Where tolvane's time goes: one more copy under strace -T, its calls on the two files
# summed by kind (the seconds each kind of call took, and how many), the whole trace kept
# in build/bench/sticks.strace.
sh -c "rm -f $dst && $settle"
mkdir -p build/bench
strace -tt -T -e trace=read,write,fdatasync,sync_file_range,fadvise64 -o build/bench/sticks.strace \
  "$tolvane" "$src" "$dst" 4M >/dev/null
echo "tolvane 4M under strace -T, seconds in each kind of call on the files (calls):"
awk '/<[0-9.]+>$/ && ($2 ~ /^(read|write|fdatasync|sync_file_range|fadvise64)\([34][,)]/) {
       split($2, call, "("); t = substr($NF, 2, length($NF) - 2); sum[call[1]] += t; n[call[1]]++ }
     NR == 1 { split($1, a, ":"); first = a[1] * 3600 + a[2] * 60 + a[3] }
     { split($1, a, ":"); last = a[1] * 3600 + a[2] * 60 + a[3] }
     END { for (c in sum) printf "  %s: %.2f s (%d)\n", c, sum[c], n[c]; printf "  the whole run: %.2f s\n", last - first }' \
  build/bench/sticks.strace

# The partial copy a pull at 90% leaves, in whole MiB, made afresh before each run.
partial=$((source_bytes * 9 / 10 / 1048576 * 1048576))
time_sticks resume "rm -f $dst && head -c $partial $memory_source >$dst && $settle" \
  "missing part read alone" "dd if=$src of=/dev/null bs=4M iflag=skip_bytes skip=$partial status=none" \
  "missing part written alone" \
  "dd if=$memory_source of=$dst bs=4M iflag=skip_bytes skip=$partial oflag=seek_bytes seek=$partial conv=notrunc,fdatasync status=none" \
  "tolvane 4M, run again" "$tolvane $src $dst 4M" \
  "rsync --append-verify" "rsync --append-verify --fsync $src $dst" \
  "rsync --partial" "rsync --partial --fsync $src $dst"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
echo "load average after the resumes: $load_after"

# Medians of wall-clock time, and the ratio of each to its group's limit.
for group in stick resume; do
  jq -s 'def median: sort | if length % 2 == 1 then .[length / 2 | floor]
                            else (.[length / 2 - 1] + .[length / 2]) / 2 end;
         [.[].results[]] | group_by(.command) | map({key: .[0].command, value: (map(.times[]) | median)})
         | from_entries' "$work"/$group.*.json >"$work/$group.medians"
done
limit_of() { jq --arg a "$2" --arg b "$3" '[.[$a], .[$b]] | max' "$work/$1.medians"; }
stick_limit=$(limit_of stick "source read alone" "destination written alone")
resume_limit=$(limit_of resume "missing part read alone" "missing part written alone")
# "name" seconds ratio, one a line, in the order given.
figures() {
  local group=$1 limit=$2
  shift 2
  for name in "$@"; do
    jq -r --arg n "$name" --argjson limit "$limit" \
      '"\"\($n)\" \(.[$n] * 1000 | round / 1000) \(.[$n] / $limit * 100 | round / 100)"' "$work/$group.medians"
  done
}
today="$(date '+%Y-%m-%d'), $(numfmt --to=iec "$source_bytes") at $(numfmt --to=iec "$rate")B/s each way"
{
  echo "# $today, medians of $rounds rounds (load average $load_after)"
  echo "# seconds, and the ratio to the limit ($(jq -n "$stick_limit * 1000 | round / 1000") s, the slower stick alone)"
  figures stick "$stick_limit" "source read alone" "destination written alone" "tolvane 4M" \
    "dd conv=fdatasync" "cp + sync" "rsync --fsync"
} >bench/sticks.dat
{
  echo "# $(date "+%Y-%m-%d"): resumed at $((partial / 1048576)) of $((source_bytes / 1048576)) MiB, $(numfmt --to=iec "$rate")B/s, medians of $rounds rounds (load average $load_after)"
  echo "# seconds, and the ratio to the missing part alone ($(jq -n "$resume_limit * 1000 | round / 1000") s)"
  figures resume "$resume_limit" "missing part read alone" "missing part written alone" \
    "tolvane 4M, run again" "rsync --append-verify" "rsync --partial"
} >bench/resume.dat

echo
echo "stick to stick, median seconds and ratio to the limit (the slower stick alone):"
tail -n +3 bench/sticks.dat | sed 's/^/  /'
jq -r --argjson limit "$stick_limit" \
  '"  tolvane 4M: target at most 1.05, " + (if .["tolvane 4M"] / $limit <= 1.05 then "met" else "MISSED" end)' \
  "$work/stick.medians"
echo "resumed at 90%, median seconds and ratio to the missing part alone:"
tail -n +3 bench/resume.dat | sed 's/^/  /'
