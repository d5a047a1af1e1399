#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end tests of mpconvert, run by ctest on the Linux build and, through
# wine, on the Windows build. Inputs are made here with netpbm: each source
# PBM is packed by pbmtomacp, converted by mpconvert, and the raster that
# comes out must equal the source's.
#
# Usage: mpconvert_test.sh GROUP WORKDIR MPCONVERT NOT_A_MODULE SAMPLE [RUNNER]
#   GROUP         rasters | resume | errors | batch | trace | install | faults |
#                 identify | info | pipes | folders | classes | outputs | writing |
#                 manual | scripts
#   NOT_A_MODULE  a library of the build without VwGetRtns
#   RUNNER        the emulator that runs MPCONVERT (wine), if any
# The install group also needs CMAKE and BUILD_DIR in the environment, the
# faults group FAULTY_MODULE_PATH (a module that breaks the rule it is told),
# the errors group VERSION (the project's), the manual group MANUAL (the
# configured mpconvert.1).
set -uo pipefail

group=$1 work=$2 exe=$3 not_a_module=$4 sample=$5 runner=${6:-}
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs mpconvert in $work; leaves its exit status in $rc and its output,
# without the carriage returns of a Windows console, in $out and $err.
# Standard output is also kept as it came, in $work/stdout.raw.
run() {
  run_with_input /dev/null "$@"
}

# The same, with standard input read from the file $1.
run_with_input() {
  local input=$1
  shift
  (cd "$work" && heard_run "$input" "$work/stdout.raw" "$work/stderr.raw" "$runner" "$exe" "$@")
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

expect_no_warning() {
  grep -qF "warning" <<<"$err" && fail "$1 gave a warning: $err"
}

# The count of black pixels in a binary 576 x 720 PBM.
black_pixels() {
  python3 -c 'import sys; print(sum(bin(b).count("1") for b in open(sys.argv[1], "rb").read()[-72 * 720:]))' "$1"
}

source "$(dirname "$0")/../../../tests/scripts/heard_run.sh"
odd_files=$(dirname "$0")/make_odd_files.py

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
  # MacBinary as archives carry it: II and III with a CRC, a name in Mac
  # Roman, the forks padded to 128 bytes, a resource fork; I without a CRC.
  python3 "$odd_files" macbinary "$work/text.mac" "$work/macbinary2.mac" PNTG MPNT 2 300 &&
    python3 "$odd_files" macbinary "$work/text.mac" "$work/macbinary3.mac" PNTG MPNT 3 1000 &&
    python3 "$odd_files" macbinary "$work/text.mac" "$work/macbinary1.mac" PNTG MPNT 1 || return 1
  for version in 1 2 3; do cp "$work/text.pbm" "$work/macbinary$version.pbm"; done
}
make_sources || {
  echo "cannot make the test inputs (netpbm missing?)"
  exit 1
}
whole="noise text gray black small macbinary macbinary1 macbinary2 macbinary3 sample"

case $group in
rasters)
  for name in $whole; do
    run -f pbm "$name.mac" -o "$name.out.pbm"
    expect_rc 0 "$name to PBM"
    expect_no_warning "$name"
    same_raster "$work/$name.out.pbm" "$work/$name.pbm" "$name to PBM"
    run "$name.mac" -o "$name.out.png"
    expect_rc 0 "$name to PNG"
    png_raster "$work/$name.out.png" >"$work/$name.png.pbm"
    same_raster "$work/$name.png.pbm" "$work/$name.pbm" "$name to PNG, read back by pngtopam"
    run --smallest "$name.mac" -o "$name.small.png"
    expect_rc 0 "$name to PNG, --smallest"
    png_raster "$work/$name.small.png" >"$work/$name.small.pbm"
    same_raster "$work/$name.small.pbm" "$work/$name.pbm" "$name to PNG with --smallest, read back by pngtopam"
    [ "$(wc -c <"$work/$name.small.png")" -le "$(wc -c <"$work/$name.out.png")" ] ||
      fail "$name: the PNG of --smallest is larger than the default's"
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
  # Written, but the cut file is damaged: the status says so.
  expect_rc 5 "--check-resume"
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
  cp "$work/noise.mac" "$work/picture.pbm"
  run noise.mac -o made.png
  cp "$work/made.png" "$work/made.png.before"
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
output would replace the input|1|picture.pbm: the output picture.pbm would replace the input|-f pbm picture.pbm
a PNG as its own output|1|made.png: a PNG image, not a MacPaint picture|made.png
module will not load|3|cannot load module no-such-module|--module no-such-module noise.mac -o unloaded.png
module lacks VwGetRtns|3|lacks the export VwGetRtns|--module $not_a_module noise.mac -o unloaded.png
refused open|1|noise.mac: VwStreamOpen refused the file: status -1 (wrong type)|--type-id 1519 noise.mac -o refused.png
refused open keeps the old output|1|VwStreamOpen refused the file|--type-id 0 noise.mac -o kept.png
one output for two inputs|2|-o names one output, but 2 inputs|noise.mac text.mac -o two.png
standard output for two inputs|2|-o names one output, but 2 inputs|noise.mac text.mac -o -
two inputs for one output|2|two inputs would both be written to|noise.mac noise.pbm
unknown option|2|unknown option --frobnicate|--frobnicate noise.mac
-o and -d|2|-o and -d both name where the picture goes|noise.mac -o two.png -d out-directory
-d to a missing folder|2|-d no-folder: no such folder|-d no-folder noise.mac
standard input without -o|2|a picture from standard input needs -o FILE, or -o - for standard output|-
standard input for list and picture|2|standard input cannot hold both the list of inputs and a picture|--inputs-from - - -o two.png
missing input list|2|--inputs-from: cannot read no-list.txt: |--inputs-from no-list.txt
--info with -o|2|--info writes no picture and takes no -o|--info noise.mac -o two.png
--trace to standard output|2|--trace and -o - would both write to standard output|--trace noise.mac -o -
a second -o|2|-o given twice (one.png and two.png)|noise.mac -o one.png -o two.png
negative local buffer|2|--local-buffer-kib wants a number of KiB from 0 to 4194303, not '-1'|--local-buffer-kib -1 noise.mac
non-numeric local buffer|2|--local-buffer-kib wants a number of KiB|--local-buffer-kib 2k noise.mac
local buffer past 32 bits|2|not '4194304'|--local-buffer-kib 4194304 noise.mac
overflowing local buffer|2|not '18446744073709551617'|--local-buffer-kib=18446744073709551617 noise.mac
EOF
  for left in missing.png directory.png no-folder unloaded.png refused.png one.png two.png noise.png; do
    [ -e "$work/$left" ] && fail "a failed run left $left behind"
  done
  [ "$(cat "$work/kept.png")" = "old picture" ] || fail "a refused open changed the existing output"
  cmp -s "$work/picture.pbm" "$work/noise.mac" || fail "an input was replaced by its output"
  cmp -s "$work/made.png" "$work/made.png.before" || fail "a refused PNG was replaced by its output"
  leftovers=$(cd "$work" && find . -name '*.tmp-*')
  [ -z "$leftovers" ] || fail "temporary files left behind: $leftovers"
  [ -z "$(ls -A "$work/out-directory")" ] || fail "something was written into out-directory"

  run --help
  expect_rc 0 "--help"
  expect_in "$out" "Usage: mpconvert [OPTION]... FILE..." "--help"
  run --version
  expect_rc 0 "--version"
  [ "$out" = "mpconvert $VERSION" ] || fail "--version printed '$out', want 'mpconvert $VERSION'"

  # Data that end early are no error, but the host says so; the lines from
  # the cut on are 0xFF, and those before it are the source's.
  run -f pbm cut.mac -o cut.pbm
  expect_rc 5 "cut-off input"
  expect_in "$err" "cut.mac: warning: " "cut-off input"
  cmp -s -n $((11 + 72 * 100)) "$work/cut.pbm" "$work/noise.pbm" || fail "cut-off input: the first 100 lines differ"
  [ "$(tail -c 72 "$work/cut.pbm" | od -An -v -tx1 | tr -d ' \n')" = "$(printf 'ff%.0s' $(seq 72))" ] ||
    fail "cut-off input: the last line is not 0xFF"
  run -f pbm noise.mac -o noise-whole.pbm
  grep -qF "warning" <<<"$err" && fail "a whole file gave a warning: $err"
  ;;

