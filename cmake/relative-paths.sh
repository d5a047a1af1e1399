#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a compile or a link with the source and build folders named relative
# to its own folder: clang records each compile's command line whole in the
# object's CodeView, and lld the link's in the PDB, whose hash names it in
# the DLL; a command line naming the checkout's folder would make two
# checkouts build different files. A compile also gets a fixed compilation
# folder and the recorded source folder in its debug information.
#
#   relative-paths.sh compile|link SOURCE_DIR BINARY_DIR RECORDED_SOURCE_DIR COMMAND ARGS...
set -e
mode=$1 source_dir=$2 binary_dir=$3 recorded=$4
shift 4
here=$(pwd -P)
to_source=$(realpath -m --relative-to="$here" "$source_dir")
to_binary=$(realpath -m --relative-to="$here" "$binary_dir")
command=$1
shift
for arg; do
  shift
  # The build folder first: it may lie inside the source folder.
  case $arg in
  *"$binary_dir"*) arg=$(printf '%s' "$arg" | sed "s|$binary_dir|$to_binary|g") ;;
  esac
  case $arg in
  *"$source_dir"*) arg=$(printf '%s' "$arg" | sed "s|$source_dir|$to_source|g") ;;
  esac
  set -- "$@" "$arg"
done
[ "$mode" = link ] && exec "$command" "$@"

# Debug information and __FILE__ name the sources by the recorded folder, as
# the absolute maps of other builds do; files of the build folder keep their
# path from the recorded compilation folder, where this compile lies under
# the sources.
compile_dir=$recorded/$(realpath -m --relative-to="$source_dir" "$here")
map=-ffile-prefix-map=$to_source/=$recorded/
if [ "${to_binary#"$to_source"/}" = "$to_binary" ] && [ "$to_binary" != . ]; then
  map="$map -ffile-prefix-map=$to_binary/=$recorded/build/"
fi
# shellcheck disable=SC2086 # $map is two words at most, without spaces
exec "$command" -ffile-compilation-dir="$compile_dir" $map "$@"
