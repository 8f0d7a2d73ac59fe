#!/usr/bin/env bash
# The names every GoogleTest program of bin/ (test_*) lists are the same from run to run, so CTest's names
# stay the same from build to build: listed twice, the lists are equal, and no parameter shows as raw
# bytes ("N-byte object <...>", what Google Test prints for a case type without a printer: pointers and
# padding in those bytes change between runs and builds).
#   stable-test-names.sh <build folder>
set -euo pipefail
BUILD="$(cd "$1" && pwd)"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/halvex-names-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
failures=0
mapfile -t programs < <(find "$BUILD/bin" -maxdepth 1 -type f -perm -u+x -name 'test_*' | sort)
[ "${#programs[@]}" -gt 0 ] || { echo "FAILED: no test program found in $BUILD/bin" >&2; exit 1; }
for program in "${programs[@]}"; do
    name="$(basename "$program")"
    for run in 1 2; do
        if ! QT_QPA_PLATFORM=offscreen timeout 120 "$program" --gtest_list_tests >"$WORK/$run" 2>"$WORK/err"; then
            echo "FAILED: $name --gtest_list_tests: $(head -c 2000 "$WORK/err")" >&2
            failures=$((failures + 1))
            continue 2
        fi
    done
    if grep -n -- '-byte object <' "$WORK/1" >"$WORK/raw"; then
        echo "FAILED: $name lists parameters as raw bytes (give the case type a PrintTo):" >&2
        cat "$WORK/raw" >&2
        failures=$((failures + 1))
    fi
    if ! diff "$WORK/1" "$WORK/2" >"$WORK/diff"; then
        echo "FAILED: $name lists other names on a second run:" >&2
        cat "$WORK/diff" >&2
        failures=$((failures + 1))
    fi
done
[ "$failures" = 0 ] || exit 1
echo "${#programs[@]} test programs list the same names twice, no parameter as raw bytes"