batch)
  mkdir -p "$work/batch"
  for name in noise text gray black; do cp "$work/$name.mac" "$work/batch/"; done
  run -v -j 3 batch/noise.mac batch/text.mac batch/gray.mac batch/black.mac
  expect_rc 0 "batch of four"
  grep -qE '^mpconvert: 4 files converted, 2880 lines, [0-9]+\.[0-9]{2} s$' <<<"$err" ||
    fail "batch of four: no summary line in: $err"
  for name in noise text gray black; do
    png_raster "$work/batch/$name.png" >"$work/batch/$name.png.pbm"
    same_raster "$work/batch/$name.png.pbm" "$work/$name.pbm" "batch: $name"
  done
  # One bad input fails alone; the others are still written.
  run -v -j 2 -f pbm batch/noise.mac batch/absent.mac batch/gray.mac
  expect_rc 1 "batch with a missing input"
  expect_in "$err" "mpconvert: 2 of 3 files converted, 1440 lines" "batch with a missing input"
  same_raster "$work/batch/noise.pbm" "$work/noise.pbm" "batch with a missing input: noise"
  same_raster "$work/batch/gray.pbm" "$work/gray.pbm" "batch with a missing input: gray"
  # Each file's lines come whole and in the inputs' order, however the jobs
  # finish: a warning and an error on standard error, the resume reports on
  # standard output.
  inputs=
  for n in 1 2 3 4 5 6 7 8; do
    if [ $((n % 3)) -eq 0 ]; then
      inputs="$inputs batch/absent$n.mac"
    else
      cp "$work/cut.mac" "$work/batch/cut$n.mac"
      inputs="$inputs batch/cut$n.mac"
    fi
  done
  # shellcheck disable=SC2086
  run -j 4 --check-resume -d batch $inputs
  expect_rc 1 "batch in order"
  want=$(for name in $inputs; do echo "$name"; done)
  have=$(grep -v 'files converted' <<<"$err" | sed -E 's/^mpconvert: ([^:]*):.*/\1/' | uniq)
  [ "$have" = "$want" ] || fail "batch in order: standard error in the order $(echo $have), want $(echo $want)"
  have=$(sed -E 's/:.*//' <<<"$out")
  want=$(grep -v absent <<<"$want")
  [ "$have" = "$want" ] || fail "batch in order: resume reports in the order $(echo $have), want $(echo $want)"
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
  *.exe) layout="bin/$program bin/macpaint.dll bin/macpaint_finder.dll standin/bin/optlib.dll standin/bin/hostkit.dll" ;;
  *) layout="bin/$program lib/libmacpaint.so lib/libmacpaint_finder.so standin/lib/liboptlib.so standin/lib/libhostkit.so" ;;
  esac
  for file in $layout include/macpaint/macpaint.h include/macpaint/host_file.h \
    include/macpaint/output_routine_forms.h include/macpaint/macpaint_finder.h standin/include/optlib_standin.h \
    standin/include/hostkit_standin.h standin/include/host_libraries.h share/macpaint/sample.mac \
    share/man/man1/mpconvert.1; do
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

identify)
  # Other formats, made by real tools: a PNG by this build, the rest by
  # netpbm, gzip and zip; a MacBinary PICT and the headers of text formats
  # by hand.
  run noise.mac -o made.png
  cp "$work/made.png" "$work/png.in"
  ppmtogif "$work/gray.pbm" >"$work/gif.in" 2>/dev/null || fail "ppmtogif failed"
  pamtotiff "$work/gray.pbm" >"$work/tiff.in" 2>/dev/null || fail "pamtotiff failed"
  ppmtobmp "$work/gray.pbm" >"$work/bmp.in" 2>/dev/null || fail "ppmtobmp failed"
  pnmtojpeg "$work/gray.pbm" >"$work/jpeg.in" 2>/dev/null || fail "pnmtojpeg failed"
  gzip -c "$work/noise.mac" >"$work/gzip.in"
  (cd "$work" && zip -q zip.in noise.mac) || fail "zip failed"
  printf '%%PDF-1.4\n%%\342\343\317\323\n1 0 obj\n' >"$work/pdf.in"
  printf '%%!PS-Adobe-3.0\n%%%%BoundingBox: 0 0 576 720\n' >"$work/ps.in"
  printf 'Notes on the pictures in this folder.\n' >"$work/text.in"
  cp "$work/noise.pbm" "$work/pbm.in"
  ppmtopict "$work/gray.pbm" >"$work/gray.pict" 2>/dev/null || fail "ppmtopict failed"
  python3 "$odd_files" macbinary "$work/gray.pict" "$work/pict.in" PICT ttxt 2
  # input | what mpconvert says it is
  while IFS='|' read -r name what; do
    run "$name.in" -o "$name.png"
    expect_rc 1 "$name refused"
    expect_in "$err" "$name.in: $what, not a MacPaint picture; not converted (--force converts it anyway)" \
      "$name refused"
    [ -e "$work/$name.png" ] && fail "$name refused, but $name.png was written"
  done <<EOF
png|a PNG image
gif|a GIF image
tiff|a TIFF image
bmp|a BMP image
jpeg|a JPEG image
gzip|a gzip-compressed file
zip|a ZIP archive
pdf|a PDF document
ps|a PostScript document
text|a text file
pbm|a netpbm image (PBM, PGM, PPM or PAM)
pict|a MacBinary II file of type 'PICT' and creator 'ttxt' holding a PICT picture
EOF
  # --force drives the module all the same, and says what it overrode.
  run --force -f pbm png.in -o forced.pbm
  expect_rc 5 "--force"
  expect_in "$err" "png.in: warning: a PNG image, not a MacPaint picture: converted all the same (--force)" "--force"
  [ -s "$work/forced.pbm" ] || fail "--force wrote no picture"

  # A header version the module never reads is no reason to say anything
  # (MacPaint 2.0 wrote 1060044730); byte 65 'P' in a file without MacBinary
  # is read from 0 and says so once; a cut file warns.
  { printf '\0\0\0\5' && tail -c +5 "$work/noise.mac"; } >"$work/version5.mac"
  { printf '\77\56\377\272' && tail -c +5 "$work/noise.mac"; } >"$work/version2.0.mac"
  { head -c 65 "$work/noise.mac" && printf 'P' && tail -c +67 "$work/noise.mac"; } >"$work/byte65.mac"
  # input | lines said about it | of which warnings (a warning: status 5)
  while IFS='|' read -r name lines warnings; do
    run -v -f pbm "$name.mac" -o "$name.out.pbm"
    expect_rc "$([ "$warnings" = 0 ] && echo 0 || echo 5)" "$name"
    have=$(grep -c "^mpconvert: $name.mac: " <<<"$err")
    [ "$have" -eq "$lines" ] || fail "$name: $have lines about it, want $lines: $err"
    have=$(grep -c "^mpconvert: $name.mac: warning: " <<<"$err")
    [ "$have" -eq "$warnings" ] || fail "$name: $have warnings, want $warnings: $err"
  done <<EOF
