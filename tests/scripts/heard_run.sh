# SPDX-License-Identifier: MIT
# Sourced by the test scripts and CI steps that run our programs, natively
# or under wine.
#
# heard_run IN OUT ERR RUNNER PROGRAM [ARG...]
#   Runs RUNNER PROGRAM ARG... with standard input from the file IN and its
#   output into the files OUT and ERR; returns its exit status. The programs
#   run this way (mpconvert with -v, and the example hosts as the CI steps
#   call them) say something on every run, if only a closing line; a quiet
#   mpconvert's clean run says nothing, and is made three times before its
#   silence is taken as its own. Under wine, on a
#   loaded machine, a start now and then ends with nothing said at all,
#   before the program's own code runs; under a RUNNER such a run is made
#   again, up to twice, and a note goes to standard error, which ctest
#   keeps. A silence of the program's own repeats, and the caller's checks
#   see it.
heard_run() {
  local in=$1 out=$2 err=$3 runner=$4 attempt status
  shift 4
  for attempt in 1 2 3; do
    $runner "$@" <"$in" >"$out" 2>"$err"
    status=$?
    if [ -z "$runner" ] || [ -s "$out" ] || [ -s "$err" ]; then
      return "$status"
    fi
    echo "note: $runner said nothing at all, exit status $status, for: $*; running it again" >&2
  done
  return "$status"
}

# heard RUNNER PROGRAM [ARG...]
#   heard_run with no input, its output passed on to the caller's standard
#   output and error when it is done: for the CI steps' runs of a program.
heard() {
  local runner=$1 dir status=0
  shift
  dir=$(mktemp -d)
  heard_run /dev/null "$dir/out" "$dir/err" "$runner" "$@" || status=$?
  cat "$dir/out"
  cat "$dir/err" >&2
  rm -rf "$dir"
  return "$status"
}
