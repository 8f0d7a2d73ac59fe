/*
 * Answers the print library's entry points from Qt's printer list and from IPP requests to the
 * CUPS scheduler. An entry that takes a printer name first resets libcups to the server configured
 * now, then matches the name against Qt's list with case ignored, and uses Qt's spelling in every
 * request after that. HalvexOpenPrinter makes a connection of its own, HalvexReadPrinter sends its
 * request on it, and HalvexClosePrinter ends it; the other entries use libcups's default
 * connection. The helpers turn IPP replies into THalvexPrinterInfo fields and the Windows status
 * and attribute bits.
 */
#include "platform/qt/print/HalvexPrinters.h"

#include <QPrinterInfo>

#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <iterator>

// Owned by the caller of HalvexOpenPrinter and freed only through HalvexClosePrinter, which closes
// Http before it deletes the record.
struct THalvexPrinterConnection
{
    http_t *Http = nullptr;
    // Qt's spelling of the name, which may differ in case from what the caller passed; printerUri
    // builds the queue's URI from it.
    QString Name;
};

namespace {

// A server that does not answer a connection within this time counts as absent.
constexpr int kConnectMs = 10000;

// libcups keeps the server it read first for the rest of the thread; read CUPS_SERVER and client.conf
// anew (which also drops the cached connection), so every call asks the server configured now.
void freshServer()
{
    cupsSetServer(nullptr);
}

bool succeeded(const ipp_t *response)
{
    // A reply counts only when it exists and the last status lies in IPP's successful range, which
    // runs up to successful-ok-events-complete; a reply that carries an error status fails.
    return response && cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

QString text(ipp_t *response, const char *name)
{
    ipp_attribute_t *attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
    // Takes the attribute's first value whatever its tag, so for a list attribute only the first
    // entry is read.
    const char *value = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

int number(ipp_t *response, const char *name)
{
    ipp_attribute_t *attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
    if (!attr)
        return 0;
    // A missing attribute reads as 0. A boolean reads as 0 or 1, so printer-is-shared can be
    // tested against zero like any number.
    return ippGetValueTag(attr) == IPP_TAG_BOOLEAN ? ippGetBoolean(attr, 0) : ippGetInteger(attr, 0);
}

// The scheduler's host when the client talks to another machine's; empty for this machine's.
QString serverHost()
{
    // A path starting with '/' is a local domain socket, and the loopback names also mean this
    // machine; any other host is returned so that it can become ServerName.
    const QString server = QString::fromUtf8(cupsServer());
    if (server.startsWith(u'/') || server == QLatin1String("localhost") ||
        server.startsWith(QLatin1String("127.")) || server == QLatin1String("::1"))
        return QString();
    return server;
}

// The IPP printer state and its reasons as the Windows status bits.
quint32 statusBits(ipp_t *response)
{
    quint32 status = 0;
    const int state = number(response, "printer-state");
    if (state == IPP_PSTATE_PROCESSING)
        status |= kPrinterStatusPrinting;
    else if (state == IPP_PSTATE_STOPPED)
        status |= kPrinterStatusPaused;
    static const struct
    {
        const char *Reason;
        quint32 Bit;
    } kReasons[] = {{"media-empty", kPrinterStatusPaperOut}, {"media-needed", kPrinterStatusPaperOut},
                    {"media-jam", kPrinterStatusPaperJam},   {"door-open", kPrinterStatusDoorOpen},
                    {"toner-empty", kPrinterStatusNoToner},  {"marker-supply-empty", kPrinterStatusNoToner},
                    {"offline", kPrinterStatusOffline},      {"paused", kPrinterStatusPaused}};
    ipp_attribute_t *reasons = ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD);
    // Example: "media-jam-error" first sets the Error bit, then loses its suffix to become
    // "media-jam" and adds PaperJam. "toner-empty-warning" adds only NoToner. A reason not in
    // kReasons adds nothing unless it ends in "-error".
    for (int i = 0; reasons && i < ippGetCount(reasons); ++i) {
        QString reason = QString::fromUtf8(ippGetString(reasons, i, nullptr));
        if (reason.endsWith(QLatin1String("-error")))
            status |= kPrinterStatusError;
        for (const char *suffix : {"-error", "-warning", "-report"})
            if (reason.endsWith(QLatin1String(suffix)))
                reason.chop(qsizetype(qstrlen(suffix)));
        for (const auto &entry : kReasons)
            if (reason == QLatin1String(entry.Reason))
                status |= entry.Bit;
    }
    return status;
}

void fillRecord(ipp_t *response, THalvexPrinterInfo &info)
{
    // Resets the whole record first, so fields this reply lacks come out empty or 0 and never keep
    // a value from an earlier read.
    info = THalvexPrinterInfo();
    info.ServerName = serverHost();
    info.PrinterName = text(response, "printer-name");
    const bool shared = number(response, "printer-is-shared") != 0;
    if (shared)
        info.ShareName = info.PrinterName;
    info.PortName = text(response, "device-uri");
    info.DriverName = text(response, "printer-make-and-model");
    info.Comment = text(response, "printer-info");
    info.Location = text(response, "printer-location");
    const int type = number(response, "printer-type");
    // Each printer gets exactly one of Network or Local, chosen by whether the scheduler flags the
    // queue as remote.
    info.Attributes = (type & CUPS_PRINTER_REMOTE) ? kPrinterAttributeNetwork : kPrinterAttributeLocal;
    if (shared)
        info.Attributes |= kPrinterAttributeShared;
    // The default bit uses the same case-insensitive comparison as listedName, so a difference in
    // case from Qt's default name still counts as the default.
    if (info.PrinterName.compare(QPrinterInfo::defaultPrinterName(), Qt::CaseInsensitive) == 0)
        info.Attributes |= kPrinterAttributeDefault;
    info.DefaultPriority = quint32(number(response, "job-priority-default"));
    info.Status = statusBits(response);
    info.Jobs = quint32(number(response, "queued-job-count"));
}

// The name of the printer Qt lists for Name, as listed: queue names compare as the print service
// compares them, case ignored. Empty for an empty name or a printer not listed.
QString listedName(const QString *Name)
{
    if (!Name || Name->isEmpty())
        return QString();
    const QStringList listed = QPrinterInfo::availablePrinterNames();
    const auto at = std::find_if(listed.cbegin(), listed.cend(), [Name](const QString &listedName) {
        return listedName.compare(*Name, Qt::CaseInsensitive) == 0;
    });
    return at == listed.cend() ? QString() : *at;
}

QByteArray printerUri(const QString &Name)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", Name.toUtf8().constData());
    return QByteArray(uri);
}

} // namespace

