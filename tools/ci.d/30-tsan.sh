#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sixteen threads decoding and resuming their own documents, under
# ThreadSanitizer, compared with the same documents decoded one at a time.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target threads_tests
ctest --preset tsan
