#!/usr/bin/env bash
# Speed and memory of tolvane against dd, cp and bench/floor.c, the cost floor of its
# design (the same three system calls per block and nothing else). One command:
#
#   bench/run.sh
#
# It builds the release binary and the floor loop, makes a 1 GiB file in memory (under
# BENCH_DIR, default /dev/shm, so that no disk speed enters the figures), and times the
# copies with hyperfine in ROUNDS rounds (default 10, plus one warm-up round), each round
# running every command of a block size once in turn, so that a passing load falls on all
# of them alike. It prints the median of each command and the ratios of medians, the
# system calls per block (strace -c of two copies of different lengths), the heap
# allocations of those copies (valgrind, when installed) and the peak resident size of a
# 1 KiB copy with a 1024M buffer. It writes the throughputs to bench/throughput-*.dat and
# draws them, with gnuplot when it is installed (gnuplot-nox), as bench/throughput.svg. About
# 2 minutes on 2 idle cores, 7 on busy ones; never part of the tests.
#
# The copy writes the destination through to its device at checkpoints and before the
# report measures it, so on a real disk a run lasts until the whole copy is on the device.
# A resumed copy first compares the destination's last 64 MiB with the source: a group
# times that against the C loop resuming from the same point. As root it therefore also
# times tolvane at 4M against dd bs=4M conv=fdatasync (which waits for the same) with the
# destination on a real disk: an ext4 file system on a loop device backed by a file under
# DISK_DIR (default build/bench, on the disk that holds this tree), in the same rounds, with
# the first DISK_SIZE bytes of the source (default 256M: a disk is slower than memory).
# Without root or the tools for it, that part is skipped with the reason.
#
# Then, as root, bench/sticks.sh: the copy from one slow stick to another (two ext4 file
# systems on loop devices over nbdfuse files that nbdkit serves at 20 MB/s each way), against
# dd, cp and rsync, and a copy resumed after a pull; see that script for its settings. It
# can be run alone.
#
# Settings: ROUNDS (default 10), BENCH_SIZE (the source's size as head -c takes it, default
# 1G; 64M tries the script out in seconds, with figures that mean little), BENCH_DIR.
# Needs hyperfine, jq, strace, GNU time (package time), cc and column (bsdextrautils).
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${ROUNDS:-10}
size=${BENCH_SIZE:-1G}  # a smaller size (64M) only to try the script out
for tool in hyperfine jq strace /usr/bin/time cc column; do
  command -v "$tool" >/dev/null || {
    echo "bench/run.sh needs $tool (apt-get install hyperfine jq strace time gcc bsdextrautils)" >&2
    exit 1
  }
done

cmake --workflow --preset release >/dev/null
mkdir -p build/bench
cc -O2 -Wall -Wextra -o build/bench/floor bench/floor.c
tolvane=$PWD/build/release/tolvane
floor=$PWD/build/bench/floor

work=$(mktemp -d "${BENCH_DIR:-/dev/shm}/tolvane-bench.XXXXXX")
disk=""
loop=""
clean_up() {
  if [[ -n $disk ]]; then
    mountpoint -q "$disk/mnt" && umount "$disk/mnt"
    [[ -n $loop ]] && losetup -d "$loop"
    rm -rf "$disk"
  fi
  rm -rf "$work"
}
trap clean_up EXIT
src=$work/source
dst=$work/copy
head -c "$size" /dev/urandom >"$src"

