#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A host's own build against an install prefix or an unpacked release
# package, twice: through find_package (the project in tests/consumer) and
# through pkg-config with the compiler alone. Each builds the example host
# from the prefix's copy and a host that links the module, and runs both; the
# example's PBM must be its fixture's source PBM. A third host links the
# finder and finds the fixture behind a prefix.
#
# Usage: consumer_test.sh PREFIX WORK VERSION CC [TOOLCHAIN_FILE RUNNER]
# With BUILD_DIR in the environment, that build is installed into PREFIX
# first. TOOLCHAIN_FILE and RUNNER make it a cross-built host: a Windows one
# (a mingw toolchain, wine) or another Linux (qemu-user).
set -uo pipefail
prefix=$1 work=$2 version=$3 cc=$4 toolchain=${5:-} runner=${6:-}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
fixture=$source_dir/tests/fixtures/sparse
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

rm -rf "$work"
mkdir -p "$work"
if [ -n "${BUILD_DIR:-}" ]; then
  rm -rf "$prefix"
  cmake --install "$BUILD_DIR" --prefix "$prefix" >"$work/install.log" || {
    echo "FAIL: cmake --install $BUILD_DIR"
    exit 1
  }
fi

windows=
case $toolchain in
*mingw*) windows=1 ;;
esac
configure=()
[ -n "$toolchain" ] && configure=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
if [ -n "$windows" ]; then
  exe=.exe dl=
  # The module's imports, and the module for the host that links it.
  WINEPATH="Z:${prefix//\//\\}\\standin\\bin;Z:${prefix//\//\\}\\bin"
  export WINEPATH
else
  exe= dl=-ldl
  [ -n "$toolchain" ] || configure=(-DCMAKE_C_COMPILER="$cc")
  # The module's imports, and the module for the host that links it.
  export LD_LIBRARY_PATH=$prefix/standin/lib:$prefix/lib
fi

# Runs the example from $1, the linked host from $2 and the finder's host
# from $4, by way of $3.
run_hosts() {
  local example=$1 linked=$2 how=$3 finder=$4 module said
  module=$(tr -d '\n' <"$work/module-path.txt")
  said=$($runner "$example" "$fixture.mac" 100 "$work/$how.pbm" "$module" 2>&1 | tr -d '\r')
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "$how: the example host failed: $said"
  cmp -s "$work/$how.pbm" "$fixture.pbm" || fail "$how: the example's PBM differs from $fixture.pbm"
  said=$($runner "$linked" 2>&1 | tr -d '\r')
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "$how: the linked host failed: $said"
  echo "$how: example PBM checked; $said"
  said=$($runner "$finder" "$fixture.mac" 2>&1 | tr -d '\r')
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "$how: the finder's host failed: $said"
  echo "$how: $said"
}

echo "=== find_package(MacPaintReader) from $prefix"
build=$work/find_package
if cmake -S "$source_dir/tests/consumer" -B "$build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DMACPAINT_WANT_VERSION="$version" "${configure[@]}" >"$work/configure.log" 2>&1 &&
  cmake --build "$build" >"$work/build.log" 2>&1; then
  cp "$build/module-path.txt" "$work/module-path.txt"
  run_hosts "$build/host_example$exe" "$build/linked_host$exe" find_package "$build/finder_host$exe"
  said=$($runner "$build/standin_host$exe" 2>&1 | tr -d '\r')
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "find_package: the stand-in host failed: $said"
  echo "find_package: $said"
  # The module copied beside the example with the stand-ins, by the targets'
  # files, runs with no library path at all.
  said=$(env -u LD_LIBRARY_PATH -u WINEPATH $runner "$build/beside/host_example$exe" "$fixture.mac" 100 \
    "$work/beside.pbm" "$(tr -d '\n' <"$build/beside-module.txt")" 2>&1 | tr -d '\r')
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "find_package: the example beside its copied module failed: $said"
  cmp -s "$work/beside.pbm" "$fixture.pbm" || fail "find_package: the copied module's PBM differs from $fixture.pbm"
  echo "find_package: the module and the stand-ins copied beside the host by their targets: PBM checked"
else
  cat "$work/configure.log" "$work/build.log" 2>/dev/null | tail -30
  fail "the consumer project did not build"
fi

echo "=== pkg-config macpaint from $prefix"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
have=$(pkg-config --modversion macpaint)
[ "$have" = "$version" ] || fail "pkg-config: version $have, want $version"
have=$(pkg-config --modversion macpaint-finder)
[ "$have" = "$version" ] || fail "pkg-config: macpaint-finder version $have, want $version"
if [ -n "$windows" ]; then
  echo "$prefix/bin/macpaint.dll" >"$work/module-path.txt"
else
  echo "$prefix/lib/libmacpaint.so" >"$work/module-path.txt"
  linked_extra=(-Wl,-rpath-link,"$prefix/standin/lib")
fi
flags=(-std=c11 -Wall -Wextra -Werror -pedantic)
# One include folder, the package's include/: <macpaint/macpaint.h>, and
# no plain host_file.h on the path.
read -r -a cflags <<<"$(pkg-config --cflags macpaint)"
if [ ${#cflags[@]} -ne 1 ] || [ "$(cd "${cflags[0]#-I}" 2>/dev/null && pwd -P)" != "$(cd "$prefix/include" && pwd -P)" ]; then
  fail "pkg-config: Cflags ${cflags[*]}, want -I<prefix>/include alone"
fi
# A host of 1.0 that puts include/macpaint on the path itself and includes
# the plain names still builds.
if "$cc" "${flags[@]}" -I"$prefix/include/macpaint" "$source_dir/tests/consumer/old_include.c" \
  -o "$work/old_include$exe"; then
  said=$($runner "$work/old_include$exe" "$version" 2>&1 | tr -d '\r')
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "the old include: $said"
  echo "-I include/macpaint: $said"
else
  fail "a host including \"macpaint.h\" through -I include/macpaint did not build"
fi
# shellcheck disable=SC2046
if "$cc" "${flags[@]}" $(pkg-config --cflags macpaint macpaint-finder) "$prefix/examples/host_example.c" \
  -o "$work/host_example$exe" $(pkg-config --libs macpaint-finder) $dl &&
  "$cc" "${flags[@]}" $(pkg-config --cflags macpaint) "$source_dir/tests/consumer/linked_host.c" \
    -o "$work/linked_host$exe" $(pkg-config --libs macpaint) "${linked_extra[@]}" &&
  "$cc" "${flags[@]}" $(pkg-config --cflags macpaint-finder) "$source_dir/tests/consumer/finder_host.c" \
    -o "$work/finder_host$exe" $(pkg-config --libs macpaint-finder); then
  run_hosts "$work/host_example$exe" "$work/linked_host$exe" pkg-config "$work/finder_host$exe"
else
  fail "pkg-config: the hosts did not build"
fi
exit $failed
