#!/usr/bin/env bash
# Tries the README's set-up as a new user would: in a minimal Debian 12 root file system
# (debootstrap --variant=minbase, plus git and ca-certificates) with this repository cloned in,
# it runs the README's two set-up commands exactly as written there (the first two commands of its
# Set-up section), as root, and checks the main job's CSV.
# Before that it checks that, without root and without sudo, installing fails with one clear
# line, and while the main job's first apt-get runs another apt holds the locks for a while, as
# on a cloud machine just booted: apt-get must wait for them.
#
#   scripts/fresh-machine-test.sh            (as root: debootstrap, chroot and mounts need it)
#   options: --rebuild   build the root file system again instead of taking the cached one
#            --keep      keep the root file system afterwards (its folder is named)
#
# What is tested is the committed HEAD: uncommitted changes are not in the clone. The Debian
# mirror is the one this machine's apt uses (its sources.list or sources.list.d). The root is
# cached as a tarball in $XDG_CACHE_HOME/edgetally, or /var/cache/edgetally, and the packages apt
# downloads in the root are kept there too, so a second run downloads nothing; they are still
# installed afresh in every run. CI (CI=true) and the build's parallel levels pass through.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export EDGETALLY_FRESH_START=${EDGETALLY_FRESH_START:-$(date +%s)}
step() { printf '\n=== fresh-machine: %s (%d s)\n' "$1" $(($(date +%s) - EDGETALLY_FRESH_START)); }
fail() {
  echo "fresh-machine-test: $1" >&2
  exit 1
}

# --- Inside a mount namespace of its own: mount, run the commands in the root, unmount ---------
# Every mount is made in a private namespace, so none is ever seen outside it, and none outlives
# it whatever ends this script; the trap unmounts them in order all the same.
if [ "${1:-}" = --inside ]; then
  root=$2 cache=$3
  clone=$root/root/edgetally
  mounted=()
  leave() {
    # Processes left running in the root (none is expected) would hold its mounts.
    for proc in /proc/[0-9]*; do
      if [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ]; then
        kill -9 "${proc#/proc/}" 2>/dev/null || true
      fi
    done
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
      umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}"
    done
  }
  trap leave EXIT
  mount_at() {  # mount_at TARGET MOUNT-ARGUMENTS...
    local target=$root$1
    shift
    mount "$@" "$target"
    mounted+=("$target")
  }
  mount_at /proc -t proc proc
  mount_at /sys -t sysfs sysfs
  mount_at /dev --bind /dev
  mount_at /dev/pts --bind /dev/pts
  mount_at /dev/shm -t tmpfs -o mode=1777 tmpfs
  mount_at /var/cache/apt/archives --bind "$cache/apt-archives"
  cp /etc/resolv.conf "$root/etc/resolv.conf"

  env_vars=(HOME=/root LANG=C.UTF-8 TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
  for name in CI CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL; do
    if [ -n "${!name:-}" ]; then env_vars+=("$name=${!name}"); fi
  done
  in_root() {  # in_root COMMAND: runs COMMAND with bash as root in the clone's folder
    chroot "$root" /usr/bin/env -i "${env_vars[@]}" bash -c "cd /root/edgetally && $1"
  }

  # The README's two set-up commands: the first two indented lines of its Set-up section.
  mapfile -t commands < <(awk '/^## /{ inside = ($0 == "## Set-up") } inside && /^    [^ ]/' \
    "$clone/README.md" | sed 's/^    //' | head -n 2)
  [ ${#commands[@]} -eq 2 ] || fail "the README's Set-up section does not show two commands"

  step "without root and without sudo, installing fails in one clear line"
  status=0
  chroot --userspec=nobody:nogroup "$root" /usr/bin/env -i "${env_vars[@]}" HOME=/tmp bash -s \
    <"$clone/scripts/install-deps.sh" >"$root/tmp/no-root.out" 2>&1 || status=$?
  cat "$root/tmp/no-root.out"
  [ "$status" -ne 0 ] || fail "install-deps.sh as nobody exited 0"
  [ "$(wc -l <"$root/tmp/no-root.out")" -eq 1 ] || fail "install-deps.sh as nobody did not say it in one line"
  grep -q 'root or sudo' "$root/tmp/no-root.out" || fail "install-deps.sh as nobody did not say it needs root or sudo"

  step "the README's first command, the main job: ${commands[0]} (while another apt holds the locks)"
  # Holds apt's lock of the package lists for 8 s and dpkg's for 20 s, as apt does (fcntl locks).
  python3 - "$root" <<'EOF' &
import fcntl, os, sys, time
def hold(name):
    fd = os.open(os.path.join(sys.argv[1], name), os.O_RDWR | os.O_CREAT, 0o640)
    fcntl.lockf(fd, fcntl.LOCK_EX)
    return fd
lists = hold("var/lib/apt/lists/lock")
dpkg = [hold("var/lib/dpkg/lock-frontend"), hold("var/lib/dpkg/lock")]
print("fresh-machine: holding the lock of the package lists for 8 s, dpkg's for 20 s", flush=True)
time.sleep(8)
os.close(lists)
time.sleep(12)
EOF
  locker=$!
  sleep 1
  in_root "${commands[0]}" | tee "$root/tmp/main-job.out"
  wait "$locker"
  cmp "$clone/out/clock_reset.csv" "$clone/examples/clock_reset.csv" ||
    fail "the main job's out/clock_reset.csv differs from examples/clock_reset.csv"
  grep -q '^0.000005,1$' "$root/tmp/main-job.out" || fail "the main job did not show its CSV"

  step "the README's second command, the test suite: ${commands[1]}"
  in_root "${commands[1]}"

  step "passed"
  exit 0
fi

# --- On the host: the root file system, the clone ----------------------------------------------
rebuild=0
keep=0
for arg in "$@"; do
  case "$arg" in
    --rebuild) rebuild=1 ;;
    --keep) keep=1 ;;
    *) echo "fresh-machine-test.sh: unknown option $arg (see the top of the script)" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] ||
  fail "needs root (debootstrap, chroot and mounts): run it as root, or with sudo"
