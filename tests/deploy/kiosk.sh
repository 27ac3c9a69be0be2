#!/usr/bin/env bash
# The console as the kiosk service runs it, without a service manager: the package's console in
# cage on its headless backend, on the Wayland platform, as an unprivileged user holding only the
# two capabilities the unit grants. Shows the real-time state the console logged, that a
# stand-in for the service manager's notify socket receives "ready" once and watchdog pings, that
# a second start is refused, and takes a screenshot with grim and checks it shows the log-in
# screen across the whole output.
# Usage: kiosk.sh UNPACKED_ROOT WORKDIR SCREENSHOT.png
set -euo pipefail
root=$1
work=$2
shot=$3
user=nobody
group=nogroup
fail() { echo "kiosk: $*"; [ -f "$work/console.log" ] && tail -20 "$work/console.log"; exit 1; }

rm -rf "$work"
mkdir -p "$work/runtime"
chmod 0711 "$work"
chmod 0700 "$work/runtime"
# A site on the NI board type, whose library is the chamber model: a real board's start-up
# without the demo board's notice over the log-in screen.
unset QUORVEL_TEST_BIN QUORVEL_NIDAQMX_LIB QUORVEL_HOME
"$root/usr/bin/quorvel-admin" init "$work/site" --demo >/dev/null
sed -i 's/^IO_System=.*/IO_System=2/' "$work/site/Configuration.ini"
chown -R "$user:$group" "$work/site" "$work/runtime"

