#!/usr/bin/env bash
# The tests that reach Unix sockets in their temporary folder pass from one longer than a socket address holds
# (107 bytes): another program's peer of the local channel, the channel's own socket tests, the private print
# scheduler. Their programs run here under such a folder, made inside the run's own.
#   long-temp-folder.sh <build folder>
set -euo pipefail
if [ "${1:-}" = -h ] || [ "${1:-}" = --help ]; then
    echo "usage: long-temp-folder.sh <build folder>"
    exit 0
fi
BUILD="$(cd "$1" && pwd)"
BASE="$(mktemp -d "${TMPDIR:-/tmp}/halvex-long-XXXXXX")"
trap 'rm -rf "$BASE"' EXIT
LONG="$BASE/$(printf 'x%.0s' {1..100})"
mkdir -p "$LONG"
failures=0
run() {
    if ! TMPDIR="$LONG" QT_QPA_PLATFORM=offscreen timeout 300 "$BUILD/bin/$1" --gtest_filter="$2" >"$BASE/out" 2>&1; then
        echo "FAILED: $1 --gtest_filter=$2 from a temporary folder of ${#LONG} bytes:" >&2
        tail -n 40 "$BASE/out" >&2
        failures=$((failures + 1))
    fi
}
run test_main_user 'BrandWindow.ContactIdOverTheChannelReachesTheRoster'
run test_platform_qt 'LocalChannelSocket.*'
run test_unit_printers 'Printers.*'
[ "$failures" = 0 ] || exit 1
echo "the socket tests pass from a temporary folder of ${#LONG} bytes"
