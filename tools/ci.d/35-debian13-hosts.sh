#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The hosts' own tests on Debian 13's Pillow and gdk-pixbuf: configured with
# MACPAINT_HOST_TESTS (no GoogleTest, no clang) inside the cached Debian 13
# root (tools/debian-root.sh makes it), built into a folder of its own. Then
# the install a distribution takes, tried in a throwaway copy of that root
# (tools/system-install-test.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/debian13-hosts
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
tests=${CTEST_PARALLEL_LEVEL:-$(nproc)}
status=0
tools/in-debian-root.sh bash -c "
  set -e
  cd '$PWD'
  cmake -S . -B $build -DMACPAINT_HOST_TESTS=ON -DMACPAINT_WERROR=ON \
    -DMACPAINT_GDK_PIXBUF=ON -DMACPAINT_PILLOW=ON >$build.configure.log 2>&1 || { cat $build.configure.log; exit 1; }
  cmake --build $build -j $jobs >$build.build.log 2>&1 || { cat $build.build.log; exit 1; }
  echo \"Debian \$(cat /etc/debian_version): Pillow \$(python3 -c 'import PIL; print(PIL.__version__)'),\" \
    \"gdk-pixbuf \$(pkg-config --modversion gdk-pixbuf-2.0)\"
  ctest --test-dir $build -j $tests --output-on-failure" || status=1
for prefix in /usr /usr/local; do
  tools/system-install-test.sh $prefix || status=1
done
exit $status
