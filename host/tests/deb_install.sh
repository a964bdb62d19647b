#!/usr/bin/env bash
# Packs this build's program into its Debian package with the project's install rules,
# installs it with apt as a user would, checks what landed and what it declares, starts
# /usr/bin/quorvane under Xvfb with the source and build trees out of its sight (as root)
# and waits for its window titled "Quorvane". The package is removed again in every case.
#   deb_install.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/../../tools/xvfb-session.sh"

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  fail "installing a package needs root or password-less sudo; neither is available"
fi
apt_get() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"
}

# One install at a time on this machine, whichever build tree runs the test.
# Opened for reading: any user may lock a file another user made.
lock=/tmp/quorvane-deb-install.lock
[ -e "$lock" ] || : >"$lock"
exec {lock_fd}<"$lock"
flock -w 600 "$lock_fd" || fail "another package test held the lock too long"

# Left over by a run that was killed before it could clean up: ours, safe to remove. Any
# other installed quorvane is someone's real install, which this test must not replace.
marker=/var/tmp/quorvane-deb-test.installed
if dpkg-query -W -f='${Status}' quorvane 2>/dev/null | grep -q 'install ok installed'; then
  [ -e "$marker" ] || fail "a quorvane package is already installed here; remove it to run this test"
  apt_get remove -y -qq quorvane >/dev/null
fi

installed=""
remove_package() {
  if [ -n "$installed" ]; then
    apt_get remove -y -qq quorvane >"$work/remove.log" 2>&1 || cat "$work/remove.log" >&2
    "${as_root[@]}" rm -f "$marker"
  fi
}
trap 'remove_package; session_cleanup' EXIT
trap 'exit 143' TERM INT

# gzip instead of the release's xz: the sanitizer build's program is large, and the
# compression is no part of what is tested.
mkdir -p "$work/pkg"
(cd "$work/pkg" && cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" \
  -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$work/cpack.log" 2>&1) ||
  fail "cpack failed: $(tail -n 20 "$work/cpack.log")"
