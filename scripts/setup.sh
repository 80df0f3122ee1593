#!/usr/bin/env bash
# Installs the Debian packages a task needs, only those that are missing. Quiet and quick when
# everything is already present.
#   scripts/setup.sh [GROUP...]   run (build, with clang, and run the program), xvfb (a virtual
#                                 display), test (run + the test and benchmark tools, lld to link
#                                 them), fuzz (test + clang's sanitizer runtimes, for the sanitizer
#                                 builds and the fuzz targets);
#                                 default: test
# When another install holds the package lock, waits for it, at most VEXA_APT_WAIT seconds (300).
set -euo pipefail

RUN=(
  build-essential clang cmake ninja-build pkg-config
  qtbase5-dev qttools5-dev-tools qttools5-dev libqt5svg5-dev
  libqcustomplot-dev libkissfft-dev libevent-dev
  libsodium-dev libsecret-1-dev
  fonts-noto-cjk qttranslations5-l10n
)
XVFB=(xvfb xauth imagemagick)
TEST=(
  "${RUN[@]}" "${XVFB[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev
  gnome-keyring dbus socat iproute2 lld
)
FUZZ=("${TEST[@]}" libclang-rt-14-dev)

[ $# -eq 0 ] && set -- test
wanted=()
for group in "$@"; do
  case "$group" in
    run)  wanted+=("${RUN[@]}") ;;
    xvfb) wanted+=("${XVFB[@]}") ;;
    test) wanted+=("${TEST[@]}") ;;
    fuzz) wanted+=("${FUZZ[@]}") ;;
    *) echo "usage: $0 [run|xvfb|test|fuzz]..." >&2; exit 2 ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "setup: these packages are missing and I am not root: ${missing[*]}" >&2
    exit 1
  fi
fi

wait_limit="${VEXA_APT_WAIT:-300}"
# Runs apt-get with the arguments; while another install holds a package lock, tries again every
# few seconds until wait_limit seconds have passed. Other failures end the script at once.
apt_get() {
  local start=$SECONDS out rc
  while :; do
    rc=0
    out=$($SUDO apt-get -o DPkg::Lock::Timeout=10 "$@" 2>&1 >/dev/null) || rc=$?
    [ "$rc" -eq 0 ] && return 0
    if ! grep -qiE "could not get lock|unable to acquire the dpkg|unable to lock" <<<"$out"; then
      echo "$out" >&2
      return "$rc"
    fi
    if [ $((SECONDS - start)) -ge "$wait_limit" ]; then
      echo "$out" >&2
      echo "setup: the package lock was still held after ${wait_limit}s (VEXA_APT_WAIT)" >&2
      return "$rc"
    fi
    [ -z "${told:-}" ] && echo "setup: another package install is running; waiting for it (at most ${wait_limit}s)" >&2
    told=1
    sleep 5
  done
}

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
