#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# clang-tidy 14 with the checks of .clang-tidy over what the module, the
# stand-ins and mpconvert compile (the test heap seam aside), on the compile
# commands of both systems: the Linux build's, and the Windows build's read
# as a mingw target with mingw's C++ headers. Any finding, or a
# file clang cannot compile, fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."

# sources DB: the files a compile database lists, each once (not those of
# libraries fetched into the build, under _deps).
sources() {
  python3 -c '
import json, sys
files = {entry["file"] for entry in json.load(open(sys.argv[1]))}
print("\n".join(sorted(f for f in files if not f.endswith("/heap_seam.cpp") and "/_deps/" not in f)))' "$1"
}

# tidy DB LOG FILE...: run-clang-tidy over the files; any finding goes to
# standard error and fails.
tidy() {
  local db=$1 log=$2
  shift 2
  if ! run-clang-tidy-14 -quiet -p "$db" -j 4 "${extra[@]}" "$@" >"$log" 2>&1; then
    sed -E 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '(warning|error): ' | sort -u >&2 || tail -20 "$log" >&2
    return 1
  fi
}

status=0
for system in linux windows; do
  cmake --preset "tidy-$system" >/dev/null
  db=build/tidy-$system
  extra=()
  if [ "$system" = windows ]; then
    compiler=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[0]["command"].split()[0])' \
      "$db/compile_commands.json")
    extra+=(-extra-arg=--target=x86_64-w64-mingw32)
    # A build by clang names mingw's C++ headers in its own commands; one by
    # mingw's GCC leaves them to be asked of the compiler.
    case $compiler in
    *clang*) ;;
    *)
      while read -r dir; do
        extra+=("-extra-arg=-isystem$dir")
      done < <("$compiler" -E -x c++ -v - </dev/null 2>&1 |
        sed -n '/#include <...> search starts here/,/End of search list/p' | grep '/include/c++')
      ;;
    esac
  fi
  mapfile -t files < <(sources "$db/compile_commands.json")
  echo "tidy: $system, ${#files[@]} files"
  tidy "$db" "$db/tidy.log" "${files[@]}" || status=1
done
[ "$status" -eq 0 ] && echo "tidy: no findings"
exit "$status"
