#!/usr/bin/env bash
# scripts/setup.sh as a user without root and without sudo meets it, against a copy of the real
# package database (dpkg reads it from $DPKG_ADMINDIR), in a copy of the script's tree so that the
# stamp it writes stays in this test's folder. Never as root: there it would run apt-get.
#
# usage: setup_test.sh PATH/TO/scripts/setup.sh
# The last line is "N passed, N failed"; the exit code is non-zero when anything failed.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../e2e/lib.sh
source "$here/../e2e/lib.sh"

setup_sh=${1:?usage: setup_test.sh PATH/TO/scripts/setup.sh}

tree=$E2E_TMP/tree
mkdir -p "$tree/scripts"
cp "$setup_sh" "$tree/scripts/setup.sh"
stamp=$tree/build/setup.stamp

db=$E2E_TMP/dpkg
mkdir "$db"
cp /var/lib/dpkg/status "$db/status.complete"
# The same database without two of the packages the script names.
awk 'BEGIN { RS = ""; ORS = "\n\n" } !/^Package: (openbox|xdotool)\n/' "$db/status.complete" >"$db/status.missing"
chmod -R a+rwX "$E2E_TMP"

# Commands on PATH: every one of the system's, less sudo, and less dpkg-query where dpkg must not
# be asked at all.
farm() {
  local dir=$E2E_TMP/bin-$1 d
  mkdir -p "$dir"
  for d in /usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin; do
    [ -d "$d" ] && ln -sf "$d"/* "$dir"/ 2>/dev/null
  done
  rm -f "$dir/sudo"
  [ "$1" = no-dpkg ] && rm -f "$dir/dpkg-query"
  echo "$dir"
}
WITH_DPKG=$(farm with-dpkg)
NO_DPKG=$(farm no-dpkg)

# A fresh database state: the status file is written anew (new modification time).
use_status() {
  cat "$db/status.$1" >"$db/status.new" && mv "$db/status.new" "$db/status"
}

as_user=()
if [ "$(id -u)" -eq 0 ]; then as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups); fi

OUT="" ERR="" RC=""
# run_setup PATH_DIR: runs the copy of the script as the unprivileged user with only that PATH.
run_setup() {
  "${as_user[@]}" env -i PATH="$1" HOME=/ DPKG_ADMINDIR="$db" \
    bash "$tree/scripts/setup.sh" >"$E2E_TMP/out" 2>"$E2E_TMP/err"
  RC=$?
  OUT=$(cat "$E2E_TMP/out") ERR=$(cat "$E2E_TMP/err")
}

missing_message="setup: you are not root and there is no sudo to install them; as root, run:
  apt-get update && apt-get install --no-install-recommends openbox xdotool"

# Every package there, no stamp yet: dpkg is asked, nothing is said, the stamp is written.
use_status complete
run_setup "$WITH_DPKG"
expect_eq "all installed: exit code" 0 "$RC"
expect_eq "all installed: nothing is printed" "" "$OUT$ERR"
if [ -s "$stamp" ]; then pass "all installed: the stamp is written"; else fail "all installed: no stamp"; fi

# The stamp matches: dpkg is not asked at all (it is not even on PATH).
run_setup "$NO_DPKG"
expect_eq "stamp matches: returns at once without dpkg (exit code)" 0 "$RC"
expect_eq "stamp matches: nothing is printed" "" "$OUT$ERR"

# The package database changed and two packages are gone: the check runs again, and without root
# or sudo it names them and the command to run as root.
before=$(cat "$stamp")
use_status missing
run_setup "$WITH_DPKG"
expect_eq "packages missing, no root, no sudo: exit code" 1 "$RC"
expect_eq "packages missing, no root, no sudo: what is missing" \
  "setup: korimelta needs these Debian packages, which are not installed: openbox xdotool" "$OUT"
expect_eq "packages missing, no root, no sudo: what to run as root" "$missing_message" "$ERR"
expect_eq "packages missing: the stamp is left as it was" "$before" "$(cat "$stamp")"

# Installed again: the stamp is renewed. Then the script itself changes: the stamp no longer
# matches, so dpkg is asked again (without it on PATH, every package counts as missing).
use_status complete
run_setup "$WITH_DPKG"
expect_eq "installed again: exit code" 0 "$RC"
echo "# changed" >>"$tree/scripts/setup.sh"
run_setup "$NO_DPKG"
expect_eq "script changed: the check runs again (exit code)" 1 "$RC"
if [[ $ERR == *"apt-get install --no-install-recommends cmake "* ]]; then
  pass "script changed: the check runs again and finds no package without dpkg"
else
  fail "script changed: the check runs again: $ERR"
fi

e2e_finish
