/*
 * Turns a session root into the main database's file path and opens that file during construction,
 * so a constructed THalvexDM is already connected; the default constructor takes its root from the
 * session globals.
 */
#include "framework/core/dm/dmHalvex.h"

#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "platform/HalvexPaths.h"

THalvexDM *HalvexDM = nullptr;

namespace {

QString rootOfGlobals()
{
    if (!HalvexGlobals)
        throw EDatabaseError(QStringLiteral("The session globals do not exist; the database has no root"));
    return HalvexGlobals->RootPath;
}

} // namespace

QString THalvexDM::DatabaseFileOf(const QString &rootPath)
{
    QString root = rootPath;
    // An empty root gets no slash and yields the file constant alone.
    if (!root.isEmpty() && !root.endsWith(u'/'))
        root += u'/';
    const std::string_view file = halvex::platform::paths::kDatabaseFile;
    return root + QString::fromLatin1(file.data(), static_cast<qsizetype>(file.size()));
}

THalvexDM::THalvexDM() : THalvexDM(rootOfGlobals()) {}

THalvexDM::THalvexDM(const QString &rootPath) : TCustomMainDM(DatabaseFileOf(rootPath))
{
    OpenDB();
}

THalvexDM::~THalvexDM() = default;
