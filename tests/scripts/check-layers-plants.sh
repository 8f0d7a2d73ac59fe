#!/usr/bin/env bash
# The layer check over a small planted tree: a clean tree passes; each planted include fails with a line
# naming the file and the fault, and the export header and Qt's generated files still resolve.
#   check-layers-plants.sh <source folder>
set -euo pipefail
CHECK="$(cd "$1" && pwd)/scripts/check-layers"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/halvex-layers-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
failures=0

# A tree of a few layers whose includes all keep the rules.
clean_tree() {
    rm -rf "$WORK/tree"
    mkdir -p "$WORK/tree"/{platform/qt,framework/core/unit/system,framework/core/dm,framework/core/xml}
    mkdir -p "$WORK/tree"/framework/main/{widgets,login,accounts,notices,settings}
    cd "$WORK/tree"
    printf '#pragma once\n' >platform/Plain.h
    printf '#pragma once\n#include "platform/Plain.h"\n' >platform/qt/Channel.h
    printf '#pragma once\n#define HALVEX_CORE_EXPORT\n' >framework/core/HalvexCoreExport.h
    printf '#pragma once\n#include "HalvexCoreExport.h"\n#include "platform/qt/Channel.h"\n' \
        >framework/core/unit/system/unitSystem.h
    printf '#include "framework/core/unit/system/unitSystem.h"\n#include "unitSystem.moc"\n' \
        >framework/core/unit/system/unitSystem.cpp
    printf '#pragma once\n#include "framework/core/unit/system/unitSystem.h"\n' >framework/core/dm/dmSystem.h
    printf '#pragma once\n' >framework/core/xml/unitXml.h
    printf '#pragma once\n#include "framework/core/dm/dmSystem.h"\n' >framework/main/widgets/NavBar.h
    printf '#pragma once\n#include "framework/main/widgets/NavBar.h"\n' >framework/main/login/unitLoginLogic.h
    printf '#pragma once\n#include "framework/main/widgets/NavBar.h"\n' >framework/main/notices/unitNotice.h
    printf '#pragma once\n' >framework/main/accounts/unitAccount.h
    printf '#pragma once\n' >framework/main/settings/dlgSettings.h
}

# case name | file to append to | include line | text the report must carry ("" means the check passes)
while IFS='|' read -r name file line expected; do
    [ -n "$name" ] || continue
    clean_tree
    [ -z "$file" ] || printf '%s\n' "$line" >>"$file"
    set +e
    output="$("$CHECK" "$WORK/tree" 2>&1)"
    rc=$?
    set -e
    if [ -z "$expected" ]; then
        [ "$rc" -eq 0 ] || { echo "FAILED $name: check failed on a clean tree: $output" >&2; failures=$((failures + 1)); }
    elif [ "$rc" -eq 0 ] || ! grep -qF -- "$expected" <<<"$output"; then
        echo "FAILED $name: rc $rc, expected \"$expected\" in: $output" >&2
        failures=$((failures + 1))
    fi
done <<'CASES'
clean tree|||
upward inside the shell|framework/main/widgets/NavBar.h|#include "framework/main/login/unitLoginLogic.h"|framework/main/widgets/NavBar.h:3: includes framework/main/login/unitLoginLogic.h
upward from the platform to a package's export header|platform/qt/Channel.h|#include "HalvexCoreExport.h"|platform/qt/Channel.h:3: includes framework/core/HalvexCoreExport.h
rooms of the shell that lean on nothing of each other|framework/main/accounts/unitAccount.h|#include "framework/main/notices/unitNotice.h"|framework/main/accounts/unitAccount.h:2: includes framework/main/notices/unitNotice.h (framework/main/notices) from framework/main/accounts
rooms of one layer|framework/main/settings/dlgSettings.h|#include "framework/main/notices/unitNotice.h"|includes framework/main/notices/unitNotice.h of framework/main/notices, a folder of its own layer
same layer, other folder|framework/core/xml/unitXml.h|#include "framework/core/dm/dmSystem.h"|a folder of its own layer
X11 in the window code|framework/main/widgets/NavBar.h|#include <xcb/xcb.h>|framework/main/widgets/NavBar.h:3: includes <xcb/xcb.h> (X11) in framework
Xlib in the core|framework/core/dm/dmSystem.h|#include <X11/Xlib.h>|framework/core/dm/dmSystem.h:3: includes <X11/Xlib.h> (X11) in framework
X11 in the Qt-bound stand-ins|platform/qt/Channel.h|#include <xcb/xcb.h>|
unresolvable quoted include|framework/core/dm/dmSystem.h|#include "unitSystemMissing.h"|includes "unitSystemMissing.h", which is no file of the tree
CASES

# A circle between two units of one folder.
clean_tree
printf '#pragma once\n#include "framework/core/unit/system/unitSystem.h"\n' >framework/core/unit/system/unitOther.h
printf '#include "framework/core/unit/system/unitOther.h"\n' >>framework/core/unit/system/unitSystem.h
if output="$("$CHECK" "$WORK/tree" 2>&1)" || ! grep -qF "include circle between" <<<"$output"; then
    echo "FAILED include circle: $output" >&2
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1
echo "every plant found, the clean tree passes"
