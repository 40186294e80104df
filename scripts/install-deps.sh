#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages a job needs and this machine lacks; installs only
# what is missing, so it is quick to run again.
#
#   scripts/install-deps.sh                  the build and the whole test suite (scripts/test.sh)
#   scripts/install-deps.sh --build          only what building analyzer-host and the main job
#                                            need (scripts/run-example.sh)
#   scripts/install-deps.sh --test           the same as no option
#   scripts/install-deps.sh --windows        the 32-bit Windows build and Wine
#                                            (scripts/windows-test.sh)
#   scripts/install-deps.sh --device         the build and what capturing from a device needs:
#                                            the firmware the fx2lafw family of analyzers loads
#   scripts/install-deps.sh --fresh-machine  what scripts/fresh-machine-test.sh needs on the host
#
# Options add up (--test --windows is both). A package counts as present when dpkg says it is
# installed. Not as root, it installs through sudo; with neither it says in one line what to
# install and exits 1; when sudo refuses (a user not in sudoers, no password given) it says so in
# one line and exits 1. Another apt or dpkg at work (as on a cloud machine just booted) is waited
# for, up to 10 minutes, rather than failing.
set -euo pipefail

# One package a line: the package and the job that needs it. Every job that builds (test and
# windows) gets the build packages too.
packages='
cmake                     build
ninja-build               build
g++                       build
libgtest-dev              build
libgmock-dev              build
python3                   build
zlib1g-dev                build
pkg-config                build
libsigrok-dev             build
libcpp-httplib-dev        build
libmicrohttpd-dev         build
nlohmann-json3-dev        build
binutils                  test
libbenchmark-dev          test
clang-14                  test
libclang-rt-14-dev        test
librsvg2-bin              test
gtkwave                   test
iverilog                  test
ghdl                      test
verilator                 test
make                      test
sigrok-cli                test
chromium                  test
python3-websocket         test
g++-mingw-w64-i686-posix  windows
googletest                windows
wine                      windows
wine32:i386               windows
sigrok-firmware-fx2lafw   device
debootstrap               fresh-machine
git                       fresh-machine
python3                   fresh-machine
'

jobs=" "
[ $# -eq 0 ] && jobs+="build test "
for arg in "$@"; do
  case "$arg" in
    --build) jobs+="build " ;;
    --test) jobs+="build test " ;;
    --windows) jobs+="build windows " ;;
    --device) jobs+="build device " ;;
    --fresh-machine) jobs+="fresh-machine " ;;
    *) echo "install-deps.sh: unknown option $arg (see the top of scripts/install-deps.sh)" >&2; exit 2 ;;
  esac
done

missing=()
while read -r package job; do
  [ -n "$package" ] || continue
  case "$jobs" in *" $job "*) ;; *) continue ;; esac
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = installed ] || [[ " ${missing[*]} " == *" $package "* ]] || missing+=("$package")
done <<<"$packages"

[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps.sh: no apt-get here (this is for Debian 12); install by hand: ${missing[*]}" >&2
  exit 1
fi
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps.sh: root or sudo is needed to install ${missing[*]}; run it as root, or install them: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  # Asked first, so that a refusal is told as one, not as apt-get failing. A password is asked
  # for only where there is a terminal to type it on.
  sudo_said=$(sudo -n true 2>&1) || {
    if [ -t 0 ] && sudo_said=$(sudo -v 2>&1 </dev/tty); then
      :
    else
      reason=$(printf '%s\n' "$sudo_said" | sed -n '/./h; ${x; s/^sudo: //; p}')
      echo "install-deps.sh: sudo refused${reason:+ ($reason)}; run it as root, or have these installed: apt-get install ${missing[*]}" >&2
      exit 1
    fi
  }
  as_root=(sudo)
fi

echo "install-deps.sh: installing ${missing[*]}" >&2
log=$(mktemp "${TMPDIR:-/tmp}/install-deps.XXXXXX")
trap 'rm -f "$log"' EXIT
failed() {
  echo "install-deps.sh: $1 failed; its output:" >&2
  tail -n 40 "$log" >&2
  exit 1
}
wait_seconds=600
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$wait_seconds")

if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
  ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386 >"$log" 2>&1 || failed "dpkg --add-architecture i386"
fi
# apt-get install waits for dpkg's lock (DPkg::Lock::Timeout), but apt-get update does not wait
# for the lock of the package lists: it is tried again while another apt holds that.
deadline=$((SECONDS + wait_seconds))
until "${apt[@]}" update >"$log" 2>&1; do
  if ! grep -q 'Could not get lock' "$log" || [ "$SECONDS" -ge "$deadline" ]; then
    failed "apt-get update"
  fi
  if [ -z "${waiting:-}" ]; then
    echo "install-deps.sh: waiting for another apt to finish ($(grep -m1 'Could not get lock' "$log" | sed 's/^E: //'))" >&2
    waiting=1
  fi
  sleep 2
done
"${apt[@]}" install -y --no-install-recommends "${missing[@]}" >"$log" 2>&1 ||
  failed "apt-get install"
