#!/usr/bin/env bash
# Installs what is missing, builds the program and starts the control centre in the current folder,
# which holds its settings ("cfg_center.xml") and daily logs ("logger.d/"). Arguments go to the
# program. Without a display (DISPLAY and WAYLAND_DISPLAY unset, no QT_QPA_PLATFORM) the centre runs
# on a virtual display of Xvfb, started here and stopped when the centre ends.
set -euo pipefail
here="$PWD"
cd "$(dirname "$0")/.."
root="$PWD"

headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  headless=1
fi
if [ "$headless" = 1 ]; then ./scripts/setup.sh run xvfb; else ./scripts/setup.sh run; fi
dir=$(./scripts/build.sh --app)
program="$root/$dir/src/app/VEXACenter"
cd "$here"

if [ "$headless" = 0 ]; then
  exec "$program" "$@"
fi

# Xvfb picks a free display number itself and writes it to the pipe named by -displayfd.
fifo=$(mktemp -u /tmp/vexa-xvfb.XXXXXX)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
num=""
read -r -t 30 num <"$fifo" || true
if [ -z "$num" ]; then
  echo "run: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$num"
echo "run: no display here, so the centre runs on the virtual display $DISPLAY (Xvfb, 1280x800)."
echo "run: to see it, from another terminal:  DISPLAY=$DISPLAY import -window root shot.png"
echo "run:   (or x11vnc -display $DISPLAY, then a VNC viewer); Ctrl-C here stops the centre."
"$program" "$@"
