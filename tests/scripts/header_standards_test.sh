#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every header a host is given, as the oldest C and C++ a host may build
# with: C89 and C++98 (and C99), with -pedantic-errors and warnings as
# errors, by gcc and clang for Linux, mingw for Windows and clang for the
# Microsoft x64 ABI (freestanding headers in place of a Windows SDK).
#
#   header_standards_test.sh WORK INCLUDE [STANDIN_HEADER...]
#
# INCLUDE holds macpaint/*.h, as the package's include/ does; each is
# included as <macpaint/NAME>, alone and all together (which also catches
# two headers' assertions colliding). The stand-ins' headers are included
# by their plain names, with their folders on the include path.
set -uo pipefail
work=$1 include=$2
shift 2
mkdir -p "$work"
failed=0

headers=()
for header in "$include"/macpaint/*.h; do
  headers+=("macpaint/${header##*/}")
done
includes=(-I"$include")
for header in "$@"; do
  headers+=("${header##*/}")
  includes+=(-I"$(dirname "$header")")
done
[ ${#headers[@]} -ge 5 ] || {
  echo "FAIL: only ${#headers[@]} headers under $include"
  exit 1
}

# One source per header, and one with every header, twice over.
sources=()
for header in "${headers[@]}" all; do
  source=$work/${header//\//_}.src
  if [ "$header" = all ]; then
    printf '#include <%s>\n' "${headers[@]}" "${headers[@]}" >"$source"
  else
    printf '#include <%s>\n#include <%s>\n' "$header" "$header" >"$source"
  fi
  printf 'int main(void) { return 0; }\n' >>"$source"
  sources+=("$source")
done

compilers=(
  "gcc -x c -std=c89" "gcc -x c -std=c99" "g++ -x c++ -std=c++98"
  "clang -x c -std=c89" "clang++ -x c++ -std=c++98"
  "x86_64-w64-mingw32-gcc -x c -std=c89" "x86_64-w64-mingw32-g++ -x c++ -std=c++98"
  "clang --target=x86_64-pc-windows-msvc -ffreestanding -x c -std=c89"
  "clang --target=x86_64-pc-windows-msvc -ffreestanding -x c++ -std=c++98")
checked=0
for compiler in "${compilers[@]}"; do
  for source in "${sources[@]}"; do
    # shellcheck disable=SC2086 # the compiler and its language flags, split
    if ! said=$($compiler -pedantic-errors -Wall -Wextra -Werror -fsyntax-only "${includes[@]}" "$source" 2>&1); then
      echo "FAIL: $compiler: ${source##*/}: $(grep -m3 error <<<"$said")"
      failed=1
    fi
    checked=$((checked + 1))
  done
done
echo "${#headers[@]} headers, $checked compilations under ${#compilers[@]} compilers and standards"
exit $failed
