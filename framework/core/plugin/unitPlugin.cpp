/*
 * Loads plugin shared libraries and calls their exports, and keeps a registry of plugins that stay
 * loaded for the whole run. THalvexPlugin::Load opens the library and Unload closes it. Between
 * the two, each wrapper looks its export up again with dlsym and calls it through callExport, or
 * through its own try block for Active and Inactive. A missing export gives the wrapper's failure
 * value, and so does an export that throws, after the exception is logged. THalvexPluginHelper
 * owns the registered plugins, and destroying it unloads each of them.
 */
#include "framework/core/plugin/unitPlugin.h"

#include "framework/core/unit/app/unitHalvexPackage.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/config/unitHalvexLog.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include <QFile>

#include <dlfcn.h>
#include <string>

THalvexPluginHelper *HalvexPluginHelper = nullptr;

namespace {

QString quoted(const QString &text)
{
    // Wraps text in double quotes, so an empty name still shows up in a message as "".
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString loadFailure(const QString &what)
{
    return QStringLiteral("加载插件失败： ") + quoted(what);
}

// A plugin's text is only valid until its next call, so it is copied here at once. A null pointer,
// meaning a missing export, a throwing export or a plugin that returned nothing, becomes nullopt.
std::optional<QString> pluginText(const char *text)
{
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text);
}

// Called inside a catch: logs what a plugin's export threw, whatever its type.
void logPluginException(const QString &where) noexcept
{
    // The bare throw rethrows the exception being handled. Calling this outside a catch block
    // would call std::terminate.
    try {
        throw;
    } catch (const std::exception &e) {
        LogCaughtException(where, e);
    } catch (...) {
        LogCaughtException(where, EHalvexError(QStringLiteral("未知的异常")));
    }
}

// Calls an export when the library has it; Fail when it is missing or throws.
template <class Fn, class R, class... Args> R callExport(void *address, R fail, Args... args)
{
    // Fn is given explicitly and R is deduced from fail, so callers pass int32_t(-1) or a typed
    // null to pick the return type.
    if (!address)
        return fail;
    try {
        // Any exception that leaves the plugin's code is stopped here, so it never unwinds further
        // into the host.
        return reinterpret_cast<Fn>(address)(args...);
    } catch (...) {
        logPluginException(QStringLiteral("A plugin's export"));
        return fail;
    }
}

} // namespace

extern "C" const char *HalvexPluginGetEnvValue(const char *Name)
{
    // Kept per thread until the next call, so the plugin frees nothing and nothing leaks.
    thread_local std::string result;
    // A null Name is read as an empty text, and without a system configuration the name is echoed
    // back unexpanded.
    const QString name = QString::fromUtf8(Name ? Name : "");
    try {
        result = (HalvexSystemConfig ? HalvexSystemConfig->RevertString(name) : name).toUtf8().toStdString();
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("A plugin's environment value"), e);
        // When expansion fails the result is cleared, so the plugin still gets a valid empty
        // string and never a dangling pointer.
        result.clear();
    } catch (...) {
        LogCaughtException(QStringLiteral("A plugin's environment value"),
                           EHalvexError(QStringLiteral("未知的异常")));
        result.clear();
    }
    // The pointer stays valid until this thread calls the callback again and assigns a new value
    // to result.
    return result.c_str();
}

THalvexPlugin::THalvexPlugin() = default;

THalvexPlugin::~THalvexPlugin()
{
    // A plugin that was never loaded, or was already unloaded, has nothing to release.
    if (!FLoaded)
        return;
    try {
        Unload();
    } catch (const std::exception &e) {
        // a library that does not unload stays in memory; the object still goes
        LogCaughtException(QStringLiteral("Unloading a plugin"), e);
    }
}

void *THalvexPlugin::symbol(const char *name) const
{
    // Without an open library every export counts as missing, so each wrapper returns its failure
    // value.
    return FPluginHandle ? ::dlsym(FPluginHandle, name) : nullptr;
}

