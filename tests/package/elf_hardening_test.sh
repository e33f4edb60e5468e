#!/usr/bin/env bash
# Reads the protections of a built Linux program from the file itself, whatever flags made
# it: a position-independent executable, full RELRO with immediate binding, stack
# protection, fortified C library calls, no stack allocation larger than the stack's guard
# at once (stack-clash protection reserves a large frame a guard's size at a time, touching
# each step), and control-flow protection at the branch targets (end-branch markers on
# x86-64, return address signing on arm64; 32-bit Arm has none).
# Usage: elf_hardening_test.sh PROGRAM
set -euo pipefail

program=$1
fail() { echo "FAIL: $program: $*" >&2; exit 1; }
[[ -f $program ]] || fail "no such file"

header=$(readelf -hW "$program")
dynamic=$(readelf -dW "$program")
segments=$(readelf -lW "$program")
symbols=$(readelf --dyn-syms -W "$program")
machine=$(sed -n 's/^ *Machine: *//p' <<< "$header")

[[ $header == *"DYN (Position-Independent Executable file)"* ]] || fail "not a PIE"
grep -q '(FLAGS_1).*\bPIE\b' <<< "$dynamic" || fail "FLAGS_1 lacks PIE"
grep -q '\bGNU_RELRO\b' <<< "$segments" || fail "no RELRO segment"
grep -q '(FLAGS).*\bBIND_NOW\b' <<< "$dynamic" || fail "not bound at load time (BIND_NOW)"
grep -q '(FLAGS_1).*\bNOW\b' <<< "$dynamic" || fail "FLAGS_1 lacks NOW"
grep -q '\b__stack_chk_fail\b' <<< "$symbols" || fail "no stack protection (__stack_chk_fail)"
grep -qE '\b__[a-z]+_chk\b' <<< "${symbols//__stack_chk_fail/}" ||
  fail "no fortified C library call (__*_chk)"
grep -q 'RWE' <<< "$(grep GNU_STACK <<< "$segments")" && fail "the stack is executable"

case $machine in
  *X86-64*)
    code=$(objdump -d --no-show-raw-insn "$program")
    branch_marker=endbr64
    # The guard is a 4 KiB page. Subtracting a negative number (objdump writes it as 16
    # hex digits from 8 up: "sub $0xffffffffffffff80,%rsp" frees 128 bytes) moves the
    # stack back up.
    big_step=$(grep -E 'sub +\$0x([0-9a-f]{5,}|[1-9a-f][0-9a-f]{3}),%rsp' <<< "$code" |
               grep -v 'sub *\$0x1000,%rsp' |
               grep -vE 'sub +\$0x[89a-f][0-9a-f]{15},%rsp' || true)
    ;;
  *AArch64*)
    code=$(aarch64-linux-gnu-objdump -d --no-show-raw-insn "$program")
    branch_marker=paciasp
    # Here the guard is 64 KiB: larger frames are reserved 64 KiB at a time.
    big_step=$(grep -E 'sub\s+sp, sp, #0x([0-9a-f]{3,}|[2-9a-f][0-9a-f]|1[1-9a-f]), lsl #12' \
               <<< "$code" || true)
    ;;
  ARM)
    code=$(arm-linux-gnueabihf-objdump -d --no-show-raw-insn "$program")
    # 32-bit Arm application processors have no branch-target or return-address
    # protection to mark.
    branch_marker=""
    # The guard is a 4 KiB page. A larger frame is probed below the stack pointer first
    # (stores through ip, which holds an address down there) and then reserved in one
    # step; objdump writes the immediate in decimal.
    big_step=$(awk '/str(\.w)?\s.*\[ip/ { probed = NR }
                    match($0, /sub(\.w)?\s+sp, (sp, )?#[0-9]+/) {
                      step = substr($0, RSTART, RLENGTH); sub(/.*#/, "", step)
                      if (step + 0 > 4096 && NR - probed > 2) print }' <<< "$code")
    ;;
  *) fail "no checks for machine $machine" ;;
esac
branch_protection="no branch protection (the processor has none)"
if [[ -n $branch_marker ]]; then
  markers=$(grep -c "\b$branch_marker\b" <<< "$code" || true)
  ((markers >= 10)) || fail "$markers $branch_marker instructions: no control-flow protection"
  branch_protection="$markers $branch_marker"
fi
[[ -z $big_step ]] || fail "stack moved past its guard at once, unprobed: $big_step"

echo "$program ($machine): PIE, full RELRO, BIND_NOW, stack protector, fortified calls," \
     "$branch_protection, no unprobed stack step past the guard"
