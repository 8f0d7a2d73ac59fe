#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include <QByteArray>
#include <QString>

// Runtime packages: shared libraries in <root>/bin/ that register their classes (frames, forms,
// handlers) with the class registry when they load. A package name as the system's data writes
// it ("x.bpl") is the file bin/libx.so of the root of the session globals.
//
// - Only single file names load, and only from <root>/bin/ by absolute path: no search path.
// - Loading runs on the main thread (RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE); a worker hands the
//   load to the main thread and waits, so it must not hold the database lock then.
// - A package is loaded once and never unloaded; a second load of the same file does nothing.
//   After loading, its "<name>_initialize" export runs when it has one; only once that returned
//   does the package count as loaded (one whose initialize raised is tried again on the next
//   load). FinalizeLoadedPackages runs their "<name>_finalize" exports at exit, last loaded first.
// - A program with the core compiled in (IsMainApplication(): the loader) loads no package: the
//   package would bring the core library and with it a second class registry.

class HALVEX_CORE_EXPORT EPackageError : public EHalvexError
{
public:
    using EHalvexError::EHalvexError;
    const char *ClassName() const override { return "EPackageError"; }
};

// The absolute path in <root>/bin/ of a package or library name ("x.bpl" -> ".../bin/libx.so",
// "liby.so" unchanged); empty when Name is not a single safe file name or no root is known.
HALVEX_CORE_EXPORT QString PackageFilePath(const QString &Name);

// Loads the package (see above). Throws EPackageError naming the package and the loader's
// message.
HALVEX_CORE_EXPORT void LoadPackage(const QString &Name);

// Runs the finalize export of every package loaded so far, last loaded first, once each; one that
// raises is logged and the others still run. The program's start-up object calls it at exit.
HALVEX_CORE_EXPORT void FinalizeLoadedPackages();

// Loads the names of a comma-separated list in order; the first failure raises and the names
// after it are not loaded. An empty text loads nothing.
HALVEX_CORE_EXPORT void LoadBplPackages(const QString &Packages);

// Whether a library file may be loaded after it came from outside (a download, a server row):
// the deployment's [PackageCheck] lists FileName with the SHA-256 of the file at Path. False
// without a deployment, without that line, or when the file cannot be read.
HALVEX_CORE_EXPORT bool PackageCheckPasses(const QString &FileName, const QString &Path);
