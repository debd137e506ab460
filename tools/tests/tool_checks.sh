# Checks shared by the scripts that test one tool command; sourced, not run.
# The sourcing script sets `tool` (the tool to run), `work` (a scratch
# folder) and `fail` (records one failure).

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
