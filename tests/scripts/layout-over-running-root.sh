#!/usr/bin/env bash
# A root laid out again (as a second scripts/run does) while its main program runs: the running program
# keeps the files it mapped (they are replaced by rename, never overwritten), keeps running and still
# answers a second start.
#   layout-over-running-root.sh <source folder> <build folder>
set -euo pipefail
SRC="$1"
BUILD="$2"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/halvex-layout-XXXXXX")"
PID=""
cleanup() {
    if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then
        kill -KILL "$PID" 2>/dev/null || true
        wait "$PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

ROOT="$WORK/root"
export HALVEX_REGISTRY_DIR="$WORK/registry" XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/runtime"
export HALVEX_LOG_DIR="$WORK/log" QT_QPA_PLATFORM=offscreen
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$HALVEX_LOG_DIR"

"$SRC/scripts/layout-root" "$BUILD" "$ROOT" >/dev/null
"$BUILD/bin/halvexdb" open "$ROOT" \
    "update SystemConfig set Value = '0' where Category = 'SYSTEM' and Name = 'CHECKUPDATEONSTARTUP'" >/dev/null
[ -f "$ROOT/images/skin/blue/common/Login.png" ] || fail "the default skin's login picture is missing"
[ -f "$ROOT/images/icon48/0.ico" ] || fail "the catalogue icons are missing"
for face in Confirm_1 cancel_2 Applay_3 CheckUpdate_4 Gb_1 Close_2 img1 Bj AppIcon; do
    [ -f "$ROOT/images/skin/blue/common/$face.png" ] || fail "the default skin's $face.png is missing"
done
# Only the system's own libraries: the build's test doubles stay out of a root.
for double in libhalvex_Vennor.so libhalvex_Gorranbase.so libhalvex_fakedravel.so libhalvex_testpackage.so; do
    [ -f "$BUILD/bin/$double" ] || fail "the build has no $double to leave out"
    [ ! -e "$ROOT/bin/$double" ] || fail "the test double $double was laid out"
done
[ -x "$ROOT/bin/Vennor" ] && [ -f "$ROOT/bin/libMerrow.so" ] || fail "a program or library of the system is missing"

"$ROOT/bin/Halvex" 2>"$WORK/first.err" &
PID=$!
LOCK="$XDG_RUNTIME_DIR/halvex-THalvexLoginForm-$(id -u)"
# Bounded wait for the program to hold its channel (lock with its PID, socket listening).
for _ in $(seq 600); do
    if [ -S "$LOCK.sock" ] && [ "$(head -n1 "$LOCK.lock" 2>/dev/null)" = "$PID" ]; then break; fi
    kill -0 "$PID" 2>/dev/null || fail "the first program ended: $(cat "$WORK/first.err")"
    sleep 0.1
done
[ -S "$LOCK.sock" ] || fail "the first program never took its channel"
core_inode="$(stat -c %i "$ROOT/bin/libhalvex_core.so")"

"$SRC/scripts/layout-root" "$BUILD" "$ROOT" >/dev/null

kill -0 "$PID" 2>/dev/null || fail "the running program died when the root was laid out again"
[ "$(stat -c %i "$ROOT/bin/libhalvex_core.so")" != "$core_inode" ] || fail "the library was overwritten in place"
grep -q "$ROOT/bin/libhalvex_core.so (deleted)" "/proc/$PID/maps" ||
    fail "the running program does not map the replaced library"
# A second start with the new files reaches the running program and ends.
second_err="$("$ROOT/bin/Halvex" 2>&1 >/dev/null)" || fail "the second start failed: $second_err"
[ -z "$second_err" ] || fail "the running program did not answer: $second_err"
kill -0 "$PID" 2>/dev/null || fail "the running program died"

kill -TERM "$PID"
status=0
wait "$PID" || status=$?
PID=""
case "$status" in
134 | 135 | 136 | 139) fail "the running program crashed (status $status)" ;;
esac