echo "$(date '+%Y-%m-%d %H:%M %Z'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(uname -r)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Times one group of commands ("name" "command" pairs), all copying $src onto a fresh $dst,
# in alternating rounds; the first round only warms up. With $disk_rounds set, every other
# round runs the commands in the opposite order and each starts on a settled file system
# (the last copy's removal written out), since on a disk the command that runs first in a
# round can pay for what the one before left behind.
disk_rounds=""
start_from=""  # a file the destination starts as, instead of none
time_group() {
  local group=$1
  shift
  local pairs=("$@")
  local prepare="rm -f $dst"
  [[ -n $start_from ]] && prepare="cp $start_from $dst"
  [[ -n $disk_rounds ]] && prepare="sh -c 'rm -f $dst && sync -f $(dirname "$dst")'"
  for ((round = 0; round <= rounds; round++)); do
    local names_and_commands=()
    for ((i = 0; i < ${#pairs[@]}; i += 2)); do
      local at=$i
      [[ -n $disk_rounds ]] && ((round % 2)) && at=$((${#pairs[@]} - 2 - i))
      names_and_commands+=(-n "${pairs[at]}" "${pairs[at + 1]}")
    done
    hyperfine -N --style none --runs 1 --prepare "$prepare" \
      --export-json "$work/$group.$round.json" "${names_and_commands[@]}" >/dev/null
  done
  rm -f "$work/$group.0.json" "$dst"
}

time_group 4M "tolvane 4M" "$tolvane $src $dst 4M" "dd 4M" "dd if=$src of=$dst bs=4M status=none" \
  "floor 4M" "$floor $src $dst 4194304" "cp" "cp $src $dst" \
  "kernel 4M" "$floor $src $dst 4194304 kernel"
time_group 64K "tolvane 64K" "$tolvane $src $dst 64K" "dd 64K" "dd if=$src of=$dst bs=64K status=none" \
  "floor 64K" "$floor $src $dst 65536" "kernel 64K" "$floor $src $dst 65536 kernel"
time_group 4K "tolvane 4K" "$tolvane $src $dst 4K" "dd 4K" "dd if=$src of=$dst bs=4K status=none" \
  "floor 4K" "$floor $src $dst 4096" "kernel 4K" "$floor $src $dst 4096 kernel"

# A resumed copy first reads the destination's last 64 MiB again, with the source's bytes
# beside them, and compares them: timed against the C loop resuming from the same point,
# which reads nothing more. Each copy starts on a destination holding all but the source's
# last 64 MiB; a fresh copy (the groups above) reads nothing more than before.
tail_mib=64
source_bytes=$(stat -c %s "$src")
if ((source_bytes > 2 * tail_mib * 1024 * 1024)); then
  head -c $((source_bytes - tail_mib * 1024 * 1024)) "$src" >"$work/resume_start"
  start_from=$work/resume_start
  time_group resume "tolvane resume 4M" "$tolvane $src $dst 4M" \
    "floor resume 4M" "$floor $src $dst 4194304"
  start_from=""
  rm -f "$work/resume_start"
fi

# Mounts ext4 on a loop device at $disk/mnt; otherwise says why in $disk_skipped.
disk_skipped=""
mount_disk() {
  ((EUID == 0)) || { disk_skipped="not root"; return; }
  for tool in losetup mkfs.ext4 mountpoint; do
    command -v "$tool" >/dev/null || { disk_skipped="$tool is missing"; return; }
  done
  mkdir -p "${DISK_DIR:-build/bench}"
  disk=$(mktemp -d "$(realpath "${DISK_DIR:-build/bench}")/disk.XXXXXX")
  mkdir "$disk/mnt"
  head -c "${DISK_SIZE:-256M}" "$src" >"$work/disk_source"
  # Room for one copy and the file system's own blocks.
  truncate -s $(($(stat -c %s "$work/disk_source") * 5 / 4 + 64 * 1024 * 1024)) "$disk/image"
  # Direct I/O: the loop device's writes go to the disk, not to a second cache of the image.
  if ! loop=$(losetup -f --show --direct-io=on "$disk/image" 2>/dev/null) &&
     ! loop=$(losetup -f --show "$disk/image" 2>/dev/null); then
    loop=""
    disk_skipped="no loop device could be set up"
    return
  fi
  mkfs.ext4 -q -F "$loop" >/dev/null 2>&1 || { disk_skipped="mkfs.ext4 failed on $loop"; return; }
  mount "$loop" "$disk/mnt" 2>/dev/null || { disk_skipped="$loop cannot be mounted"; return; }
}

mount_disk
if [[ -z $disk_skipped ]]; then
  tmpfs_dst=$dst
  dst=$disk/mnt/copy
  disk_rounds=1
  time_group disk "tolvane 4M ext4" "$tolvane $work/disk_source $dst 4M" \
    "dd 4M fdatasync ext4" "dd if=$work/disk_source of=$dst bs=4M conv=fdatasync status=none"
  disk_rounds=""
  dst=$tmpfs_dst
fi

# The median of every command over all rounds, of its wall-clock time ("wall") and of the
# processor time it used (user + system, "cpu"; one run per round, so the mean is the run's).
jq -s 'def median: sort | if length % 2 == 1 then .[length / 2 | floor]
                          else (.[length / 2 - 1] + .[length / 2]) / 2 end;
       [.[].results[]] | group_by(.command)
       | map({key: .[0].command,
              value: {wall: (map(.times[]) | median), cpu: (map(.user + .system) | median)}})
       | from_entries' "$work"/*.json >"$work/medians"

echo
echo "median seconds over $rounds rounds, commands alternating (wall clock, processor time):"
jq -r 'to_entries[] | "  \(.key)\t\(.value.wall * 1000 | round / 1000)\t\(.value.cpu * 1000 | round / 1000)"' \
  "$work/medians" | column -t -s $'\t'
ratio() {
  jq -r --arg a "$1" --arg b "$2" \
    '"\(.[$a].wall / .[$b].wall * 1000 | round / 1000) (processor time \(.[$a].cpu / .[$b].cpu * 1000 | round / 1000))"' \
    "$work/medians"
}
# The wall-clock ratio held to its target (at most 1.05 unless a third argument says):
# met, or MISSED.
target() {
  jq -r --arg a "$1" --arg b "$2" --argjson limit "${3:-1.05}" \
    '"target: at most \($limit), " + (if .[$a].wall / .[$b].wall <= $limit then "met" else "MISSED" end)' \
    "$work/medians"
}
echo
echo "ratios of medians:"
for block in 4M 64K 4K; do
  echo "  tolvane/floor $block: $(ratio "tolvane $block" "floor $block")   $(target "tolvane $block" "floor $block")"
done
echo "  tolvane/dd 4M: $(ratio "tolvane 4M" "dd 4M")   $(target "tolvane 4M" "dd 4M")"
echo "  tolvane/dd 64K: $(ratio "tolvane 64K" "dd 64K")   $(target "tolvane 64K" "dd 64K")"
echo "  tolvane/dd 4K: $(ratio "tolvane 4K" "dd 4K")   $(target "tolvane 4K" "dd 4K" 1.3) (one more call per block)"
echo "  tolvane 4M/cp: $(ratio "tolvane 4M" "cp")"
# The floor of a design whose blocks are copied inside the kernel (floor.c's "kernel").
for block in 4M 64K 4K; do
  echo "  kernel copy/dd $block: $(ratio "kernel $block" "dd $block")"
done
# The least a third call a block can add: a call that does nothing, against the time of one
# of dd's blocks (its two calls and the copying of the bytes).
call_us=$("$floor" call-cost)
share_of_dd_block() {
  jq -r --arg dd "dd $1" --argjson blocks "$((source_bytes / $(numfmt --from=iec "$1")))" \
    --argjson call "$call_us" \
    '(.[$dd].wall / $blocks * 1e6) as $block
     | "\($block * 100 | round / 100) µs, a call \($call / $block * 100 | round)%"' "$work/medians"
}
echo "  a system call that does nothing (getppid): $call_us µs; dd's block at 4K: $(share_of_dd_block 4K);" \
     "at 64K: $(share_of_dd_block 64K)"
if jq -e 'has("tolvane resume 4M")' "$work/medians" >/dev/null; then
  echo "  tolvane/floor resuming for the last $tail_mib MiB at 4M: $(ratio "tolvane resume 4M" "floor resume 4M")   the tail check's reads"
fi
if [[ -z $disk_skipped ]]; then
  echo "  tolvane/dd conv=fdatasync 4M, ext4 on $loop: $(ratio "tolvane 4M ext4" "dd 4M fdatasync ext4")   $(target "tolvane 4M ext4" "dd 4M fdatasync ext4")"
else
  echo "  real disk skipped: $disk_skipped"
fi

# The throughput of every command, in MiB a second of wall-clock time (the medians above),
# for the plot: bench/throughput-tmpfs.dat always, bench/throughput-ext4.dat when the disk
# was timed. bench/throughput.gp draws them as bench/throughput.svg.
mib_per_s() { jq -r --arg c "$1" --argjson bytes "$2" '$bytes / 1048576 / .[$c].wall * 10 | round / 10' "$work/medians"; }
source_bytes=$(stat -c %s "$src")
{
  echo "# $(date '+%Y-%m-%d'): a $size file, medians of $rounds rounds ($(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg))"
  echo "# MiB/s of wall-clock time: block, its name, tolvane, dd, the C loop, cp"
  for block in 4K:4096 64K:65536 4M:4194304; do
    name=${block%%:*}
    echo "${block#*:} $name $(mib_per_s "tolvane $name" "$source_bytes") $(mib_per_s "dd $name" "$source_bytes")" \
         "$(mib_per_s "floor $name" "$source_bytes") $(mib_per_s cp "$source_bytes")"
  done
} >bench/throughput-tmpfs.dat
rm -f bench/throughput-ext4.dat
if [[ -z $disk_skipped ]]; then
  disk_bytes=$(stat -c %s "$work/disk_source")
  {
    echo "# $(date '+%Y-%m-%d'): $(numfmt --to=iec "$disk_bytes") onto ext4 on a loop device, medians of $rounds rounds"
    echo "# MiB/s of wall-clock time"
    echo "\"tolvane 4M\" $(mib_per_s "tolvane 4M ext4" "$disk_bytes")"
    echo "\"dd bs=4M conv=fdatasync\" $(mib_per_s "dd 4M fdatasync ext4" "$disk_bytes")"
  } >bench/throughput-ext4.dat
fi
echo
if command -v gnuplot >/dev/null; then
  gnuplot bench/throughput.gp && echo "plot: bench/throughput.svg"
else
  echo "plot skipped: gnuplot is missing (apt-get install gnuplot-nox)"
fi

# System calls per block: the difference between a copy of 64 blocks and one of 16.
head -c 16M "$src" >"$work/s16"
head -c 64M "$src" >"$work/s64"
for blocks in 16 64; do
  rm -f "$dst"
  strace -c -U name,calls -o "$work/strace.$blocks" "$tolvane" "$work/s$blocks" "$dst" 1M >/dev/null
done
echo
echo "system calls per block (strace -c, 64 blocks of 1M minus 16 blocks):"
join <(awk '$2 ~ /^[0-9]+$/ {print $1, $2}' "$work/strace.16" | sort) \
     <(awk '$2 ~ /^[0-9]+$/ {print $1, $2}' "$work/strace.64" | sort) |
  awk '$1 == "total" {all = ($3 - $2) / 48; next}
       {per_block = ($3 - $2) / 48; if (per_block != 0) print "  " $1 ": " per_block; else same = same " " $1}
       END {print "  all calls together: " all; print "  unchanged by the block count:" same}'

if command -v valgrind >/dev/null; then
  echo
  echo "heap allocations (valgrind), the same for 16 and 64 blocks when the loop allocates nothing:"
  for blocks in 16 64; do
    rm -f "$dst"
    echo "  $blocks blocks: $(valgrind "$tolvane" "$work/s$blocks" "$dst" 1M 2>&1 >/dev/null |
                           grep -o 'total heap usage: .*')"
  done
fi

head -c 1K "$src" >"$work/k1"
rm -f "$dst"
kib=$(/usr/bin/time -f %M "$tolvane" "$work/k1" "$dst" 1024M 2>&1 >/dev/null)
echo
echo "peak resident size of a 1 KiB copy with a 1024M buffer: $((kib * 1024)) bytes (target: under 16,000,000)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# From one slow stick to another, and a copy resumed after a pull: bench/sticks.sh, which
# says what it needs when something is missing.
echo
if ((EUID == 0)); then
  bench/sticks.sh || echo "stick to stick not timed (see above)"
else
  echo "stick to stick skipped: not root"
fi
