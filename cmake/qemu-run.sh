#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a 64-bit ARM program of the build under qemu-user, with the arm64 C
# and C++ runtimes of the multiarch install (libc6:arm64, libstdc++6:arm64),
# which the program's loader finds in the system's own folders. Not with
# the cross toolchain's copies (qemu -L /usr/aarch64-linux-gnu): under
# Debian 12's qemu 7.2 a program dynamically linked against those spins for
# ever in its first pthread_create.
set -e
for qemu in qemu-aarch64 qemu-aarch64-static; do
  if command -v "$qemu" >/dev/null 2>&1; then
    exec "$qemu" "$@"
  fi
done
echo "qemu-run.sh: qemu-aarch64 not found (apt-get install qemu-user)" >&2
exit 127
