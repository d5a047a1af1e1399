#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows mpconvert's writing into -d DIR, under wine, against what the
# Linux side does to DIR meanwhile: a folder swapped again and again for a
# link to a folder outside DIR while a volume's pictures are written; links
# already in DIR; and Ctrl+C in the middle of -j 4 (wine hands a SIGINT to
# the program's console handlers as CTRL_C_EVENT).
# Nothing a link names may change, no temporary may be left outside DIR, and
# none inside it after Ctrl+C.
# Wine's server renames a file by the path of its folder, whatever handle
# the program renames it by, so a folder that the Linux side swaps for a link
# between the two lookups of that rename can carry a finished picture out of
# DIR: such pictures are counted, not failed. A Windows program cannot close
# that window under wine; on Windows the rename goes by the folder's handle.
# Usage: mpconvert_wine_writing_test.sh MADE WORK MPCONVERT RUNNER
set -uo pipefail
made=$1 work=$2 mpconvert=$3 runner=$4
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
source "$(dirname "$0")/heard_run.sh"
run() {
  heard_run /dev/null "$work/stdout" "$work/stderr" "$runner" "$mpconvert" "$@"
}
# A folder outside DIR holding one file, for links to point at.
make_outside() {
  mkdir -p "$work/$1"
  echo precious >"$work/$1/victim"
}
# The folder outside holds the victim as it was, and nothing else.
outside_untouched() {
  [ "$(ls -A "$work/$1")" = victim ] || fail "$2: written outside the folder: $(ls -A "$work/$1" | head -5 | tr '\n' ' ')"
  [ "$(cat "$work/$1/victim" 2>/dev/null)" = precious ] || fail "$2: the file outside the folder changed"
}

rm -rf "$work"
mkdir -p "$work"

