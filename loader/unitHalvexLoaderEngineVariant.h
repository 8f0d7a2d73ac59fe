#pragma once

#include "update/unitHalvexUpdateEngine.h"

// The loader's revision of the update engine: a principal only for a current user, and HTTP
// downloads in ranges of kLoaderRangeBytes into a partial file that a later run resumes.
class THalvexLoaderEngineVariant : public THalvexUpdateEngineVariant
{
public:
    std::unique_ptr<Principal> CheckPrincipal() const override;
    qint64 DownloadChunkBytes() const override;
    // The package's "update/dbupdate.sql", then its "dbupdate.sql", its SQL text and commands.
    std::vector<TPackageScriptStep> ScriptOrder() const override;
    bool KeepsForceUpdate() const override { return true; }
};

// Each ranged GET asks for "from-(from + 204800)", both ends inclusive.
inline constexpr qint64 kLoaderRangeBytes = 204801;
