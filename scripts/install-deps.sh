#!/usr/bin/env bash
# Installs what the build and the tests need and a fresh Debian 12 machine lacks. Installs only
# what is missing, so it is quick to run again.
#   scripts/install-deps.sh            the Linux build and its tests
#   scripts/install-deps.sh --windows  also the i686 MinGW-w64 cross compiler and 32-bit Wine
set -euo pipefail

windows=0
for arg in "$@"; do
  case "$arg" in
    --windows) windows=1 ;;
    *) echo "install-deps.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

need=()
want() {  # want PACKAGE COMMAND-OR-FILE
  if ! command -v "$2" >/dev/null 2>&1 && [ ! -e "$2" ]; then need+=("$1"); fi
}
want cmake cmake
want ninja-build ninja
want g++ g++
want libgtest-dev /usr/include/gtest/gtest.h
want libgmock-dev /usr/include/gmock/gmock.h
want libbenchmark-dev /usr/include/benchmark/benchmark.h
want clang-14 clang++-14
want libclang-rt-14-dev /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a
want librsvg2-bin rsvg-convert
want python3 python3
want binutils objdump
# analyzer-host --view: its web server and JSON, and the browser its tests drive.
want pkg-config pkg-config
want libcpp-httplib-dev /usr/include/httplib.h
want nlohmann-json3-dev /usr/include/nlohmann/json.hpp
want chromium chromium
want python3-websocket /usr/lib/python3/dist-packages/websocket/__init__.py

if [ "$windows" = 1 ]; then
  want g++-mingw-w64-i686-posix i686-w64-mingw32-g++-posix
  want googletest /usr/src/googletest/CMakeLists.txt
  if ! command -v wine >/dev/null 2>&1 || ! dpkg -s wine32:i386 >/dev/null 2>&1; then
    need+=(wine wine32:i386)
  fi
fi

[ "${#need[@]}" -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "install-deps.sh: installing ${need[*]}" >&2
if printf '%s\n' "${need[@]}" | grep -q ':i386$'; then
  $sudo dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${need[@]}" >/dev/null