"$repo/scripts/install-deps.sh" --fresh-machine

cache=${XDG_CACHE_HOME:-/var/cache}/edgetally
tarball=$cache/debian12-minbase.tar
mkdir -p "$cache/apt-archives"
# One run at a time: they share the cache, and apt in each root locks the downloaded packages.
exec 9>"$cache/lock"
if ! flock -n 9; then
  echo "fresh-machine-test: waiting for another run to finish" >&2
  flock 9
fi

# This machine's Debian 12 entries, as "URI SUITE COMPONENTS..." lines, from its one-line
# sources.list files and its deb822 .sources files.
debian_sources() {
  local files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
  local file
  for file in "${files[@]}"; do
    [ -f "$file" ] || continue
    case "$file" in
      *.sources)
        awk '
          function flush(  n, uris, suites, i, j) {
            if (types ~ /(^| )deb( |$)/ && enabled != "no") {
              n = split(uri, uris, " ")
              split(suite, suites, " ")
              for (i = 1; i <= n; i++)
                for (j in suites) print uris[i], suites[j], comps
            }
            types = uri = suite = comps = enabled = ""
          }
          /^[ \t]*#/ { next }
          /^[ \t]*$/ { flush(); next }
          { key = tolower($1); sub(/^[^:]*:[ \t]*/, "") }
          key == "types:" { types = $0 } key == "uris:" { uri = $0 }
          key == "suites:" { suite = $0 } key == "components:" { comps = $0 }
          key == "enabled:" { enabled = tolower($0) }
          END { flush() }' "$file"
        ;;
      *)
        awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                           uri = $i; suite = $(i + 1); comps = ""
                           for (j = i + 2; j <= NF && $j !~ /^#/; j++) comps = comps " " $j
                           print uri, suite, comps }' "$file"
        ;;
    esac
  done | awk '$2 ~ /^bookworm(-updates|-security)?$/' | sort -u
}

if [ "$rebuild" = 1 ] || [ ! -f "$tarball" ]; then
  sources=$(debian_sources)
  mirror=$(awk '$2 == "bookworm" { print $1; exit }' <<<"$sources")
  [ -n "$mirror" ] ||
    fail "this machine's apt sources name no Debian 12 (bookworm) archive to debootstrap from"
  step "building a minimal Debian 12 root file system (debootstrap minbase, git, ca-certificates)"
  build=$(mktemp -d "${TMPDIR:-/tmp}/edgetally-debootstrap.XXXXXX")
  trap 'rm -rf --one-file-system "$build"' EXIT
  debootstrap --variant=minbase --include=git,ca-certificates bookworm "$build/root" "$mirror" \
    >"$build/debootstrap.log" 2>&1 || {
    tail -n 40 "$build/debootstrap.log" >&2
    fail "debootstrap failed (its log is above)"
  }
  # The root's apt uses the same archives as this machine's.
  awk '{ printf "deb %s %s", $1, $2; for (i = 3; i <= NF; i++) printf " %s", $i; print "" }' \
    <<<"$sources" >"$build/root/etc/apt/sources.list"
  rm -rf "$build/root/var/cache/apt/archives/"*.deb "$build/root/var/lib/apt/lists/"*_*
  tar --numeric-owner -C "$build/root" -cf "$build/root.tar" .
  mv "$build/root.tar" "$tarball"
  rm -rf --one-file-system "$build"
  trap - EXIT
fi

step "unpacking the root file system and cloning the repository into /root/edgetally"
work=$(mktemp -d "${TMPDIR:-/tmp}/edgetally-fresh.XXXXXX")
root=$work/root
finish() {
  local status=$?
  if [ "$keep" = 1 ]; then
    echo "fresh-machine-test: the root file system stays in $root" >&2
  elif grep -q " $work/" /proc/self/mountinfo; then
    echo "fresh-machine-test: something is still mounted under $work; not removing it" >&2
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap finish EXIT
mkdir "$root"
tar --numeric-owner -C "$root" -xf "$tarball"
if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
  echo "fresh-machine-test: note: testing the committed HEAD; uncommitted changes are not in it" >&2
fi
git clone --quiet --no-checkout "$repo" "$root/root/edgetally"
git -C "$root/root/edgetally" fetch --quiet "$repo" HEAD
git -C "$root/root/edgetally" checkout --quiet --detach FETCH_HEAD
echo "fresh-machine: $(git -C "$root/root/edgetally" log -1 --format='%h %s')"

unshare --mount --propagation private bash "${BASH_SOURCE[0]}" --inside "$root" "$cache"
