# What the scripts that test one tool command share; sourced, not run, by a
# script whose first argument is the tool to test. It sets `tool`, a scratch
# folder `work` removed at the exit, and `fail`, which records one failure;
# the script ends with `finish`.
set -euo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# PASS when nothing failed; the status says whether anything did.
finish() {
  [[ $failures -eq 0 ]] && echo PASS
  exit $(( failures > 0 ))
}

# expect_usage_errors USAGE ROW...: each ROW, split into its arguments, is
# refused with status 2, prints nothing on standard output, and prints a
# line starting "usage: quenzel-tool USAGE" on standard error.
expect_usage_errors() {
  local usage=$1 row status
  shift
  for row in "$@"; do
    status=0
    # shellcheck disable=SC2086  # the row is split into its arguments on purpose
    "$tool" $row >"$work/out" 2>"$work/err" || status=$?
    [[ $status -eq 2 ]] || fail "'$row' exited $status, not 2"
    [[ ! -s "$work/out" ]] || fail "'$row' printed on standard output"
    grep -q "^usage: quenzel-tool $usage" "$work/err" || fail "'$row' printed no usage line"
  done
}

# expect_one_line_fatal WHAT ARG...: the tool with ARG... ends with status 1
# and exactly one line on standard error, the system's own message.
expect_one_line_fatal() {
  local what=$1 status=0
  shift
  "$tool" "$@" >"$work/out" 2>"$work/err" || status=$?
  [[ $status -eq 1 ]] || fail "$what exited $status, not 1"
  [[ $(wc -l <"$work/err") -eq 1 ]] || fail "$what printed $(wc -l <"$work/err") lines"
}
