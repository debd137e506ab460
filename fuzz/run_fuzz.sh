#!/usr/bin/env bash
# Runs fuzz targets side by side for SECONDS each, each on its own corpus
# under BUILD/fuzz-corpus (seeded from fuzz/seeds, the embedded blob, the
# show's image and source) with its dictionary. Findings land in
# BUILD/fuzz-findings/TARGET. Exits non-zero when any target found one.
#
#   bash fuzz/run_fuzz.sh BUILD SECONDS [TARGET...]   (default: all eight)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
shift 2
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=(blob expr engine png source ops cli exepack)

seed() {
  local target=$1 corpus=$2
  mkdir -p "$corpus"
  [[ -d "$here/seeds/$target" ]] && cp -n "$here/seeds/$target"/* "$corpus"/ 2>/dev/null
  case $target in
    blob | engine)
      cp -n "$here/seeds/blob"/* "$corpus"/
      [[ -f "$build/content/quenzel.blob" ]] && cp -n "$build/content/quenzel.blob" "$corpus"/ ;;
    png) cp -n "$root"/content/images/*.png "$corpus"/ ;;
    source) cp -n "$root/content/quenzel.qzp" "$corpus"/ ;;
  esac
  python3 "$here/make_seeds.py" "$target" "$corpus"
  return 0
}

# The generator targets (ops, cli) read their input as choices: no words to
# offer them.
dict_args() {
  case $1 in
    blob | engine) echo "-dict=$here/dict/blob.dict" ;;
    ops | cli | exepack) ;;
    *) echo "-dict=$here/dict/$1.dict" ;;
  esac
}

# The longest input a target may grow to: past every budget its input can
# reach by its bytes (the 1 MiB PNG chunk and op-step budgets, 65,536
# expression values, 1,024 call levels), not libFuzzer's default of the
# largest seed.
max_len_of() {
  case $1 in
    expr) echo 400000 ;;
    ops) echo 16384 ;;  # choices for 48 labels and their bodies
    cli) echo 4096 ;;   # ten words
    exepack) echo 65536 ;;  # a stub and an image of a few sections each
    *) echo 1200000 ;;
  esac
}

pids=()
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  findings="$build/fuzz-findings/$target"
  seed "$target" "$corpus"
  mkdir -p "$findings"
  # Compiled code that stops with a fatal message leaves what the run-time
  # functions held on the way (see fuzz_support.h): no leak check there,
  # neither per input nor at exit.
  leaks=1
  asan_options=${ASAN_OPTIONS:-}
  malloc_limit=2048
  rss_limit=2048
  close_fds=1  # stdout carries the decoder's and the trace op's lines: closed
  case $target in
    engine | ops)
      leaks=0
      asan_options="${asan_options:+$asan_options:}detect_leaks=0" ;;
    cli)
      # A command may ask for more memory than the machine has (a long WAV):
      # the tool's own one-line stop for a failed allocation is the answer
      # there, as on a machine with 2 GiB to give, not a finding. Its usage
      # lines go to stderr: closed as well.
      asan_options="${asan_options:+$asan_options:}allocator_may_return_null=1:max_allocation_size_mb=2048"
      malloc_limit=4096
      rss_limit=3072
      close_fds=3 ;;
  esac
  # shellcheck disable=SC2046  # the dictionary option is one word or none
  ASAN_OPTIONS=$asan_options \
  "$build/fuzz/fuzz_$target" "$corpus" -max_total_time="$seconds" -timeout=20 \
    -max_len="$(max_len_of "$target")" \
    -rss_limit_mb=$rss_limit -malloc_limit_mb=$malloc_limit -close_fd_mask=$close_fds \
    -detect_leaks=$leaks $(dict_args "$target") -artifact_prefix="$findings/" -print_final_stats=1 \
    > "$build/fuzz-findings/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-findings/$target.log" |
           grep -o '[0-9]*$')
    echo "fuzz_$target: ${seconds}s, ${runs:-?} runs, no finding"
  else
    echo "fuzz_$target: FINDING, see $build/fuzz-findings/$target.log" >&2
    tail -n 30 "$build/fuzz-findings/$target.log" >&2
    status=1
  fi
done
exit $status
