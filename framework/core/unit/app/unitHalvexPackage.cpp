/*
 * Finds, loads and starts runtime packages, and later runs their finalize exports. LoadPackage
 * moves the work to the application's thread when it is called on another thread. loadOnThisThread
 * resolves the path through PackageFilePath, skips paths already recorded, opens the library and
 * runs its initialize export; only after that does it record the path and the finalize export
 * under g_loadedMutex. FinalizeLoadedPackages takes the recorded finalizers out in one swap and
 * runs them in reverse load order. PackageCheckPasses compares a file's SHA-256 with the value the
 * deployment lists for it.
 */
#include "framework/core/unit/app/unitHalvexPackage.h"

#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/HalvexPaths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSet>
#include <QThread>
#include <vector>

#include <dlfcn.h>
#include <exception>
#include <mutex>

namespace {

std::mutex g_loadedMutex;
QSet<QString> g_loaded;               // paths of the packages loaded so far (main thread writes)
// Holds one entry per loaded package, including null for a package with no finalize export, so the
// order matches the order in g_loaded insertion.
std::vector<void (*)()> g_finalizers; // their finalize exports (null: none), in load order

QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// "libx.so" -> "x": the stem of the package's start-up export "<stem>_initialize".
QString packageStem(const QString &fileName)
{
    QString stem = fileName;
    if (stem.startsWith(QLatin1String("lib")))
        stem.remove(0, 3);
    // The first ".so" ends the stem, so "libx.so.2" still gives "x"; a name without ".so" keeps
    // all of its text after the "lib" is removed.
    const qsizetype so = stem.indexOf(QLatin1String(".so"));
    return so >= 0 ? stem.left(so) : stem;
}

void loadOnThisThread(const QString &name)
{
    if (IsMainApplication())
        throw EPackageError(
            QStringLiteral("Cannot load package %1: a program with the core compiled in loads no "
                           "packages")
                .arg(name));
    const QString path = PackageFilePath(name);
    if (path.isEmpty())
        throw EPackageError(
            QStringLiteral("Cannot load package %1: not a file name in the program folder").arg(name));
    {
        std::scoped_lock lock(g_loadedMutex);
        // The lock is released before dlopen and initialize because those run package code; only
        // the check and the final insert are guarded.
        if (g_loaded.contains(path))
            return;
    }
    // dlopen itself: this is the package loader (its own error text, optional entry points).
    void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char *error = ::dlerror();
        throw EPackageError(QStringLiteral("Cannot load package %1 (%2): %3")
                                .arg(name, path, QString::fromLocal8Bit(error ? error : "unknown error")));
    }
    // Only the file name gives the stem: "/root/bin/libx.so" looks up "x_initialize" and
    // "x_finalize".
    const QString stem = packageStem(path.mid(path.lastIndexOf(u'/') + 1));
    const auto start =
        reinterpret_cast<void (*)()>(::dlsym(handle, (stem + QStringLiteral("_initialize")).toUtf8()));
    const auto stop =
        reinterpret_cast<void (*)()>(::dlsym(handle, (stem + QStringLiteral("_finalize")).toUtf8()));
    // Loaded only once its initialize returned: one that raised is tried again on the next load.
    if (start)
        start();
    {
        std::scoped_lock lock(g_loadedMutex);
        g_loaded.insert(path);
        g_finalizers.push_back(stop);
    }
    // The handle is dropped: with RTLD_NODELETE the package stays for the rest of the run.
    ::dlclose(handle);
}

} // namespace

QString PackageFilePath(const QString &Name)
{
    namespace paths = halvex::platform::paths;
    // An empty result covers an unsafe name and missing globals or root; loadOnThisThread turns it
    // into an EPackageError.
    if (!IsSafeFileName(Name) || !HalvexGlobals || HalvexGlobals->RootPath.isEmpty())
        return QString();
    const std::string file = paths::nativeProgramName(Name.toStdString());
    return QString::fromStdString(paths::withTrailingSlash(HalvexGlobals->RootPath.toStdString())) +
           latin1(paths::kBinDir) + QString::fromStdString(file);
}

void LoadPackage(const QString &Name)
{
    QCoreApplication *app = QCoreApplication::instance();
    // With no application object, or when already on its thread, the load runs here directly.
    if (!app || QThread::currentThread() == app->thread()) {
        loadOnThisThread(Name);
        return;
    }
    // The main thread may be waiting for the database lock: never hold it while waiting here.
    halvex::db::HalvexDBLock().AssertNotHeld("LoadPackage");
    // The exception is caught inside the queued call and rethrown here after the blocking call
    // returns, so the worker sees the same failure the main thread met.
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                loadOnThisThread(Name);
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

void LoadBplPackages(const QString &Packages)
{
    if (Packages.isEmpty())
        return;
    // Each piece is trimmed, so "a.bpl, b.bpl" loads both. An empty piece, such as one after a
    // trailing comma, is passed on as an empty name.
    for (const QString &name : Packages.split(QLatin1Char(',')))
        LoadPackage(name.trimmed());
}

bool PackageCheckPasses(const QString &FileName, const QString &Path)
{
    if (!HalvexDeploymentLoaded())
        return false;
    const auto &check = HalvexDeployment().PackageCheck;
    const auto it = check.constFind(FileName);
    if (it == check.constEnd())
        return false;
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the whole file; a read error gives false and no digest is compared.
    if (!hash.addData(&file))
        return false;
    return hash.result() == it.value();
}

void FinalizeLoadedPackages()
{
    std::vector<void (*)()> finalizers;
    {
        std::scoped_lock lock(g_loadedMutex);
        // Swapped out under the lock so each finalizer runs at most once, even on a second call,
        // and no lock is held while package code runs.
        finalizers.swap(g_finalizers);
    }
    for (auto it = finalizers.rbegin(); it != finalizers.rend(); ++it) {
        if (!*it)
            continue;
        try {
            (*it)();
        } catch (const std::exception &e) {
            // A failing finalizer is logged and the loop goes on to the packages loaded before it.
            LogCaughtException(QStringLiteral("Finalizing a runtime package"), e);
        }
    }
}