# A volume of 80 pictures in two folders, A and A:B, by hfsutils (which
# keeps its current volume in $HOME/.hcwd).
(
  export HOME=$work
  cd "$work" || exit 1
  mkdir pictures
  for n in $(seq 1 40); do ln "$made/p2.mac" "pictures/q$n"; done
  dd if=/dev/zero of=race.hfs bs=1k count=1600 status=none
  hformat -l Race race.hfs >/dev/null &&
    hmkdir :A && hmkdir :A:B &&
    hcopy -r pictures/* :A: && hcopy -r pictures/* :A:B: &&
    hattrib -t PNTG -c MPNT :A:q* && hattrib -t PNTG -c MPNT :A:B:q* &&
    humount
) || fail "the race volume could not be made"

# The folder A swapped with A-link, a link to the folder outside, as fast
# as the Linux side can, while the volume is written into the folder over
# and over: each temporary is made and removed in the folder held open,
# never outside it, and each picture lands in A (under whichever name it
# has by then) or is refused, but for wine's own rename (see above).
make_outside outside
mkdir -p "$work/raced"
ln -s "$work/outside" "$work/raced/A-link"
/usr/bin/python3 - "$work/raced" "$work/raced.stop" <<'PY' &
import ctypes, os, sys, time
libc = ctypes.CDLL(None, use_errno=True)
RENAME_EXCHANGE, AT_FDCWD = 2, -100
folder, stop = sys.argv[1], sys.argv[2]
a, b = os.path.join(folder, "A").encode(), os.path.join(folder, "A-link").encode()
os.mkdir(a)
end = time.monotonic() + 120  # a bound in case the test itself is killed
while time.monotonic() < end and not os.path.exists(stop):
    for _ in range(1000):  # an even number: A is the folder again after
        libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)
    time.sleep(0.002)  # a still moment, in which some pictures get through
PY
swapper=$!
written=0 met=0
for _ in $(seq 1 6); do
  run -f pbm -d "$work/raced" "$work/race.hfs"
  written=$((written + $(grep -c " -> " "$work/stdout")))
  met=$((met + $(grep -c "exists and is not a folder" "$work/stderr")))
done
touch "$work/raced.stop"
wait "$swapper"
carried=$(find "$work/outside" -name 'q*.pbm' | wc -l)
echo "the folder swap: $written pictures written, $met refused at a link, in 6 runs of 80;" \
  "$carried carried outside by wine's rename"
left=$(find "$work/outside" -mindepth 1 ! -name 'q*.pbm' ! -name victim)
[ -z "$left" ] || fail "the folder swap: left outside the folder: $(head -5 <<<"$left" | tr '\n' ' ')"
[ "$(cat "$work/outside/victim")" = precious ] || fail "the folder swap: the file outside the folder changed"
[ "$written" -gt 0 ] || fail "the folder swap: no picture was written at all"
[ "$met" -gt 0 ] || fail "the folder swap: no picture met the link; the race was not run"
while IFS= read -r picture; do
  cmp -s "$picture" "$made/p2.pbm" || fail "the folder swap: $picture is not the picture"
done < <(find "$work/raced" "$work/outside" -type f -name 'q*.pbm')

# Links already in the folder: one where a folder goes, one to a folder and
# one to a file where pictures go. Wine shows a POSIX link to a folder as a
# reparse point, but a link to a file as the file: such a link is then
# replaced by the picture, and the file it named is untouched all the same.
make_outside elsewhere
mkdir -p "$work/linked"
ln -s "$work/elsewhere" "$work/linked/A"
ln -s "$work/elsewhere" "$work/linked/p3.pbm"
ln -s "$work/elsewhere/victim" "$work/linked/p4.pbm"
run -f pbm -d "$work/linked" "$work/race.hfs" "$made/p3.mac"
rc=$?
[ "$rc" -eq 1 ] || fail "links in the folder: exit status $rc, not 1"
[ "$(grep -c "A: exists and is not a folder" "$work/stderr")" -eq 80 ] ||
  fail "a link where a folder goes: not 80 pictures refused: $(head -3 "$work/stderr")"
grep -q "p3.pbm: is a folder\|p3.pbm: is a symbolic link; left alone" "$work/stderr" ||
  fail "a link to a folder where a picture goes: no message"
outside_untouched elsewhere "links in the folder"
run -v -f pbm -d "$work/linked" "$made/p4.mac"
rc=$?
if [ -L "$work/linked/p4.pbm" ]; then
  [ "$rc" -eq 1 ] || fail "a link to a file where a picture goes, left alone: exit status $rc, not 1"
  grep -q "p4.pbm: is a symbolic link; left alone" "$work/stderr" || fail "a link to a file where a picture goes: no message"
else
  [ "$rc" -eq 0 ] || fail "a link to a file where a picture goes, replaced: exit status $rc"
  cmp -s "$work/linked/p4.pbm" "$made/p4.pbm" || fail "a link to a file where a picture goes: replaced by no picture"
  echo "the link to a file where a picture goes was replaced by the picture (the system showed no link)"
fi
outside_untouched elsewhere "a link to a file where a picture goes"

# Ctrl+C once pictures are coming out of -j 4: the run ends, with a status
# that is not success; no temporary is left, and what is there is whole.
# A picture is written only once it is made, so a temporary lives briefly:
# several rounds give the signal several chances to land on one.
mkdir -p "$work/many"
for n in $(seq 1 600); do ln "$made/p1.mac" "$work/many/p$n.mac"; done
# Whether the process PID has ended: gone, or a zombie of no live thread.
ended() {
  [ ! -d "/proc/$1" ] || { [ "$(ps -o stat= -p "$1" | cut -c1)" = Z ] && [ "$(ls "/proc/$1/task" 2>/dev/null | wc -l)" -le 1 ]; }
}
cut_short=0 hung=0 rc=none
for round in 1 2 3 4 5; do
  out=$work/stopped-$round
  mkdir -p "$out"
  # exec all the way, so that $! is the Windows program's own process.
  (cd "$work" && exec "$runner" "$mpconvert" -f pbm -j 4 -d "$out" many/*.mac >/dev/null 2>&1) &
  pid=$!
  for _ in $(seq 1 3000); do
    [ -n "$(ls "$out" | head -1)" ] && break
    sleep 0.01
  done
  kill -INT "$pid" 2>/dev/null
  # Now and then wine itself hangs a process on its way out after a SIGINT
  # (a thread left waiting on a lock inside wine, whatever the handler
  # does): such a round is ended and not judged; more than one fails.
  for _ in $(seq 1 200); do
    ended "$pid" && break
    sleep 0.1
  done
  if ! ended "$pid"; then
    echo "note: Ctrl+C, round $round: the run did not end; killed, not judged"
    hung=$((hung + 1))
    kill -KILL "$pid"
    wait "$pid"
    continue
  fi
  wait "$pid"
  rc=$?
  count=$(find "$out" -name '*.pbm' | wc -l)
  if [ "$count" -lt 600 ]; then
    cut_short=$((cut_short + 1))
    [ "$rc" -ne 0 ] || fail "Ctrl+C, round $round: exit status 0 with $count of 600 pictures"
  fi
  left=$(ls -A "$out" | grep -v '\.pbm$')
  [ -z "$left" ] || fail "Ctrl+C, round $round: left $(wc -l <<<"$left") files behind: $(head -3 <<<"$left")"
  for pbm in $(ls "$out" | shuf -n 3 --random-source=/dev/zero); do
    cmp -s "$out/$pbm" "$made/p1.pbm" || fail "Ctrl+C, round $round: $pbm is not the whole picture"
  done
done
echo "Ctrl+C: $cut_short of 5 runs stopped before their 600 pictures, exit status $rc in the last"
[ "$cut_short" -gt 0 ] || fail "Ctrl+C: every run ended before the signal; nothing was tested"
[ "$hung" -le 1 ] || fail "Ctrl+C: $hung of 5 runs did not end"

[ "$failed" -eq 0 ] && echo "mpconvert's writing under wine: all checks passed"
exit "$failed"
