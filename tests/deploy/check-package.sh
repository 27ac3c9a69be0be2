#!/usr/bin/env bash
# Checks the Debian package: its files and modes, lintian, the kiosk unit, and the unpacked
# programs at work on a new site. Usage: check-package.sh PACKAGE.deb WORKDIR
set -euo pipefail
deb=$1
work=$2
fail() { echo "check-package: $*"; exit 1; }

contents=$(dpkg-deb --contents "$deb" | awk '{print $1, $2, $6, $7, $8}' | sed 's/ *$//')
expect() { grep -qxF -- "$1" <<<"$contents" || fail "missing or wrong: $1"; }
expect "-rwxr-xr-x root/root ./usr/lib/quorvel/quorvel"
expect "-rwxr-xr-x root/root ./usr/lib/quorvel/quorvel-admin"
expect "-rwxr-xr-x root/root ./usr/lib/quorvel/quorvel-sim"
expect "-rw-r--r-- root/root ./usr/lib/quorvel/lib/libquorvel_chamber_model.so"
expect "lrwxrwxrwx root/root ./usr/bin/quorvel -> ../lib/quorvel/quorvel"
expect "lrwxrwxrwx root/root ./usr/bin/quorvel-admin -> ../lib/quorvel/quorvel-admin"
expect "lrwxrwxrwx root/root ./usr/bin/quorvel-sim -> ../lib/quorvel/quorvel-sim"
expect "-rw-r--r-- root/root ./lib/systemd/system/quorvel-console.service"
expect "-rw-r--r-- root/root ./lib/systemd/system/quorvel-control.service"
expect "-rwxr-xr-x root/root ./usr/lib/quorvel/quorvel-control"
expect "lrwxrwxrwx root/root ./usr/bin/quorvel-control -> ../lib/quorvel/quorvel-control"
expect "-rw-r--r-- root/root ./usr/share/doc/quorvel/copyright"
expect "-rw-r--r-- root/root ./lib/systemd/system/quorvel-view.service"
expect "-rwxr-xr-x root/root ./usr/lib/quorvel/quorvel-view"
expect "lrwxrwxrwx root/root ./usr/bin/quorvel-view -> ../lib/quorvel/quorvel-view"
for asset in login.html login.js texts.js view.html view.js chambers.html chambers.js style.css \
    uPlot.iife.min.js uPlot.min.css uPlot.LICENSE; do
    expect "-rw-r--r-- root/root ./usr/share/quorvel/view/$asset"
done
for program in quorvel quorvel-admin quorvel-sim quorvel-report quorvel-control quorvel-view; do
    expect "-rw-r--r-- root/root ./usr/share/man/man1/$program.1.gz"
done
# Test stand-ins, the tour and the site never go into the package.
if grep -E "fake_|quorvel-tour|/var/lib" <<<"$contents"; then fail "unexpected files above"; fi

depends=$(dpkg-deb -f "$deb" Depends)
for d in cage qt6-wayland adduser fonts-liberation fonts-noto-cjk libqt6widgets6 libqt6charts6 libsqlcipher0 libsodium23 libcups2 libmicrohttpd12; do
    grep -qw "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done

echo "-- lintian"
lintian_status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work.lintian" 2>&1 || lintian_status=$?
grep -v "root privileges" "$work.lintian" || true
[ $lintian_status -eq 0 ] || fail "lintian reports errors"
# Every program has its manual page (lintian checks that the pages render cleanly).
if grep -q "no-manual-page" "$work.lintian"; then fail "a program has no manual page"; fi
rm -f "$work.lintian"

rm -rf "$work"
mkdir -p "$work/root"
dpkg-deb -x "$deb" "$work/root"
echo "-- systemd-analyze verify"
systemd-analyze verify "$work/root/lib/systemd/system/quorvel-console.service"
# The control's unit names the program where the package installs it: checked against the
# unpacked one.
sed "s|/usr/bin/quorvel-control|$work/root/usr/lib/quorvel/quorvel-control|" \
    "$work/root/lib/systemd/system/quorvel-control.service" >"$work/quorvel-control.service"
systemd-analyze verify "$work/quorvel-control.service"
sed "s|/usr/bin/quorvel-view|$work/root/usr/lib/quorvel/quorvel-view|" \
    "$work/root/lib/systemd/system/quorvel-view.service" >"$work/quorvel-view.service"
systemd-analyze verify "$work/quorvel-view.service"
# The view ships disabled: nothing in the package enables it.
if dpkg-deb -I "$deb" postinst | grep -q "enable quorvel-view"; then
    fail "the package enables the view"
fi

echo "-- the unpacked programs on a new site"
unset QUORVEL_TEST_BIN QUORVEL_NIDAQMX_LIB QUORVEL_HOME
"$work/root/usr/bin/quorvel-admin" init "$work/site" --demo >/dev/null
[ -f "$work/site/ViewCertificate.pem" ] || fail "init made no certificate for the view"
"$work/root/usr/bin/quorvel-admin" check "$work/site" >/dev/null
"$work/root/usr/bin/quorvel-sim" --site "$work/site" --profile "Short Demo" --board model \
    --speed max >"$work/sim.log" 2>&1 || { cat "$work/sim.log"; fail "quorvel-sim failed"; }
tail -3 "$work/sim.log"
# The control starts on the site, serves its socket and ends cleanly on SIGTERM.
mkdir -m 0700 "$work/run"
"$work/root/usr/bin/quorvel-control" --site "$work/site" --socket "$work/run/control.socket" \
    2>"$work/control.log" &
control=$!
for _ in $(seq 100); do [ -S "$work/run/control.socket" ] && break; sleep 0.1; done
[ -S "$work/run/control.socket" ] || { cat "$work/control.log"; fail "quorvel-control made no socket"; }
kill -TERM $control
wait $control || { cat "$work/control.log"; fail "quorvel-control did not end cleanly"; }
grep -q "ready, no run to restore" "$work/control.log" || { cat "$work/control.log"; fail "quorvel-control was not ready"; }
echo "check-package: passed"
