#!/usr/bin/env bash
# Builds the Debian package from a configured, built tree ($1, the dev
# build), then checks it without installing it on the machine: the desktop
# files are valid, the package holds exactly what the install rules put under
# /usr, lintian finds no error about its structure, and the program extracted
# into a temporary root starts from there (e2e/package/installed.test.js).
set -euo pipefail
build=$(realpath "$1")
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tmp" "$scratch/home"
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
export TMPDIR="$scratch/tmp" HOME="$scratch/home" npm_config_cache="$scratch/npm"
app_id=com.kestu.quillvane
fail() {
  echo "package: $*" >&2
  exit 1
}

# What the install rules put under /usr.
installed=$scratch/installed
DESTDIR=$installed cmake --install "$build" --prefix /usr >/dev/null
desktop-file-validate "$installed/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$installed/usr/share/metainfo/$app_id.metainfo.xml"
for size in 16 24 32 48 64 128 256 512; do
  png=$installed/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png is not a $size px PNG: $(file -b "$png")"
done
file -b "$installed/usr/share/icons/hicolor/scalable/apps/$app_id.svg" | grep -q SVG || fail "no scalable icon"

# The package, from the same tree.
cpack --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" || {
  cat "$scratch/cpack.log" >&2
  fail "cpack failed"
}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$scratch/pkg/quillvane_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb"
echo "package: $(basename "$deb"), $(du -h "$deb" | cut -f1)"

[ "$(dpkg-deb -f "$deb" Package)" = quillvane ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version: $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Description | head -n1)" = "Quillvane: see exactly where your disk space went" ] ||
  fail "description: $(dpkg-deb -f "$deb" Description | head -n1)"
dpkg-deb -f "$deb" Depends | grep -q libwebkit2gtk-4.1 || fail "dependencies: $(dpkg-deb -f "$deb" Depends)"

# Exactly the installed set, owned by root, nothing outside /usr.
dpkg-deb -c "$deb" | awk '{print $2, $NF}' | sed 's|/$||' | grep -v ' \.$' | sort >"$scratch/packed"
(cd "$installed" && find . -mindepth 1 | sed 's|^|root/root |' | sort) >"$scratch/expected"
diff -u "$scratch/expected" "$scratch/packed" || fail "the package's contents differ from the installed set"
outside=$(grep -Ev '^root/root \./usr(/|$)' "$scratch/packed" || true)
[ -z "$outside" ] || fail "outside /usr: $outside"

# lintian: every error must be one README lists (the package's records, not
# its structure); the rest is printed.
lintian --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>&1 || true
cat "$scratch/lintian"
accepted='description-starts-with-package-name|malformed-contact|no-changelog|no-copyright-file'
unexpected=$(grep '^E: ' "$scratch/lintian" | grep -Ev "^E: quillvane: ($accepted)( |$)" || true)
[ -z "$unexpected" ] || fail "lintian errors: $unexpected"

# The program where the package puts it, in a root of its own.
root=$scratch/root
dpkg-deb -x "$deb" "$root"
export QUILLVANE_BIN=$root/usr/bin/quillvane QUILLVANE_PACKAGE_ROOT=$root
exec xvfb-run -a -s "-screen 0 1400x900x24" node --test --test-concurrency=1 package/
