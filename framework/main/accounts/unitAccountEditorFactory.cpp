/*
 * Maps an account type to its editor frame through a cached read of the code table
 * "HALVEX.ACCOUNTEDITOR.CLASS" and creates the frame from its registered class name. Account types
 * themselves are read uncached from "HALVEX.ACCOUNT.TYPE".
 */
#include "framework/main/accounts/unitAccountEditorFactory.h"

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/catalogue/unitHalvexMisc.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/main/accounts/frameHalvexAccountEditor.h"

#include <QMap>
#include <mutex>

namespace {

// The cached table together with the database file name and generation it was read for; Lock
// guards every field.
struct TEditorClasses
{
    std::mutex Lock;
    QString Database;
    quint64 Generation = 0;
    QMap<QString, QString> Classes;
};

// The table is read once per opened database file (a new session root opens another one).
QString editorClassOf(const QString &AccountType)
{
    static TEditorClasses cache;
    std::scoped_lock lock(cache.Lock);
    if (!HalvexDM || !HalvexMiscHelper)
        return {};
    // Re-reads the table when either the file name or the data module's generation differs from
    // the cached pair. A type without a row yields an empty class name.
    if (cache.Database != HalvexDM->FileName() || cache.Generation != HalvexDM->Generation()) {
        cache.Classes = HalvexMiscHelper->PrepareCodeTable(QStringLiteral("HALVEX.ACCOUNTEDITOR.CLASS"));
        cache.Database = HalvexDM->FileName();
        cache.Generation = HalvexDM->Generation();
    }
    return cache.Classes.value(AccountType);
}

} // namespace

THalvexAccountEditorFrame *TAccountEditorFactory::GetAccountEditor(const QString &AccountType)
{
    try {
        const QString className = editorClassOf(AccountType);
        if (className.isEmpty())
            return nullptr;
        // Exceptions from the lookup or the creation are logged and give nullptr.
        return CreateHalvexObjectAs<THalvexAccountEditorFrame>(className);
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("GetAccountEditor"), e);
        return nullptr;
    }
}

std::map<QString, QString> TAccountEditorFactory::GetAccountTypes()
{
    std::map<QString, QString> types;
    if (!HalvexMiscHelper)
        return types;
    const QMap<QString, QString> rows =
        HalvexMiscHelper->PrepareCodeTable(QStringLiteral("HALVEX.ACCOUNT.TYPE"));
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        types[it.key()] = it.value();
    return types;
}
