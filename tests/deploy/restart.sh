#!/usr/bin/env bash
# The kiosk unit's restarts done by the real service manager: systemd boots in a container
# (systemd-nspawn) whose root is this machine's under a throw-away overlay, the package is
# installed in it with dpkg, and the unshortened unit runs the console. A treatment is
# interrupted on the site (quorvel-sim --crash-at), the service's console takes it up, and then
# the console is killed (SIGKILL) and hung (SIGSTOP, so its watchdog pings stop), TRIES times
# each. Every time a new console must be running within 15 s and must take the run up again
# (within 30 s: a real board's start-up holds the outputs twice for 5 s before the run is shown).
# The container differs from a chamber PC only where it has no screen: a drop-in runs cage on its
# headless backend without tty1 and its log-in session, and loads the chamber model as the board.
# With MODE "control" the treatment runs in quorvel-control's unit and the console is its client:
# the control takes the run up, and the console is killed and hung at TRIES moments of the
# treatment, alternately. Each time a new console must be attached to the live run within 3 s of
# a kill and 13 s of a hang, while the control goes on without a restart or a missed tick and its
# run file gets every sample; at the end the control itself is killed and takes the run up again.
# Usage: restart.sh PACKAGE.deb WORKDIR [TRIES] [MODE]
# Exit status 77 (and a line "restart: SKIPPED: why") when this machine cannot boot systemd in a
# container; every other failure is 1.
set -euo pipefail
deb=$(realpath "$1")
work=$2
tries=${3:-2}
mode=${4:-console}
limit=15
say() { echo "restart: $*"; }
skip() {
    say "SKIPPED: $*"
    exit 77
}

[ "$(id -u)" -eq 0 ] || skip "needs root"
command -v systemd-nspawn >/dev/null || skip "systemd-nspawn is not installed (systemd-container)"
grep -qw overlay /proc/filesystems || skip "the kernel has no overlay file system"

rm -rf "$work"
mkdir -p "$work/fs"
mount -t tmpfs -o mode=0755 quorvel-check "$work/fs" || skip "cannot mount a tmpfs"
root=$work/fs/root
mkdir -p "$work/fs/upper" "$work/fs/work" "$root"
guard= nspawn= init= machine=
cleanup() {
    if [ -n "$guard" ] && kill -0 "$guard" 2>/dev/null; then
        kill "$guard" 2>/dev/null || true # passed on to nspawn, which powers the container off
        for _ in $(seq 100); do kill -0 "$guard" 2>/dev/null || break; sleep 0.1; done
        # Killing the container's init ends every process in it.
        kill -9 $init $nspawn 2>/dev/null || true
        wait "$guard" 2>/dev/null || true
    fi
    # nspawn leaves its mount-propagation folder where /run is not a tmpfs.
    [ -n "$machine" ] && rm -rf "/run/systemd/nspawn/propagate/$machine"
    umount "$root" 2>/dev/null || umount -l "$root" 2>/dev/null || true
    umount "$work/fs" 2>/dev/null || umount -l "$work/fs" 2>/dev/null || true
}
trap cleanup EXIT
mount -t overlay quorvel-check -o "lowerdir=/,upperdir=$work/fs/upper,workdir=$work/fs/work" \
    "$root" || skip "cannot mount an overlay of / (nested overlays are refused by some kernels)"

fail() {
    say "$*"
    [ -n "${init:-}" ] && in_ct journalctl -u quorvel-console -o short-monotonic --no-pager |
        tail -25
    exit 1
}

