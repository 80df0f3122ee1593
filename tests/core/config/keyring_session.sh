#!/bin/sh
# Runs one test program inside a D-Bus session of its own, with a Secret Service (gnome-keyring)
# whose login keyring is made and unlocked in a temporary home: the test reaches a real Secret
# Service, never the user's. The session, the daemon and the home go when the program ends.
#   keyring_session.sh <program> [arguments...]
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/vexa_keyring_XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run" "$home/data"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" VEXA_TEST_KEYRING=1
unset DBUS_SESSION_BUS_ADDRESS
# The daemon may return before it owns its name on the bus: wait for that (30 s at most), so the test
# does not time its first request against the daemon's start.
dbus-run-session -- sh -c '
  echo vexa-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || { echo "keyring_session: no Secret Service on the bus" >&2; exit 1; }
    sleep 0.1
  done
  exec "$@"' sh "$@"
