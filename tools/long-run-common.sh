# SPDX-License-Identifier: MIT
# Shared by the runs that take long (sourced, not run): the long fuzz runs
# (tools/fuzz-long.sh, tools/fuzz-afl.sh), the soak (tools/soak.sh), and for
# libFuzzer's flags the bounded fuzz runs of CI (tools/ci.d/40-fuzz.sh).

# The limits that end a libFuzzer job: an input that runs 20 s, or 2 GiB. A
# finding is replayed under them too.
libfuzzer_limits=(-timeout=20 -rss_limit_mb=2048)

# libfuzzer_flags TARGET: sets flags to what every libFuzzer run of one of
# our targets is given: the longest input it takes, and the limits.
libfuzzer_flags() {
  local max_len
  case $1 in
    fuzz_protocol) max_len=65536 ;;     # a file and its script, the script up to 64 KiB
    fuzz_finder) max_len=300000 ;;      # a few pictures' worth of container
    fuzz_containers) max_len=1048576 ;; # a small disk image
    *) echo "libfuzzer_flags: no flags for $1" >&2; return 1 ;;
  esac
  flags=(-max_len="$max_len" "${libfuzzer_limits[@]}")
}

usage_exit() {
  echo "usage: $1" >&2
  exit 2
}

# parse_run_args USAGE ARG...: the arguments of a long run. Sets cores
# (-j, every core by default), note (--note) and minutes (the one operand).
parse_run_args() {
  local usage=$1
  shift
  cores=$(nproc)
  note=
  while [ $# -gt 1 ]; do
    case $1 in
      -j) cores=$2; shift 2 ;;
      --note) note=$2; shift 2 ;;
      *) break ;;
    esac
  done
  [ $# -eq 1 ] && [[ $1 =~ ^[0-9]+$ ]] && [ "$1" -gt 0 ] || usage_exit "$usage"
  minutes=$1
}

# Where the work corpora and findings of long runs live, outside the tree.
work_root() {
  echo "${MACPAINT_FUZZ_WORK:-${XDG_CACHE_HOME:-$HOME/.cache}/macpaint-fuzz}"
}

# The commit a run tested; "+changes" when the tree differs from it in more
# than what the runs themselves write.
run_commit() {
  local commit
  commit=$(git rev-parse --short=10 HEAD)
  if [ -n "$(git status --porcelain -- . ':!FUZZING.md' ':!fuzz/corpus' ':!fuzz/regressions')" ]; then
    commit="$commit+changes"
  fi
  echo "$commit"
}

# describe_findings DIR stdin|arg COMMAND...: replays every file in DIR
# with COMMAND (the input on standard input, or as the last argument), lists
# each with the first line of its report on stderr, and prints how many
# distinct reports there are (numbers and addresses aside).
describe_findings() {
  local dir=$1 mode=$2
  shift 2
  local file report signatures=()
  [ -d "$dir" ] || { echo 0; return; }
  while IFS= read -r -d '' file; do
    if [ "$mode" = stdin ]; then
      report=$(timeout 60 "$@" <"$file" 2>&1 >/dev/null || true)
    else
      report=$(timeout 60 "$@" "$file" 2>&1 >/dev/null || true)
    fi
    report=$(grep -m1 -E '^fuzz_protocol: |^SUMMARY: |^ERROR: |ALARM: ' <<<"$report" || echo "no report when replayed")
    echo "finding: $file: $report" >&2
    signatures+=("$(sed -E 's/0x[0-9a-f]+/ADDR/g; s/[0-9]+/N/g' <<<"$report")")
  done < <(find "$dir" -maxdepth 1 -type f ! -name '.*' ! -name README.txt -print0 | sort -z)
  if [ ${#signatures[@]} -eq 0 ]; then
    echo 0
  else
    printf '%s\n' "${signatures[@]}" | sort -u | wc -l
  fi
}
