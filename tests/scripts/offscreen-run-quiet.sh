#!/usr/bin/env bash
# scripts/run --offscreen as a person runs it (the build already made: cmake is a stand-in), over a build
# folder of its own that shares the build's programs: it saves its pictures, and its stderr carries none
# of the offscreen platform's notices of the window features it lacks.
#   offscreen-run-quiet.sh <source folder> <build folder>
set -euo pipefail
SRC="$(cd "$1" && pwd)"
BUILD="$(cd "$2" && pwd)"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/halvex-offscreen-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
mkdir -p "$WORK/stubs" "$WORK/build" "$WORK/registry" "$WORK/config"
printf '#!/bin/sh\nexit 0\n' >"$WORK/stubs/cmake"
chmod +x "$WORK/stubs/cmake"
ln -s "$BUILD/bin" "$WORK/build/bin"

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u QT_LOGGING_RULES -u XDG_RUNTIME_DIR \
    PATH="$WORK/stubs:$PATH" HALVEX_BUILD_DIR="$WORK/build" HALVEX_REGISTRY_DIR="$WORK/registry" \
    XDG_CONFIG_HOME="$WORK/config" timeout 280 "$SRC/scripts/run" --offscreen >"$WORK/out" 2>"$WORK/err" ||
    status=$?
[ "$status" = 0 ] || fail "scripts/run --offscreen exits $status: $(head -c 2000 "$WORK/err")"
for picture in login main desktop settings about; do
    [ -s "$WORK/build/root/$picture.png" ] || fail "no $picture picture"
done
if grep -E "does not support|^qt\.qpa" "$WORK/err"; then
    fail "the platform's notices reach stderr"
fi
echo "offscreen run: quiet"
