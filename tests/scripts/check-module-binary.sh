#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the shipped module file itself, as a host's loader sees it:
#  - it exports exactly the 21 entry point names and nothing else;
#  - the DLL imports only from KERNEL32.dll, msvcrt.dll, optlib.dll and
#    hostkit.dll, and takes its two host functions and the heap and exception
#    calls from there;
#  - it contains no static constructor (_GLOBAL__sub_I_ symbol; on Windows
#    the symbols of its PDB, when it has one);
#  - the Linux module's soname is libmacpaint.so.1, and every export carries
#    its version node MACPAINT_1.
# Usage: check-module-binary.sh linux|windows MODULE NM [OBJDUMP]
set -euo pipefail

system=$1 module=$2 nm=$3 objdump=${4:-}
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

want_exports=$(printf '%s\n' VwGetRtns VwGetInfo VwDoSpecial SODummy VwGetSectionData \
  VwSetSectionData VwStreamReadRecord VwAllocProc VwFreeProc VwGetData VwSetData VwSetUser \
  VwLocalUp VwLocalDown VwSetSoRtn VwStreamOpen VwStreamClose VwStreamSection VwStreamRead \
  VwStreamTell VwStreamSeek | LC_ALL=C sort)

[ -f "$module" ] || { echo "FAIL: no module at $module" >&2; exit 1; }

case $system in
linux)
  # Every export carries the soname's version node, which nm lists as an
  # absolute symbol of its own.
  symbols=$("$nm" -D --defined-only "$module")
  have_exports=$(awk '$2 != "A" {sub(/@.*/, "", $NF); print $NF}' <<<"$symbols" | LC_ALL=C sort)
  unversioned=$(awk '$2 != "A" && $NF !~ /@@MACPAINT_1$/ {print $NF}' <<<"$symbols")
  [ -z "$unversioned" ] || fail "exports without the version node MACPAINT_1: $unversioned"
  grep -qx '0* A MACPAINT_1' <<<"$symbols" || fail "no version node MACPAINT_1"
  # Hosts and the packages name the module by its soname.
  soname=$("$objdump" -p "$module" | awk '$1 == "SONAME" {print $2}')
  echo "soname: $soname"
  [ "$soname" = libmacpaint.so.1 ] || fail "soname is '$soname', not libmacpaint.so.1"
  ;;
windows)
  dump=$("$objdump" -p "$module")
  # The name table lists "[ordinal] name" between its heading and a blank line.
  have_exports=$(printf '%s\n' "$dump" |
    awk '/^\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && NF==0 {on=0} on {print $NF}' |
    LC_ALL=C sort)
  have_imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/ {print $3}' | LC_ALL=C sort)
  echo "imports: $(echo $have_imports)"
  while read -r dll; do
    case $dll in
    KERNEL32.dll | msvcrt.dll | optlib.dll | hostkit.dll) ;;
    *) fail "imports from $dll" ;;
    esac
  done <<<"$have_imports"
  # Each function must appear in the import block of its own DLL.
  imported_from() {
    printf '%s\n' "$dump" | awk -v dll="$1" -v fn="$2" '
      /DLL Name:/ {in_dll = ($3 == dll)}
      in_dll && $NF == fn {found = 1}
      END {exit !found}'
  }
  for pair in optlib.dll:UTGetGlobalOption hostkit.dll:Win32VGetUseNewSBOHandler \
    KERNEL32.dll:GetProcessHeap KERNEL32.dll:HeapAlloc KERNEL32.dll:HeapFree \
    KERNEL32.dll:RaiseException; do
    imported_from "${pair%%:*}" "${pair#*:}" || fail "${pair#*:} is not imported from ${pair%%:*}"
  done
  ;;
*)
  echo "usage: $0 linux|windows MODULE NM [OBJDUMP]" >&2
  exit 2
  ;;
esac

if [ "$have_exports" != "$want_exports" ]; then
  fail "exports differ (< wanted, > found):"
  diff <(echo "$want_exports") <(echo "$have_exports") >&2 || true
else
  echo "exports: 21 names"
fi

# A stripped file would pass the constructor check by saying nothing, so
# first make sure the module's own internal symbols are listed.
symbols=$("$nm" "$module" 2>/dev/null || true)
# lld keeps no symbol table in a DLL it links with a PDB: the PDB's symbols
# stand in for it.
pdb=${module%.*}.pdb
if [ "$system" = windows ] && [ -z "$symbols" ] && [ -f "$pdb" ]; then
  symbols=$(llvm-pdbutil-14 dump -symbols -publics "$pdb")
  echo "symbols from $(basename "$pdb")"
fi
grep -q kPositionById <<<"$symbols" || fail "no symbol table to look for static constructors in"
if grep -E '_GLOBAL__sub_I' <<<"$symbols" >&2; then
  fail "static constructors above"
else
  echo "static constructors: none"
fi

exit $failed
