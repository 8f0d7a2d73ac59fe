#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/plugin/unitPluginAPI.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One plugin library (unitPluginAPI.h) of a catalogue module: PluginName is the module's name,
// DLLFileName its URL (a file name in <root>/bin/, "x.dll" meaning libx.so). Each call looks the
// export up afresh; a missing or failing export gives the error result (-1 or nothing). Main
// thread only.
class HALVEX_CORE_EXPORT THalvexPlugin
{
public:
    THalvexPlugin();
    // Unloads a loaded library (errors ignored).
    ~THalvexPlugin();
    THalvexPlugin(const THalvexPlugin &) = delete;
    THalvexPlugin &operator=(const THalvexPlugin &) = delete;

    bool Loaded() const { return FLoaded; }
    bool IsActive() const { return FActive; }
    void *PluginHandle() const { return FPluginHandle; }

    // Throws EHalvexError "加载插件失败： "<message>"" (an already loaded plugin, a name that is
    // not a file of <root>/bin/, a library that fails the package check or does not load).
    void Load();
    // Inactive (when active) and Fini, errors ignored; the widgets of the host panel deleted;
    // the library freed. Throws EHalvexError "卸载插件失败： "<message>"".
    void Unload();

    int Init(THalvexPluginHandle AppHandle, THalvexPluginHandle MainFormHandle);
    int Fini(THalvexPluginHandle ParentHandle);
    int GetVersion();
    int Refresh();
    std::optional<QString> GetDescription();
    std::optional<QString> GetVendor();
    std::optional<QString> Exec(const QString &Cmd);
    // The plugin's widget made inside Parent; marks the plugin active. -1 on failure.
    THalvexPluginHandle Active(QWidget *Parent);
    // Marks it inactive; nothing when the library has no Inactive export.
    int Inactive();

    // The child of DLLParentHandle whose address Active returned; null when there is none.
    QWidget *PluginWidget() const;

    QString PluginName;
    QString UIEntry; // not used
    QString DLLFileName;
    THalvexPluginHandle DLLMainFormHandle = 0;
    QPointer<QWidget> DLLParentHandle;
    // The library was named by a row the server sent: it loads only when the deployment's
    // package check lists it with its digest.
    bool RequireCheck = false;

private:
    void *symbol(const char *name) const;

    bool FLoaded = false;
    bool FActive = false;
    void *FPluginHandle = nullptr;
};

// The plugins that stay loaded for the whole run, by name (compared without case; a second
// registration of a name adds an entry that look-ups do not find). Owns them.
class HALVEX_CORE_EXPORT THalvexPluginHelper
{
public:
    THalvexPluginHelper();
    // Frees (and so unloads) every registered plugin.
    ~THalvexPluginHelper();
    THalvexPluginHelper(const THalvexPluginHelper &) = delete;
    THalvexPluginHelper &operator=(const THalvexPluginHelper &) = delete;

    THalvexPlugin *GetPlugin(const QString &PluginName) const;
    THalvexPlugin *PutPlugin(std::unique_ptr<THalvexPlugin> Plugin);
    // Takes the first plugin of that name out; the caller owns it. Null when none.
    std::unique_ptr<THalvexPlugin> RemovePlugin(const QString &PluginName);

private:
    std::vector<std::unique_ptr<THalvexPlugin>> FPlugins;
};

// Created by halvex_core_initialize, freed (and set to null) by halvex_core_finalize.
extern HALVEX_CORE_EXPORT THalvexPluginHelper *HalvexPluginHelper;

// The module name whose plugin stays loaded for the whole run (compared with case).
inline constexpr const char kResidentPluginName[] = "BG_IM";

// The host callback handed to Init (exposed for tests).
extern "C" HALVEX_CORE_EXPORT const char *HalvexPluginGetEnvValue(const char *Name);
