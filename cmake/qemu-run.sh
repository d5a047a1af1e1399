#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a 64-bit ARM program of the build under qemu-user, with the aarch64
# toolchain's C library; the arm64 libraries of a multiarch install are found
# in the system's own folders.
set -e
for qemu in qemu-aarch64 qemu-aarch64-static; do
  if command -v "$qemu" >/dev/null 2>&1; then
    exec "$qemu" -L /usr/aarch64-linux-gnu "$@"
  fi
done
echo "qemu-run.sh: qemu-aarch64 not found (apt-get install qemu-user)" >&2
exit 127
