#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program of the build under wine64, quietly, in a wine prefix
# inside the build folder (bin/../wineprefix) unless WINEPREFIX says otherwise.
set -e
exe=$1
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=$(cd "$(dirname "$exe")/.." && pwd)/wineprefix
fi
export WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
for wine in wine64 /usr/lib/wine/wine64; do
  if command -v "$wine" >/dev/null 2>&1; then
    exec "$wine" "$@"
  fi
done
echo "wine-run.sh: wine64 not found (apt-get install wine64)" >&2
exit 127
