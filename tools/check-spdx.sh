#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a tracked source file lacks the licence line among its first
# three lines (the shebang may come first). Sources are the C and C++ files,
# CMake, shell, Python, the configured templates and every script with a
# shebang; documents (their templates too), fixtures and the fuzz corpus
# carry none.
set -euo pipefail
cd "$(dirname "$0")/.."
missing=0 checked=0
while IFS= read -r -d '' file; do
  case $file in
  tests/fixtures/* | fuzz/corpus/* | *.md.in) continue ;;
  *.c | *.cpp | *.h | *.cmake | *.sh | *.py | *.in | */CMakeLists.txt | CMakeLists.txt | .clang-format | .clang-tidy) ;;
  *) [ "$(head -c 2 "$file" | tr -d '\0')" = '#!' ] || continue ;;
  esac
  checked=$((checked + 1))
  if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "no SPDX-License-Identifier: MIT line at the top of $file"
    missing=1
  fi
done < <(git ls-files -z)
[ $missing -eq 0 ] && echo "licence lines: $checked files carry one"
exit $missing
