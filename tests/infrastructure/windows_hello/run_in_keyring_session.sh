#!/bin/sh
# Runs a test program inside a private D-Bus session with its own unlocked GNOME Keyring, in a
# throw-away home folder, so the Secret Service it talks to is real and nobody's own keyring is
# touched. Bounded in time; the keyring daemon ends with the session bus.
#   run_in_keyring_session.sh PROGRAM [ARGUMENTS...]
set -eu

for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: run scripts/setup" >&2; exit 1; }
done

program=$1
shift
case $program in
  /*) ;;
  */*) program=$PWD/$program ;;
esac

home=$(mktemp -d "${TMPDIR:-/tmp}/quillora-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -m 700 "$home/runtime"

export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/runtime"
export QUILLORA_KEYRING_SESSION=1
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

timeout 120 dbus-run-session -- sh -c '
  printf "%s" "quillora-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' keyring-session "$program" "$@"
