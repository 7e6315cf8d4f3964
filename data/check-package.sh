#!/usr/bin/env bash
# Builds the Debian package from this build folder (cpack, into a scratch
# folder) and checks it as a package archive: its name, its control fields
# (the libraries dpkg-shlibdeps found and the run-time modules listed), its
# exact file list with owners and modes, a stripped program that answers
# --version, a web module whose every symbol the program provides, and
# lintian without an error.
# Usage: check-package.sh CPACK BINARY_DIR VERSION
set -euo pipefail
cpack=$1 bindir=$2 version=$3
id=io.github.lumivane.Lumivane

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! "$cpack" --config "$bindir/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  echo "FAIL: cpack did not make the package"
  exit 1
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

deb=$out/lumivane_${version}_amd64.deb
if [ ! -f "$deb" ]; then
  ls "$out"
  echo "FAIL: no lumivane_${version}_amd64.deb"
  exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = lumivane ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is $(field Architecture)"
[ "$(field Section)" = graphics ] || fail "Section is $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is '$(field Maintainer)'"
[ "$(field Description | head -1)" = "browse, tag and play libraries of generated images and videos" ] ||
  fail "Description starts '$(field Description | head -1)'"
[ "$(field Description | wc -l)" -gt 2 ] || fail "the Description has no long text"

# The libraries the program links, as dpkg-shlibdeps names them, and what it
# loads by name at run time.
depends=$(field Depends)
names=$(sed 's/([^)]*)//g; s/|/,/g' <<<"$depends" | tr ',' '\n' | sed 's/^ *//; s/ *$//')
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6qml6 libqt6quick6 libqt6network6 libqt6dbus6 \
  libqt6webenginequick6 libsqlite3-0 libavahi-client3 libqrencode4 \
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-dialogs \
  qml6-module-qt-labs-folderlistmodel qml6-module-qtmultimedia qml6-module-qtwebengine qt6-image-formats-plugins \
  libqt6svg6 gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav breeze-icon-theme; do
  grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done

# Exactly these files, owned by root, with the modes Debian expects.
expected=(
  ./usr/bin/lumivane
  "./usr/share/applications/$id.desktop"
  "./usr/share/metainfo/$id.metainfo.xml"
  "./usr/share/icons/hicolor/scalable/apps/$id.svg"
  ./usr/share/man/man1/lumivane.1.gz
  ./usr/share/doc/lumivane/copyright
  ./usr/share/doc/lumivane/changelog.gz
  ./usr/lib/lumivane/qml/Lumivane/Web/qmldir
  ./usr/lib/lumivane/qml/Lumivane/Web/liblumivane_web.so
)
for n in 16 22 24 32 48 64 128 256 512; do expected+=("./usr/share/icons/hicolor/${n}x${n}/apps/$id.png"); done
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 ~ /^-/ { print $6 }' <<<"$listing" | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$files" != "$want" ]; then
  fail "the file list differs from the expected one:"
  diff <(echo "$want") <(echo "$files") || true
fi
while read -r mode owner _ _ _ path; do
  [ "$owner" = root/root ] || fail "$path is owned by $owner"
  case "$mode" in
    d*) [ "$mode" = drwxr-xr-x ] || fail "$path has mode $mode" ;;
    -*) if [ "$path" = ./usr/bin/lumivane ]; then want_mode=-rwxr-xr-x; else want_mode=-rw-r--r--; fi
        [ "$mode" = "$want_mode" ] || fail "$path has mode $mode" ;;
    *) fail "$path is neither a file nor a folder ($mode)" ;;
  esac
done <<<"$listing"

# The program as installed: stripped, and it starts far enough to answer.
dpkg-deb -x "$deb" "$out/root"
for binary in usr/bin/lumivane usr/lib/lumivane/qml/Lumivane/Web/liblumivane_web.so; do
  if readelf -S "$out/root/$binary" | grep -q '\.debug_info'; then fail "$binary is not stripped"; fi
done
answer=$("$out/root/usr/bin/lumivane" --version) || fail "lumivane --version failed"
# The import's web module is built against the program's core without linking
# it: every symbol it needs must be exported by the program or by a library
# the module links.
module=$out/root/usr/lib/lumivane/qml/Lumivane/Web/liblumivane_web.so
missing=$(comm -23 <(nm -D --undefined-only "$module" | awk '$1 == "U" { sub(/@.*/, "", $2); print $2 }' | sort -u) \
  <({ nm -D --defined-only "$out/root/usr/bin/lumivane"
      for lib in $(ldd "$module" | awk '/=>/ { print $3 }'); do nm -D --defined-only "$lib"; done; } |
    awk '{ sub(/@.*/, "", $3); print $3 }' | sort -u))
[ -z "$missing" ] || fail "the web module needs symbols the program does not export: $(head -3 <<<"$missing")"
[ "$answer" = "lumivane $version" ] || fail "lumivane --version says '$answer'"
[ "$(zcat "$out/root/usr/share/doc/lumivane/changelog.gz" | head -1)" = "lumivane ($version) unstable; urgency=medium" ] ||
  fail "the changelog's first entry is not $version"

if ! lintian --fail-on error "$deb" >"$out/lintian.log" 2>&1; then
  cat "$out/lintian.log"
  fail "lintian reports errors"
fi

[ "$failures" -eq 0 ] || exit 1
echo "package: $(basename "$deb") passed all checks ($(du -k "$deb" | cut -f1) KiB)"
cat "$out/lintian.log"
