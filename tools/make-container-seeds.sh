#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the container fuzzer's seeds at run time, none committed: the made
# containers of make_container_seeds, and the real tools' volumes of
# tools/make-container-volumes.sh, whole and cut after their catalogs (most
# of an 800K volume is free space, which only slows the fuzzer).
#
#   tools/make-container-seeds.sh SEED_MAKER DIR
set -euo pipefail
maker=$1 dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$dir"
mkdir -p "$dir"
"$maker" "$dir"
"$(dirname "$0")/make-container-volumes.sh" "$work" >/dev/null
head -c 65536 "$work/awkward.hfs" >"$dir/hfs_awkward_cut_64k"
head -c 163840 "$work/awkward.hfs" >"$dir/hfs_awkward_cut_160k"
cp "$work/awkward.hfs" "$dir/hfs_awkward_whole"
cp "$work/pic-norle.hqx" "$dir/binhex_by_binhex_norle"
head -c 131072 "$work/single.hfs" >"$dir/hfs_binhex_in_a_folder_cut_128k"
head -c 8192 "$work/pic.hqx" >"$dir/binhex_by_binhex_cut"
head -c 131072 "$work/deep.hfs" >"$dir/hfs_deep_tree_cut_128k"
echo "container seeds: $(ls "$dir" | wc -l) in $dir"
