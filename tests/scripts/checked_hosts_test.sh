#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The checked module as other hosts meet it, from one build's bin/ folder:
#  - mpconvert --module and the example host decode every picture given
#    exactly as they do with the release module beside it (and as the
#    fixture's PBM where there is one), with no report;
#  - with CC, copies of the example host that each make one mistake (a read
#    after VwStreamClose, a proc block used after VwFreeProc, VwFreeProc
#    twice, a resume record whose savedPos was moved) get its report and
#    end without a crash.
#
#   checked_hosts_test.sh BIN WORK "RUNNER" "CC" PICTURE...
# RUNNER runs a program of BIN (cmake/wine-run.sh for Windows, or ""); CC
# builds the copies for BIN's system (or "" for none).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/scripts/heard_run.sh"
bin=$1 work=$2 runner=$3 cc=$4
shift 4
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The two modules are named by variable: ${!module}.
# shellcheck disable=SC2034
if [ -e "$bin/macpaint.dll" ]; then
  exe=.exe release=$bin/macpaint.dll checked=$bin/macpaint-checked.dll system_flags=()
else
  exe='' release=$bin/libmacpaint.so checked=$bin/libmacpaint-checked.so system_flags=("-Wl,-rpath,$bin" -ldl)
fi
[ -e "$checked" ] || {
  echo "FAIL: no $checked"
  exit 1
}
rm -rf "$work"
mkdir -p "$work"

# No report, and the same picture as the release module's.
decoded=0
for picture in "$@"; do
  name=$(basename "$picture" .mac)
  for module in release checked; do
    heard_run /dev/null "$work/$name.$module.said" "$work/$name.$module.err" "$runner" \
      "$bin/mpconvert$exe" -v --module "${!module}" -f pbm -o "$work/$name.$module.mpconvert.pbm" "$picture"
    echo $? >"$work/$name.$module.status"
    heard_run /dev/null "$work/$name.$module.example.said" "$work/$name.$module.example.err" "$runner" \
      "$bin/host_example$exe" "$picture" 360 "$work/$name.$module.example.pbm" "${!module}"
    echo $? >>"$work/$name.$module.status"
  done
  grep -h 'macpaint-check: ' "$work/$name".checked*.err && fail "$name: the checked module reported"
  cmp -s "$work/$name.release.status" "$work/$name.checked.status" ||
    fail "$name: exit statuses $(tr '\n' ' ' <"$work/$name.checked.status")differ from the release module's"
  for host in mpconvert example; do
    cmp -s "$work/$name.checked.$host.pbm" "$work/$name.release.$host.pbm" ||
      fail "$name: $host's picture differs from the release module's"
    pbm=${picture%.mac}.pbm
    [ -e "$pbm" ] && { cmp -s "$work/$name.checked.$host.pbm" "$pbm" || fail "$name: $host's picture is not $pbm"; }
  done
  decoded=$((decoded + 1))
done
echo "$decoded pictures: the checked module decodes each as the release module does, through mpconvert and the example host, with no report"

[ -n "$cc" ] || exit $failed

# One mistake per copy: the sed script that makes it, and its report. A
# Windows copy finds the finder and the stand-ins beside itself.
[ -n "$exe" ] && cp "$bin"/*.dll "$work/"
while IFS='|' read -r mistake edit report; do
  copy=$work/copy-${mistake// /-}
  sed -e "$edit" "$root/examples/host_example.c" >"$copy.c"
  cmp -s "$copy.c" "$root/examples/host_example.c" && fail "$mistake: the edit changed nothing"
  $cc -std=c11 -Wall -Werror -I"$bin/../include" "$copy.c" -o "$copy$exe" -L"$bin" -L"$bin/../lib" -lmacpaint_finder \
    "${system_flags[@]}" || {
    fail "$mistake: the copy does not build"
    continue
  }
  heard_run /dev/null "$copy.said" "$copy.err" "$runner" "$copy$exe" "$root/tests/fixtures/text.mac" 360 \
    "$copy.pbm" "$checked"
  status=$?
  said=$(grep 'macpaint-check: ' "$copy.err" | tr -d '\r')
  echo "$mistake: exit status $status; $said"
  if [ "$status" -ge 128 ] || [ "$status" -eq 3 ]; then
    fail "$mistake: the copy crashed or aborted, status $status"
  fi
  grep -qE "$report" <<<"$said" || fail "$mistake: no report matching '$report'"
done <<'COPIES'
read after close|/^static void endDocument/,/^}/s/rtn->streamClose(local, proc);/&\n    rtn->streamRead(local, proc);/|^macpaint-check: VwStreamRead: proc block [^ ]+ has no document open: VwStreamClose closed it
proc block used after VwFreeProc|/^static void endDocument/,/^}/s/rtn->freeProc(proc);/&\n    rtn->streamTell(local, proc);/|^macpaint-check: VwStreamTell: proc block [^ ]+ was released by VwFreeProc
VwFreeProc twice|/^static void endDocument/,/^}/s/rtn->freeProc(proc);/&\n    rtn->freeProc(proc);/|^macpaint-check: VwFreeProc: proc block [^ ]+ is released twice
savedPos moved|s/rtn.getData(&record, proc);/&\n    record.savedPos += 2;/|^macpaint-check: VwStreamSeek: the resume record's savedPos [0-9]+ is not where line 361 begins
COPIES
exit $failed
