/*
 * A page frame that shows a plugin's window inside pnlClient. On refresh it uses the plugin
 * HalvexPluginHelper has registered under the module name, or else loads one of its own, which it
 * keeps in FOwnedPlugin unless it is the resident plugin given to the helper. It then activates
 * the plugin into the panel. A resize filter keeps the plugin window filling the panel. On
 * deactivation a registered plugin is only made inactive, while an owned one is unloaded and
 * freed.
 */
#include "framework/core/plugin/frameDLL.h"

#include "framework/core/unit/system/unitHalvexException.h"

#include <QEvent>

namespace {
THalvexClassRegistrar<THalvexDLLFrame> g_registerDLLFrame("THalvexDLLFrame");
}

THalvexDLLFrame::THalvexDLLFrame(QWidget *AOwner) : THalvexCustomFrame(AOwner)
{
    // The filter lets eventFilter follow resizes of the panel.
    pnlClient->installEventFilter(this);
}

THalvexDLLFrame::~THalvexDLLFrame()
{
    // The own plugin unloads while its panel still exists; a registered one stays loaded.
    FOwnedPlugin.reset();
}

void THalvexDLLFrame::DoRefresh()
{
    THalvexCustomFrame::DoRefresh();
    THalvexModule *module = Module();
    // A module without a URL has no plugin, and the page shows only the base frame.
    if (!module || module->URL.isEmpty())
        return;
    THalvexPlugin *registered =
        HalvexPluginHelper ? HalvexPluginHelper->GetPlugin(module->ModuleName) : nullptr;
    if (registered) {
        Plugin = registered;
    } else if (!FOwnedPlugin || !FOwnedPlugin->Loaded() || FOwnedPlugin->PluginName != module->ModuleName) {
        // A page opened again while its plugin is still loaded keeps that plugin.
        auto plugin = std::make_unique<THalvexPlugin>();
        plugin->PluginName = module->ModuleName;
        plugin->DLLFileName = module->URL;
        plugin->RequireCheck = module->Dynamic;
        FOwnedPlugin.reset();
        // The helper then owns the resident plugin, and Plugin points to what PutPlugin returns.
        if (plugin->PluginName == QLatin1String(kResidentPluginName) && HalvexPluginHelper) {
            Plugin = HalvexPluginHelper->PutPlugin(std::move(plugin));
        } else {
            FOwnedPlugin = std::move(plugin);
            Plugin = FOwnedPlugin.get();
        }
        Plugin->Load();
        QObject *mainForm = GetMainForm();
        // The main form's widget pointer is passed as the plugin's parent handle.
        Plugin->Init(0, reinterpret_cast<THalvexPluginHandle>(qobject_cast<QWidget *>(mainForm)));
    } else {
        Plugin = FOwnedPlugin.get();
    }
    // The handle Active returns is stored, and placePluginWindow does nothing while it is not
    // positive.
    Plugin->DLLMainFormHandle = Plugin->Active(pnlClient);
    Plugin->DLLParentHandle = pnlClient;
    placePluginWindow();
}

void THalvexDLLFrame::SetActive(bool Value)
{
    THalvexCustomFrame::SetActive(Value);
    if (Value || !Plugin)
        return;
    try {
        // A plugin that the helper has registered under this name keeps running, and the page only
        // deactivates it.
        if (HalvexPluginHelper && HalvexPluginHelper->GetPlugin(Plugin->PluginName) == Plugin) {
            Plugin->Inactive();
        } else {
            Plugin = nullptr;
            if (FOwnedPlugin)
                FOwnedPlugin->Unload();
            FOwnedPlugin.reset();
        }
    } catch (const std::exception &e) {
        // leaving the page goes on whatever the plugin does
        LogCaughtException(QStringLiteral("Deactivating the plugin of a page"), e);
        // A failure still frees the owned plugin, so leaving the page never keeps it loaded.
        FOwnedPlugin.reset();
    }
}

bool THalvexDLLFrame::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == pnlClient && Event->type() == QEvent::Resize)
        placePluginWindow();
    return THalvexCustomFrame::eventFilter(Watched, Event);
}

void THalvexDLLFrame::placePluginWindow()
{
    if (!Plugin || Plugin->DLLMainFormHandle <= 0)
        return;
    if (QWidget *window = Plugin->PluginWidget()) {
        // Fills the whole panel and brings the window above other children of the panel.
        window->setGeometry(0, 0, pnlClient->width(), pnlClient->height());
        window->raise();
    }
}