version5|0|0
version2.0|0|0
byte65|1|0
cut|1|1
EOF
  for name in version5 version2.0 byte65; do
    same_raster "$work/$name.out.pbm" "$work/noise.pbm" "$name"
  done

  # Bytes after the data, as a copy padded to whole blocks carries them.
  { cat "$work/noise.mac" && head -c 300 /dev/zero; } >"$work/padded.mac"
  run -f pbm padded.mac -o padded.pbm
  expect_rc 0 "padded"
  expect_no_warning "padded"
  same_raster "$work/padded.pbm" "$work/noise.pbm" "padded"

  # The committed fixtures, like the netpbm-made and MacBinary ones of the
  # rasters group, are plain MacPaint: no word about them.
  for fixture in "$(dirname "$0")"/../../../tests/fixtures/*.mac; do
    cp "$fixture" "$work/fixture-$(basename "$fixture")"
    run -f pbm "fixture-$(basename "$fixture")" -o fixture.pbm
    expect_rc 0 "fixture $(basename "$fixture")"
    expect_no_warning "fixture $(basename "$fixture")"
  done
  ;;

info)
  run noise.mac -o made.png
  python3 "$odd_files" one-stream "$work/text.pbm" "$work/one-stream.mac"
  ppmtopict "$work/gray.pbm" >"$work/gray.pict" 2>/dev/null || fail "ppmtopict failed"
  python3 "$odd_files" macbinary "$work/gray.pict" "$work/pict.mac" PICT ttxt 2
  run -f pbm cut.mac -o cut.pbm
  cut_line=$(python3 -c 'import sys
a, b = (open(n, "rb").read()[-72 * 720:] for n in sys.argv[1:])
print(next(i + 1 for i in range(720) if a[72 * i:72 * i + 72] != b[72 * i:72 * i + 72]))' "$work/cut.pbm" "$work/noise.pbm")
  # Every line one run of the count 0x80: 129 copies to the module, so each
  # crosses the line end.
  { head -c 512 /dev/zero && for _ in $(seq 720); do printf '\200\0'; done; } >"$work/runs80.mac"
  run_with_input "$work/gray.mac" --info -j 4 noise.mac macbinary2.mac cut.mac made.png pict.mac one-stream.mac - \
    nosuch.mac runs80.mac
  expect_rc 1 "--info with an unreadable input"
  expect_in "$err" "nosuch.mac: cannot read: " "--info with an unreadable input"
  rm -f "$work"/block.*
  awk -v RS= -v dir="$work" '{ print > (dir "/block." NR) }' <<<"$out"
  blocks=$(ls "$work"/block.* | wc -l)
  [ "$blocks" -eq 9 ] || fail "--info: $blocks blocks, want 9: $out"
  size() { wc -c <"$work/$1" | tr -d ' '; }
  # The finder's record comes between file and handed-over; mpconvert adds
  # the rest. block | key=value checks (_ for a space)
  while IFS='|' read -r number checks; do
    block=$work/block.$number
    [ "$(head -n 1 "$block" | sed 's/:.*//')" = file ] || fail "--info block $number does not begin with file"
    for check in $checks; do
      key=${check%%=*} want=${check#*=}
      value=$(sed -n "s/^$key: //p" "$block")
      [ "$value" = "${want//_/ }" ] || fail "--info block $number: $key is '$value', want '${want//_/ }'"
    done
  done <<EOF
1|file=noise.mac verdict=convert format=MacPaint_picture file-bytes=$(size noise.mac) start=as-stored macbinary=no header-version=0x00000000 packing=per-line end=whole data-end=$(size noise.mac) trailing-bytes=0 note=none handed-over=as-found black-pixels=$(black_pixels "$work/noise.pbm")
2|file=macbinary2.mac verdict=convert file-bytes=$(size macbinary2.mac) macbinary=II macbinary-name=Caf\\x8e macbinary-type=PNTG macbinary-creator=MPNT data-fork-bytes=$(size text.mac) resource-fork-bytes=300 data-start=640 data-end=$((128 + $(size text.mac))) trailing-bytes=$(($(size macbinary2.mac) - 128 - $(size text.mac))) note=none black-pixels=$(black_pixels "$work/text.pbm")
3|file=cut.mac end=cut data-end=20000 data-end-line=$cut_line black-pixels=$(black_pixels "$work/cut.pbm")
4|file=made.png verdict=refuse file-bytes=$(size made.png) handed-over=
5|verdict=refuse macbinary=II macbinary-type=PICT macbinary-creator=ttxt handed-over=
6|file=one-stream.mac packing=one-stream header-version=0x00000002 lines-crossing-presented=0 black-pixels=$(black_pixels "$work/text.pbm")
7|file=- verdict=convert file-bytes=$(size gray.mac) black-pixels=$(black_pixels "$work/gray.pbm")
8|file=nosuch.mac verdict=fail
9|stored-data-start=512 lines-crossing-stored=720
EOF
  grep -q '^warning: ' "$work/block.3" || fail "--info: no warning for cut.mac"
  grep -q '^note: none' "$work/block.6" && fail "--info: no note for one-stream.mac"
  for number in 1 2 6 7; do
    grep -q '^warning: ' "$work/block.$number" && fail "--info block $number has a warning"
  done
  # With --as-stored the module is handed the file as it stands.
  run --info --as-stored one-stream.mac
  expect_in "$out" "handed-over: as-stored" "--info --as-stored"
  # A file name comes on one line and reads back one way: a backslash
  # doubled, a control character as \xNN. (Windows names hold neither.)
  case $exe in
  *.exe) ;;
  *)
    cp "$work/noise.mac" "$work/back\\x0aslash.mac"
    cp "$work/noise.mac" "$work/new"$'\n'"line.mac"
    run --info "back\\x0aslash.mac" "new"$'\n'"line.mac"
    expect_in "$out" 'file: back\\x0aslash.mac' "--info of a name with a backslash"
    expect_in "$out" 'file: new\x0aline.mac' "--info of a name with a line end"
    ;;
  esac
  # A member's name and codes show one way in --list, --info and the
  # messages of a conversion: printable ASCII as it is, a backslash doubled,
  # any other byte (a NUL, a control byte, Mac Roman) and a '/' as \xNN.
  # Each row: the name and creator as stored (escaped for Python), then as
  # shown.
  python3 "$odd_files" random 3000 5 "$work/noise3k.bin"
  tab=$'\t'
  while read -r stored creator shown shown_creator; do
    rm -rf "$work/named" && mkdir -p "$work/named"
    python3 "$odd_files" applesingle "$work/noise.mac" "$work/named.as" "$stored" "$creator"
    python3 "$odd_files" applesingle "$work/noise3k.bin" "$work/refused.as" "$stored" "$creator"
    run --list named.as
    expect_rc 0 "--list of $shown"
    [ "$out" = "$shown${tab}PNTG${tab}$shown_creator${tab}$(size noise.mac)${tab}picture" ] ||
      fail "--list of $shown: $out"
    run --info named.as
    expect_in "$out" "member: $shown: a MacPaint picture" "--info of $shown"
    run -v -d named named.as
    expect_rc 0 "converting $shown"
    expect_in "$out" "$shown -> " "converting $shown"
    run refused.as
    expect_rc 1 "refusing $shown"
    expect_in "$err" "refused.as: $shown: of type PNTG, but its data fork is" "refusing $shown"
  done <<'ROWS'
a\x00b MPNT a\x00b MPNT
ctl\x01\x1f\x7fend MP\x00T ctl\x01\x1f\x7fend MP\x00T
\xc7quoted\xc8 \xc7MP\xa5 \xc7quoted\xc8 \xc7MP\xa5
a/b\\c\x2f MPNT a\x2fb\\c\x2f MPNT
ROWS
  ;;

