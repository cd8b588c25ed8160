#!/usr/bin/env bash
# Runs the end-to-end tests under a virtual display, in hermetic folders.
# Screenshots are kept in $QUILLVANE_E2E_ARTEFACTS.
set -euo pipefail
cd "$(dirname "$0")"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tmp" "$scratch/home"
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
export TMPDIR="$scratch/tmp" HOME="$scratch/home" npm_config_cache="$scratch/npm"
exec xvfb-run -a -s "-screen 0 1400x900x24" node --test --test-concurrency=1 tests/
