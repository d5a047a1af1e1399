#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lane: 60-release
# The release packages that 60-release.sh made, each unpacked into an empty
# folder and taken as an integrator finds it:
#  - its name carries the project version, and it holds what the
#    integrator's page lists: the licence, README and NEWS, the headers with
#    the typed table, and a MacPaint picture that its mpconvert converts
#    exactly as netpbm does;
#  - Linux: the module is libmacpaint.so.1, its soname, with libmacpaint.so
#    a link to it, and the CMake package names that file;
#  - Windows: macpaint.lib is an import library in the COFF short import
#    format with every export (llvm-nm, llvm-readobj), and mingw's linker
#    links a host against it that runs;
#  - the module is stripped and names its debug file in .gnu_debuglink, and
#    gdb resolves a module function to its source line through that file
#    (and not without it), and shows the source text through
#    substitute-path of the recorded folder; the DLL keeps its version
#    resource;
#  - the package's own mpconvert converts a fixture (under wine for Windows);
#  - the finder is there, stripped, with its header, and exports its mpf*
#    functions and nothing else;
#  - a host's build takes the module and the finder from the package through
#    find_package and through pkg-config (tests/scripts/consumer_test.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/scripts/heard_run.sh
work=build/package-check
rm -rf "$work"
mkdir -p "$work"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release-linux/CMakeCache.txt)
common=(INTEGRATING.md LICENSE README.md NEWS.md examples/host_example.c share/macpaint/sample.mac
  include/macpaint/macpaint.h include/macpaint/host_file.h include/macpaint/macpaint_routines.h
  include/macpaint/output_routine_forms.h include/macpaint/macpaint_finder.h lib/pkgconfig/macpaint-finder.pc
  lib/cmake/MacPaintReader/MacPaintReaderConfig.cmake
  lib/cmake/MacPaintReader/MacPaintReaderConfigVersion.cmake lib/pkgconfig/macpaint.pc standin/README.txt
  standin/include/optlib_standin.h standin/include/hostkit_standin.h standin/include/host_libraries.h)

