#!/usr/bin/env bash
# A suite run leaves the temporary folder, the user's runtime folder and the programs' folder as they were.
# Run by CTest twice, around every other test (a fixture): "begin" notes what is there, "end" fails, naming
# them, on what the run left: anything in a temporary folder private to the run (scripts/test gives the run
# one and marks it with HALVEX_SUITE_TMPDIR; a shared one is not checked, other programs use it too), a new
# halvex-* entry in the session's runtime folder, a log beside the programs in bin/. "begin" also empties the
# home folder CTest gives the tests (<build>/test-home).
#   suite-leaves-nothing.sh begin|end <build folder>
set -euo pipefail
if [ "${1:-}" = -h ] || [ "${1:-}" = --help ]; then
    echo "usage: suite-leaves-nothing.sh begin|end <build folder>"
    exit 0
fi
STEP="$1"
BUILD="$(cd "$2" && pwd)"
TRACE="$BUILD/suite-trace"
TMP="${TMPDIR:-/tmp}"
# The user's runtime folder: the session's; without one the local channel's own lies in the temporary folder.
RUNTIME="${XDG_RUNTIME_DIR:-}"

snapshot() {
    if [ -n "$RUNTIME" ] && [ -d "$RUNTIME" ]; then
        find "$RUNTIME" -maxdepth 1 -mindepth 1 -name 'halvex-*' -printf 'runtime %p\n'
    fi
    for name in HalvexLog.txt Log; do
        [ -e "$BUILD/bin/$name" ] && printf 'bin %s %s\n' "$BUILD/bin/$name" "$(stat -c %Y "$BUILD/bin/$name")"
    done
    true
}

case "$STEP" in
begin)
    rm -rf "$TRACE"
    mkdir -p "$TRACE"
    snapshot | sort >"$TRACE/before"
    # The tests' home folder (CTest gives every test this one, never the user's) starts empty.
    rm -rf "$BUILD/test-home"
    mkdir -p "$BUILD/test-home"
    echo "noted what the runtime folder and bin/ hold; emptied the tests' home folder"
    ;;
end)
    [ -f "$TRACE/before" ] || { echo "FAILED: no note of the run's beginning in $TRACE" >&2; exit 1; }
    failures=0
    snapshot | sort >"$TRACE/after"
    left="$(comm -13 "$TRACE/before" "$TRACE/after")"
    if [ -n "$left" ]; then
        echo "FAILED: the run left behind:" >&2
        echo "$left" >&2
        failures=$((failures + 1))
    fi
    if [ -n "${HALVEX_SUITE_TMPDIR:-}" ] && [ "$HALVEX_SUITE_TMPDIR" = "$TMP" ]; then
        # The notification pages' folder is the system's own, one per user and reused by every process of the
        # user (each removes its pages): only pages in it count.
        left="$(find "$TMP" -mindepth 1 -maxdepth 2 ! -path "$TMP/halvex-notices-$(id -u)" | sort)"
        if [ -n "$left" ]; then
            echo "FAILED: the run left in its temporary folder $TMP:" >&2
            echo "$left" >&2
            failures=$((failures + 1))
        else
            echo "the run's own temporary folder $TMP is empty"
        fi
    else
        echo "the temporary folder $TMP is shared with other programs: not checked (scripts/test gives the run its own)"
    fi
    rm -rf "$TRACE"
    [ "$failures" = 0 ] || exit 1
    echo "the runtime folder and bin/ are as they were"
    ;;
*)
    echo "usage: suite-leaves-nothing.sh begin|end <build folder>" >&2
    exit 2
    ;;
esac
