#!/usr/bin/env bash
# The release packages that 60-release.sh made, each unpacked into an empty
# folder and taken as an integrator finds it:
#  - its name carries the project version, and it holds what the
#    integrator's page lists;
#  - the module is stripped and names its debug file in .gnu_debuglink, and
#    gdb resolves a module function to its source line through that file
#    (and not without it); the DLL keeps its version resource;
#  - the package's own mpconvert converts a fixture (under wine for Windows);
#  - the finder is there, stripped, with its header, and exports its mpf*
#    functions and nothing else;
#  - a host's build takes the module and the finder from the package through
#    find_package and through pkg-config (tests/scripts/consumer_test.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
work=build/package-check
rm -rf "$work"
mkdir -p "$work"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release-linux/CMakeCache.txt)
common=(INTEGRATING.md examples/host_example.c include/macpaint/macpaint.h include/macpaint/host_file.h
  include/macpaint/output_routine_forms.h include/macpaint/macpaint_finder.h lib/pkgconfig/macpaint-finder.pc
  lib/cmake/MacPaintReader/MacPaintReaderConfig.cmake
  lib/cmake/MacPaintReader/MacPaintReaderConfigVersion.cmake lib/pkgconfig/macpaint.pc standin/README.txt
  standin/include/optlib_standin.h standin/include/hostkit_standin.h standin/include/host_libraries.h)

for system in linux-x86_64 win64; do
  if [ $system = win64 ]; then
    preset=release-windows archive=macpaint-$version-win64.zip
    module=bin/macpaint.dll objdump=x86_64-w64-mingw32-objdump runner=(cmake/wine-run.sh)
    finder=bin/macpaint_finder.dll
    files=(bin/mpconvert.exe lib/macpaint.dll.a standin/bin/optlib.dll standin/bin/hostkit.dll
      "$finder" lib/macpaint_finder.dll.a)
    consumer=(x86_64-w64-mingw32-gcc-posix "$PWD/cmake/mingw-w64-x86_64.cmake" "$PWD/cmake/wine-run.sh")
    export WINEPREFIX=$PWD/build/release-windows/wineprefix WINEDEBUG=-all
  else
    preset=release-linux archive=macpaint-$version-linux-x86_64.tar.gz
    module=lib/libmacpaint.so objdump=objdump runner=()
    finder=lib/libmacpaint_finder.so
    files=(bin/mpconvert standin/lib/liboptlib.so standin/lib/libhostkit.so "$finder")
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
  if [ $system = win64 ]; then
    resource=$(x86_64-w64-mingw32-windres -J coff -O rc -i "$root/$module")
    grep -qF "VALUE \"FileVersion\", \"$version\"" <<<"$resource" || fail "$module: no FileVersion $version"
    grep -qF 'VALUE "OriginalFilename", "macpaint.dll"' <<<"$resource" || fail "$module: no OriginalFilename"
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
  "${runner[@]}" "$root/${files[0]}" -f pbm -o "$work/$system.pbm" tests/fixtures/ramp.mac
  cmp -s "$work/$system.pbm" tests/fixtures/ramp.pbm && echo "packaged mpconvert: exact" ||
    fail "$archive: its mpconvert's PBM differs from tests/fixtures/ramp.pbm"

  bash tests/scripts/consumer_test.sh "$PWD/$root" "$PWD/$work/$system-consumer" "$version" "${consumer[@]}" ||
    failed=1
done
exit $failed
