#!/usr/bin/env bash
# Every script and program answers --help and -h with its usage on standard output and exit code 0, and
# does nothing else: the build tools and the package manager it might call are stand-ins that leave a
# mark, and no display is set.
#   help-answers.sh <source folder> <build folder>
set -euo pipefail
SRC="$(cd "$1" && pwd)"
BUILD="$(cd "$2" && pwd)"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/halvex-help-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/stubs"
for tool in cmake ninja ctest apt-get sudo clang clang++ dpkg-query; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 0\n' "$tool" "$WORK" >"$WORK/stubs/$tool"
    chmod +x "$WORK/stubs/$tool"
done
failures=0
check() {
    local name="$1" option="$2" out rc=0
    shift 2
    out="$(cd "$WORK" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$WORK/stubs:$PATH" \
        timeout 60 "$@" "$option" 2>"$WORK/err")" || rc=$?
    if [ "$rc" != 0 ]; then
        echo "FAILED: $name $option exits $rc: $(cat "$WORK/err")" >&2
        failures=$((failures + 1))
    elif [[ "$(head -n1 <<<"$out")" != "usage: "* ]]; then
        echo "FAILED: $name $option prints no usage line first: $out" >&2
        failures=$((failures + 1))
    fi
    if [ -e "$WORK/called" ]; then
        echo "FAILED: $name $option called $(cat "$WORK/called")" >&2
        rm -f "$WORK/called"
        failures=$((failures + 1))
    fi
}
for option in --help -h; do
    for script in run layout-root bench test fuzz setup check-layers; do
        check "scripts/$script" "$option" "$SRC/scripts/$script"
    done
    for program in Halvex HalvexLoader Vennor halvexdb halvex_configseed halvex_automationreg halvex_skinseed; do
        check "$program" "$option" "$BUILD/bin/$program"
    done
done
# Nothing was made where the commands ran.
leftovers="$(find "$WORK" -mindepth 1 -maxdepth 1 ! -name stubs ! -name err)"
[ -z "$leftovers" ] || { echo "FAILED: left behind: $leftovers" >&2; failures=$((failures + 1)); }
[ "$failures" = 0 ] || exit 1
echo "every --help and -h answered with its usage"