pipes)
  run noise.mac -o -
  expect_rc 0 "-o -"
  png_raster "$work/stdout.raw" >"$work/stdout.pbm"
  same_raster "$work/stdout.pbm" "$work/noise.pbm" "-o -"
  run_with_input "$work/text.mac" -f pbm - -o from-stdin.pbm
  expect_rc 0 "an input of -"
  same_raster "$work/from-stdin.pbm" "$work/text.pbm" "an input of -"
  (cd "$work" && cat macbinary2.mac | $runner "$exe" -f pbm - -o - | cat >piped.pbm) 2>"$work/stderr.raw"
  same_raster "$work/piped.pbm" "$work/text.pbm" "- to -o - through pipes"
  # With the picture on standard output, the resume report goes to standard error.
  run --check-resume -f pbm noise.mac -o -
  expect_rc 0 "--check-resume with -o -"
  same_raster "$work/stdout.raw" "$work/noise.pbm" "--check-resume with -o -"
  expect_in "$err" "noise.mac: resume check: identical" "--check-resume with -o -"
  # A refused file from standard input: nothing on standard output.
  run noise.mac -o made.png
  run_with_input "$work/made.png" - -o -
  expect_rc 1 "a PNG through standard input"
  expect_in "$err" "-: a PNG image, not a MacPaint picture" "a PNG through standard input"
  [ -s "$work/stdout.raw" ] && fail "a refused file from standard input wrote to standard output"
  # Text that cannot reach standard output fails the run, on every path.
  for args in "--info noise.mac" "--version"; do
    # shellcheck disable=SC2086 # the arguments are meant to split
    (cd "$work" && $runner "$exe" $args) >/dev/full 2>"$work/stderr.raw"
    rc=$?
    err=$(tr -d '\r' <"$work/stderr.raw")
    expect_rc 1 "$args to a full standard output"
    expect_in "$err" "mpconvert: cannot write standard output" "$args to a full standard output"
  done

  # The inputs listed in a file, one a line, with a CR line end and an
  # empty line, or on standard input.
  mkdir -p "$work/listed" "$work/listed-stdin"
  printf 'noise.mac\r\n\ntext.mac\ngray.mac\n' >"$work/list.txt"
  run -v -f pbm -d listed --inputs-from list.txt black.mac
  expect_rc 0 "--inputs-from FILE"
  expect_in "$err" "mpconvert: 4 files converted" "--inputs-from FILE"
  for name in noise text gray black; do
    same_raster "$work/listed/$name.pbm" "$work/$name.pbm" "--inputs-from FILE: $name"
  done
  printf 'small.mac\nsample.mac' >"$work/names"
  run_with_input "$work/names" -f pbm -j 2 -d listed-stdin --inputs-from -
  expect_rc 0 "--inputs-from -"
  for name in small sample; do
    same_raster "$work/listed-stdin/$name.pbm" "$work/$name.pbm" "--inputs-from -: $name"
  done
  ;;

folders)
  mkdir -p "$work/out" "$work/clash" "$work/a" "$work/b"
  cp "$work/noise.mac" "$work/a/same.mac"
  cp "$work/text.mac" "$work/b/same.mac"
  cp "$work/gray.mac" "$work/b/Same.mac"
  run -d out noise.mac a/same.mac
  expect_rc 0 "-d"
  png_raster "$work/out/noise.png" >"$work/out/noise.png.pbm"
  same_raster "$work/out/noise.png.pbm" "$work/noise.pbm" "-d: noise"
  png_raster "$work/out/same.png" >"$work/out/same.png.pbm"
  same_raster "$work/out/same.png.pbm" "$work/noise.pbm" "-d: a/same.mac"
  run -f pbm --output-dir=out/ b/same.mac
  expect_rc 0 "--output-dir= with a trailing separator"
  same_raster "$work/out/same.pbm" "$work/text.pbm" "--output-dir=out/"
  # Two inputs of one base name: an error before anything is written.
  run -d clash gray.mac a/same.mac b/same.mac
  expect_rc 2 "-d with two inputs of one name"
  expect_in "$err" "two inputs would both be written to clash" "-d with two inputs of one name"
  expect_in "$err" ": a/same.mac and b/same.mac" "-d with two inputs of one name"
  [ -z "$(ls -A "$work/clash")" ] || fail "-d with two inputs of one name wrote $(ls "$work/clash")"
  # Windows file names are one name in either case.
  run -d clash a/same.mac b/Same.mac
  case $exe in
  *.exe) expect_rc 2 "-d with names that differ in case, on Windows" ;;
  *) expect_rc 0 "-d with names that differ in case" ;;
  esac
  ;;

classes)
  # Files as they come from the field, made here: each is converted as found
  # (the default) and as stored, against its oracle: the source raster, or
  # for the one-stream file netpbm's continuous decoder.
  # Behind a prefix the module reads the header's zero padding as data: a
  # picture whose first line is white would come out right all the same.
  python3 "$odd_files" prefix zeros "$work/noise.mac" "$work/prefix-zeros.mac"
  python3 "$odd_files" prefix stub "$work/noise.mac" "$work/prefix-stub.mac"
  cp "$work/noise.pbm" "$work/prefix-zeros.oracle.pbm"
  cp "$work/noise.pbm" "$work/prefix-stub.oracle.pbm"
  for version in 1 2 3; do
    for type in BINA '????' zeros pntg; do
      name=macbinary$version-$(tr -c 'a-zA-Z\n' q <<<"$type")
      python3 "$odd_files" macbinary "$work/noise.mac" "$work/$name.mac" "$type" MPNT "$version" 200
      cp "$work/noise.pbm" "$work/$name.oracle.pbm"
    done
  done
  python3 "$odd_files" macbinary "$work/noise.mac" "$work/macbinary2-TEXT.mac" TEXT ttxt 2
  cp "$work/noise.pbm" "$work/macbinary2-TEXT.oracle.pbm"
  python3 "$odd_files" one-stream "$work/text.pbm" "$work/one-stream.mac"
  macptopbm "$work/one-stream.mac" >"$work/one-stream.oracle.pbm" 2>/dev/null
  python3 "$odd_files" damaged "$work/text.mac" "$work/damaged.mac" 100 200 300
  cp "$work/text.pbm" "$work/damaged.oracle.pbm"
  # name | start | packing | what is said: a note (something was done) or a
  # warning (the picture may be wrong) | whether the module's own reading is right
  while IFS='|' read -r name start packing said stored_right; do
    run -v -f pbm "$name.mac" -o "$name.found.pbm"
    # Written whole and right: 0; written, but damaged or doubtful: 5.
    expect_rc "$([ "$said" = note ] && echo 0 || echo 5)" "$name as found"
    same_raster "$work/$name.found.pbm" "$work/$name.oracle.pbm" "$name as found"
    lines=$(grep -v -e ' files\? converted' <<<"$err")
    [ "$(grep -c "^mpconvert: $name.mac: " <<<"$lines")" -eq 1 ] || fail "$name as found: not one line about it: $err"
    if [ "$said" = note ]; then
      expect_no_warning "$name as found"
    else
      expect_in "$lines" "mpconvert: $name.mac: warning: " "$name as found"
    fi
    run -f pbm --as-stored "$name.mac" -o "$name.stored.pbm"
    expect_rc "$([ "$said" = note ] && [ "$stored_right" = yes ] && echo 0 || echo 5)" "$name as stored"
    if [ "$stored_right" = yes ]; then
      same_raster "$work/$name.stored.pbm" "$work/$name.oracle.pbm" "$name as stored"
    else
      cmp -s "$work/$name.stored.pbm" "$work/$name.oracle.pbm" && fail "$name as stored: the module's reading is right after all"
      expect_in "$err" "$name.mac: warning: " "$name as stored"
    fi
    run --info "$name.mac"
    expect_in "$out" "start: $start" "--info of $name"
    expect_in "$out" "packing: $packing" "--info of $name"
    # --check-resume follows what the module is handed.
    run --check-resume -f pbm "$name.mac" -o "$name.resumed.pbm"
    expect_in "$out" "$name.mac: resume check: identical, 720 lines, 719 restores" "--check-resume of $name"
    same_raster "$work/$name.resumed.pbm" "$work/$name.oracle.pbm" "--check-resume of $name"
  done <<CASES
