/*
 * Adjusts the base update engine for the loader. A principal is requested only while the globals
 * exist and name a positive current user. Package scripts run from the database folder script to
 * the shell commands, and downloads use the loader's range size.
 */
#include "loader/unitHalvexLoaderEngineVariant.h"

#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "update/unitHalvexUpdateType.h"

std::unique_ptr<Principal> THalvexLoaderEngineVariant::CheckPrincipal() const
{
    // Without a current user no default profile is sent.
    if (!HalvexGlobals || HalvexGlobals->CurrentUser <= 0)
        return nullptr;
    return THalvexUpdateEngineVariant::CheckPrincipal();
}

std::vector<TPackageScriptStep> THalvexLoaderEngineVariant::ScriptOrder() const
{
    return {TPackageScriptStep::FolderDBUpdateScript, TPackageScriptStep::DBUpdateScript,
            TPackageScriptStep::SqlCommand, TPackageScriptStep::ShellCommand};
}

qint64 THalvexLoaderEngineVariant::DownloadChunkBytes() const
{
    return kLoaderRangeBytes;
}
