#!/bin/sh
# install-deps.sh as a user who is not root, with stand-ins on PATH for id, dpkg-query, sudo and
# apt-get: a sudo that refuses must be told as a refusal, in one line, before apt-get runs; a
# sudo that agrees must carry the install of the device job's firmware.
#   test_install_deps.sh SCRIPT
set -eu
script=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/edgetally-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "test_install_deps.sh: $*" >&2; exit 1; }

mkdir "$work/bin"
stub() {  # stub NAME BODY
  printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}
stub id 'echo 1000'
stub dpkg-query 'echo not-installed'
stub apt-get 'echo "apt-get $*" >>"$CALLS"'
# Every command the script needs, apart from the stand-ins, from the system.
for tool in bash env sed grep mktemp rm tail cat dpkg true; do
  for dir in /usr/bin /bin; do
    if [ -x "$dir/$tool" ]; then
      ln -s "$dir/$tool" "$work/bin/$tool"
      break
    fi
  done
done

run() {  # run OUTPUT ARGS...: the script with the stand-ins only, no terminal; its status
  out=$1
  shift
  status=0
  env -i PATH="$work/bin" CALLS="$work/calls" TMPDIR="$work" bash "$script" "$@" \
    </dev/null >"$out" 2>&1 || status=$?
}

# A sudo that refuses, as for a user not in sudoers.
stub sudo 'echo "sudo: a password is required" >&2; exit 1'
run "$work/refused.out" --device
cat "$work/refused.out"
[ "$status" -eq 1 ] || fail "a refusing sudo: exit $status, not 1"
[ "$(wc -l <"$work/refused.out")" -eq 1 ] || fail "a refusing sudo was not told in one line"
grep -q '^install-deps.sh: sudo refused (a password is required); ' "$work/refused.out" ||
  fail "a refusing sudo was not told as a refusal"
grep -q 'sigrok-firmware-fx2lafw' "$work/refused.out" || fail "the refusal does not name the packages"
[ ! -e "$work/calls" ] || fail "apt-get ran although sudo refused"

# A sudo that agrees: apt-get runs through it and installs the firmware.
stub sudo 'case "$1" in -n | -v) shift ;; esac; exec "$@"'
run "$work/agreed.out" --device
[ "$status" -eq 0 ] || { cat "$work/agreed.out" "$work/calls"; fail "an agreeing sudo: exit $status"; }
grep -q '^apt-get .*update' "$work/calls" || fail "apt-get update did not run"
grep -q '^apt-get .*install .*sigrok-firmware-fx2lafw' "$work/calls" ||
  fail "the device job did not install sigrok-firmware-fx2lafw"