debs=("$work"/pkg/quorvane_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no quorvane_*.deb: $(ls "$work/pkg")"
deb=${debs[0]}
version=$(sed -nE 's/^project\(quorvane VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "quorvane_${version}_${arch}.deb" ] || fail "package named $(basename "$deb")"

# What the package declares, before anything is installed.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorvane ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), the project is $version"
[ "$(field Architecture)" = "$arch" ] || fail "architecture $(field Architecture)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] && [ -n "$(field Section)" ] ||
  fail "the control file lacks a maintainer, description or section: $(dpkg-deb -I "$deb")"
depends=$(field Depends)
depends_names=$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}')
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libsoup-3.0-0 libsecret-1-0 libsecp256k1-1 libssl3 \
  libsqlite3-0 libbrotli1 libglib2.0-0 libstdc++6 libc6; do
  grep -qxF "$lib" <<<"$depends_names" || fail "Depends lacks $lib: $depends"
done
grep -q gnome-keyring <<<"$(field Recommends)" || fail "no secret service recommended: $(field Recommends)"
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/quorvane ./usr/share/applications/pro.quorvane.app.desktop \
  ./usr/share/icons/hicolor/256x256/apps/quorvane.png ./usr/share/doc/quorvane/copyright; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f: $contents"
done
# Nothing of the build or source trees, nor a file outside /usr.
stray=$(grep -vE '^\./(usr(/(bin|share)(/.*)?)?/?)?$' <<<"$contents")
[ -z "$stray" ] || fail "unexpected paths in the package: $stray"

if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1
  grep '^E:' "$work/lintian.log" >&2
fi

chmod 755 "$work" "$work/pkg"  # readable for apt's unprivileged download user
installed=yes
"${as_root[@]}" touch "$marker"
apt_get install -y -q --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  fail "apt-get install failed: $(tail -n 20 "$work/apt.log")"

dpkg-query -W -f='${Status} ${Version}' quorvane | grep -q "install ok installed $version" ||
  fail "dpkg does not list quorvane $version as installed"
grep -q libwebkit2gtk-4.1-0 <<<"$(dpkg -s quorvane | grep '^Depends:')" || fail "dpkg -s lists no WebKit in Depends"
[ -x /usr/bin/quorvane ] || fail "/usr/bin/quorvane is not an executable"
desktop-file-validate /usr/share/applications/pro.quorvane.app.desktop ||
  fail "the installed desktop entry is not valid"
grep -qx 'Exec=quorvane' /usr/share/applications/pro.quorvane.app.desktop ||
  fail "the desktop entry does not start the installed program"
cmp -s /usr/share/icons/hicolor/256x256/apps/quorvane.png "$root/assets/icons/quorvane.png" ||
  fail "the installed icon is not the application icon"

# The licence notices: ours, the header-only library compiled in, and every npm package
# the views bundle, with the text of that package's own licence.
copyright=/usr/share/doc/quorvane/copyright
head -n 1 "$copyright" | grep -qF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'Files: \*' "$copyright" || fail "the copyright file has no paragraph for Quorvane's own code"
grep -qF 'Niels Lohmann' "$copyright" || fail "the copyright file lacks the JSON library's notice"
mapfile -t ui_deps < <(node -e 'for (const d of Object.keys(require(process.argv[1]).dependencies ?? {})) console.log(d)' \
  "$root/ui/package.json")
[ "${#ui_deps[@]}" -gt 0 ] || fail "no runtime dependency read from ui/package.json"
for dep in "${ui_deps[@]}"; do
  grep -qxF "Files: ui/node_modules/$dep/*" "$copyright" || fail "the copyright file has no paragraph for $dep"
  licence=$(ls "$root/ui/node_modules/$dep"/LICEN[CS]E* 2>/dev/null | head -n 1)
  [ -n "$licence" ] || fail "no licence file in ui/node_modules/$dep"
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    grep -qxF " $line" "$copyright" || fail "$dep's licence text is not in the copyright file: $line"
  done < <(sed -E 's/[[:space:]]+$//' "$licence")
done

# Started as from a menu: the installed program alone, with the source and build trees
# hidden (root can give it a mount namespace of its own) so that it cannot lean on them.
start_display
export G_MESSAGES_DEBUG=quorvane QUORVANE_TEST_CLOSE_MAIN_AFTER_MS=4000
hidden=("$root")
[[ "$build/" == "$root"/* ]] || hidden+=("$build")
if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private mount -t tmpfs none "$work/pkg" 2>/dev/null; then
  hide=(unshare --mount --propagation private sh -c 'for d in "$@"; do mount -t tmpfs none "$d" || exit 97; done; exec /usr/bin/quorvane' hide "${hidden[@]}")
else
  echo "no private mount namespace here: the program runs with the build tree in sight" >&2
  hide=(/usr/bin/quorvane)
fi
(cd / && exec "${hide[@]}") >"$work/app.log" 2>&1 &
app_pid=$!
session_pids+=("$app_pid")

deadline=$((SECONDS + 120))
until grep -q "window main loaded" "$work/app.log"; do
  kill -0 "$app_pid" 2>/dev/null || fail "the installed program ended before its page loaded"
  [ $SECONDS -lt $deadline ] || fail "the installed program's page did not load in time"
  sleep 0.2
done
main=$(window_id "Quorvane")
[ -n "$main" ] || fail "no window titled Quorvane: $(xwininfo -root -tree 2>/dev/null)"
geometry=$(xwininfo -id "$main" | awk '/Width/{w=$NF} /Height/{h=$NF} END{print w "x" h}')
sleep 1.5  # let the first frame paint
import -display "$DISPLAY" -window "$main" "$work/window.png" 2>/dev/null || fail "no screenshot"
im=$(command -v convert-im6.q16 || command -v convert)
colours=$("$im" "$work/window.png" -format '%k' info: 2>/dev/null)
[ "${colours:-0}" -gt 16 ] || fail "the installed program's window looks blank ($colours colours)"

wait_for_exit "$app_pid"
[ -n "$status" ] || fail "the installed program did not end after its window closed"
[ "$status" -eq 0 ] || fail "the installed program ended with status $status"
grep -qiE "AddressSanitizer|runtime error:" "$work/app.log" && fail "a sanitizer reported an error"

remove_package
installed=""
[ ! -e /usr/bin/quorvane ] || fail "apt-get remove left /usr/bin/quorvane behind"
echo "deb_install: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB) installed, window $geometry titled Quorvane, removed"
