#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the example host on the committed fixtures, pausing after the first,
# a middle and the last-but-one line: each PBM it writes must be its
# fixture's source PBM byte for byte, and the resume record it prints must
# count the lines left. Twice it finds the module by file name, once it is
# given the path; and once, given the module's full path, it runs from
# another folder than the module's.
# Usage: host_example_test.sh FIXTURES WORK EXAMPLE MODULE [RUNNER]
set -uo pipefail
fixtures=$1 work=$2 example=$3 module=$4 runner=${5:-}
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

rm -rf "$work"
mkdir -p "$work"
while read -r name pause module_arg; do
  out=$work/$name.pbm
  # shellcheck disable=SC2086
  said=$($runner "$example" "$fixtures/$name.mac" "$pause" "$out" $module_arg 2>&1 | tr -d '\r')
  rc=${PIPESTATUS[0]}
  echo "$name, pause after $pause: $said"
  [ "$rc" -eq 0 ] || fail "$name: exit status $rc"
  grep -q "^paused after line $pause: savedPos [0-9]*, linesLeft $((720 - pause))\$" <<<"$said" ||
    fail "$name: no resume record with linesLeft $((720 - pause))"
  cmp -s "$out" "$fixtures/$name.pbm" || fail "$name: the PBM differs from $fixtures/$name.pbm"
done <<LIST
ramp 1
sparse 360 $module
text 719
LIST

# Loaded by its full path from a program in another folder, the module finds
# the host's libraries in its own folder: on Windows because the example
# loads it so (LOAD_WITH_ALTERED_SEARCH_PATH), on Linux through its run path.
# The program has only the finder beside it, and runs from a third folder.
bindir=$(dirname "$module")
mkdir -p "$work/program" "$work/module" "$work/elsewhere"
case $module in
*.dll) cp "$example" "$bindir/macpaint_finder.dll" "$work/program/"
  cp "$module" "$bindir/optlib.dll" "$bindir/hostkit.dll" "$work/module/" ;;
*) cp "$example" "$bindir"/libmacpaint_finder.so.[0-9]* "$work/program/"
  cp "$module" "$bindir/liboptlib.so" "$bindir/libhostkit.so" "$work/module/" ;;
esac
moved=$work/module/$(basename "$module")
# wine's prefix stays the build's, beside the example's own folder.
[ -n "$runner" ] && export WINEPREFIX=${WINEPREFIX:-$(cd "$(dirname "$example")/.." && pwd)/wineprefix}
# On Linux the loader's own account says where each library came from: the
# build's run paths would find the stand-ins too, after the module's folder.
[ -z "$runner" ] && export LD_DEBUG=libs LD_DEBUG_OUTPUT=$work/elsewhere/loader
said=$(cd "$work/elsewhere" && $runner "$work/program/$(basename "$example")" "$fixtures/text.mac" 100 \
  "$work/elsewhere/text.pbm" "$moved" 2>&1 | tr -d '\r')
rc=${PIPESTATUS[0]}
unset LD_DEBUG LD_DEBUG_OUTPUT
if [ -z "$runner" ]; then
  for library in liboptlib.so libhostkit.so; do
    grep -qh "calling init: $work/module/$library\$" "$work/elsewhere"/loader.* ||
      fail "the module by its full path: $library not loaded from $work/module"
  done
fi
echo "module by full path from another folder: $said"
[ "$rc" -eq 0 ] || fail "the module by its full path $moved, from a program in another folder: exit status $rc"
cmp -s "$work/elsewhere/text.pbm" "$fixtures/text.pbm" ||
  fail "the module by its full path from another folder: the PBM differs from $fixtures/text.pbm"

# A pause line outside 1 to 719 is refused before the module is loaded.
$runner "$example" "$fixtures/text.mac" 720 "$work/refused.pbm" >/dev/null 2>&1
rc=$?
[ "$rc" -eq 2 ] || fail "pause line 720: exit status $rc, want 2"
[ -e "$work/refused.pbm" ] && fail "pause line 720 left a file"
exit $failed
