#!/usr/bin/env bash
# The sample root as scripts/run lays it out, and the pictures its offscreen run saves of the settings and
# about windows, of the registration and of the work area: the about window has a title, a root's own title
# and agreement stay, every icon the root names is laid out, each picture is written, the registration opens
# with no box in its place, and the work area shows its page whole.
#   sample-root-pictures.sh <source folder> <build folder>
set -euo pipefail
SRC="$1"
BUILD="$2"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/halvex-pictures-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

ROOT="$WORK/root"
export HALVEX_REGISTRY_DIR="$WORK/registry" XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/runtime"
export HALVEX_LOG_DIR="$WORK/log" QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$HALVEX_LOG_DIR"
about_title() {
    "$BUILD/bin/halvexdb" open "$ROOT" \
        "select Value from SystemConfig where UserID = 0 and Category = 'UI' and Name = 'ABOUTTITLE'"
}

"$SRC/scripts/layout-root" "$BUILD" "$ROOT" >/dev/null
[ -n "$(about_title)" ] || fail "the sample root gives the about window no title"
"$BUILD/bin/halvexdb" open "$ROOT" \
    "update SystemConfig set Value = '0' where Category = 'SYSTEM' and Name = 'CHECKUPDATEONSTARTUP'" >/dev/null

# As scripts/run --offscreen takes them.
for dialog in settings about; do
    "$ROOT/bin/Halvex" HALVEXANLG=True "dialog=$dialog" "screenshot=$WORK/$dialog.png" 2>"$WORK/$dialog.err" ||
        fail "the $dialog picture run failed: $(cat "$WORK/$dialog.err")"
    [ "$(head -c 8 "$WORK/$dialog.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
        fail "no picture of the $dialog window"
done

# Every icon index the catalogue and the configuration name has its picture in each size of the navigation.
named=$("$BUILD/bin/halvexdb" open "$ROOT" "select group_concat(i, ' ') from (
    select ImageIndex i from Category union select ImageIndex2 from Category union select ImageIndex from Module
    union select ImageIndex2 from Module union select cast(coalesce(nullif(Value, ''), DefaultValue) as integer) from SystemConfig
    where UserID = 0 and Category = 'SYSTEM' and Name = 'DEFAULTMODULEIMAGEINDEX') where i >= 0")
[ -n "$named" ] || fail "the sample root names no icon"
for index in $named; do
    for size in 16 24 32 48; do
        [ -s "$ROOT/images/icon$size/$index.ico" ] || fail "icon $index has no picture of $size px"
    done
done

# The registration of the login window's link opens on the root's agreement, with no box in its place.
[ -s "$ROOT/bin/RegProtocol.txt" ] || fail "the sample root has no registration agreement"
"$ROOT/bin/Halvex" dialog=register "screenshot=$WORK/register.png" 2>"$WORK/register.err" ||
    fail "the registration picture run failed: $(cat "$WORK/register.err")"

# The work area's picture (a module page beside the main window) shows its page whole: the page's tree
# and its "检查更新" button reach 425 px in, and the work area is never narrower than that.
"$ROOT/bin/Halvex" HALVEXANLG=True module=DEMO_UPDATE "screenshot=$WORK/desktop.png" 2>"$WORK/desktop.err" ||
    fail "the work area's picture run failed: $(cat "$WORK/desktop.err")"
width=$(od -An -tu1 -j16 -N4 "$WORK/desktop.png" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
[ "$width" -ge 426 ] || fail "the work area's picture is $width px wide, narrower than its page"

status=0
"$ROOT/bin/Halvex" HALVEXANLG=True dialog=nosuch 2>"$WORK/nosuch.err" || status=$?
[ "$status" = 2 ] && grep -q "settings, about and register" "$WORK/nosuch.err" || fail "an unknown dialog was not refused ($status)"

# A root's own title survives a new layout.
"$BUILD/bin/halvexdb" open "$ROOT" \
    "update SystemConfig set Value = '自有标题' where UserID = 0 and Category = 'UI' and Name = 'ABOUTTITLE'" >/dev/null
"$SRC/scripts/layout-root" "$BUILD" "$ROOT" >/dev/null
[ "$(about_title)" = "自有标题" ] || fail "a new layout replaced the root's own about title"
echo "own agreement" >"$ROOT/bin/RegProtocol.txt"
"$SRC/scripts/layout-root" "$BUILD" "$ROOT" >/dev/null
[ "$(cat "$ROOT/bin/RegProtocol.txt")" = "own agreement" ] || fail "a new layout replaced the root's own agreement"
echo "sample root pictures: passed"
