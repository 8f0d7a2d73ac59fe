#!/usr/bin/env bash
# A start that cannot go on is told on the display: with a damaged database the loader and the main program
# each show one skinned box (the system's own box window, "自定义提示框"), write the English detail to standard
# error and end with 1 once the box is answered; a second start meanwhile brings the main program's box to the
# front. Runs on a display of its own (xvfb-run -a).
#   start-failure-boxes.sh <source folder> <build folder>
set -euo pipefail
SRC="$1"
BUILD="$2"
if [ -z "${HALVEX_BOXES_ON_DISPLAY:-}" ]; then
    exec env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY HALVEX_BOXES_ON_DISPLAY=1 \
        xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
WORK="$(mktemp -d "${TMPDIR:-/tmp}/halvex-boxes-XXXXXX")"
cleanup() {
    [ -z "${pid:-}" ] || kill "$pid" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
# The program's process has ended (bash may have reaped it already).
ended() { [ ! -e "/proc/$1" ] || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
# A failure tells the error output of the program under test too (a sanitizer's report goes there).
fail() {
    echo "FAILED: $*" >&2
    if [ -n "${program:-}" ] && [ -s "$WORK/$program.err" ]; then
        echo "--- $program's error output:" >&2
        cat "$WORK/$program.err" >&2
    fi
    exit 1
}

ROOT="$WORK/root"
export HALVEX_REGISTRY_DIR="$WORK/registry" XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/runtime"
export HALVEX_LOG_DIR="$WORK/log" QTWEBENGINE_DISABLE_SANDBOX=1
# Under the sanitizers: leaks inside the GL driver (no frame pointers) are told by a slow unwind only.
[ -z "${ASAN_OPTIONS:-}" ] || export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$HALVEX_LOG_DIR"
"$SRC/scripts/layout-root" "$BUILD" "$ROOT" >/dev/null
# A file shorter than one page of the cipher: damaged, whatever the key.
head -c 100 /dev/zero | tr '\0' 'x' >"$ROOT/data/HalvexDB.db"

for program in HalvexLoader Halvex; do
    "$ROOT/bin/$program" 2>"$WORK/$program.err" &
    pid=$!
    box=$(timeout 60 xdotool search --sync --onlyvisible --name '^自定义提示框$' | head -n 1) ||
        fail "$program showed no skinned box"
    [ "$(xdotool search --onlyvisible --name '^自定义提示框$' | wc -l)" = 1 ] || fail "$program showed more than one box"
    if [ "$program" = Halvex ]; then
        # A second start while the box is open, another program in front: the box comes to the front.
        xmessage -name halvexother "another program" 2>/dev/null &
        other=$!
        front=$(timeout 60 xdotool search --sync --onlyvisible --classname '^halvexother$' | head -n 1) ||
            fail "the other program showed no window"
        xdotool windowfocus --sync "$front"
        "$ROOT/bin/Halvex" 2>"$WORK/second.err" || fail "the second start ended with $?: $(cat "$WORK/second.err")"
        # The root's children, topmost first: the box above the other program's window.
        on_top() { xwininfo -root -children | grep -E "^ +($(printf '0x%x' "$box")|$(printf '0x%x' "$front")) " |
            head -n 1 | grep -q "$(printf '0x%x' "$box")"; }
        for _ in $(seq 600); do
            on_top && break
            sleep 0.1
        done
        on_top || fail "the second start did not bring the box to the front"
        xdotool windowfocus --sync "$box"
        kill "$other"
    fi
    status=0
    # Return answers the box once it has the keyboard: pressed again until the program ends.
    for _ in $(seq 120); do
        ended "$pid" && break
        xdotool key Return
        sleep 0.5
    done
    ended "$pid" || fail "$program did not end once its box was answered"
    wait "$pid" || status=$?
    pid=""
    [ "$status" = 1 ] || fail "$program ended with $status, not 1"
    grep -q "^$program: the local database cannot be opened: Database file is damaged" "$WORK/$program.err" ||
        fail "$program did not write the detail"
done
echo "start failure boxes: passed"
