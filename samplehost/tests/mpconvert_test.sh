#!/usr/bin/env bash
# End-to-end tests of mpconvert, run by ctest on the Linux build and, through
# wine, on the Windows build. Inputs are made here with netpbm: each source
# PBM is packed by pbmtomacp, converted by mpconvert, and the raster that
# comes out must equal the source's.
#
# Usage: mpconvert_test.sh GROUP WORKDIR MPCONVERT NOT_A_MODULE SAMPLE [RUNNER]
#   GROUP         rasters | resume | errors | batch | trace | install | faults
#   NOT_A_MODULE  a library of the build without VwGetRtns
#   RUNNER        the emulator that runs MPCONVERT (wine), if any
# The install group also needs CMAKE and BUILD_DIR in the environment, the
# faults group FAULTY_MODULE_PATH (a module that breaks the rule it is told).
set -uo pipefail

group=$1 work=$2 exe=$3 not_a_module=$4 sample=$5 runner=${6:-}
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs mpconvert in $work; leaves its exit status in $rc and its output,
# without the carriage returns of a Windows console, in $out and $err.
run() {
  (cd "$work" && $runner "$exe" "$@") >"$work/stdout.raw" 2>"$work/stderr.raw"
  rc=$?
  out=$(tr -d '\r' <"$work/stdout.raw")
  err=$(tr -d '\r' <"$work/stderr.raw")
}

expect_rc() {
  [ "$rc" -eq "$1" ] || fail "$2: exit status $rc, want $1; stderr: $err"
}

expect_in() {
  local haystack=$1 needle=$2 what=$3
  grep -qF -- "$needle" <<<"$haystack" || fail "$what: no '$needle' in: $haystack"
}

# The PNG read back by netpbm's decoder, as raw PBM.
png_raster() {
  pngtopam "$1" 2>/dev/null
}

same_raster() {
  cmp -s "$1" "$2" || fail "$3: $1 differs from $2"
}

rm -rf "$work" && mkdir -p "$work" || exit 1

# Sources of 576 x 720, the size of a MacPaint page, so that pbmtomacp packs
# them as they are: noise (mostly literal runs), text, a 50% gray and solid
# black (repeat runs), and a small picture that pbmtomacp places on the page.
make_sources() {
  pbmnoise -randomseed=7 576 720 >"$work/noise.pbm"
  printf 'MacPaint through the module\nline by line\n0123456789 !?\n' |
    pbmtext -builtin fixed | pnmpad -white -width 576 -height 720 >"$work/text.pbm"
  pbmmake -gray 576 720 >"$work/gray.pbm"
  pbmmake -black 576 720 >"$work/black.pbm"
  for name in noise text gray black; do
    pbmtomacp "$work/$name.pbm" >"$work/$name.mac"
  done
  pbmtext -builtin bdf 'small' >"$work/small-source.pbm"
  pbmtomacp "$work/small-source.pbm" >"$work/small.mac"
  macptopbm "$work/small.mac" >"$work/small.pbm" 2>/dev/null
  # A 128-byte MacBinary header whose file type, at offset 65, is PNTG.
  {
    head -c 65 /dev/zero
    printf 'PNTG'
    head -c 59 /dev/zero
    cat "$work/noise.mac"
  } >"$work/macbinary.mac"
  cp "$work/noise.pbm" "$work/macbinary.pbm"
  cp "$sample" "$work/sample.mac"
  macptopbm "$work/sample.mac" >"$work/sample.pbm" 2>/dev/null
  # Cut off inside the noise: the lines from the cut on come out black.
  head -c 20000 "$work/noise.mac" >"$work/cut.mac"
}
make_sources || {
  echo "cannot make the test inputs (netpbm missing?)"
  exit 1
}
whole="noise text gray black small macbinary sample"

case $group in
rasters)
  for name in $whole; do
    run -f pbm "$name.mac" -o "$name.out.pbm"
    expect_rc 0 "$name to PBM"
    same_raster "$work/$name.out.pbm" "$work/$name.pbm" "$name to PBM"
    run "$name.mac" -o "$name.out.png"
    expect_rc 0 "$name to PNG"
    png_raster "$work/$name.out.png" >"$work/$name.png.pbm"
    same_raster "$work/$name.png.pbm" "$work/$name.pbm" "$name to PNG, read back by pngtopam"
  done
  # Compressed on both systems: within 10% of what netpbm's pnmtopng writes.
  pnmtopng "$work/sample.pbm" >"$work/sample.netpbm.png" 2>/dev/null
  have=$(wc -c <"$work/sample.out.png") want=$(wc -c <"$work/sample.netpbm.png")
  [ $((have * 10)) -le $((want * 11)) ] || fail "the sample as PNG is $have bytes; pnmtopng writes $want"
  ;;

