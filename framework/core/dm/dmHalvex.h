#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/dm/dmCustomMain.h"

// The data module of the local database <root>/data/HalvexDB.db, through which every query of
// every package reaches the file. The host program creates it (into HalvexDM) before anything
// queries the database, after the deployment settings are loaded, and frees it at its end.
class HALVEX_CORE_EXPORT THalvexDM : public TCustomMainDM
{
public:
    // The database of HalvexGlobals->RootPath, opened at once (throws EDatabaseError).
    THalvexDM();
    // The database of the given root (with or without trailing "/"), opened at once.
    explicit THalvexDM(const QString &rootPath);
    ~THalvexDM() override;

    // "<root>/data/HalvexDB.db" for a root.
    static QString DatabaseFileOf(const QString &rootPath);
};

// Set by the host program that creates the data module; null otherwise.
extern HALVEX_CORE_EXPORT THalvexDM *HalvexDM;