void THalvexPlugin::Load()
{
    try {
        if (FLoaded)
            throw EHalvexError(
                QStringLiteral("插件 ") +
                quoted(PluginName + QStringLiteral("（") + DLLFileName + QStringLiteral("）")) +
                QStringLiteral(" 已经调入！"));
        const QString path = PackageFilePath(DLLFileName);
        // Only the last path segment is given to the package check.
        const QString fileName = path.mid(path.lastIndexOf(u'/') + 1);
        if (path.isEmpty())
            throw EHalvexError(loadFailure(DLLFileName));
        if (RequireCheck && !PackageCheckPasses(fileName, path)) {
            if (HalvexLogHelper)
                HalvexLogHelper->WriteLog(QStringLiteral("unitPlugin"), QStringLiteral("Load"),
                                          QStringLiteral("插件库未通过校验：") + path,
                                          QStringLiteral("Error"), 1);
            throw EHalvexError(loadFailure(DLLFileName));
        }
        // dlopen itself: this is the plug-in loader, which closes the library again on unload.
        FPluginHandle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!FPluginHandle)
            throw EHalvexError(loadFailure(DLLFileName));
        // FLoaded is set only once the handle exists, so a failed Load leaves the plugin unloaded
        // and Load can be tried again.
        FLoaded = true;
    } catch (const EHalvexError &e) {
        // Every failure inside the try block is thrown again with the load-failure prefix added to
        // its message.
        throw EHalvexError(loadFailure(e.Message()));
    }
}

