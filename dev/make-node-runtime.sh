#!/bin/sh
# Lays out the private Node.js runtime the desktop client expects beside the
# gateway bundle: node-runtime/linux-x64/bin/node, a symlink to the absolute
# path of the machine's node. Never a wrapper script: the client puts the
# runtime's folder first on PATH, so a wrapper that looks "node" up on PATH
# would find itself. Safe to run again; it replaces whatever stands there.
#
# Usage: make-node-runtime.sh [ROOT]    ROOT defaults to the folder of this script.
set -eu

root=${1:-$(dirname "$0")}
mkdir -p "$root"
root=$(cd "$root" && pwd -P)
runtime_dir="$root/node-runtime/linux-x64/bin"
link="$runtime_dir/node"

find_node() {
  node_bin=$(command -v node) || return 1
  readlink -f "$node_bin"
}

target=$(find_node) || { echo "make-node-runtime: node is not on PATH" >&2; exit 1; }
case "$target" in
  "$root"/node-runtime/*)
    # PATH leads to an old runtime entry that is not a link to a real node
    # (a wrapper, say): drop it and look again.
    rm -f "$link"
    target=$(find_node) || { echo "make-node-runtime: node is not on PATH" >&2; exit 1; }
    ;;
esac
if [ ! -x "$target" ] || ! "$target" --version >/dev/null 2>&1; then
  echo "make-node-runtime: $target does not run as node" >&2
  exit 1
fi

mkdir -p "$runtime_dir"
if [ -L "$link" ] && [ "$(readlink "$link")" = "$target" ]; then
  echo "node-runtime: $link -> $target (unchanged)"
  exit 0
fi
rm -f "$link"
ln -s "$target" "$link"
echo "node-runtime: $link -> $target"
