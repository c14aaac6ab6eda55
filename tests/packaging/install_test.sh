#!/usr/bin/env bash
# Quillora as an installed desktop program. `cmake --install` into a temporary prefix puts every
# file in place with its mode, and the desktop's own validators accept the launcher entry and the
# AppStream file; the Debian package made from the same install rules declares the identity and the
# libraries the program links, and holds the same files under /usr.
#   install_test.sh BUILD_DIR
# Builds nothing: the program and its icons must be built already.
set -euo pipefail
export LC_ALL=C

build=${1:?usage: install_test.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

app_id=com.quillora.desktop
passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@" >"$work/check.log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what" >&2
    cat "$work/check.log" >&2
  fi
}

# Every file installed, with its mode, under the prefix given.
expected_files() {
  local prefix=$1
  echo "-rwxr-xr-x ${prefix}bin/quillora"
  # The web-process extension, where the program looks for it: ../lib from its own folder.
  echo "-rw-r--r-- ${prefix}lib/quillora/web-process-extension/quillora-web-process.so"
  # The library the processes it starts preload, where the program looks for it.
  echo "-rw-r--r-- ${prefix}lib/quillora/quillora-name-lookup-refusal.so"
  echo "-rw-r--r-- ${prefix}share/applications/$app_id.desktop"
  for size in 16x16 24x24 32x32 48x48 64x64 128x128 128x128@2 256x256; do
    echo "-rw-r--r-- ${prefix}share/icons/hicolor/$size/apps/$app_id.png"
  done
  echo "-rw-r--r-- ${prefix}share/metainfo/$app_id.metainfo.xml"
  echo "-rw-r--r-- ${prefix}share/polkit-1/actions/$app_id.policy"
}
same_lines() { diff -u <(sort "$1") <(sort "$2"); }
contains_lines() {  # contains_lines FILE LINE...: every LINE is a whole line of FILE
  local file=$1 line
  shift
  for line in "$@"; do grep -qxF -- "$line" "$file" || { echo "missing: $line"; return 1; }; done
}

# --- the install rule ---
prefix=$work/prefix
check "cmake --install" cmake --install "$build" --prefix "$prefix"
expected_files "" >"$work/expected"
find "$prefix" ! -type d -printf '%M %P\n' >"$work/installed"
check "installed files and modes" same_lines "$work/expected" "$work/installed"
check "installed folders are 0755" test -z "$(find "$prefix" -type d ! -perm 0755)"

entry=$prefix/share/applications/$app_id.desktop
check "desktop-file-validate" desktop-file-validate "$entry"
check "launcher entry" contains_lines "$entry" \
  "[Desktop Entry]" "Type=Application" "Name=Quillora" "Comment=Quillora local-first password vault" \
  "Exec=quillora" "Icon=$app_id" "Terminal=false" "Categories=Utility;Security;" "StartupNotify=true" \
  "StartupWMClass=$app_id"

metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
check "appstreamcli validate" appstreamcli validate --no-net "$metainfo"
sed 's/^ *//' "$metainfo" >"$work/metainfo_lines"
check "AppStream identity" contains_lines "$work/metainfo_lines" \
  "<id>$app_id</id>" "<name>Quillora</name>" "<summary>Quillora local-first password vault</summary>" \
  "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "<binary>quillora</binary>" \
  "<pkgname>quillora</pkgname>" "<release version=\"1.2.2\" date=\"2026-12-13\"/>"
check "policy is the one quick unlock uses" cmp "$prefix/share/polkit-1/actions/$app_id.policy" \
  "$(dirname "$0")/../../data/polkit/$app_id.policy"

# --- the Debian package ---
check "cpack" cpack --config "$build/CPackConfig.cmake" -B "$work/package"
deb=$work/package/quillora_1.2.2_$(dpkg --print-architecture).deb
check "package file name" test -f "$deb"
if [ -f "$deb" ]; then
  dpkg-deb --info "$deb" control >"$work/control"
  check "package identity" contains_lines "$work/control" \
    "Package: quillora" "Version: 1.2.2" "Description: Quillora local-first password vault"
  # dpkg-shlibdeps names the libraries the program links; a few that only it would find.
  depends=$(sed -n 's/^Depends: //p' "$work/control")
  for library in libgtk-3-0 libwebkit2gtk-4.1-0 libargon2-1 libsecret-1-0 libkeybinder-3.0-0 libc6; do
    check "package depends on $library" grep -qE "(^|, )$library(t64)?( |,|$)" <<<"$depends"
  done
  dpkg-deb --contents "$deb" >"$work/contents"
  expected_files "usr/" >"$work/expected_package"
  awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $1, $6 }' "$work/contents" >"$work/packaged"
  check "packaged files and modes" same_lines "$work/expected_package" "$work/packaged"
  dpkg-deb --extract "$deb" "$work/unpacked"
  check "the packaged extension, stripped, offers WebKit its entry" grep -qx webkit_web_extension_initialize \
    <(nm -D --defined-only --format=just-symbols "$work/unpacked/usr/lib/quillora/web-process-extension/quillora-web-process.so")
  check "the packaged name-lookup refusal, stripped, stands in for getaddrinfo" grep -qx getaddrinfo \
    <(nm -D --defined-only --format=just-symbols "$work/unpacked/usr/lib/quillora/quillora-name-lookup-refusal.so")
  check "packaged entries belong to root, folders 0755" \
    test -z "$(awk '$2 != "root/root" || ($1 ~ /^d/ && $1 != "drwxr-xr-x")' "$work/contents")"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
