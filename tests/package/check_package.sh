#!/usr/bin/env bash
# Builds the Debian package from this build tree, unpacks it, and checks what a
# user gets: the programs answer --version, the command line's --help runs, the
# desktop entry is valid, the man pages render; then installs into a temporary
# prefix and starts the tool from there.
#   check_package.sh BUILD_DIR VERSION PROGRAM...
set -euo pipefail
build=$1
version=$2
shift 2
programs=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
export XDG_CONFIG_HOME=$work/config

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/out/tqm2410_"$version"_*.deb)
[ -f "${debs[0]}" ] || fail "no package tqm2410_${version}_*.deb"
deb=${debs[0]}
echo "package: $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libqt6core6' <<<"$depends" || fail "Depends lacks the Qt libraries: $depends"
# Loaded only for MQTT, so named by hand: the package must still bring it.
grep -q 'libmosquitto1' <<<"$depends" || fail "Depends lacks libmosquitto: $depends"
# And the network module's Qt Network, found in the module itself.
grep -q 'libqt6network6' <<<"$depends" || fail "Depends lacks Qt Network: $depends"

root=$work/root
dpkg-deb -x "$deb" "$root"
for program in "${programs[@]}"; do
    exe=$root/usr/bin/$program
    [ -x "$exe" ] || fail "$program not in the package"
    out=$("$exe" --version)
    grep -qx "$program $version" <<<"$out" || fail "$program --version said: $out"
    page=$root/usr/share/man/man1/$program.1.gz
    [ -f "$page" ] || fail "no man page for $program"
    text=$(MANWIDTH=80 man -l "$page" 2>&1) || fail "man -l $program: $text"
    grep -q '^NAME' <<<"$text" || fail "man page of $program has no NAME section"
done
if [[ " ${programs[*]} " == *" tqm2410-cli "* ]]; then
    "$root/usr/bin/tqm2410-cli" --help >"$work/help.txt" || fail "tqm2410-cli --help"
    grep -q 'Usage' "$work/help.txt" || fail "tqm2410-cli --help printed no usage"
fi

# The PDF writer, the one part that links Qt GUI, is loaded from beside the programs.
find "$root/usr/lib" -name 'tqm2410-pdf.so' | grep -q . || fail "the PDF module is not in the package"
# So are the network links, the one part that links Qt Network.
net=$(find "$root/usr/lib" -name 'tqm2410-net.so' | head -1)
[ -n "$net" ] || fail "the network module is not in the package"
[ "$(dirname "$net")" = "$(dirname "$(find "$root/usr/lib" -name 'tqm2410-pdf.so' | head -1)")" ] \
    || fail "the network module is not beside the PDF module"

[ -f "$root/usr/share/doc/tqm2410/copyright" ] || fail "no copyright file"

desktop=$root/usr/share/applications/tqm2410.desktop
[ -f "$desktop" ] || fail "no desktop entry"
desktop-file-validate "$desktop" || fail "desktop entry"
grep -q '^Icon=tqm2410$' "$desktop" || fail "desktop entry names another icon"
# A line file opens in the tool: the entry takes a file and claims the type the
# package registers.
grep -q '^Exec=tqm2410 %f$' "$desktop" || fail "desktop entry does not pass a file"
grep -q '^MimeType=application/x-tqm2410-line;$' "$desktop" || fail "desktop entry claims no line file"
grep -q 'type="application/x-tqm2410-line"' "$root/usr/share/mime/packages/tqm2410-line.xml" \
    || fail "the line file's type is not registered"
for size in 16 22 24 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x$size/apps/tqm2410.png
    file "$icon" | grep -q "PNG image data, $size x $size" || fail "icon $size: $(file "$icon")"
done

# Installed anywhere, the tool runs from there.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
out=$("$work/prefix/bin/tqm2410" --version)
grep -qx "tqm2410 $version" <<<"$out" || fail "installed tqm2410 --version said: $out"

# ... and finds its translations there: in English the main window holds no
# Chinese text, in Chinese (the default) it holds the window's own captions.
mkdir -p "$XDG_CONFIG_HOME/tqm2410"
printf '[Config]\nLanguage=en\n' >"$XDG_CONFIG_HOME/tqm2410/tqm2410.conf"
"$work/prefix/bin/tqm2410" --list-texts >"$work/en.txt" 2>/dev/null || fail "tqm2410 --list-texts (en)"
grep -q '(caption): Open' "$work/en.txt" || fail "the English main window has no Open button"
if LC_ALL=C.UTF-8 grep -P '[\x{2E80}-\x{9FFF}\x{F900}-\x{FAFF}\x{FF00}-\x{FFEF}]' "$work/en.txt"; then
    fail "Chinese text in the installed tool's English main window (above)"
fi
printf '[Config]\nLanguage=zh\n' >"$XDG_CONFIG_HOME/tqm2410/tqm2410.conf"
"$work/prefix/bin/tqm2410" --list-texts >"$work/zh.txt" 2>/dev/null || fail "tqm2410 --list-texts (zh)"
grep -q '(caption): 打开' "$work/zh.txt" || fail "the Chinese main window has no 打开 button"

echo "package checks passed"
