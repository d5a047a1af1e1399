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
#  - Windows: macpaint.lib and macpaint_finder.lib are import libraries in
#    the COFF short import format with every export (llvm-nm, llvm-readobj),
#    mingw's linker links a host against macpaint.lib that runs, and an
#    MSVC host (clang-cl, lld-link) built through the CMake package links
#    both .lib files and runs; macpaint.pdb and
#    macpaint_finder.pdb are read by llvm-pdbutil, are the ones their DLLs
#    name (GUID and age) and hold procedures and source lines;
#  - the module is stripped and names its debug file in .gnu_debuglink, and
#    gdb resolves a module function to its source line through that file
#    (and not without it), and shows the source text through
#    substitute-path of the recorded folder; the DLL keeps its version
#    resource;
#  - the package's own mpconvert converts a fixture (under wine for Windows);
#  - the finder is there, stripped, with its header, and exports its mpf*
#    functions and nothing else;
#  - a host's build takes the module and the finder from the package through
#    find_package and through pkg-config (tests/scripts/consumer_test.sh);
#  - every installed header compiles as C89, C99 and C++98 with
#    -pedantic-errors (tests/scripts/header_standards_test.sh);
#  - Linux: the finder is libmacpaint_finder.so.1, its soname; every export
#    of both libraries carries its version node; the newest glibc and
#    libstdc++ versions each binary needs are those INTEGRATING.md states;
#  - Windows: each DLL's version resource has the licence's LegalCopyright;
#  - NEWS.md dates every release; SECURITY.md is there;
#  - the README's Try-it lines run as written (try_it, below).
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

# The indented lines under the README's "Try it" paragraph, in order.
try_it_lines() {
  awk '/^Try it/ {on = 1; next} on && /^    / {sub(/^    /, ""); print; seen = 1; next} on && seen && NF {exit}' "$1"
}