resume)
  files=$(for name in $whole cut; do printf '%s.mac ' "$name"; done)
  # shellcheck disable=SC2086
  run --check-resume -j 4 $files
  expect_rc 0 "--check-resume"
  for name in $whole cut; do
    expect_in "$out" "$name.mac: resume check: identical, 720 lines, 719 restores" "--check-resume on $name"
  done
  for name in $whole; do
    png_raster "$work/$name.png" >"$work/$name.png.pbm"
    same_raster "$work/$name.png.pbm" "$work/$name.pbm" "--check-resume output of $name"
  done
  ;;

errors)
  mkdir -p "$work/a-directory" "$work/out-directory"
  printf 'old picture' >"$work/kept.png"
  # name | expected exit status | text on stderr | arguments
  while IFS='|' read -r name want text args; do
    # shellcheck disable=SC2086
    run $args
    expect_rc "$want" "$name"
    expect_in "$err" "$text" "$name"
  done <<EOF
missing input|1|nosuch.mac: cannot read: |nosuch.mac -o missing.png
input is a directory|1|a-directory: cannot read: is a directory|a-directory -o directory.png
output folder missing|1|noise.mac: cannot write no-folder/out.png: |noise.mac -o no-folder/out.png
output is a directory|1|noise.mac: cannot write out-directory: |noise.mac -o out-directory
output would replace the input|1|noise.pbm: the output noise.pbm would replace the input|-f pbm noise.pbm
module will not load|3|cannot load module no-such-module|--module no-such-module noise.mac -o unloaded.png
module lacks VwGetRtns|3|lacks the export VwGetRtns|--module $not_a_module noise.mac -o unloaded.png
refused open|1|noise.mac: VwStreamOpen refused the file: status -1 (wrong type)|--type-id 1519 noise.mac -o refused.png
refused open keeps the old output|1|VwStreamOpen refused the file|--type-id 0 noise.mac -o kept.png
one output for two inputs|2|-o names one output, but 2 inputs|noise.mac text.mac -o two.png
two inputs for one output|2|two inputs would both be written to|noise.mac noise.pbm
unknown option|2|unknown option --frobnicate|--frobnicate noise.mac
EOF
  for left in missing.png directory.png no-folder unloaded.png refused.png two.png noise.png; do
    [ -e "$work/$left" ] && fail "a failed run left $left behind"
  done
  [ "$(cat "$work/kept.png")" = "old picture" ] || fail "a refused open changed the existing output"
  leftovers=$(cd "$work" && find . -name '*.tmp-*')
  [ -z "$leftovers" ] || fail "temporary files left behind: $leftovers"
  [ -z "$(ls -A "$work/out-directory")" ] || fail "something was written into out-directory"

  run --help
  expect_rc 0 "--help"
  expect_in "$out" "Usage: mpconvert [OPTION]... FILE..." "--help"

  # Data that end early are no error, but the host says so; the lines from
  # the cut on are 0xFF, and those before it are the source's.
  run -f pbm cut.mac -o cut.pbm
  expect_rc 0 "cut-off input"
  expect_in "$err" "cut.mac: warning: the data end before the last line" "cut-off input"
  cmp -s -n $((11 + 72 * 100)) "$work/cut.pbm" "$work/noise.pbm" || fail "cut-off input: the first 100 lines differ"
  [ "$(tail -c 72 "$work/cut.pbm" | od -An -v -tx1 | tr -d ' \n')" = "$(printf 'ff%.0s' $(seq 72))" ] ||
    fail "cut-off input: the last line is not 0xFF"
  run -f pbm noise.mac -o noise-whole.pbm
  grep -qF "warning" <<<"$err" && fail "a whole file gave a warning: $err"
  ;;

batch)
  mkdir -p "$work/batch"
  for name in noise text gray black; do cp "$work/$name.mac" "$work/batch/"; done
  run -j 3 batch/noise.mac batch/text.mac batch/gray.mac batch/black.mac
  expect_rc 0 "batch of four"
  grep -qE '^mpconvert: 4 files converted, 2880 lines, [0-9]+\.[0-9]{2} s$' <<<"$err" ||
    fail "batch of four: no summary line in: $err"
  for name in noise text gray black; do
    png_raster "$work/batch/$name.png" >"$work/batch/$name.png.pbm"
    same_raster "$work/batch/$name.png.pbm" "$work/$name.pbm" "batch: $name"
  done
  # One bad input fails alone; the others are still written.
  run -j 2 -f pbm batch/noise.mac batch/absent.mac batch/gray.mac
  expect_rc 1 "batch with a missing input"
  expect_in "$err" "mpconvert: 2 of 3 files converted, 1440 lines" "batch with a missing input"
  same_raster "$work/batch/noise.pbm" "$work/noise.pbm" "batch with a missing input: noise"
  same_raster "$work/batch/gray.pbm" "$work/gray.pbm" "batch with a missing input: gray"
  ;;

