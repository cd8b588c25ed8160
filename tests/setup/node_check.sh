#!/usr/bin/env bash
# scripts/setup's Node.js check on a machine whose node is Debian 12's
# (18.20.4): it installs the pinned Node.js from npm, the scripts and CMake
# put it before the old one, and the page builds with it. Installs into a
# temporary folder, never into build/node.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home TMPDIR=$scratch/tmp XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config \
  XDG_CACHE_HOME=$scratch/cache npm_config_cache=${npm_config_cache:-$scratch/npm}
mkdir -p "$HOME" "$TMPDIR"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The old node answers the version check as Debian 12's does; anything else
# (Debian's npm runs on it) goes to a working node, and is noted.
real_node=$(command -v node) || fail "no node to run npm with"
mkdir "$scratch/old"
cat >"$scratch/old/node" <<STUB
#!/bin/sh
case "\$1" in --version|-v) echo v18.20.4; exit 0 ;; esac
echo "\$*" >>"$scratch/old-node-runs"
exec "$real_node" "\$@"
STUB
chmod +x "$scratch/old/node"
export PATH="$scratch/old:$PATH"
export QUILLVANE_NODE_PREFIX=$scratch/node
[ "$(node --version)" = v18.20.4 ] || fail "the stand-in is not first on PATH"

cd "$root"
. scripts/node.sh
said=$(scripts/setup --node-only 2>&1) || fail "scripts/setup --node-only failed: $said"
echo "$said"
case $said in
  *"has 18.20.4"*"Node.js $node_pinned will be installed from npm"*) ;;
  *) fail "setup did not say what it would install" ;;
esac
[ "$("$node_prefix/bin/node" --version)" = "v$node_pinned" ] || fail "no Node.js $node_pinned in $node_prefix"

# Installed once: a second check keeps it and says nothing.
again=$(scripts/setup --node-only 2>&1) || fail "the second check failed: $again"
[ -z "$again" ] || fail "the second check did more: $again"

# One of an older pin is replaced, by the npm it holds itself.
rm "$node_prefix/bin/node"
cat >"$node_prefix/bin/node" <<STUB
#!/bin/sh
case "\$1" in --version|-v) echo v22.0.0; exit 0 ;; esac
exec "$real_node" "\$@"
STUB
chmod +x "$node_prefix/bin/node"
said=$(scripts/setup --node-only 2>&1) || fail "replacing an older pin failed: $said"
case $said in
  *"holds Node.js 22.0.0"*"Node.js $node_pinned will replace it"*) ;;
  *) fail "setup did not say it replaces the older pin: $said" ;;
esac
[ "$("$node_prefix/bin/node" --version)" = "v$node_pinned" ] || fail "the older pin was not replaced"
[ ! -e "$node_prefix.new" ] || fail "the new install was left beside the old"

# What scripts/test, scripts/run and scripts/package do after the set-up.
node_use
[ "$(command -v node)" = "$node_prefix/bin/node" ] || fail "node on PATH is $(command -v node)"
[ "$(command -v npm)" = "$node_prefix/bin/npm" ] || fail "npm on PATH is $(command -v npm)"
[ "$(npm --version)" = "$npm_pinned" ] || fail "npm is $(npm --version), not $npm_pinned"

# CMake's page build and page tests take it too, the old node first on PATH.
cat >"$scratch/find.cmake" <<'CMAKE'
include(${CMAKE_SOURCE_DIR}/cmake/node.cmake)
message("${QUILLVANE_NODE} ${QUILLVANE_NPM} ${QUILLVANE_NODE_PATH}")
CMAKE
found=$(PATH="$scratch/old:$PATH" cmake -DCMAKE_SOURCE_DIR="$root" -DQUILLVANE_NODE_DIR="$node_prefix/bin" \
  -P "$scratch/find.cmake" 2>&1) || fail "cmake/node.cmake refused: $found"
[ "$found" = "$node_prefix/bin/node $node_prefix/bin/npm PATH=path_list_prepend:$node_prefix/bin" ] ||
  fail "cmake/node.cmake found: $found"

# The page builds with it, and the old node never runs for it.
[ -d ui/node_modules ] || fail "ui/node_modules is missing: run scripts/setup"
: >"$scratch/old-node-runs"
(cd ui && QUILLVANE_UI_OUT="$scratch/ui-dist" npm run --silent build) || fail "the page did not build"
[ -f "$scratch/ui-dist/index.html" ] || fail "the page's build wrote no index.html"
[ ! -s "$scratch/old-node-runs" ] || fail "the old node ran: $(cat "$scratch/old-node-runs")"