# The package README's Try-it lines, run as written from the package's own
# folder: on Linux each by the shell; for Windows the compile line by mingw
# on this machine (gcc read as x86_64-w64-mingw32-gcc) and the rest as a
# batch file under wine's cmd. The example's picture must be netpbm's, and
# mpconvert's PNG must be there.
try_it() {
  local system=$1 root=$2 repo=$PWD lines line
  mapfile -t lines < <(try_it_lines "$root/README.md")
  if [ ${#lines[@]} -lt 3 ]; then
    fail "$system README.md: ${#lines[@]} Try-it lines"
    return
  fi
  rm -f "$root/sample.pbm" "$root/sample.png"
  if [ "$system" = win64 ]; then
    [[ ${lines[0]} == "gcc "* ]] || fail "win64 README.md: the first Try-it line is no gcc line: ${lines[0]}"
    (cd "$root" && echo "+ ${lines[0]}" && bash -c "x86_64-w64-mingw32-${lines[0]}") ||
      fail "win64 README.md: ${lines[0]}"
    for line in "${lines[@]:1}"; do
      printf '%s\r\nif errorlevel 1 exit /b 1\r\n' "$line"
    done >"$root/try-it.bat"
    (cd "$root" && heard "$repo/cmake/wine-run.sh" cmd /c try-it.bat) || fail "win64 README.md: the Try-it lines under wine"
  else
    (cd "$root" && for line in "${lines[@]}"; do
      echo "+ $line"
      bash -c "$line" || exit 1
    done) || fail "linux README.md: a Try-it line failed"
  fi
  macptopbm "$root/share/macpaint/sample.mac" >"$work/try-it-netpbm.pbm" 2>/dev/null
  cmp -s "$root/sample.pbm" "$work/try-it-netpbm.pbm" && echo "$system Try-it lines: sample.pbm exact against netpbm" ||
    fail "$system README.md: the Try-it host_example's sample.pbm differs from netpbm's"
  [ "$(head -c 8 "$root/sample.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "$system README.md: the Try-it mpconvert line wrote no PNG"
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release-linux/CMakeCache.txt)
common=(INTEGRATING.md LICENSE README.md NEWS.md SECURITY.md examples/host_example.c share/macpaint/sample.mac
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
      standin/bin/hostkit.dll "$finder" lib/macpaint_finder.dll.a bin/macpaint_wic.dll
      bin/macpaint.pdb bin/macpaint_finder.pdb lib/macpaint_finder.lib lib/macpaint_finder.def bin/macpaint-checked.dll)
    consumer=(x86_64-w64-mingw32-gcc-posix "$PWD/cmake/mingw-w64-x86_64.cmake" "$PWD/cmake/wine-run.sh")
    export WINEPREFIX=$PWD/build/release-windows/wineprefix WINEDEBUG=-all
  else
    preset=release-linux archive=macpaint-$version-linux-x86_64.tar.gz
    module=lib/libmacpaint.so.1 objdump=objdump runner=()
    finder=lib/libmacpaint_finder.so.1
    files=(bin/mpconvert lib/libmacpaint.so standin/lib/liboptlib.so standin/lib/libhostkit.so "$finder"
      lib/libmacpaint_finder.so lib/libmacpaint-checked.so.1)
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
  grep -qE "^## ${version//./\\.} \([0-9]{4}-[0-9]{2}-[0-9]{2}\)\$" "$root/NEWS.md" ||
    fail "$archive: NEWS.md has no dated section for $version"
  dateless=$(grep -E '^## ' "$root/NEWS.md" | grep -vE '^## [0-9.]+ \([0-9]{4}-[0-9]{2}-[0-9]{2}\)$' || true)
  [ -z "$dateless" ] || fail "$archive: NEWS.md sections without a date: $dateless"
  if [ $system = win64 ]; then
    resource=$(x86_64-w64-mingw32-windres -J coff -O rc -i "$root/$module")
    grep -qF "VALUE \"FileVersion\", \"$version\"" <<<"$resource" || fail "$module: no FileVersion $version"
    grep -qF 'VALUE "OriginalFilename", "macpaint.dll"' <<<"$resource" || fail "$module: no OriginalFilename"
    copyright="$(grep -m1 '^Copyright ' "$root/LICENSE"). MIT License"
    for dll in "$module" bin/macpaint_wic.dll bin/macpaint_finder.dll; do
      x86_64-w64-mingw32-windres -J coff -O rc -i "$root/$dll" | grep -qF "VALUE \"LegalCopyright\", \"$copyright\"" ||
        fail "$dll: no LegalCopyright \"$copyright\" in its version resource"
    done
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
    # The finder's: one short import member for each function it exports.
    finder_exports=$("$objdump" -p "$root/$finder" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
      sed -n 's/^\s*\[ *[0-9]*\] //p')
    symbols=$(llvm-nm-14 "$root/lib/macpaint_finder.lib" 2>/dev/null)
    for name in $finder_exports; do
      grep -qx "00000000 T __imp_$name" <<<"$symbols" || fail "macpaint_finder.lib: no __imp_$name"
    done
    members=$(llvm-readobj-14 --file-headers "$root/lib/macpaint_finder.lib" | grep -c 'Format: COFF-import-file')
    [ "$members" -eq "$(wc -w <<<"$finder_exports")" ] ||
      fail "macpaint_finder.lib: $members short import members for $(wc -w <<<"$finder_exports") exports"
    echo "macpaint_finder.lib: $members exports in the COFF short import format"
    # Each PDB is the one its shipped DLL names (the same GUID and age in the
    # DLL's CodeView record), and holds the DLL's functions with source lines.
    for dll in macpaint macpaint_finder; do
      pdb=$root/bin/$dll.pdb
      record=$("$objdump" -p "$root/bin/$dll.dll" | grep -o 'RSDS signature [0-9a-f]* age [0-9]* pdb [^)]*')
      summary=$(llvm-pdbutil-14 dump -summary "$pdb") || fail "llvm-pdbutil cannot read $dll.pdb"
      guid=$(sed -n 's/^ *GUID: {\(.*\)}/\1/p' <<<"$summary" | tr -d - | tr A-F a-f)
      age=$(sed -n 's/^ *Age: //p' <<<"$summary")
      [ "$record" = "RSDS signature $guid age $age pdb $dll.pdb" ] ||
        fail "$dll.dll names '$record', its PDB is $guid age $age"
      grep -q 'Has Debug Info: true' <<<"$summary" || fail "$dll.pdb has no debug information"
      echo "$dll.pdb: GUID $guid age $age, as $dll.dll names it"
    done
    pdb_symbols=$(llvm-pdbutil-14 dump -symbols "$root/bin/macpaint.pdb")
    grep -q 'S_GPROC32 .*`VwStreamRead`' <<<"$pdb_symbols" || fail "macpaint.pdb has no procedure VwStreamRead"
    pdb_lines=$(llvm-pdbutil-14 dump -l "$root/bin/macpaint.pdb")
    grep -q "^/usr/src/macpaint-$version/reader/stream_open_close.cpp (MD5: " <<<"$pdb_lines" ||
      fail "macpaint.pdb has no line table for reader/stream_open_close.cpp"
    pdb_symbols=$(llvm-pdbutil-14 dump -symbols "$root/bin/macpaint_finder.pdb")
    grep -q 'S_GPROC32 .*`mpfFind`' <<<"$pdb_symbols" ||
      fail "macpaint_finder.pdb has no procedure mpfFind"
    # mingw's linker takes it in place of macpaint.dll.a.
    x86_64-w64-mingw32-gcc-posix -std=c11 -Wall -Werror -I"$root/include" tests/consumer/linked_host.c \
      "$root/lib/macpaint.lib" -o "$work/linked_by_lib.exe" || fail "mingw cannot link a host against macpaint.lib"
    cp "$root/bin/macpaint.dll" "$root"/standin/bin/*.dll "$work/"
    said=$(heard "${runner[*]}" "$work/linked_by_lib.exe" 2>&1 | tr -d '\r') || fail "the host linked by macpaint.lib: $said"
    echo "linked through macpaint.lib: $said"
    imports=$(x86_64-w64-mingw32-objdump -p "$work/linked_by_lib.exe")
    grep -q 'DLL Name: macpaint.dll' <<<"$imports" || fail "the host linked by macpaint.lib does not import macpaint.dll"
    # A host of the Microsoft ABI built through the CMake package by
    # clang-cl and lld-link, which reads import libraries as link.exe does:
    # the package must give it the .lib files (tests/consumer/msvc).
    msvc=$work/msvc
    cmake -S tests/consumer/msvc -B "$msvc" -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Windows \
      -DCMAKE_C_COMPILER=clang-cl-14 -DCMAKE_C_COMPILER_TARGET=x86_64-pc-windows-msvc -DCMAKE_LINKER=lld-link-14 \
      -DCMAKE_MT=/bin/true -DCMAKE_RC_COMPILER=llvm-rc-14 -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
      -DCMAKE_C_STANDARD_LIBRARIES= -DMINGW_KERNEL32=/usr/x86_64-w64-mingw32/lib/libkernel32.a \
      -DCMAKE_PREFIX_PATH="$PWD/$root" >"$work/msvc-configure.log" 2>&1 &&
      cmake --build "$msvc" >"$work/msvc-build.log" 2>&1 ||
      fail "an MSVC host's build through the CMake package: $(cat "$work/msvc-configure.log" "$work/msvc-build.log")"
    grep 'MacPaintReader::' "$work/msvc-configure.log" || true
    cp "$root/bin/macpaint.dll" "$root/bin/macpaint_finder.dll" "$root"/standin/bin/*.dll "$msvc/"
    heard "${runner[*]}" "$msvc/msvc_linked_host.exe" && echo "an MSVC host linked through both .lib files runs" ||
      fail "the MSVC host linked through the .lib files exits with $?"
    imports=$(x86_64-w64-mingw32-objdump -p "$msvc/msvc_linked_host.exe")
    grep -q 'DLL Name: macpaint_finder.dll' <<<"$imports" || fail "the MSVC host does not import macpaint_finder.dll"
  else
    [ "$(readlink "$root/lib/libmacpaint.so")" = libmacpaint.so.1 ] || fail "lib/libmacpaint.so is no link to libmacpaint.so.1"
    soname=$(objdump -p "$root/$module" | awk '$1 == "SONAME" {print $2}')
    [ "$soname" = libmacpaint.so.1 ] || fail "$module: soname '$soname'"
    grep -q 'IMPORTED_LOCATION "${_macpaint_prefix}/lib/libmacpaint.so.1"' \
      "$root/lib/cmake/MacPaintReader/MacPaintReaderConfig.cmake" || fail "the CMake package does not name lib/libmacpaint.so.1"
    echo "soname: $soname, lib/libmacpaint.so -> $(readlink "$root/lib/libmacpaint.so")"
    symbols=$(nm -D --defined-only "$root/$module")
    unversioned=$(awk '$2 != "A" && $NF !~ /@@MACPAINT_1$/ {print $NF}' <<<"$symbols")
    [ -z "$unversioned" ] || fail "$module: exports without the version node MACPAINT_1: $unversioned"
    # The newest glibc and libstdc++ symbol versions each binary asks for,
    # read from its dynamic symbols, must be the ones INTEGRATING.md states.
    for file in lib/libmacpaint.so.1 lib/libmacpaint_finder.so.1 bin/mpconvert standin/lib/liboptlib.so \
      standin/lib/libhostkit.so; do
      wanted=$(objdump -T "$root/$file" | grep -oE '\((GLIBC|GLIBCXX)_[0-9.]+\)' | tr -d '()' | sort -u)
      glibc=$(grep '^GLIBC_' <<<"$wanted" | sort -V | tail -1 || true)
      glibcxx=$(grep '^GLIBCXX_' <<<"$wanted" | sort -V | tail -1 || true)
      row="| \`$file\` | ${glibc:-none} | ${glibcxx:-none} |"
      echo "needs: $row"
      grep -qF -- "$row" "$root/INTEGRATING.md" || fail "INTEGRATING.md does not state: $row"
    done
  fi
  ls -l "$root/$module" "$root/$module.debug" | awk '{print $5, $NF}'

  # The finder: stripped, and exporting its own functions alone.
  "$objdump" -h "$root/$finder" | grep -q '\.debug_info' && fail "$finder is not stripped"
  if [ $system = win64 ]; then
    exports=$("$objdump" -p "$root/$finder" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
      sed -n 's/^\s*\[ *[0-9]*\] //p')
  else
    # Each export carries the version node MACPAINT_FINDER_1, which nm lists
    # as an absolute symbol of its own.
    symbols=$(nm -D --defined-only "$root/$finder")
    exports=$(awk '$2 != "A" {sub(/@.*/, "", $NF); print $NF}' <<<"$symbols")
    unversioned=$(awk '$2 != "A" && $NF !~ /@@MACPAINT_FINDER_1$/ {print $NF}' <<<"$symbols")
    [ -z "$unversioned" ] || fail "$finder: exports without the version node MACPAINT_FINDER_1: $unversioned"
    soname=$(objdump -p "$root/$finder" | awk '$1 == "SONAME" {print $2}')
    [ "$soname" = libmacpaint_finder.so.1 ] || fail "$finder: soname '$soname'"
    [ "$(readlink "$root/lib/libmacpaint_finder.so")" = libmacpaint_finder.so.1 ] ||
      fail "lib/libmacpaint_finder.so is no link to libmacpaint_finder.so.1"
    grep -q 'IMPORTED_LOCATION "${_macpaint_prefix}/lib/libmacpaint_finder.so.1"' \
      "$root/lib/cmake/MacPaintReader/MacPaintReaderConfig.cmake" ||
      fail "the CMake package does not name lib/libmacpaint_finder.so.1"
    echo "$finder: soname $soname, every export at MACPAINT_FINDER_1"
  fi
  others=$(grep -v '^mpf[A-Z]' <<<"$exports" || true)
  [ -z "$others" ] || fail "$finder exports more than mpf*: $others"
  grep -qx mpfFind <<<"$exports" || fail "$finder does not export mpfFind"
  echo "$finder exports $(wc -l <<<"$exports") mpf* functions"

  # The package's own mpconvert, finding the module and the stand-ins in it.
  heard "${runner[*]}" "$root/${files[0]}" -v -f pbm -o "$work/$system.pbm" tests/fixtures/ramp.mac
  cmp -s "$work/$system.pbm" tests/fixtures/ramp.pbm && echo "packaged mpconvert: exact" ||
    fail "$archive: its mpconvert's PBM differs from tests/fixtures/ramp.pbm"
  # The package's own picture, against netpbm's reader.
  heard "${runner[*]}" "$root/${files[0]}" -v -f pbm -o "$work/$system-sample.pbm" "$root/share/macpaint/sample.mac"
  macptopbm "$root/share/macpaint/sample.mac" >"$work/sample-netpbm.pbm" 2>/dev/null
  cmp -s "$work/sample-netpbm.pbm" "$work/$system-sample.pbm" && echo "share/macpaint/sample.mac: exact against netpbm" ||
    fail "$archive: sample.mac converts otherwise than netpbm's macptopbm"

  bash tests/scripts/consumer_test.sh "$PWD/$root" "$PWD/$work/$system-consumer" "$version" "${consumer[@]}" ||
    failed=1

  # Every header the package gives a host, as C89 and C++98.
  bash tests/scripts/header_standards_test.sh "$work/$system-headers" "$root/include" "$root"/standin/include/*.h ||
    fail "$archive: a header does not compile as C89, C99 or C++98"

  # Last, as it leaves the example's files in the package's folder.
  try_it "$system" "$root"
done
exit $failed
