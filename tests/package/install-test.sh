#!/usr/bin/env bash
# Builds the Debian package from this build, checks it (lintian, the desktop
# entry, the AppStream metainfo), installs it with dpkg, reads a corpus
# recording with /usr/bin/zettik-scan, starts the application under Xvfb from
# its desktop entry's Exec line, then removes and purges the package and checks
# that nothing of it is left.
#
# It changes the machine's installed packages, so it runs only as root with
# ZETTIK_PACKAGE_TEST=1 (.ci/run sets it); otherwise it is skipped (77).
#
#   install-test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
skip=77

if [ "$(id -u)" -ne 0 ] || [ "${ZETTIK_PACKAGE_TEST:-0}" != 1 ]; then
    echo "SKIP: needs root and ZETTIK_PACKAGE_TEST=1 (it installs and removes the package)"
    exit $skip
fi
if dpkg-query -W -f='${Status}' zettik 2>/dev/null | grep -q installed; then
    echo "FAIL: a zettik package is installed already; not touching it"
    exit 1
fi

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    dpkg --purge zettik >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

echo "== package"
(cd "$build_dir" && cpack -G DEB -B "$work/deb" >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/deb/zettik_*.deb)
dpkg-deb -c "$deb" | grep -q 'Config/TlsKey.hex' && fail "the package carries the development TLS key"
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }

echo "== install"
dpkg -i "$deb" >/dev/null || fail "dpkg -i"
dpkg -L zettik | sort >"$work/files"
desktop-file-validate /usr/share/applications/zettik.desktop || fail "desktop entry"
appstreamcli validate --no-net /usr/share/metainfo/ch.morvane.zettik.metainfo.xml >/dev/null ||
    fail "metainfo"
for size in 16x16 24x24 32x32 48x48 64x64 128x128 256x256 scalable; do
    ls /usr/share/icons/hicolor/$size/apps/zettik.* >/dev/null || fail "no $size icon"
done
# The package's links point at other packages' files: they must resolve.
for link in /usr/share/zettik/tessdata/eng.traineddata /usr/share/zettik/Front/fonts/*.ttf; do
    [ -e "$link" ] || fail "dangling link $link"
done

# A home of the test's own, away from the build tree, so that only the
# installed data can be found.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/home/run"
mkdir -p "$XDG_CONFIG_HOME/Morvane" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cd "$HOME"

echo "== zettik-scan"
truth=$(sed -n 's/^ *"text": "\(.*\)",$/\1/p' "$source_dir/tests/corpus/codeline-006.truth.json")
out=$(/usr/bin/zettik-scan --software "Kontorix Finanz" "$source_dir/tests/corpus/codeline-006.zkscan") ||
    fail "zettik-scan: $out"
echo "$out" | grep -q "\"text\":\"$truth\"" || fail "zettik-scan read something else: $out"
echo "$out" | grep -q '"keyEvents"' || fail "zettik-scan ran no script: $out"
# A PDF goes through the reader module, which the programs find in the
# installed library folder only.
out=$(/usr/bin/zettik-scan "$source_dir/tests/fuzz/corpus/fuzz_pdf/invoice.pdf") || fail "zettik-scan PDF: $out"
echo "$out" | grep -q '"reference":"210000000003139471430009017"' || fail "zettik-scan read no bill in the PDF: $out"

echo "== application from the desktop entry"
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/zettik.desktop)
# Field codes (%f, %u, ...) stand for files the launcher passes; there are none.
read -r -a command <<<"${exec_line//%[a-zA-Z]/}"
cat >"$XDG_CONFIG_HOME/Morvane/Zettik.conf" <<CONF
[Debug]
DoLogging=true
[Softwares]
Selected=Kontorix Finanz
CONF
display=:$((200 + RANDOM % 500))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
    xdpyinfo -display "$display" >/dev/null 2>&1 && break
    sleep 0.1
done
# The browser engine's sandbox refuses root; CI runs as root.
DISPLAY=$display QTWEBENGINE_DISABLE_SANDBOX=1 PATH=/usr/bin:/bin "${command[@]}" >"$work/app.out" 2>&1 &
app_pid=$!
log="$HOME/Zettik.log"
# The first start opens the first-run wizard from /usr/share/zettik/Front; its
# reading the language over the web channel shows the pages, the channel
# script and the application all found each other.
for _ in $(seq 600); do
    grep -q "UI appLang read" "$log" 2>/dev/null && break
    kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.out"; fail "the application ended"; }
    sleep 0.1
done
grep -q "UI appLang read" "$log" || { cat "$log" "$work/app.out"; fail "the wizard never reached the application"; }
grep -q 'Kreditorsoftware: "Kontorix Finanz"' "$log" || fail "no software script"
grep -qi "invalid CCI file\|nicht vorhanden\|OCR data missing" "$log" && { cat "$log"; fail "installed data not found"; }
grep -q "goes into $XDG_CONFIG_HOME/Morvane/zettik-tls.key" "$log" || { cat "$log"; fail "no word on the TLS key"; }
kill "$app_pid"
wait "$app_pid" || true
app_pid=

echo "== remove and purge"
dpkg -r zettik >/dev/null || fail "dpkg -r"
dpkg --purge zettik >/dev/null 2>&1 || fail "dpkg --purge"
dpkg-query -W zettik >/dev/null 2>&1 && fail "dpkg still knows the package"
left=$(while read -r path; do
    # Folders shared with other packages stay, of course.
    if [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then
        continue
    fi
    if [ -e "$path" ] || [ -L "$path" ]; then
        echo "$path"
    fi
done <"$work/files")
[ -z "$left" ] || fail "left behind: $left"
[ -e /usr/share/zettik ] && fail "/usr/share/zettik left behind"
echo "PASS: package built, installed, used and removed without a trace"
