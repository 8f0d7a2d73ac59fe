#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/plugin/unitPlugin.h"
#include "framework/core/ui/frameHalvexCustom.h"

#include <memory>

// The frame of a module that is a plugin library: the module's ModuleName is the plugin's name and
// its URL the library's file name in <root>/bin/. Each refresh activates the plugin inside the
// client panel; leaving the page unloads it, except for the resident plugin (kResidentPluginName),
// which the registry keeps loaded and which is only made inactive. Registered as
// "THalvexDLLFrame".
class HALVEX_CORE_EXPORT THalvexDLLFrame : public THalvexCustomFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexDLLFrame(QWidget *AOwner = nullptr);
    ~THalvexDLLFrame() override;

    void SetActive(bool Value) override;
    // Loads (raising the load error), initialises and activates the plugin of the module.
    void DoRefresh() override;

    // The frame's plugin: the registered one (not owned) or the frame's own.
    THalvexPlugin *Plugin = nullptr;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    // Places the plugin's widget over the whole client panel, on top.
    void placePluginWindow();

    std::unique_ptr<THalvexPlugin> FOwnedPlugin;
};