# Only what the container needs at boot: basic.target, no services or timers of this machine.
cat >"$root/etc/systemd/system/quorvel-check.target" <<'EOF'
[Unit]
Description=Quorvel restart check
Requires=basic.target
After=basic.target
AllowIsolate=yes
EOF
ln -sf /dev/null "$root/etc/systemd/system/timers.target"
mkdir -p "$root/etc/systemd/system/quorvel-console.service.d"
cat >"$root/etc/systemd/system/quorvel-console.service.d/headless.conf" <<'EOF'
# No screen, seat or tty1 in the container: cage on its headless backend.
[Service]
PAMName=
TTYPath=
TTYReset=no
TTYVHangup=no
TTYVTDisallocate=no
StandardInput=null
UtmpIdentifier=
RuntimeDirectory=quorvel-kiosk
RuntimeDirectoryMode=0700
Environment=XDG_RUNTIME_DIR=/run/quorvel-kiosk WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1
Environment=WLR_RENDERER=pixman
Environment=QUORVEL_NIDAQMX_LIB=/usr/lib/quorvel/lib/libquorvel_chamber_model.so
EOF
if [ "$mode" = control ]; then
    mkdir -p "$root/etc/systemd/system/quorvel-control.service.d"
    cat >"$root/etc/systemd/system/quorvel-control.service.d/headless.conf" <<'EOF'
[Service]
Environment=QUORVEL_NIDAQMX_LIB=/usr/lib/quorvel/lib/libquorvel_chamber_model.so
EOF
else
    # The console that runs its treatments itself, as before the control had a unit of its own:
    # the control's unit masked (once installed), the board and the real-time rights the
    # console's again.
    cat >"$root/etc/systemd/system/quorvel-console.service.d/alone.conf" <<'EOF'
[Service]
Environment=QUORVEL_CONTROL_SOCKET=
LimitRTPRIO=99
LimitMEMLOCK=infinity
AmbientCapabilities=CAP_SYS_NICE CAP_IPC_LOCK
# The board's two settling waits of 5 s come before the first screen.
WatchdogSec=10
RestartSec=1
TimeoutAbortSec=2
EOF
fi
cp "$deb" "$root/root/quorvel.deb"

machine=quorvel-check-$$
# The whole check ends within five minutes, whatever hangs.
timeout -k 20 300 systemd-nspawn --quiet --directory="$root" --machine="$machine" \
    --register=no --keep-unit --private-network --capability=CAP_SYS_NICE,CAP_IPC_LOCK \
    --console=pipe --boot \
    -- --unit=quorvel-check.target </dev/null >"$work/boot.log" 2>&1 &
guard=$!
for _ in $(seq 100); do
    [ -n "$nspawn" ] || nspawn=$(pgrep -P "$guard" -x systemd-nspawn || true)
    [ -n "$nspawn" ] && init=$(pgrep -P "$nspawn" -x systemd || true)
    [ -n "$init" ] && break
    kill -0 "$guard" 2>/dev/null || break
    sleep 0.1
done
[ -n "$init" ] || {
    tail -5 "$work/boot.log"
    skip "systemd did not start in the container"
}
in_ct() { nsenter --target="$init" --all "$@"; }
state=
for _ in $(seq 120); do
    state=$(in_ct systemctl is-system-running 2>/dev/null || true)
    case $state in running | degraded) break ;; esac
    sleep 0.5
done
case $state in
running | degraded) say "systemd $state in the container" ;;
*)
    tail -5 "$work/boot.log"
    skip "systemd in the container is '$state' after 60 s"
    ;;
esac

in_ct dpkg -i /root/quorvel.deb >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log"
    fail "dpkg -i failed"
}
if [ "$mode" != control ]; then
    in_ct systemctl mask quorvel-control.service >/dev/null 2>&1 || fail "the control's unit was not masked"
fi
site=/var/lib/quorvel
as_quorvel=(runuser -u quorvel --)
in_ct "${as_quorvel[@]}" quorvel-admin init "$site" --demo >/dev/null
# The packaged chamber model as the board: a real board's start-up, no demo notices.
in_ct sed -i 's/^IO_System=.*/IO_System=2/' "$site/Configuration.ini"
in_ct "${as_quorvel[@]}" quorvel-sim --site "$site" --profile "HBO 2.4 ATA 90" --board model \
    --speed max --crash-at 600 >/dev/null 2>&1 || true
