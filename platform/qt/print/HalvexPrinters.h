#pragma once

// libhalvex_print.so: the printers of the system's print service, through Qt's print support (the
// printer list and the default) and libcups (what Qt does not tell: device URIs, states, jobs). The
// core opens it by absolute path with the first printer query (unitSystem's printer routines), so a
// start maps neither Qt's print support nor libcups. Every entry asks the server anew: the
// CUPS_SERVER variable and client.conf are read at each call, not once per thread.

#include "platform/qt/print/HalvexPrinterInfo.h"

#include <QStringList>

#define HALVEX_PRINT_EXPORT __attribute__((visibility("default")))

// The library's file name; it lies beside the core's own file.
inline constexpr char kPrintLibrary[] = "libhalvex_print.so";

// An open connection to the print service for one printer.
struct THalvexPrinterConnection;

extern "C" {
// The printers Qt lists, in its order, and its default printer (empty when there is none).
HALVEX_PRINT_EXPORT void HalvexPrinterNames(QStringList *Names, QString *DefaultName);
// The device URIs of the server's printers, each once, in the server's order; false with the
// service's error text when it cannot be asked.
HALVEX_PRINT_EXPORT bool HalvexPortNames(QStringList *Ports, QString *Error);
// Null for an empty name, a printer Qt does not list (names compare as the service does, case
// ignored) or a server that does not answer.
HALVEX_PRINT_EXPORT THalvexPrinterConnection *HalvexOpenPrinter(const QString *Name);
HALVEX_PRINT_EXPORT void HalvexClosePrinter(THalvexPrinterConnection *Printer);
// The printer's record; false (Info untouched) when the server does not answer for it.
HALVEX_PRINT_EXPORT bool HalvexReadPrinter(THalvexPrinterConnection *Printer, THalvexPrinterInfo *Info);
// The printer's default resolution in dots per inch, horizontal and vertical (72 for a queue that
// states none); false for a printer not listed or a server that does not answer.
HALVEX_PRINT_EXPORT bool HalvexPrinterResolution(const QString *Name, int *Horizontal, int *Vertical);
}

// The entry points in the order the opener binds them.
#define HALVEX_PRINT_FUNCTIONS(X)                                                                            \
    X(HalvexPrinterNames)                                                                                    \
    X(HalvexPortNames)                                                                                       \
    X(HalvexOpenPrinter)                                                                                     \
    X(HalvexClosePrinter)                                                                                    \
    X(HalvexReadPrinter)                                                                                     \
    X(HalvexPrinterResolution)
