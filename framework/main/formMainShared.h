#pragma once

// What the main window's units share; not part of the window's interface.

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"

#include <QString>
#include <string_view>

namespace halvex::mainform {

inline QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Key: a checked name, ConfigKeyName("CATEGORY.NAME").
inline QString globalValue(const THalvexConfigKeyName &key)
{
    return HalvexSystemConfig ? HalvexSystemConfig->GetGlobalValue(key) : QString();
}

// The application root (empty before the globals exist).
inline QString rootPath()
{
    return HalvexGlobals ? HalvexGlobals->RootPath : QString();
}

} // namespace halvex::mainform
