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
dbus-run-session -- sh -c \
  'echo vexa-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
  sh "$@"
