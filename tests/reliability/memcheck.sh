#!/usr/bin/env bash
# Runs one test program under Valgrind memcheck, when QZ_MEMCHECK is set
# (scripts/reliability.sh sets it); otherwise reports the test as skipped,
# so that the ordinary test runs stay quick and sanitizer builds, which
# Valgrind cannot run, are left alone.
#   memcheck.sh PROGRAM [ARGS...]
set -euo pipefail
[[ -n ${QZ_MEMCHECK:-} ]] || exit 77
command -v valgrind > /dev/null || { echo "valgrind is not installed" >&2; exit 1; }
exec valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
  --track-origins=yes "$@"
