#!/usr/bin/env bash
# halvexdb create that fails names itself on every error line and leaves no data folder behind.
# Usage: HalvexdbCreateTest.sh <halvexdb>
set -u
tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$tool" deploy "$work/site.deploy" >/dev/null || fail "deploy"
printf 'CREATE TABLE broken (\n' >"$work/bad-schema.sql"
printf -- '-- empty\n' >"$work/seed.sql"

# case name | extra arguments
while IFS='|' read -r name args; do
  root="$work/$name"
  # shellcheck disable=SC2086
  "$tool" create "$root" --deploy "$work/site.deploy" $args 2>"$work/err" >/dev/null
  code=$?
  [ "$code" -eq 1 ] || fail "$name: exit code $code"
  [ -s "$work/err" ] || fail "$name: no error line"
  if grep -qv '^halvexdb: ' "$work/err"; then fail "$name: error line without the tool's name: $(cat "$work/err")"; fi
  [ ! -e "$root/data" ] || fail "$name: left $root/data"
done <<CASES
missing schema|--schema $work/none.sql --seed $work/seed.sql
schema that does not run|--schema $work/bad-schema.sql --seed $work/seed.sql
CASES

# A data folder that was there before stays.
mkdir -p "$work/kept/data"
"$tool" create "$work/kept" --deploy "$work/site.deploy" --schema "$work/bad-schema.sql" --seed "$work/seed.sql" \
  2>/dev/null >/dev/null && fail "kept: succeeded"
[ -d "$work/kept/data" ] || fail "kept: removed a data folder it did not make"
echo "ok"
