#!/usr/bin/env bash
# Every script of scripts/ (and .ci/run) and every program the build put in bin/ (found here, so a new one is covered
# without a change to this test) answers --help and -h with its usage on standard output and exit code 0,
# and does nothing else: the build tools and the package manager it might call are stand-ins that leave
# a mark, no display is set, and its working, home, temporary and log folders stay empty and no process
# it started outlives it.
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
# Where a command could leave something: each must be empty again after every command.
places=(cwd home tmp logs)
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
# Processes that carry this run's mark in their environment: whatever a command started and left running.
marked() {
    grep -lsxzF "HALVEX_HELP_MARK=$WORK" /proc/[0-9]*/environ | cut -d/ -f3 || true
}
check() {
    local name="$1" option="$2" out rc=0 left
    shift 2
    (cd "$WORK" && mkdir -p "${places[@]}")
    out="$(cd "$WORK/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR \
        -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u HALVEX_REGISTRY_DIR \
        HOME="$WORK/home" TMPDIR="$WORK/tmp" HALVEX_LOG_DIR="$WORK/logs" HALVEX_HELP_MARK="$WORK" \
        PATH="$WORK/stubs:$PATH" timeout 60 "$@" "$option" </dev/null 2>"$WORK/err")" || rc=$?
    if [ "$rc" != 0 ]; then
        fail "$name $option exits $rc: $(head -c 2000 "$WORK/err")"
    elif [[ "$(head -n1 <<<"$out")" != "usage: "* ]]; then
        fail "$name $option prints no usage line first: $(head -n 3 <<<"$out")"
    fi
    if [ -e "$WORK/called" ]; then
        fail "$name $option called $(cat "$WORK/called")"
        rm -f "$WORK/called"
    fi
    left="$(cd "$WORK" && find "${places[@]}" -mindepth 1 -maxdepth 2)"
    [ -z "$left" ] || fail "$name $option left behind: $left"
    (cd "$WORK" && rm -rf "${places[@]}")
    left="$(marked)"
    if [ -n "$left" ]; then
        fail "$name $option left running: $(for p in $left; do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done)"
        for p in $left; do kill -KILL "$p" 2>/dev/null || true; done
    fi
}
mapfile -t scripts < <(find "$SRC/scripts" -maxdepth 1 -type f -perm -u+x | sort)
# CI's entry passes its arguments on to scripts/test.
scripts+=("$SRC/.ci/run")
# Programs: executable files of bin/ that are no shared library.
mapfile -t programs < <(find "$BUILD/bin" -maxdepth 1 -type f -perm -u+x ! -name '*.so' ! -name '*.so.*' | sort)
[ "${#scripts[@]}" -gt 0 ] || fail "no script found in $SRC/scripts"
[ "${#programs[@]}" -gt 0 ] || fail "no program found in $BUILD/bin"
for option in --help -h; do
    for script in "${scripts[@]}"; do
        check "${script#"$SRC"/}" "$option" "$script"
    done
    for program in "${programs[@]}"; do
        check "$(basename "$program")" "$option" "$program"
    done
done
[ "$failures" = 0 ] || exit 1
echo "${#scripts[@]} scripts and ${#programs[@]} programs answered --help and -h with their usage"