void THalvexPlugin::Unload()
{
    if (!FPluginHandle)
        return;
    try {
        if (FActive)
            Inactive();
        // Fini's own failures are already swallowed by callExport, which turns them into -1, so
        // unloading goes on regardless.
        if (FLoaded)
            Fini(reinterpret_cast<THalvexPluginHandle>(DLLParentHandle.data()));
        // The plugin's widgets run the library's code: they go before it does, at once.
        if (DLLParentHandle)
            qDeleteAll(DLLParentHandle->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
        // The state is reset before dlclose, so even when dlclose fails the object counts as
        // unloaded and its destructor will not try again.
        DLLMainFormHandle = 0;
        void *handle = FPluginHandle;
        FPluginHandle = nullptr;
        FLoaded = false;
        FActive = false;
        // dlerror is read straight away because its message only lasts until the next dl* call.
        if (::dlclose(handle) != 0) {
            const char *error = ::dlerror();
            throw EHalvexError(QString::fromLocal8Bit(error ? error : "dlclose"));
        }
    } catch (const EHalvexError &e) {
        throw EHalvexError(QStringLiteral("卸载插件失败： ") + quoted(e.Message()));
    }
}

int THalvexPlugin::Init(THalvexPluginHandle AppHandle, THalvexPluginHandle MainFormHandle)
{
    return callExport<THalvexPluginInit>(symbol(HALVEX_PLUGIN_INIT), int32_t(-1), AppHandle, MainFormHandle,
                                         &HalvexPluginGetEnvValue);
}

int THalvexPlugin::Fini(THalvexPluginHandle ParentHandle)
{
    return callExport<THalvexPluginFini>(symbol(HALVEX_PLUGIN_FINI), int32_t(-1), ParentHandle);
}

int THalvexPlugin::GetVersion()
{
    return callExport<THalvexPluginGetVersion>(symbol(HALVEX_PLUGIN_GETVERSION), int32_t(-1));
}

int THalvexPlugin::Refresh()
{
    return callExport<THalvexPluginRefresh>(symbol(HALVEX_PLUGIN_REFRESH), int32_t(-1));
}

std::optional<QString> THalvexPlugin::GetDescription()
{
    return pluginText(
        callExport<THalvexPluginGetText>(symbol(HALVEX_PLUGIN_GETDESCRIPTION), (const char *)nullptr));
}

std::optional<QString> THalvexPlugin::GetVendor()
{
    return pluginText(
        callExport<THalvexPluginGetText>(symbol(HALVEX_PLUGIN_GETVENDOR), (const char *)nullptr));
}

std::optional<QString> THalvexPlugin::Exec(const QString &Cmd)
{
    const QByteArray cmd = Cmd.toUtf8();
    return pluginText(
        callExport<THalvexPluginExec>(symbol(HALVEX_PLUGIN_EXEC), (const char *)nullptr, cmd.constData()));
}

THalvexPluginHandle THalvexPlugin::Active(QWidget *Parent)
{
    void *address = symbol(HALVEX_PLUGIN_ACTIVE);
    if (!address)
        return -1;
    try {
        const THalvexPluginHandle result =
            reinterpret_cast<THalvexPluginActive>(address)(reinterpret_cast<THalvexPluginHandle>(Parent));
        // FActive changes only when the export returns without throwing. A missing export or an
        // exception gives -1 and leaves the flag as it was.
        FActive = true;
        return result;
    } catch (...) {
        logPluginException(QStringLiteral("Activating a plugin"));
        return -1;
    }
}

int THalvexPlugin::Inactive()
{
    void *address = symbol(HALVEX_PLUGIN_INACTIVE);
    // With no Inactive export, FActive is left unchanged. Unload still clears it afterwards.
    if (!address)
        return 0;
    try {
        const int result = reinterpret_cast<THalvexPluginInactive>(address)();
        FActive = false;
        return result;
    } catch (...) {
        logPluginException(QStringLiteral("Deactivating a plugin"));
        return -1;
    }
}

QWidget *THalvexPlugin::PluginWidget() const
{
    // A handle of 0 or -1 (nothing activated, or a failed Active) matches no child.
    if (!DLLParentHandle || DLLMainFormHandle <= 0)
        return nullptr;
    // The handle is only compared with the addresses of real children and is never dereferenced,
    // so a bogus value from a plugin finds nothing.
    for (QWidget *child : DLLParentHandle->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (reinterpret_cast<THalvexPluginHandle>(child) == DLLMainFormHandle)
            return child;
    return nullptr;
}

THalvexPluginHelper::THalvexPluginHelper() = default;

THalvexPluginHelper::~THalvexPluginHelper()
{
    // Freed in reverse registration order, each unloading its library.
    while (!FPlugins.empty())
        FPlugins.pop_back();
}

THalvexPlugin *THalvexPluginHelper::GetPlugin(const QString &PluginName) const
{
    // The first case-insensitive match wins. For example, "bg_im" finds a plugin registered as
    // "BG_IM", and a later duplicate of a name is never found.
    for (const auto &plugin : FPlugins)
        if (plugin->PluginName.compare(PluginName, Qt::CaseInsensitive) == 0)
            return plugin.get();
    return nullptr;
}

THalvexPlugin *THalvexPluginHelper::PutPlugin(std::unique_ptr<THalvexPlugin> Plugin)
{
    // Duplicates are not checked. The pointer returned stays valid because the vector holds
    // unique_ptrs, which survive reallocation.
    FPlugins.push_back(std::move(Plugin));
    return FPlugins.back().get();
}

std::unique_ptr<THalvexPlugin> THalvexPluginHelper::RemovePlugin(const QString &PluginName)
{
    for (auto it = FPlugins.begin(); it != FPlugins.end(); ++it)
        if ((*it)->PluginName.compare(PluginName, Qt::CaseInsensitive) == 0) {
            std::unique_ptr<THalvexPlugin> plugin = std::move(*it);
            // Erasing the entry shifts the later plugins down, but only their unique_ptrs move, so
            // pointers handed out earlier stay valid.
            FPlugins.erase(it);
            return plugin;
        }
    return nullptr;
}
