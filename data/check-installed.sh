#!/usr/bin/env bash
# Installs the desktop integration (this directory's install rules only, so the
# build's install_manifest.txt is left alone) into a scratch prefix, then checks
# that every file landed where desktop environments look for it and that the
# desktop entry and the AppStream metainfo validate without a single remark.
# Usage: check-installed.sh CMAKE DATA_BINARY_DIR APP_ID
set -euo pipefail
cmake=$1 bindir=$2 id=$3

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=$root/usr
"$cmake" -DCMAKE_INSTALL_PREFIX="$prefix" -P "$bindir/cmake_install.cmake" >/dev/null

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
[ -x "$prefix/bin/lumivane" ] || fail "bin/lumivane is not installed"
[ -f "$desktop" ] || fail "share/applications/$id.desktop is not installed"
[ -f "$metainfo" ] || fail "share/metainfo/$id.metainfo.xml is not installed"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "the scalable icon is not installed"

# Every size the icon theme looks up for applications, each PNG really that size.
for n in 16 22 24 32 48 64 128 256 512; do
  png=$prefix/share/icons/hicolor/${n}x${n}/apps/$id.png
  if [ ! -f "$png" ]; then fail "the ${n}x${n} icon is not installed"; continue; fi
  # The IHDR chunk: width and height as 32-bit big-endian integers at bytes 16 and 20.
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
                  awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
  [ "$w $h" = "$n $n" ] || fail "${n}x${n}/apps/$id.png is ${w}x${h}"
done

if [ -f "$desktop" ]; then
  out=$(desktop-file-validate "$desktop" 2>&1) || true
  [ -z "$out" ] || fail "desktop-file-validate: $out"
  # The entry must start the installed program and name the installed icon.
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -n "$exec" ] && [ -f "$prefix/bin/$exec" ] && [ -x "$prefix/bin/$exec" ] || fail "Exec=$exec is not an installed program"
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not an installed icon"
fi
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net --strict "$metainfo" || fail "appstreamcli validate"
  # As a software center reads the tree: the launchable must be an installed desktop entry.
  appstreamcli validate-tree --no-net --strict "$root" || fail "appstreamcli validate-tree"
fi

[ "$failures" -eq 0 ] || exit 1
echo "desktop files: all checks passed"
