#!/usr/bin/env bash
# Checks that a built program carries the release hardening: a position-independent executable, full
# RELRO (read-only relocations bound at start), the stack protector and fortified libc calls.
# Usage: check_hardening.sh <program>
set -euo pipefail
program=$1
fail=0
problem() { echo "$program: $*" >&2; fail=1; }

header=$(readelf --file-header --wide "$program")
dynamic=$(readelf --dynamic --wide "$program")
segments=$(readelf --program-headers --wide "$program")
symbols=$(readelf --dyn-syms --wide "$program")

grep -Eq 'Type:[[:space:]]+DYN' <<<"$header" || problem "not position-independent (ELF type is not DYN)"
grep -Eq 'FLAGS_1.*PIE' <<<"$dynamic" || problem "not marked PIE in its dynamic section"
grep -q 'GNU_RELRO' <<<"$segments" || problem "no GNU_RELRO segment (no RELRO)"
grep -Eq '(BIND_NOW|FLAGS_1.*NOW)' <<<"$dynamic" || problem "relocations not bound at start (partial RELRO only)"
grep -q '__stack_chk_fail' <<<"$symbols" || problem "no stack protector (__stack_chk_fail not referenced)"
grep -Eq '__[a-z_]+_chk(@|[[:space:]]|$)' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" ||
  problem "no fortified libc call (no __*_chk symbol)"

if [ $fail -ne 0 ]; then exit 1; fi
echo "$program: PIE, full RELRO, stack protector, FORTIFY"
