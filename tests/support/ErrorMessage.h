#pragma once

#include "framework/core/unit/system/unitHalvexException.h"

#include <QString>

namespace halvex::test {

// The message of the EHalvexError (or derived) that f throws; empty when it throws none.
template <class F> QString errorOf(F &&f)
{
    try {
        f();
    } catch (const EHalvexError &e) {
        return e.Message();
    }
    return QString();
}

} // namespace halvex::test