as_user=(setpriv --reuid="$user" --regid="$group" --clear-groups)
env_common=(PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$work/runtime" QUORVEL_HOME="$work/site")

# The service manager's side of the notify socket.
"${as_user[@]}" socat -u UNIX-RECV:"$work/runtime/notify" OPEN:"$work/runtime/notify.log",creat,append &
listener=$!
for _ in $(seq 50); do [ -S "$work/runtime/notify" ] && break; sleep 0.1; done

# -r -r turns the output by 180 degrees, and grim turns the picture back. Unturned, cage shows a
# window that covers the whole output by handing its buffer straight to the output (scan-out),
# which the headless output refuses while it draws a software cursor ("Basic output test
# failed"); cage then presents nothing new and grim gets the console's first, smaller frame. A
# turned output is always composed by cage, so the picture is the newest frame.
"${as_user[@]}" --inh-caps=+sys_nice,+ipc_lock --ambient-caps=+sys_nice,+ipc_lock \
    env -i "${env_common[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman QT_QPA_PLATFORM=wayland QT_WAYLAND_DISABLE_WINDOWDECORATION=1 \
    QUORVEL_KIOSK=1 WAYLAND_DEBUG=client QUORVEL_NIDAQMX_LIB="$root/usr/lib/quorvel/lib/libquorvel_chamber_model.so" \
    NOTIFY_SOCKET="$work/runtime/notify" WATCHDOG_USEC=10000000 \
    cage -d -r -r -- "$root/usr/bin/quorvel" --no-splash >"$work/console.log" 2>&1 &
cage=$!
cleanup() {
    kill "$cage" 2>/dev/null || true
    wait "$cage" 2>/dev/null || true
    kill "$listener" 2>/dev/null || true
}
trap cleanup EXIT

# The log-in screen is up once the console says so; a real board's start-up waits 5 s.
for _ in $(seq 300); do
    grep -q "the log-in screen is shown" "$work/console.log" 2>/dev/null && break
    kill -0 "$cage" 2>/dev/null || fail "the console ended"
    sleep 0.1
done
grep -q "the log-in screen is shown" "$work/console.log" || fail "no log-in screen"
grep "quorvel: .*I/O cycle" "$work/console.log" || fail "no real-time state in the log"
grep -q "SCHED_FIFO priority" "$work/console.log" || fail "the I/O thread did not get SCHED_FIFO"
grep -q "memory locked" "$work/console.log" || fail "memory was not locked"
console=$(pgrep -n -u "$user" -x quorvel || true)
[ -n "$console" ] && [ "$(stat -c %U "/proc/$console")" = "$user" ] ||
    fail "the console does not run as $user"

sleep 1 # the first full-screen frame
"${as_user[@]}" env -i "${env_common[@]}" WAYLAND_DISPLAY=wayland-0 grim - >"$shot" ||
    fail "grim failed"
# The picture is the output's size (headless outputs are 1280 x 720) and the console is drawn
# across it: scaled down to cells of 16 x 16 pixels, no cell is black (a frame smaller than the
# output leaves a black border; the log-in screen's text is too thin to darken a cell), and the
# picture is not one flat colour.
size=$(identify -format '%w x %h' "$shot")
[ "$size" = "1280 x 720" ] || fail "the screenshot is $size, the output 1280 x 720"
black=$(/usr/bin/convert "$shot" -scale '80x45!' -colorspace gray -threshold 10% \
    -format '%[fx:round((1-mean)*w*h)]' info:)
[ "$black" -eq 0 ] || fail "$black of 3600 cells of the screenshot are black: not full-screen"
/usr/bin/convert "$shot" -format '%[fx:standard_deviation > 0.02 ? 1 : 0]' info: | grep -qx 1 ||
    fail "the screenshot is blank"
echo "kiosk: screenshot $shot ($size, drawn across the whole output)"

pings=$(grep -o "WATCHDOG=1" "$work/runtime/notify.log" | wc -l)
[ "$pings" -ge 2 ] || fail "the notify socket got $pings watchdog pings"
echo "kiosk: $pings watchdog pings"
ready=$(grep -o "READY=1" "$work/runtime/notify.log" | wc -l)
[ "$ready" -eq 1 ] || fail "the notify socket got $ready start-up notices, not one"

# A second start on the same site is refused with a message.
"${as_user[@]}" env -i "${env_common[@]}" QT_QPA_PLATFORM=offscreen \
    "$root/usr/bin/quorvel" --no-splash >"$work/second.log" 2>&1 || true
grep "another console already runs" "$work/second.log" || fail "second start not refused"
kill -0 "$cage" || fail "the first console ended"

# Full screen, read from the console's side of the Wayland protocol (WAYLAND_DEBUG) as well: the
# console asked for full screen, took the output's size and kept it when the second start brought
# it to the front.
sleep 1
grep -q 'xdg_toplevel@[0-9]*\.set_fullscreen' "$work/console.log" || fail "full screen was not asked for"
geometry=$(grep -o 'set_window_geometry(0, 0, [0-9]*, [0-9]*)' "$work/console.log" | tail -1)
[ "$geometry" = "set_window_geometry(0, 0, 1280, 720)" ] ||
    fail "the log-in screen is not full-screen: $geometry"
! grep -q 'xdg_toplevel@[0-9]*\.unset_fullscreen' "$work/console.log" ||
    fail "the console left full screen"
echo "kiosk: full screen ($geometry)"

# Larger panels: the same console in kiosk mode across X displays of 1024 x 768 and 1920 x 1080.
# Each picture is checked like the first (no black border, not blank), and the log-in screen's
# text must have grown with the panel: its widest row of dark pixels is wider than at 1024.
cleanup
trap - EXIT
command -v Xvfb >/dev/null && command -v import >/dev/null || fail "Xvfb and import are needed"
widest=0
for size in 1024x768 1920x1080; do
    display=90
    while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    Xvfb ":$display" -ac -nolisten tcp -screen 0 "${size}x24" >"$work/xvfb-$size.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
    [ -S "/tmp/.X11-unix/X$display" ] || fail "Xvfb did not start at $size"
    "${as_user[@]}" env -i "${env_common[@]}" DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
        QUORVEL_KIOSK=1 QUORVEL_NIDAQMX_LIB="$root/usr/lib/quorvel/lib/libquorvel_chamber_model.so" \
        "$root/usr/bin/quorvel" --no-splash >"$work/console-$size.log" 2>&1 &
    console=$!
    for _ in $(seq 300); do
        grep -q "the log-in screen is shown" "$work/console-$size.log" 2>/dev/null && break
        sleep 0.1
    done
    grep -q "the log-in screen is shown" "$work/console-$size.log" ||
        fail "no log-in screen at $size: $(tail -3 "$work/console-$size.log")"
    sleep 1
    big="${shot%.png}-$size.png"
    import -display ":$display" -window root "$big" || fail "no screenshot at $size"
    kill "$console" 2>/dev/null || true
    wait "$console" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    [ "$(identify -format '%wx%h' "$big")" = "$size" ] || fail "the $size screenshot is not $size"
    black=$(/usr/bin/convert "$big" -scale '80x45!' -colorspace gray -threshold 10% \
        -format '%[fx:round((1-mean)*w*h)]' info:)
    [ "$black" -eq 0 ] || fail "$black cells of the $size screenshot are black: not full-screen"
    # The width of the text and controls: the span of columns holding dark pixels.
    span=$(/usr/bin/convert "$big" -colorspace gray -threshold 40% -negate -trim \
        -format '%w' info:)
    echo "kiosk: screenshot $big (full-screen, content $span px wide)"
    [ "$span" -gt "$widest" ] || fail "the log-in screen did not grow at $size ($span px)"
    widest=$span
done
echo "kiosk: passed"