prefix-zeros|prefix|per-line|note|no
prefix-stub|prefix|per-line|note|no
one-stream|as-stored|one-stream|note|no
damaged|none|damaged|warning|yes
macbinary1-BINA|macbinary|per-line|note|no
macbinary2-qqqq|macbinary|per-line|note|no
macbinary3-zeros|macbinary|per-line|note|no
macbinary2-pntg|macbinary|per-line|note|no
macbinary2-TEXT|macbinary|per-line|note|no
CASES
  run --info damaged.mac
  expect_in "$out" "first-crossing-lines: 100 200 300" "--info of damaged"
  # A MacBinary PICT whose data fork is a MacPaint picture: the module's
  # test of byte 65 reads it right, but the type says otherwise, so a line
  # says what it is.
  python3 "$odd_files" macbinary "$work/noise.mac" "$work/picture-typed-pict.mac" PICT ttxt 2
  run -v -f pbm picture-typed-pict.mac -o picture-typed-pict.pbm
  expect_rc 0 "a MacBinary PICT holding a MacPaint picture"
  same_raster "$work/picture-typed-pict.pbm" "$work/noise.pbm" "a MacBinary PICT holding a MacPaint picture"
  expect_in "$err" "mpconvert: picture-typed-pict.mac: " "a MacBinary PICT holding a MacPaint picture"
  # As stored it is the same file, so there is nothing to warn about.
  run -f pbm --as-stored picture-typed-pict.mac -o picture-typed-pict.pbm
  expect_no_warning "a MacBinary PICT holding a MacPaint picture, as stored"
  same_raster "$work/picture-typed-pict.pbm" "$work/noise.pbm" "a MacBinary PICT holding a MacPaint picture, as stored"

  # The example host drives the module over the finder's host file too.
  example=$(dirname "$exe")/host_example$([ "${exe%.exe}" != "$exe" ] && echo .exe)
  if [ -x "$example" ]; then
    for name in one-stream prefix-stub macbinary2-qqqq; do
      (cd "$work" && $runner "$example" "$name.mac" 360 "$name.example.pbm") >/dev/null 2>&1 ||
        fail "host_example on $name failed"
      same_raster "$work/$name.example.pbm" "$work/$name.oracle.pbm" "host_example on $name"
    done
  fi

  # Every well-formed file goes over byte for byte: the same picture in both
  # modes, nothing said, nothing presented otherwise.
  for fixture in "$(dirname "$0")"/../../../tests/fixtures/*.mac; do
    cp "$fixture" "$work/fixture-$(basename "$fixture")"
  done
  for file in $(cd "$work" && ls fixture-*.mac) $(for name in $whole; do echo "$name.mac"; done); do
    run -f pbm "$file" -o found.pbm
    expect_rc 0 "$file as found"
    [ -z "$err" ] || fail "$file as found: something was said: $err"
    run -f pbm --as-stored "$file" -o stored.pbm
    expect_rc 0 "$file as stored"
    same_raster "$work/found.pbm" "$work/stored.pbm" "$file in both modes"
    run --info "$file"
    expect_in "$out" "presented-bytes: $(wc -c <"$work/$file" | tr -d ' ')" "--info of $file"
    expect_in "$out" "note: none" "--info of $file"
  done

  # Refused: 10 MB of random bytes, which --force converts; an empty file
  # holds no picture.
  : >"$work/empty.mac"
  python3 "$odd_files" random 10000000 17 "$work/random.bin"
  run -f pbm random.bin -o random.pbm
  expect_rc 1 "10 MB of random bytes"
  [ -e "$work/random.pbm" ] && fail "10 MB of random bytes: a picture was written"
  expect_in "$err" "random.bin: " "10 MB of random bytes"
  run --force -f pbm random.bin -o random.pbm
  expect_rc 5 "10 MB of random bytes with --force"
  expect_in "$err" "random.bin: warning: " "10 MB of random bytes with --force"
  # Larger than mpconvert reads: examined from its start, refused the same.
  head -c 1000000 "$work/random.bin" >"$work/huge.bin"
  truncate -s 20000000 "$work/huge.bin"
  run -f pbm huge.bin -o huge.pbm
  expect_rc 1 "20 MB, random at its start"
  expect_in "$err" "huge.bin: a file far larger than any MacPaint picture" "20 MB, random at its start"
  run --info huge.bin
  expect_in "$out" "examined-bytes: the first 16777216 of 20000000" "--info of 20 MB"
  # No data is no picture, never a black one.
  run -f pbm empty.mac -o empty.pbm
  expect_rc 1 "an empty file"
  [ -e "$work/empty.pbm" ] && fail "an empty file: a picture was written"
  expect_in "$err" "empty.mac: no picture" "an empty file"
  ;;

transfers)
  # What transfers do to files: a picture behind a prefix comes out exact
  # with 0; a conversion undone on proof, exact with 0; damage that cannot
  # be undone is written with 5 and named; what is no picture is refused
  # with 1, never called text.
  # kind | status | what stderr says (_ for a space), or "exact"
  while IFS='|' read -r kind status said; do
    python3 "$odd_files" transfer "$kind" "$work/noise.mac" "$work/$kind.mac"
    rm -f "$work/$kind.pbm"
    run -f pbm "$kind.mac" -o "$kind.pbm"
    expect_rc "$status" "$kind"
    if [ "$said" = exact ]; then
      same_raster "$work/$kind.pbm" "$work/noise.pbm" "$kind"
    else
      expect_in "$err" "$kind.mac: warning: ${said//_/ }" "$kind"
    fi
    run --info "$kind.mac"
    expect_in "$out" "answer: picture" "--info of $kind"
    expect_in "$out" "quality: $([ "$status" = 0 ] && echo whole || echo damaged)" "--info of $kind"
    # --as-stored still gives the module's own reading, named doubtful.
    run -f pbm --as-stored "$kind.mac" -o "$kind.stored.pbm"
    expect_rc 5 "$kind as stored"
  done <<CASES
zeros-1024|0|exact
text-200|0|exact
text-1024-macbinary|0|exact
cr-crlf|0|exact
lf-cr|5|a_text-mode_transfer_turned_each_LF_byte_into_CR
cr-lf|5|a_text-mode_transfer_turned_each_CR_byte_into_LF
7bit|5|the_file_went_through_a_7-bit_channel
CASES
  # No library sentence names an option; mpconvert's own advice does.
  run -f pbm lf-cr.mac -o lf-cr.pbm
  expect_in "$err" "(fetch the file again in binary mode)" "advice on lf-cr"
  # Refused: random bytes of any length, and a PNG in a MacBinary PICT.
  python3 "$odd_files" random 3000 5 "$work/random.mac"
  python3 - "$work/png.bin" <<'PY'
import sys
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + bytes(120000))
PY
  python3 "$odd_files" macbinary "$work/png.bin" "$work/png-pict.mac" PICT ttxt 2
  for name in random png-pict; do
    rm -f "$work/$name.pbm"
    run -f pbm "$name.mac" -o "$name.pbm"
    expect_rc 1 "$name"
    [ -e "$work/$name.pbm" ] && fail "$name: a picture was written"
    run --info "$name.mac"
    expect_in "$out" "answer: none" "--info of $name"
    grep -q "text" <<<"$(grep '^description: ' <<<"$out")" && fail "--info of $name calls it text: $out"
  done
  run -f pbm random.mac -o random.pbm
  expect_in "$err" "random.mac: not a MacPaint picture; not converted" "random bytes"
  run -f pbm png-pict.mac -o png-pict.pbm
  expect_in "$err" "holding a PNG image, not a MacPaint picture" "a PNG in a MacBinary PICT"
  ;;

outputs)
  # -o writes through what is not a regular file, and replaces a regular one
  # (through links, in its own folder) only whole, keeping its mode.
  windows=
  case $exe in *.exe) windows=1 ;; esac
  mode_of() { stat -c %a "$1"; }
  no_leftovers() {
    local left
    left=$(find "${2:-$work}" -name '*.tmp-*')
    [ -z "$left" ] || fail "$1: temporary files left behind: $left"
  }
  # Devices: written through, still devices afterwards (as root a rename
  # would have made them files).
  run noise.mac -o /dev/null
  expect_rc 0 "-o /dev/null"
  [ -c /dev/null ] || fail "-o /dev/null: /dev/null is no longer a device"
  run noise.mac -o /dev/full
  expect_rc 1 "-o /dev/full"
  expect_in "$err" "noise.mac: cannot write /dev/full: " "-o /dev/full"
  [ -c /dev/full ] || fail "-o /dev/full: /dev/full is no longer a device"
  if [ -n "$windows" ]; then
    run noise.mac -o NUL
    expect_rc 0 "-o NUL"
  fi
  # A FIFO with a reader gets the whole picture and stays a FIFO.
  mkfifo "$work/picture.fifo"
  cat "$work/picture.fifo" >"$work/from-fifo.pbm" &
  reader=$!
  run -f pbm noise.mac -o picture.fifo
  expect_rc 0 "-o FIFO"
  wait "$reader"
  same_raster "$work/from-fifo.pbm" "$work/noise.pbm" "-o FIFO"
  [ -p "$work/picture.fifo" ] || fail "-o FIFO: the FIFO is no longer a FIFO"
  # A symbolic link to a file in another folder: the target is replaced there,
  # the link stays a link; a dangling link makes its target.
  mkdir -p "$work/real"
  printf 'old' >"$work/real/target.pbm"
  chmod 640 "$work/real/target.pbm"
  ln -s real/target.pbm "$work/link.pbm"
  ln -s real/made.pbm "$work/dangling.pbm"
  ln -s /dev/null "$work/to-null.pbm"
  run -f pbm noise.mac -o link.pbm
  expect_rc 0 "-o link to a file"
  [ -L "$work/link.pbm" ] && [ "$(readlink "$work/link.pbm")" = real/target.pbm ] ||
    fail "-o link to a file: the link was replaced"
  same_raster "$work/real/target.pbm" "$work/noise.pbm" "-o link to a file: the target"
  [ -n "$windows" ] || [ "$(mode_of "$work/real/target.pbm")" = 640 ] ||
    fail "-o link to a file: the target's mode is $(mode_of "$work/real/target.pbm"), want 640"
  # Wine sees no dangling link at all: it would make a file in its place.
  if [ -z "$windows" ]; then
    run -f pbm noise.mac -o dangling.pbm
    expect_rc 0 "-o dangling link"
    [ -L "$work/dangling.pbm" ] || fail "-o dangling link: the link was replaced"
    same_raster "$work/real/made.pbm" "$work/noise.pbm" "-o dangling link: the target"
  fi
  run -f pbm noise.mac -o to-null.pbm
  expect_rc 0 "-o link to /dev/null"
  [ -L "$work/to-null.pbm" ] && [ -c /dev/null ] || fail "-o link to /dev/null: the link or the device was replaced"
  if [ -z "$windows" ]; then
    ln -s no-folder/x.pbm "$work/nowhere.pbm"
    run -f pbm noise.mac -o nowhere.pbm
    expect_rc 1 "-o link into a missing folder"
    [ -L "$work/nowhere.pbm" ] && [ ! -e "$work/no-folder" ] || fail "-o link into a missing folder changed something"
  fi
  # An existing output keeps its mode. A read-only one is replaced only by
  # whoever may write it (root); anyone else, and Windows, leave it alone.
  printf 'old' >"$work/shared.pbm"
  chmod 640 "$work/shared.pbm"
  run -f pbm noise.mac -o shared.pbm
  expect_rc 0 "-o over a file of mode 640"
  same_raster "$work/shared.pbm" "$work/noise.pbm" "-o over a file of mode 640"
  [ -n "$windows" ] || [ "$(mode_of "$work/shared.pbm")" = 640 ] ||
    fail "-o over a file of mode 640: mode $(mode_of "$work/shared.pbm") afterwards"
  printf 'old' >"$work/read-only.pbm"
  chmod 444 "$work/read-only.pbm"
  run -f pbm noise.mac -o read-only.pbm
  if [ -z "$windows" ] && [ "$(id -u)" -eq 0 ]; then
    expect_rc 0 "-o over a read-only file, as root"
    same_raster "$work/read-only.pbm" "$work/noise.pbm" "-o over a read-only file, as root"
    [ "$(mode_of "$work/read-only.pbm")" = 444 ] || fail "-o over a read-only file: mode $(mode_of "$work/read-only.pbm")"
    # The owner too, where the system lets the writer set it.
    printf 'old' >"$work/owned.pbm"
    chown 65534:65534 "$work/owned.pbm"
    run -f pbm noise.mac -o owned.pbm
    expect_rc 0 "-o over a file of another owner, as root"
    [ "$(stat -c %u:%g "$work/owned.pbm")" = 65534:65534 ] ||
      fail "-o over a file of another owner: owner $(stat -c %u:%g "$work/owned.pbm")"
    # Anyone else may not replace a read-only file, even in a folder open to
    # all, where a rename would succeed.
    # The build may lie in a folder that user cannot enter (a checkout in a
    # private temporary folder), so mpconvert and the libraries beside it
    # are run from a copy in a folder of its own.
    if command -v setpriv >/dev/null 2>&1; then
      open=$(mktemp -d "${TMPDIR:-/tmp}/mpconvert-open.XXXXXX") && chmod 777 "$open"
      cp "$exe" "$(dirname "$exe")"/lib*.so* "$work/noise.mac" "$open/"
      # A cross build's emulator (qemu-user) goes with it.
      open_runner=
      if [ -n "$runner" ]; then
        cp "$runner" "$open/"
        open_runner=./$(basename "$runner")
      fi
      printf 'old' >"$open/read-only.pbm"
      chmod 444 "$open/read-only.pbm"
      (cd "$open" && setpriv --reuid=65534 --regid=65534 --clear-groups $open_runner "./$(basename "$exe")" -f pbm noise.mac -o read-only.pbm) 2>"$work/stderr.raw"
      rc=$? err=$(cat "$work/stderr.raw")
      expect_rc 1 "-o over a read-only file, as another user"
      expect_in "$err" "cannot write read-only.pbm: Permission denied" "-o over a read-only file, as another user"
      [ "$(cat "$open/read-only.pbm")" = old ] || fail "-o over a read-only file, as another user, changed it"
      no_leftovers "-o over a read-only file, as another user" "$open"
      rm -rf "$open"
    fi
  else
    expect_rc 1 "-o over a read-only file"
    [ "$(cat "$work/read-only.pbm")" = old ] || fail "-o over a read-only file changed it"
  fi
  no_leftovers "-o"
  # -o - refuses a terminal (a pseudo-terminal here).
  if [ -z "$windows" ] && command -v script >/dev/null 2>&1; then
    said=$(cd "$work" && script -qec "${runner:+$runner }$exe noise.mac -o -" /dev/null </dev/null)
    rc=$?
    err=$said
    expect_rc 2 "-o - to a terminal"
    expect_in "$said" "-o - would write the picture to a terminal" "-o - to a terminal"
  fi
  ;;

writing)
  # What a signal, a limit or a link does to the output folder. POSIX
  # signals, limits and links: not under the emulator.
  if [ -n "$runner" ]; then
    echo "writing: skipped under $runner"
    echo "writing: passed"
    exit 0
  fi
  # Many inputs (links to one file) converted 8 at a time, stopped by each
  # fatal signal once pictures are coming out: no temporary is left, and
  # every picture there is whole.
  mkdir -p "$work/many"
  for n in $(seq 1 1500); do ln "$work/noise.mac" "$work/many/p$n.mac"; done
  for signal in TERM INT HUP; do
    rm -rf "$work/out-$signal" && mkdir "$work/out-$signal"
    (cd "$work" && exec "$exe" -j 8 -d "out-$signal" many/*.mac 2>/dev/null) &
    pid=$!
    for _ in $(seq 1 500); do
      [ -n "$(ls "$work/out-$signal" | head -1)" ] && break
      sleep 0.01
    done
    kill -"$signal" "$pid"
    wait "$pid"
    rc=$?
    [ "$rc" -gt 128 ] || fail "SIG$signal during -j 8: exit status $rc; did it end before the signal?"
    left=$(ls -A "$work/out-$signal" | grep -v '\.png$')
    [ -z "$left" ] || fail "SIG$signal during -j 8 left $(wc -l <<<"$left") files behind: $(head -3 <<<"$left")"
    written=$(ls "$work/out-$signal" | wc -l)
    [ "$written" -lt 1500 ] || fail "SIG$signal during -j 8: every picture was written before the signal"
    for png in $(ls "$work/out-$signal" | shuf -n 5 --random-source=/dev/zero); do
      png_raster "$work/out-$signal/$png" >"$work/check.pbm"
      same_raster "$work/check.pbm" "$work/noise.pbm" "SIG$signal during -j 8: $png"
    done
  done
  rm -rf "$work/many"
  # A file-size limit below the picture's size: a failure with its message,
  # and nothing left, neither a temporary nor half a picture.
  mkdir -p "$work/limited"
  (cd "$work" && ulimit -f 8 && exec "$exe" -d limited noise.mac) 2>"$work/limit.err"
  rc=$?
  [ "$rc" -eq 1 ] || fail "a file-size limit: exit status $rc, want 1"
  grep -qF "File too large" "$work/limit.err" || fail "a file-size limit: no message in $(cat "$work/limit.err")"
  [ -z "$(ls -A "$work/limited")" ] || fail "a file-size limit left $(ls -A "$work/limited")"
  # A link already in the -d folder is not followed, and what it names is untouched.
  mkdir -p "$work/linked"
  echo precious >"$work/victim.txt"
  ln -s ../victim.txt "$work/linked/gray.png"
  run -d linked gray.mac
  expect_rc 1 "a link in the -d folder"
  expect_in "$err" "linked/gray.png: is a symbolic link; left alone" "a link in the -d folder"
  [ "$(cat "$work/victim.txt")" = precious ] || fail "a link in the -d folder was followed"
  # -o names what the user means: /dev/stdout into a pipe is written through.
  (cd "$work" && "$exe" -o /dev/stdout gray.mac | cat >"$work/through-pipe.png")
  png_raster "$work/through-pipe.png" >"$work/check.pbm"
  same_raster "$work/check.pbm" "$work/gray.pbm" "-o /dev/stdout into a pipe"
  # A final path 14 bytes under PATH_MAX: the temporary fits beside it.
  deep=$work/deep
  while [ ${#deep} -lt 3800 ]; do deep=$deep/$(printf 'd%.0s' $(seq 1 200)); done
  mkdir -p "$deep"
  name_bytes=$((4096 - 14 - ${#deep} - 1))
  final=$deep/$(printf 'n%.0s' $(seq 1 $((name_bytes - 4)))).png
  [ ${#final} -eq 4082 ] || fail "the long path is ${#final} bytes, not 4082"
  run -o "$final" gray.mac
  expect_rc 0 "a final path 14 bytes under PATH_MAX"
  png_raster "$final" >"$work/check.pbm"
  same_raster "$work/check.pbm" "$work/gray.pbm" "a final path 14 bytes under PATH_MAX"
  [ -z "$(ls -A "$deep" | grep -v '\.png$')" ] || fail "a long path left a temporary"
  rm -rf "$work/deep"
  ;;

manual)
  [ -f "$MANUAL" ] || fail "no manual page at $MANUAL"
  run --help
  # Every option of --help is in the manual page, with roff's \- for a hyphen.
  for option in $(grep -oE -- '(^|[ ,])--?[a-z][a-z0-9-]*' <<<"$out" | tr -d ' ,' | sort -u); do
    grep -qF -- "${option//-/\\-}" "$MANUAL" || fail "the manual page lacks $option"
  done
  if command -v groff >/dev/null 2>&1; then
    warnings=$(groff -man -ww -z "$MANUAL" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
  fi
  ;;

scripts)
  # What a script sees: the status, and nothing on standard error unless
  # something is wrong (-v says more, -q less).
  : >"$work/empty.mac"
  run noise.mac -o made.png
  mkdir -p "$work/twice" "$work/counted"
  cp "$work/noise.mac" "$work/twice/a.mac"
  ln -f "$work/twice/a.mac" "$work/twice/b.mac"
  python3 "$odd_files" prefix zeros "$work/noise.mac" "$work/prefixed.mac"
  # what | status | "" for nothing on standard error, or a text it holds | arguments
  while IFS='|' read -r what want said args; do
    rm -f "$work/out.png"
    # shellcheck disable=SC2086 # the arguments are meant to split
    run $args
    expect_rc "$want" "$what"
    if [ -z "$said" ]; then
      [ -z "$err" ] || fail "$what: something was said: $err"
    else
      expect_in "$err" "$said" "$what"
    fi
  done <<EOF
clean|0||noise.mac -o out.png
verbose|0|noise.mac -> out.png|-v noise.mac -o out.png
verbose count|0|mpconvert: 1 file converted, 720 lines|-v noise.mac -o out.png
counts true|1|mpconvert: 2 of 3 files converted (1 damaged or doubtful), 1440 lines|-v -d counted noise.mac cut.mac empty.mac
a prefix skipped, quiet|0||prefixed.mac -o out.png
its note with -v|0|prefixed.mac: skipped a 128-byte prefix|-v prefixed.mac -o out.png
cut|5|cut.mac: warning: the file is cut|cut.mac -o out.png
cut with -q|5||-q cut.mac -o out.png
empty|1|empty.mac: |empty.mac -o out.png
empty with --force|1|empty.mac: |--force empty.mac -o out.png
refused|1|made.png: a PNG image|made.png -o out.png
refused with -q|1|made.png: a PNG image|-q made.png -o out.png
named three times|0|twice/a.mac: named 3 times; converted once|twice/a.mac ./twice/a.mac twice//a.mac
named twice, quiet|0||-q twice/a.mac twice/a.mac
two links, two names|0||twice/a.mac twice/b.mac
usage|2|unknown option|--no-such-option noise.mac
module|3|cannot load module|--module nosuch.so noise.mac -o out.png
EOF
  run empty.mac -o out.png
  [ -e "$work/out.png" ] && fail "an empty file: a picture was written"
  rm -f "$work"/twice/*.png
  run twice/a.mac twice/a.mac twice/b.mac
  [ "$(ls "$work/twice" | tr '\n' ' ')" = "a.mac a.png b.mac b.png " ] ||
    fail "named twice, and a link: the folder holds $(ls "$work/twice")"

  # Standard input is read up to 1 MiB: a picture goes through; 64 MiB of
  # noise is refused after it, with little memory.
  python3 "$odd_files" random 67108864 5 "$work/noise64.bin"
  run_with_input "$work/noise64.bin" - -o out.png
  expect_rc 1 "64 MiB of noise on standard input"
  expect_in "$err" "-: not a MacPaint picture" "64 MiB of noise on standard input"
  [ -e "$work/out.png" ] && fail "64 MiB of noise on standard input: a picture was written"
  run_with_input "$work/noise64.bin" --info -
  expect_in "$out" "examined-bytes: the first 1048576 of a longer stream" "--info of 64 MiB on standard input"
  # A container (an AppleSingle file of one picture) on standard input is
  # spooled and converted as the file is: into -d DIR, or without it into
  # stdin-pictures; --list and --info say what they say of the file. -o,
  # which a container cannot take, is refused as for the file.
  python3 "$odd_files" applesingle "$work/noise.mac" "$work/pic.as"
  mkdir -p "$work/spool" "$work/from-stdin"
  rm -rf "$work/stdin-pictures"
  for args in "-f pbm -d from-stdin -" "-f pbm -"; do
    TMPDIR=$work/spool run_with_input "$work/pic.as" $args
    expect_rc 0 "a container on standard input ($args)"
  done
  same_raster "$work/from-stdin/Pic.pbm" "$work/noise.pbm" "a container on standard input, -d"
  same_raster "$work/stdin-pictures/Pic.pbm" "$work/noise.pbm" "a container on standard input, no -d"
  run --list pic.as
  listed=$out
  run_with_input "$work/pic.as" --list -
  expect_rc 0 "--list of a container on standard input"
  [ "$out" = "$listed" ] || fail "--list of a container on standard input: '$out', want '$listed'"
  run --info pic.as
  informed=$(sed 1d <<<"$out")
  run_with_input "$work/pic.as" --info -
  [ "$(sed 1d <<<"$out")" = "$informed" ] || fail "--info of a container on standard input: $out"
  run_with_input "$work/pic.as" - -o out.png
  expect_rc 1 "a container on standard input with -o"
  expect_in "$err" "-: is an AppleSingle file, which holds files, not one picture: give -d DIR, not -o" \
    "a container on standard input with -o"
  # (Under wine the temporary folder is Windows's, and TMPDIR holds wine's own.)
  [ -n "$runner" ] || [ -z "$(ls -A "$work/spool")" ] ||
    fail "a container on standard input: left in TMPDIR: $(ls -A "$work/spool")"
  # A regular file in the way of a container's folder is named as such.
  : >"$work/pic"
  run pic.as
  expect_rc 1 "a file where the folder goes"
  expect_in "$err" "exists and is not a folder" "a file where the folder goes"
  grep -q "Success" <<<"$err" && fail "a file where the folder goes: $err"
  rm -f "$work/pic"
  # --check-resume on a container's picture: its report, and 4 for a difference.
  run --check-resume -d . pic.as
  expect_rc 0 "--check-resume on a container"
  expect_in "$out" "pic.as: Pic: resume check: identical" "--check-resume on a container"
  FAULTY_MODULE=resume run --module "$FAULTY_MODULE_PATH" --check-resume -d . pic.as
  expect_rc 4 "--check-resume on a container, a difference"
  expect_in "$err" "pic.as: Pic: resume check: NOT identical" "--check-resume on a container, a difference"

  # A sanitized build reserves its shadow memory beyond any such limit, so
  # the limits are tried on the plain builds alone.
  if [ -z "$runner" ] && [ -z "${ASAN_OPTIONS:-}${TSAN_OPTIONS:-}" ]; then
    # Under a limit of 64 MiB of address space the noise is refused all the
    # same, and an allocation that fails is a message, never an abort.
    (cd "$work" && ulimit -v 65536 && "$exe" -o out.png - <noise64.bin) 2>"$work/stderr.raw"
    rc=$? err=$(cat "$work/stderr.raw")
    expect_rc 1 "64 MiB of noise under ulimit -v 65536"
    expect_in "$err" "-: not a MacPaint picture" "64 MiB of noise under ulimit -v 65536"
    # Memory that runs out for one input fails that input alone: a message,
    # never an abort, and the next input is converted.
    python3 "$odd_files" random 25165824 9 "$work/big.bin"
    mkdir -p "$work/low"
    (cd "$work" && ulimit -v 30000 && "$exe" -d low big.bin noise.mac) 2>"$work/stderr.raw"
    rc=$? err=$(cat "$work/stderr.raw")
    expect_rc 1 "24 MiB under ulimit -v 30000"
    expect_in "$err" "mpconvert: big.bin: " "24 MiB under ulimit -v 30000"
    [ -s "$work/low/noise.png" ] || fail "24 MiB under ulimit -v 30000: the next input was not converted"
    # A process substitution, a named pipe with a writer, and one with none:
    # that one fails after 10 s, not for ever.
    (cd "$work" && "$exe" -f pbm -o subst.pbm <(cat noise.mac)) 2>"$work/stderr.raw"
    rc=$? err=$(cat "$work/stderr.raw")
    expect_rc 0 "a process substitution"
    same_raster "$work/subst.pbm" "$work/noise.pbm" "a process substitution"
    # A container from a pipe and from a process substitution, which names
    # its folder after the pipe; one past the spool's 256 MiB fails, its
    # temporary file gone.
    rm -rf "$work/from-pipe" "$work"/[0-9]*-pictures
    mkdir -p "$work/from-pipe"
    (cd "$work" && cat pic.as | TMPDIR=$work/spool "$exe" -f pbm -d from-pipe -) 2>"$work/stderr.raw"
    rc=$? err=$(cat "$work/stderr.raw")
    expect_rc 0 "a container through a pipe"
    same_raster "$work/from-pipe/Pic.pbm" "$work/noise.pbm" "a container through a pipe"
    (cd "$work" && TMPDIR=$work/spool "$exe" -f pbm <(cat pic.as)) >"$work/stdout.raw" 2>"$work/stderr.raw"
    rc=$? err=$(cat "$work/stderr.raw") out=$(cat "$work/stdout.raw")
    expect_rc 0 "a container in a process substitution"
    made=$(sed -n 's/^Pic -> \([0-9]*-pictures\)\/Pic.pbm.*/\1/p' <<<"$out")
    [ -n "$made" ] && same_raster "$work/$made/Pic.pbm" "$work/noise.pbm" "a container in a process substitution" ||
      fail "a container in a process substitution: $out"
    (cd "$work" && { cat pic.as; head -c 270000000 /dev/zero; } | TMPDIR=$work/spool "$exe" -d from-pipe -) \
      2>"$work/stderr.raw"
    rc=$? err=$(cat "$work/stderr.raw")
    expect_rc 1 "a container on a stream past 256 MiB"
    expect_in "$err" "spooled up to 256 MiB, and this one is larger" "a container on a stream past 256 MiB"
    [ -z "$(ls -A "$work/spool")" ] || fail "a container on a stream: left in TMPDIR: $(ls -A "$work/spool")"
    # Its writer is there from the start: a slow one is waited for.
    (cd "$work" && "$exe" -f pbm -o slow.pbm <(sleep 1 && cat noise.mac)) 2>"$work/stderr.raw"
    rc=$? err=$(cat "$work/stderr.raw")
    expect_rc 0 "a slow process substitution"
    same_raster "$work/slow.pbm" "$work/noise.pbm" "a slow process substitution"
    rm -f "$work/fifo" && mkfifo "$work/fifo"
    (sleep 1 && cat "$work/noise.mac" >"$work/fifo") &
    run -f pbm -o fifo.pbm fifo
    wait
    expect_rc 0 "a named pipe"
    same_raster "$work/fifo.pbm" "$work/noise.pbm" "a named pipe"
    (cd "$work" && timeout 60 "$exe" -o fifo.png fifo) 2>"$work/stderr.raw"
    rc=$? err=$(cat "$work/stderr.raw")
    expect_rc 1 "a named pipe with no writer"
    expect_in "$err" "fifo: cannot read the pipe: no writer came within 10 s" "a named pipe with no writer"
    # -o /dev/stdout into a pipe is -o -.
    (cd "$work" && "$exe" -f pbm -o /dev/stdout noise.mac | cat >devstdout.pbm) 2>"$work/stderr.raw"
    err=$(cat "$work/stderr.raw")
    [ -z "$err" ] || fail "-o /dev/stdout into a pipe: $err"
    same_raster "$work/devstdout.pbm" "$work/noise.pbm" "-o /dev/stdout into a pipe"
  fi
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
