#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lane: 35-debian13-hosts
# The glycin loader in a throwaway copy of the Debian 13 root: built, installed
# under /usr, pictures opened through glycin's own API and shown by loupe
# (hosts/glycin/tests/glycin-in-root.sh). In the lane of the other Debian 13
# step, so that the two never make the cached root at once.
set -euo pipefail
cd "$(dirname "$0")/../.."
hosts/glycin/tests/glycin-in-root.sh trixie --by-content
