#!/bin/sh
# Runs a test program inside a private D-Bus session with its own unlocked GNOME Keyring, in a
# throw-away home folder, so the Secret Service it talks to is real and nobody's own keyring is
# touched. Bounded in time.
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

# The daemon runs in the foreground as a child of this session, so it surely ends with it.
timeout 120 dbus-run-session -- sh -c '
  printf "%s" "quillora-test-keyring" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -ge 100 ]; then
      echo "the keyring daemon did not start" >&2
      kill "$keyring" 2>/dev/null
      exit 1
    fi
    sleep 0.1
  done
  status=0
  "$@" || status=$?
  kill "$keyring" 2>/dev/null
  wait "$keyring" 2>/dev/null
  exit "$status"' keyring-session "$program" "$@"