for system in linux-x86_64 win64; do
  if [ $system = win64 ]; then
    preset=release-windows archive=macpaint-$version-win64.zip
    module=bin/macpaint.dll objdump=x86_64-w64-mingw32-objdump runner=(cmake/wine-run.sh)
    finder=bin/macpaint_finder.dll
    files=(bin/mpconvert.exe lib/macpaint.dll.a lib/macpaint.lib lib/macpaint.def standin/bin/optlib.dll
      standin/bin/hostkit.dll "$finder" lib/macpaint_finder.dll.a bin/macpaint_wic.dll bin/macpaint-checked.dll)
    consumer=(x86_64-w64-mingw32-gcc-posix "$PWD/cmake/mingw-w64-x86_64.cmake" "$PWD/cmake/wine-run.sh")
    export WINEPREFIX=$PWD/build/release-windows/wineprefix WINEDEBUG=-all
  else
    preset=release-linux archive=macpaint-$version-linux-x86_64.tar.gz
    module=lib/libmacpaint.so.1 objdump=objdump runner=()
    finder=lib/libmacpaint_finder.so
    files=(bin/mpconvert lib/libmacpaint.so standin/lib/liboptlib.so standin/lib/libhostkit.so "$finder"
      lib/libmacpaint-checked.so.1)
    consumer=(gcc)
  fi
  echo "=== $archive"
  [ -f "build/$preset/$archive" ] || {
    fail "no build/$preset/$archive"
    continue
  }
  (cd "build/$preset" && sha256sum -c "$archive.sha256") || fail "$archive: checksum file does not match"
  mkdir "$work/$system"
  cmake -E chdir "$work/$system" cmake -E tar xf "$PWD/build/$preset/$archive"
  root=$work/$system/${archive%.zip}
  root=${root%.tar.gz}
  [ -d "$root" ] || fail "$archive does not unpack into ${root##*/}/"
  (cd "$root" && find . -type f | sort | sed 's|^\./|  |')
  for file in "$module" "$module.debug" "${files[@]}" "${common[@]}"; do
    [ -f "$root/$file" ] || fail "$archive: no $file"
  done

  # Stripped, tied to its debug file, and resolved through it.
  sections=$("$objdump" -h "$root/$module")
  grep -q '\.debug_info' <<<"$sections" && fail "$module is not stripped"
  grep -q '\.gnu_debuglink' <<<"$sections" || fail "$module has no .gnu_debuglink"
  "$objdump" -h "$root/$module.debug" | grep -q '\.debug_line' || fail "$module.debug has no line table"
  line=$(gdb -batch -ex 'info line VwStreamRead' "$root/$module" 2>&1 | tail -1)
  echo "gdb: $line"
  grep -qE "^Line [0-9]+ of \"/usr/src/macpaint-$version/reader/[a-z_]+\.cpp\" starts at address" <<<"$line" ||
    fail "gdb does not resolve VwStreamRead to a source line through $module.debug"
  mv "$root/$module.debug" "$work/$system.debug"
  gdb -batch -ex 'info line VwStreamRead' "$root/$module" 2>&1 | grep -q '^No line number information' ||
    fail "gdb finds line information without $module.debug"
  mv "$work/$system.debug" "$root/$module.debug"
  # The recorded folder, replaced whole, leads gdb to this tree's sources.
  listing=$(gdb -batch -ex "set substitute-path /usr/src/macpaint-$version $PWD" -ex 'list VwStreamRead' \
    "$root/$module" 2>&1)
  grep -q 'VwStreamRead(LocalFile \*local, ProcBlock \*proc)' <<<"$listing" ||
    fail "gdb shows no source of VwStreamRead through substitute-path /usr/src/macpaint-$version: $listing"
  grep -q "MIT License" "$root/LICENSE" || fail "$archive: LICENSE is not the MIT licence"
  grep -q "^# MacPaint reader module $version\$" "$root/README.md" || fail "$archive: README.md does not name $version"
  grep -q "^## $version\$" "$root/NEWS.md" || fail "$archive: NEWS.md has no section for $version"
  if [ $system = win64 ]; then
    resource=$(x86_64-w64-mingw32-windres -J coff -O rc -i "$root/$module")
    grep -qF "VALUE \"FileVersion\", \"$version\"" <<<"$resource" || fail "$module: no FileVersion $version"
    grep -qF 'VALUE "OriginalFilename", "macpaint.dll"' <<<"$resource" || fail "$module: no OriginalFilename"
  fi
  if [ $system = win64 ]; then
    # The Microsoft toolchain's import library: one short import member per
    # export, each with its thunk and its __imp_ pointer.
    exports=$(awk 'NR > 2 {print $1}' "$root/lib/macpaint.def" | LC_ALL=C sort)
    [ "$(wc -l <<<"$exports")" -eq 21 ] || fail "macpaint.def: $(wc -l <<<"$exports") exports, want 21"
    symbols=$(llvm-nm-14 "$root/lib/macpaint.lib" 2>/dev/null)
    for name in $exports; do
      grep -qx "00000000 T $name" <<<"$symbols" && grep -qx "00000000 T __imp_$name" <<<"$symbols" ||
        fail "macpaint.lib: no $name and __imp_$name"
    done
    members=$(llvm-readobj-14 --file-headers "$root/lib/macpaint.lib" | grep -c 'Format: COFF-import-file')
    [ "$members" -eq 21 ] || fail "macpaint.lib: $members short import members, want 21"
    # Whole outputs in variables: grep -q ending a pipe early would fail it under pipefail.
    listed=$(llvm-lib-14 /list "$root/lib/macpaint.lib")
    grep -qx macpaint.dll <<<"$listed" || fail "llvm-lib does not list macpaint.lib"
    echo "macpaint.lib: 21 exports in the COFF short import format"
    # mingw's linker takes it in place of macpaint.dll.a.
    x86_64-w64-mingw32-gcc-posix -std=c11 -Wall -Werror -I"$root/include" tests/consumer/linked_host.c \
      "$root/lib/macpaint.lib" -o "$work/linked_by_lib.exe" || fail "mingw cannot link a host against macpaint.lib"
    cp "$root/bin/macpaint.dll" "$root"/standin/bin/*.dll "$work/"
    said=$(heard "${runner[*]}" "$work/linked_by_lib.exe" 2>&1 | tr -d '\r') || fail "the host linked by macpaint.lib: $said"
    echo "linked through macpaint.lib: $said"
    imports=$(x86_64-w64-mingw32-objdump -p "$work/linked_by_lib.exe")
    grep -q 'DLL Name: macpaint.dll' <<<"$imports" || fail "the host linked by macpaint.lib does not import macpaint.dll"
  else
    [ "$(readlink "$root/lib/libmacpaint.so")" = libmacpaint.so.1 ] || fail "lib/libmacpaint.so is no link to libmacpaint.so.1"
    soname=$(objdump -p "$root/$module" | awk '$1 == "SONAME" {print $2}')
    [ "$soname" = libmacpaint.so.1 ] || fail "$module: soname '$soname'"
    grep -q 'IMPORTED_LOCATION "${_macpaint_prefix}/lib/libmacpaint.so.1"' \
      "$root/lib/cmake/MacPaintReader/MacPaintReaderConfig.cmake" || fail "the CMake package does not name lib/libmacpaint.so.1"
    echo "soname: $soname, lib/libmacpaint.so -> $(readlink "$root/lib/libmacpaint.so")"
  fi
  ls -l "$root/$module" "$root/$module.debug" | awk '{print $5, $NF}'

  # The finder: stripped, and exporting its own functions alone.
  "$objdump" -h "$root/$finder" | grep -q '\.debug_info' && fail "$finder is not stripped"
  if [ $system = win64 ]; then
    exports=$("$objdump" -p "$root/$finder" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
      sed -n 's/^\s*\[ *[0-9]*\] //p')
  else
    exports=$(nm -D --defined-only "$root/$finder" | awk '{print $NF}')
  fi
  others=$(grep -v '^mpf[A-Z]' <<<"$exports" || true)
  [ -z "$others" ] || fail "$finder exports more than mpf*: $others"
  grep -qx mpfFind <<<"$exports" || fail "$finder does not export mpfFind"
  echo "$finder exports $(wc -l <<<"$exports") mpf* functions"

  # The package's own mpconvert, finding the module and the stand-ins in it.
  heard "${runner[*]}" "$root/${files[0]}" -f pbm -o "$work/$system.pbm" tests/fixtures/ramp.mac
  cmp -s "$work/$system.pbm" tests/fixtures/ramp.pbm && echo "packaged mpconvert: exact" ||
    fail "$archive: its mpconvert's PBM differs from tests/fixtures/ramp.pbm"
  # The package's own picture, against netpbm's reader.
  heard "${runner[*]}" "$root/${files[0]}" -f pbm -o "$work/$system-sample.pbm" "$root/share/macpaint/sample.mac"
  macptopbm "$root/share/macpaint/sample.mac" >"$work/sample-netpbm.pbm" 2>/dev/null
  cmp -s "$work/sample-netpbm.pbm" "$work/$system-sample.pbm" && echo "share/macpaint/sample.mac: exact against netpbm" ||
    fail "$archive: sample.mac converts otherwise than netpbm's macptopbm"

  bash tests/scripts/consumer_test.sh "$PWD/$root" "$PWD/$work/$system-consumer" "$version" "${consumer[@]}" ||
    failed=1
done
exit $failed