trace)
  run --trace --local-buffer-kib 64 -f pbm noise.mac -o traced.pbm
  expect_rc 0 "--trace"
  same_raster "$work/traced.pbm" "$work/noise.pbm" "--trace output"
  # The host's own calls, in order, with the routine registrations folded.
  calls=$(grep -E '^Vw' <<<"$out" | sed -E 's/\(.*//' | uniq | tr '\n' ' ')
  want='VwGetRtns VwAllocProc VwLocalUp VwSetUser VwSetSoRtn VwStreamOpen VwStreamSection VwStreamRead VwStreamTell VwGetData VwStreamClose VwLocalDown VwFreeProc '
  [ "$calls" = "$want" ] || fail "--trace: calls were: $calls"
  expect_in "$out" "VwGetRtns(table, 30)" "--trace"
  expect_in "$out" "VwStreamOpen(local, 1518, null, &info, proc)" "--trace"
  expect_in "$out" "local buffer 65536 bytes" "--trace with --local-buffer-kib 64"
  expect_in "$out" "filter info: 4, 0x00030100, \"Macintosh Paint\"" "--trace"
  expect_in "$out" "SORTN_IMAGEHEADER(record): 52 bytes, 576 x 720, linesLeft 720" "--trace"
  for line in "SORTN_SCANLINE(line) 720" "BREAK_LINE=8 719" "BREAK_END=2 1" "SORTN_SECTIONKIND(4, 1"; do
    set -- $line
    have=$(grep -cF "$1" <<<"$out")
    [ "$have" -eq "$2" ] || fail "--trace: $have lines with $1, want $2"
  done
  expect_in "$out" "SORTN_BREAK(BREAK_END=2, 0): linesLeft 0 -> answer 0" "--trace"
  run --trace -f pbm noise.mac -o traced.pbm
  expect_in "$out" "local buffer 2048 bytes" "--trace without --local-buffer-kib"
  ;;

install)
  prefix=$work/prefix
  "$CMAKE" --install "$BUILD_DIR" --prefix "$prefix" >"$work/install.log" || fail "cmake --install failed"
  program=$(basename "$exe")
  case $program in
  *.exe) layout="bin/$program bin/macpaint.dll standin/bin/optlib.dll standin/bin/hostkit.dll" ;;
  *) layout="bin/$program lib/libmacpaint.so standin/lib/liboptlib.so standin/lib/libhostkit.so" ;;
  esac
  for file in $layout include/macpaint/macpaint.h include/macpaint/host_file.h \
    include/macpaint/output_routine_forms.h standin/include/optlib_standin.h \
    standin/include/hostkit_standin.h standin/include/host_libraries.h share/macpaint/sample.mac; do
    [ -f "$prefix/$file" ] || fail "install: no $file"
  done
  # The stand-ins stay in their own folder, away from the module.
  for folder in bin lib; do
    stray=$(ls "$prefix/$folder" 2>/dev/null | grep -E 'optlib|hostkit')
    [ -z "$stray" ] || fail "install: stand-ins in $folder: $stray"
  done
  # The installed host finds the module and loads the stand-ins before it.
  exe=$prefix/bin/$program
  run --trace --local-buffer-kib 8 -f pbm "$prefix/share/macpaint/sample.mac" -o installed.pbm
  expect_rc 0 "installed mpconvert"
  grep -qE '^load module .*prefix.*macpaint\.(so|dll) -> loaded$' <<<"$out" || fail "installed mpconvert: module not from the install: $out"
  expect_in "$out" "local buffer 8192 bytes" "installed mpconvert with --local-buffer-kib 8"
  same_raster "$work/installed.pbm" "$work/sample.pbm" "installed mpconvert"
  ;;

faults)
  # fault | expected exit status | text on stdout or stderr | arguments
  while IFS='|' read -r fault want text args; do
    export FAULTY_MODULE=$fault
    # shellcheck disable=SC2086
    run --module "$FAULTY_MODULE_PATH" $args
    expect_rc "$want" "module fault $fault"
    expect_in "$out$err" "$text" "module fault $fault"
  done <<EOF
none|0|noise.mac: resume check: identical, 720 lines, 719 restores|--check-resume noise.mac -o kept.png
user2|1|noise.mac: the module broke the protocol: an output routine received user2|noise.mac -o bad.png
short|1|noise.mac: the module broke the protocol: BREAK_END after 719 lines|noise.mac -o bad.png
slot|3|the routine table from VwGetRtns has no VwStreamRead|noise.mac -o bad.png
resume|4|noise.mac: resume check: NOT identical: line 2 differs|--check-resume noise.mac -o bad.png
EOF
  unset FAULTY_MODULE
  [ -e "$work/bad.png" ] && fail "a module fault left bad.png behind"
  # The fault-free run wrote line n as bytes (n - 1) % 256: line 3 is 0x02.
  line3=$(png_raster "$work/kept.png" | tail -c $((72 * 718)) | head -c 72 | od -An -v -tx1 | tr -d ' \n')
  [ "$line3" = "$(printf '02%.0s' $(seq 72))" ] || fail "fault-free run: line 3 is $line3"
  ;;

*)
  echo "unknown test group $group"
  exit 2
  ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$group: $failures failures"
  exit 1
fi
echo "$group: passed"