void HalvexPrinterNames(QStringList *Names, QString *DefaultName)
{
    freshServer();
    if (Names)
        *Names = QPrinterInfo::availablePrinterNames();
    if (DefaultName)
        *DefaultName = QPrinterInfo::defaultPrinterName();
}

bool HalvexPortNames(QStringList *Ports, QString *Error)
{
    freshServer();
    ipp_t *request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    static const char *const kWanted[] = {"device-uri"};
    // Asks only for device-uri, so the reply holds one such attribute per printer and the loop
    // below walks them in the server's order.
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(kWanted)), nullptr, kWanted);
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    // A server without printers answers "not found".
    const bool none = response && cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
    if (!succeeded(response) && !none) {
        // Without a connection libcups reports the service unavailable, with whatever errno held
        // then as its text.
        if (Error)
            *Error = cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE
                         ? QStringLiteral("打印服务没有应答")
                         : QString::fromUtf8(cupsLastErrorString());
        ippDelete(response);
        return false;
    }
    QStringList ports;
    for (ipp_attribute_t *attr = ippFindAttribute(response, "device-uri", IPP_TAG_URI); attr;
         attr = ippFindNextAttribute(response, "device-uri", IPP_TAG_URI)) {
        const QString port = QString::fromUtf8(ippGetString(attr, 0, nullptr));
        // Keeps the first occurrence of each URI, so two queues on the same device give one port.
        if (!ports.contains(port))
            ports += port;
    }
    ippDelete(response);
    if (Ports)
        *Ports = ports;
    return true;
}

THalvexPrinterConnection *HalvexOpenPrinter(const QString *Name)
{
    freshServer();
    const QString listed = listedName(Name);
    if (listed.isEmpty())
        return nullptr;
    http_t *http =
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMs, nullptr);
    if (!http)
        return nullptr;
    return new THalvexPrinterConnection{http, listed};
}

bool HalvexPrinterResolution(const QString *Name, int *Horizontal, int *Vertical)
{
    freshServer();
    const QString listed = listedName(Name);
    if (listed.isEmpty())
        return false;
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri(listed).constData());
    static const char *const kWanted[] = {"printer-resolution-default", "printer-resolution-supported"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(kWanted)), nullptr, kWanted);
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (!succeeded(response)) {
        ippDelete(response);
        return false;
    }
    // A queue without a driver (raw) states no resolution: the toolkit prints to it at PostScript's 72.
    int x = 72, y = 72;
    ipp_attribute_t *attr = ippFindAttribute(response, "printer-resolution-default", IPP_TAG_RESOLUTION);
    // Without a default it takes the first supported resolution. A driverless queue has neither,
    // so x and y stay at 72.
    if (!attr)
        attr = ippFindAttribute(response, "printer-resolution-supported", IPP_TAG_RESOLUTION);
    if (attr) {
        ipp_res_t units = IPP_RES_PER_INCH;
        x = ippGetResolution(attr, 0, &y, &units);
        if (units == IPP_RES_PER_CM) {
            // Converts dots per centimetre to dots per inch; for example 118 dpcm times 2.54 is
            // 299.72, which rounds to 300.
            x = int(std::lround(x * 2.54));
            y = int(std::lround(y * 2.54));
        }
    }
    ippDelete(response);
    // The outputs are written even when the check below returns false, because a reply can state a
    // zero resolution.
    if (Horizontal)
        *Horizontal = x;
    if (Vertical)
        *Vertical = y;
    return x > 0 && y > 0;
}

void HalvexClosePrinter(THalvexPrinterConnection *Printer)
{
    if (!Printer)
        return;
    httpClose(Printer->Http);
    delete Printer;
}

bool HalvexReadPrinter(THalvexPrinterConnection *Printer, THalvexPrinterInfo *Info)
{
    if (!Printer || !Info)
        return false;
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri(Printer->Name).constData());
    static const char *const kWanted[] = {"printer-name",           "printer-info",      "printer-location",
                                          "printer-make-and-model", "device-uri",        "printer-state",
                                          "printer-state-reasons",  "printer-is-shared", "printer-type",
                                          "job-priority-default",   "queued-job-count"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(kWanted)), nullptr, kWanted);
    // Uses the printer's own connection rather than the default one. On failure fillRecord is
    // skipped, so Info keeps what it held.
    ipp_t *response = cupsDoRequest(Printer->Http, request, "/");
    const bool ok = succeeded(response);
    if (ok)
        fillRecord(response, *Info);
    ippDelete(response);
    return ok;
}
