#pragma once

#include "HalvexCoreExport.h"

// The browser package (bin/libhalvex_web.so) opened on first use: QtWebEngine and the libraries it
// needs cost a program that shows no browser much of its start-up time and memory. The stub registers
// the package's window and frame classes and fills the browser hook; the first browser frame or
// window made through either opens the package (on the main thread, as every runtime package),
// whose own registrations and hook then take over. A package that cannot be opened raises
// EPackageError naming the file and the cause.
//
// The host installs it in place of starting the browser package; it is removed after the package's
// own finalize (which puts the stub's hook back).
extern "C" {
HALVEX_CORE_EXPORT void InstallBrowserPackageStub();
HALVEX_CORE_EXPORT void RemoveBrowserPackageStub();
}