run=$(in_ct sed -n 's/^RunNo=//p' "$site/Configuration.ini")
[ -n "$run" ] && [ "$run" != 0 ] || fail "quorvel-sim left no interrupted run"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
consoles() { in_ct pgrep -x quorvel || true; }
restored() {
    in_ct journalctl -u quorvel-console -o cat --no-pager |
        grep -c "an interrupted run was restored" || true
}
records() { in_ct stat -c %s "$site/rundata.txt"; }
# Waits up to 30 s for a console other than $1 and for the restore count to pass $2; prints its
# pid and the seconds to each from $3.
await_restore() {
    local old=$1 count=$2 t0=$3 pid="" t_pid="" t_run=""
    for _ in $(seq 300); do
        if [ -z "$pid" ]; then
            pid=$(consoles | grep -vx "$old" | head -1 || true)
            [ -n "$pid" ] && t_pid=$(since "$t0")
        fi
        if [ -n "$pid" ] && [ "$(restored)" -gt "$count" ]; then
            t_run=$(since "$t0")
            break
        fi
        sleep 0.1
    done
    [ -n "$t_run" ] || return 1
    echo "$pid $t_pid $t_run"
}

if [ "$mode" = control ]; then
    journal() { in_ct journalctl -u "$1" -o cat --no-pager; }
    attached() { journal quorvel-console | grep -c "attached to the control" || true; }
    samples() { in_ct grep -c . "$site/rundata.txt" || true; }
    t0=$(now)
    in_ct systemctl start quorvel-control.service || fail "the control's service did not start"
    journal quorvel-control | grep -q "an interrupted run was restored" ||
        fail "the control did not take run $run up"
    say "the control took run $run up $(since "$t0") s after its start"
    t0=$(now)
    in_ct systemctl start quorvel-console.service || fail "the console's service did not start"
    console=""
    for _ in $(seq 300); do
        [ "$(attached)" -gt 0 ] && console=$(consoles | head -1) && [ -n "$console" ] && break
        sleep 0.1
    done
    [ -n "$console" ] || fail "the console did not attach to the control"
    say "the console (pid $console) attached $(since "$t0") s after its start"
    failures=0
    first_samples=$(samples)
    loop_start=$(now)
    for i in $(seq "$tries"); do
        # A moment of the treatment 1 to 5 s on.
        sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.1f", 1 + 4 * r / 32768 }')"
        if [ $((i % 2)) -eq 1 ]; then signal=KILL allowed=3; else signal=STOP allowed=13; fi
        count=$(attached)
        t0=$(now)
        in_ct kill -s "$signal" "$console"
        next="" t_att=""
        for _ in $(seq 300); do
            next=$(consoles | grep -vx "$console" | head -1 || true)
            if [ -n "$next" ] && [ "$(attached)" -gt "$count" ]; then
                t_att=$(since "$t0")
                break
            fi
            sleep 0.1
        done
        [ -n "$t_att" ] || fail "SIG$signal moment $i: no console attached again within 30 s"
        what="SIG$signal moment $i: a new console on the live run after $t_att s"
        if awk -v t="$t_att" -v l="$allowed" 'BEGIN { exit !(t > l) }'; then
            say "$what: slower than $allowed s"
            failures=$((failures + 1))
        else
            say "$what"
        fi
        console=$next
    done
    # The control went on throughout: never restarted, no tick missed, the run file growing.
    [ "$(in_ct systemctl show -p NRestarts --value quorvel-control.service)" -eq 0 ] ||
        fail "the control was restarted while its consoles were"
    if journal quorvel-control | grep -q "tick(s) missed"; then
        fail "the control missed run ticks: $(journal quorvel-control | grep "tick(s) missed" | tail -1)"
    fi
    if journal quorvel-control | grep -q "I/O cycle(s) missed"; then
        fail "the I/O cycle missed deadlines: $(journal quorvel-control | grep "I/O cycle(s) missed" | tail -1)"
    fi
    # A sample every five seconds of run time, whatever the consoles did: each record's second
    # line is the seconds since the one before it.
    gaps=$(in_ct awk -v from="$first_samples" \
        'NR > from && NR % 3 == 2 { gsub("\r", ""); n++; if ($1 + 0 > m) m = $1 + 0 }
         END { printf "%d %d", n, m }' "$site/rundata.txt")
    read -r taken widest <<<"$gaps"
    span=$(awk -v a="$loop_start" -v b="$(now)" 'BEGIN { printf "%d", b - a }')
    [ "$widest" -le 6 ] || fail "the run file has a gap of $widest s between two samples"
    [ "$taken" -ge $((span / 5 - 2)) ] || fail "the run file took $taken samples in $span s"
    say "the run file took $taken samples in $span s, none more than $widest s after the one before; no tick or I/O cycle missed"
    lost=$(journal quorvel-control | grep -c "no console answers during a run" || true)
    say "the control counted $lost console loss(es) during the run"
    # The control killed: restarted by its unit, it takes the run up, and the console attaches
    # again without being restarted.
    count=$(attached)
    t0=$(now)
    in_ct systemctl kill -s KILL quorvel-control.service
    restores() { journal quorvel-control | grep -c "an interrupted run was restored" || true; }
    for _ in $(seq 300); do
        [ "$(restores)" -gt 1 ] && [ "$(attached)" -gt "$count" ] && break
        sleep 0.1
    done
    [ "$(restores)" -gt 1 ] || fail "the control killed did not take the run up again"
    [ "$(attached)" -gt "$count" ] || fail "the console did not attach to the restarted control"
    say "the control killed: run $run taken up and the console attached again after $(since "$t0") s"
    consoles | grep -qx "$console" || fail "the console was restarted with the control"
    before=$(samples)
    sleep 3
    [ "$(samples)" -gt "$before" ] || fail "run $run records nothing after the control's restart"
    [ $failures -eq 0 ] || fail "$failures consoles came back late"
    say "passed"
    exit 0
fi

t0=$(now)
# Returns once the console said it is up (Type=notify), within the unit's start timeout.
in_ct systemctl start quorvel-console.service || fail "the service did not start"
out=$(await_restore none 0 "$t0") || fail "the service's console did not take the run up"
read -r console _ first <<<"$out"
say "the service's console (pid $console in the container) took run $run up ${first} s after the start"

failures=0
for signal in KILL STOP; do
    for i in $(seq "$tries"); do
        count=$(restored)
        t0=$(now)
        in_ct kill -s "$signal" "$console"
        out=$(await_restore "$console" "$count" "$t0") ||
            fail "SIG$signal try $i: no console took the run up again within 30 s"
        read -r next t_pid t_run <<<"$out"
        what="SIG$signal try $i: a new console after $t_pid s, the run taken up after $t_run s"
        if awk -v t="$t_pid" -v l="$limit" 'BEGIN { exit !(t > l) }'; then
            say "$what: slower than $limit s"
            failures=$((failures + 1))
        else
            say "$what"
        fi
        [ "$(in_ct sed -n 's/^RunNo=//p' "$site/Configuration.ini")" = "$run" ] ||
            fail "the restore information no longer names run $run"
        console=$next
    done
done

# The run goes on recording under the last console.
before=$(records)
sleep 3
[ "$(records)" -gt "$before" ] || fail "run $run records nothing after the restarts"
[ "$(in_ct systemctl show -p NRestarts --value quorvel-console.service)" -eq $((2 * tries)) ] ||
    fail "systemd counted $(in_ct systemctl show -p NRestarts --value quorvel-console.service) restarts, not $((2 * tries))"
[ $failures -eq 0 ] || fail "$failures restarts took longer than $limit s"
say "passed"
