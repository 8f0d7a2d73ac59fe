/*
 * Answers system questions on Linux in the shape of a Windows-style interface: startup parameters,
 * a desktop autostart entry, and memory, CPU, disk and OS version figures read from /proc, uname,
 * cpuid and os-release. Three hook holders (clock, CPU brand reader, startup parameters) replace
 * the live sources when set, and the *From* functions parse given text or files so the parsing can
 * run on chosen input. Printer queries go through a print library loaded once on first use.
 * GetCurrentPrinterHandle records the printer it opens, and later pixel/millimetre conversions
 * take their resolution from that printer. The file ends with an ID number check that works from
 * the text and the hookable clock.
 */
#include "framework/core/unit/system/unitPresenter.h"
#include "framework/core/unit/system/unitSystem.h"

#include "platform/HookHolder.h"
#include "platform/LibraryTable.h"
#include "platform/qt/print/HalvexPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QStorageInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <sys/utsname.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// Function-local static, so the holder is built on first use whatever order the program's static
// initialisers run in; the two holders below work the same way.
halvex::platform::HookHolder<QDateTime()> &coreClock()
{
    static halvex::platform::HookHolder<QDateTime()> clock;
    return clock;
}

halvex::platform::HookHolder<QByteArray()> &cpuBrandReader()
{
    static halvex::platform::HookHolder<QByteArray()> reader;
    return reader;
}

halvex::platform::HookHolder<QStringList()> &startupParams()
{
    static halvex::platform::HookHolder<QStringList()> params;
    return params;
}

// "Key: value" lines of a /proc file. Such files report size 0, so they are read until a read
// gives nothing rather than until atEnd().
QString procField(const QString &file, const QString &key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    // The key is compared after trimming, so "model name\t: x" matches "model name"; the first
    // matching line wins.
    for (QByteArray bytes = f.readLine(); !bytes.isEmpty(); bytes = f.readLine()) {
        const QString line = QString::fromUtf8(bytes);
        const int colon = line.indexOf(u':');
        if (colon > 0 && line.left(colon).trimmed() == key)
            return line.mid(colon + 1).trimmed();
    }
    return QString();
}

// The "Key: value kB" lines of a file in /proc/meminfo's form, in bytes, read in one pass so the
// values belong together. Empty when the file cannot be read.
QHash<QString, qint64> meminfoBytes(const QString &file)
{
    QHash<QString, qint64> values;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    // Only the first word after the colon counts, so "MemTotal:  16384 kB" gives 16384 * 1024 =
    // 16777216.
    for (QByteArray bytes = f.readLine(); !bytes.isEmpty(); bytes = f.readLine()) {
        const QString line = QString::fromLatin1(bytes);
        const int colon = line.indexOf(u':');
        if (colon > 0)
            values.insert(line.left(colon).trimmed(),
                          line.mid(colon + 1).trimmed().section(u' ', 0, 0).toLongLong() * 1024);
    }
    return values;
}

// A value of an os-release file (KEY=value, the value optionally in single or double quotes, with
// backslash escapes inside double quotes); empty when the key is absent.
QString osReleaseValue(const QString &text, const QString &key)
{
    static const QRegularExpression kEscape(QStringLiteral("\\\\([\"\\\\$`])"));
    const QString prefix = key + u'=';
    // Matching uses startsWith on "KEY=", so looking up NAME does not pick up a PRETTY_NAME line;
    // the first matching line wins.
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (!line.startsWith(prefix))
            continue;
        QString value = line.mid(prefix.size());
        const QChar quote = value.isEmpty() ? QChar() : value.front();
        // A single-quoted value is taken literally; a double-quoted one is unescaped, e.g. "a
        // \"b\"" becomes a "b". A lone quote character is left as it is.
        if ((quote == u'"' || quote == u'\'') && value.size() >= 2 && value.back() == quote) {
            value = value.mid(1, value.size() - 2);
            if (quote == u'"')
                value.replace(kEscape, QStringLiteral("\\1"));
        }
        return value;
    }
    return QString();
}

QString readOsRelease()
{
    // The first of the two files that opens is used; the other is not read.
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            return QString::fromUtf8(f.readAll());
    }
    return QString();
}

QString kernelRelease()
{
    struct utsname name;
    return uname(&name) == 0 ? QString::fromLocal8Bit(name.release) : QString();
}

double round4(double value)
{
    // Rounds to four decimals, e.g. 8.466666… becomes 8.4667.
    return std::round(value * 10000.0) / 10000.0;
}

// The Gregorian calendar, checked field by field.
bool validDate(int year, int month, int day)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    // Century years are leap only when divisible by 400: 29 February 2000 passes, 29 February 1900
    // fails.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool digitsOnly(QStringView text)
{
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    // An empty view is not a number, so an empty slice fails the check.
    return !text.isEmpty();
}

} // namespace

THalvexClock SetCoreClock(THalvexClock clock)
{
    return coreClock().set(std::move(clock));
}

QDateTime CoreNow()
{
    const THalvexClock clock = coreClock().get();
    // Without a hook, the local wall-clock time is used.
    return clock ? clock() : QDateTime::currentDateTime();
}

QString GetStartupParam(const QStringList &Params, const QString &Name)
{
    const QString name = Name.toUpper();
    QString result;
    // Names match case-insensitively and the last match wins. A bare name gives "True", while
    // NAME=value keeps the value's own case. For {"mode=Fast", "MODE"} the result is "True".
    for (const QString &param : Params) {
        const QString upper = param.toUpper();
        if (upper == name)
            result = QStringLiteral("True");
        else if (upper.startsWith(name + u'='))
            result = param.mid(name.size() + 1);
    }
    return result;
}

THalvexStartupParams SetStartupParams(THalvexStartupParams params)
{
    return startupParams().set(std::move(params));
}

QString GetStartupParam(const QString &Name)
{
    // A set hook replaces the command line entirely.
    if (const THalvexStartupParams source = startupParams().get())
        return GetStartupParam(source(), Name);
    QStringList params = QCoreApplication::arguments();
    // The first argument is the program itself and is dropped, so it cannot be taken as a
    // parameter.
    if (!params.isEmpty())
        params.removeFirst();
    return GetStartupParam(params, Name);
}

QString AutostartEntryPath(const QString &AutostartDir)
{
    QString dir = AutostartDir;
    if (dir.isEmpty()) {
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        // A relative or empty XDG_CONFIG_HOME is ignored in favour of ~/.config.
        if (!QDir::isAbsolutePath(config))
            config = QDir::homePath() + QStringLiteral("/.config");
        dir = config + QStringLiteral("/autostart");
    }
    return QDir(dir).filePath(QStringLiteral("HalvexAutoRun.desktop"));
}

void SetRunOnOSStartup(bool Enable, const QString &ExePath, const QString &AutostartDir)
{
    const QString entry = AutostartEntryPath(AutostartDir);
    if (!Enable) {
        // An entry that stays would start the program all the same: that is a failure.
        const QFileInfo existing(entry);
        // exists() is false for a dangling symlink, so isSymLink() is needed to remove such an
        // entry too.
        if ((existing.exists() || existing.isSymLink()) && !QFile::remove(entry))
            throw EHalvexError(QStringLiteral("无法删除 %1").arg(entry));
        return;
    }
    QString program = ExePath;
    if (program.isEmpty())
        program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("HalvexLoader"));
    // The Exec key's quoting: the path in double quotes, with ", `, $ and \ escaped.
    QString quoted;
    // Example: the path /opt/a"b becomes Exec="/opt/a\"b".
    for (QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // The directory must exist before QSaveFile can write its temporary file there.
    QDir().mkpath(QFileInfo(entry).absolutePath());
    QSaveFile file(entry);
    if (!file.open(QIODevice::WriteOnly))
        throw EHalvexError(QStringLiteral("无法写入 %1").arg(entry));
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=HalvexAutoRun\nExec=\"%1\"\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(quoted);
    file.write(text.toUtf8());
    // QSaveFile writes to a temporary file and only replaces the entry on commit, so a failed
    // write leaves any earlier entry intact.
    if (!file.commit())
        throw EHalvexError(QStringLiteral("无法写入 %1").arg(entry));
}

bool CheckSystemComp()
{
    // Without a QGuiApplication, for example in a console program, there is no screen and the
    // check is skipped.
    const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    if (screen && screen->geometry().width() < 1024) {
        const QSize size = screen->geometry().size();
        PresentMessage(
            TMessageKind::Warning, QStringLiteral("操作系统检查"),
            QStringLiteral("您目前的显示器分辨率是%1×%2，为了获得更好的视觉效果，建议将分辨率调到1024×768。")
                .arg(size.width())
                .arg(size.height()));
    }
    // The result is false whether or not the warning was shown.
    return false;
}

std::unique_ptr<TOSMemoryStatus> OSMemStatFromFile(const QString &FileName)
{
    const QHash<QString, qint64> values = meminfoBytes(FileName);
    // An unreadable file or a missing MemTotal gives zero and thus a null result.
    const qint64 total = values.value(QStringLiteral("MemTotal"));
    if (total <= 0)
        return nullptr;
    auto status = std::make_unique<TOSMemoryStatus>();
    status->TotalPhys = quint64(total);
    status->AvailPhys = values.value(QStringLiteral("MemAvailable"));
    // Example: MemTotal 8 GiB with MemAvailable 2 GiB gives (8 - 2) * 100 / 8 = 75. A missing
    // MemAvailable counts as 0, giving 100.
    status->MemoryLoad = int((total - status->AvailPhys) * 100 / total);
    // A Windows commit limit is physical memory plus the page files; Linux's CommitLimit is only
    // the overcommit policy's figure (half the memory plus swap), smaller than the free memory.
    status->TotalPageFile = total + values.value(QStringLiteral("SwapTotal"));
    status->AvailPageFile =
        std::max<qint64>(0, status->TotalPageFile - values.value(QStringLiteral("Committed_AS")));
    status->TotalVirtual = values.value(QStringLiteral("VmallocTotal"));
    status->AvailVirtual = status->TotalVirtual - values.value(QStringLiteral("VmallocUsed"));
    return status;
}

std::unique_ptr<TOSMemoryStatus> OSGetMemStat()
{
    return OSMemStatFromFile(QStringLiteral("/proc/meminfo"));
}

QString GetMemory()
{
    const std::unique_ptr<TOSMemoryStatus> status = OSGetMemStat();
    // Example: 8589934592 bytes gives "8.00GB"; with no memory status the text is "0.00GB".
    const double gb = status ? double(status->TotalPhys) / 1024.0 / 1024.0 / 1024.0 : 0.0;
    return QString::number(gb, 'f', 2) + QStringLiteral("GB");
}

QString CpuNameFromBrand(const QByteArray &Brand)
{
    // The text ends at its first NUL; processors pad it with blanks in front (older ones) or behind.
    const qsizetype nul = Brand.indexOf('\0');
    // The NUL cut comes before trimming, so padding behind the text and garbage after the NUL both
    // go.
    return QString::fromLatin1(nul < 0 ? Brand : Brand.left(nul)).trimmed();
}

QString GetCPU()
{
    return CpuNameFromBrand(CpuBrandString());
}

THalvexCpuBrandReader SetCpuBrandReader(THalvexCpuBrandReader Reader)
{
    return cpuBrandReader().set(std::move(Reader));
}

QByteArray CpuBrandString()
{
    // A set reader replaces both cpuid and /proc/cpuinfo.
    if (const THalvexCpuBrandReader reader = cpuBrandReader().get())
        return reader();
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 0x80000000 reports the highest extended leaf. The brand string needs leaves up to
    // 0x80000004, and without them the /proc fallback is used.
    if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) && eax >= 0x80000004u) {
        QByteArray brand;
        for (unsigned int leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
            __get_cpuid(leaf, &eax, &ebx, &ecx, &edx);
            for (unsigned int reg : {eax, ebx, ecx, edx})
                brand.append(reinterpret_cast<const char *>(&reg), 4);
        }
        return brand;
    }
#endif
    return procField(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name")).toLatin1();
}

double CpuHzFromBrand(const QByteArray &Brand)
{
    // Processors pad the text with blanks in front (older ones) or with NULs or blanks behind.
    qsizetype begin = 0, end = Brand.size();
    while (begin < end && (Brand[begin] == ' ' || Brand[begin] == '\0'))
        ++begin;
    while (end > begin && (Brand[end - 1] == ' ' || Brand[end - 1] == '\0'))
        --end;
    if (begin == end)
        return 0;
    // The trimmed text's last 47 characters are padded in front to 47 and given a closing NUL,
    // making 48 bytes. Its last 16 bytes are kept: bytes 12-15 hold the last three characters plus
    // NUL, and bytes 8-11 hold the four characters before them. For a text ending "@ 3.60GHz", the
    // unit is "GHz" and the number is "3.60".
    const QByteArray tail =
        (Brand.mid(begin, end - begin).right(47).rightJustified(47, ' ') + '\0').right(16);
    QByteArray unit = tail.mid(12, 4);
    if (unit.endsWith('\0'))
        unit.chop(1);
    bool ok = false;
    const double number = QString::fromLatin1(tail.mid(8, 4)).trimmed().toDouble(&ok);
    if (unit.startsWith('G') || unit.startsWith('g'))
        return (ok ? number : 1) * 1024 * 1024;
    if (unit.startsWith('M') || unit.startsWith('m'))
        return (ok ? number : 1024) * 1024;
    return 0;
}

double GetCPUHZ()
{
    return CpuHzFromBrand(CpuBrandString());
}

std::unique_ptr<TOSDiskStatus> OSGetDiskStat(const QString &Drive)
{
    QStorageInfo info(Drive);
    // A path with no mounted volume, or one not ready, gives null rather than zero sizes.
    if (!info.isValid() || !info.isReady())
        return nullptr;
    auto status = std::make_unique<TOSDiskStatus>();
    status->DiskName = info.rootPath();
    // The type is fixed at 3 whatever the volume is.
    status->DiskType = 3;
    status->AvailableSpace = info.bytesAvailable();
    status->TotalSpace = info.bytesTotal();
    status->TotalFreeSpace = info.bytesFree();
    return status;
}

namespace {

struct TPrintApi
{
// Each function named by HALVEX_PRINT_FUNCTIONS becomes a pointer member of its own declared type,
// null until bound.
#define HALVEX_PRINT_MEMBER(name) decltype(&::name) name = nullptr;
    HALVEX_PRINT_FUNCTIONS(HALVEX_PRINT_MEMBER)
#undef HALVEX_PRINT_MEMBER
};

// The print library beside the core's own file (bin/), opened once with the first printer query:
// Qt's print support and libcups (with what they bring) are no part of a start. Raises EHalvexError
// naming the library (and a missing entry point) when it cannot be opened.
const TPrintApi &PrintApi()
{
    static TPrintApi api;
    static std::string error;
    static bool opened = false;
    static std::once_flag once;
    // Runs at most once even with concurrent callers. A library that failed to open is never
    // retried, and every later call throws the same error text.
    std::call_once(once, [] {
        const QByteArray path = QFile::encodeName(GetModulePath() + QLatin1String(kPrintLibrary));
        halvex::platform::LibraryTable lib(path.constData());
#define HALVEX_PRINT_BIND(name) lib.bind(api.name, #name);
        HALVEX_PRINT_FUNCTIONS(HALVEX_PRINT_BIND)
#undef HALVEX_PRINT_BIND
        error = lib.error();
        opened = lib.complete();
    });
    // A query never gets a table with null entries: an incomplete bind throws before the table is
    // returned.
    if (!opened)
        throw EHalvexError(QString::fromStdString(error));
    return api;
}

// The printer GetCurrentPrinterHandle made current (empty: none yet).
std::mutex currentPrinterLock;
// Guarded by currentPrinterLock, since printer handles may be opened on other threads than the
// conversions that read this name.
QString currentPrinter;

QString currentPrinterName()
{
    std::scoped_lock lock(currentPrinterLock);
    return currentPrinter;
}

// The resolution of the current printer, else of the default printer; a screen's 96 without a
// printer (or a print service that does not answer).
std::pair<int, int> printerDpi()
{
    try {
        const TPrintApi &api = PrintApi();
        int x = 0, y = 0;
        // The current printer is tried first. If it is unset or gives no resolution, the default
        // printer's name overwrites name and is tried next.
        QString name = currentPrinterName();
        if (!name.isEmpty() && api.HalvexPrinterResolution(&name, &x, &y))
            return {x, y};
        api.HalvexPrinterNames(nullptr, &name);
        if (!name.isEmpty() && api.HalvexPrinterResolution(&name, &x, &y))
            return {x, y};
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("the printer's resolution"), e);
    }
    return {96, 96};
}

int horizontalDpi(int dpi)
{
    // Zero or a negative value means "ask the printer", which may load the print library.
    return dpi > 0 ? dpi : printerDpi().first;
}

int verticalDpi(int dpi)
{
    return dpi > 0 ? dpi : printerDpi().second;
}

} // namespace

double HorPiextoMill(int Pixels, int DotsPerInch)
{
    // Example: 100 pixels at 300 dpi gives 100 / 300 * 25.4 = 8.4667 mm. DotsPerInch 0 with no
    // printer uses 96, so 96 pixels give 25.4.
    return round4(Pixels / double(horizontalDpi(DotsPerInch)) * 25.4);
}

double VerPiextoMill(int Pixels, int DotsPerInch)
{
    return round4(Pixels / double(verticalDpi(DotsPerInch)) * 25.4);
}

double HorMilltoPiex(double Millimetres, int DotsPerInch)
{
    // Example: 25.4 mm at 300 dpi gives 25.4 * 300 / 25.4 = 300 pixels.
    return round4(Millimetres * horizontalDpi(DotsPerInch) / 25.4);
}

double VerMilltoPiex(double Millimetres, int DotsPerInch)
{
    return round4(Millimetres * verticalDpi(DotsPerInch) / 25.4);
}

// Takes over the connection. The close and read functions come from the print library table, which
// stays loaded for the process.
TPrinterHandle::TPrinterHandle(THalvexPrinterConnection *Connection,
                               void (*Close)(THalvexPrinterConnection *),
                               bool (*Read)(THalvexPrinterConnection *, THalvexPrinterInfo *))
    : m_connection(Connection), m_close(Close), m_read(Read)
{
}

TPrinterHandle::~TPrinterHandle()
{
    // Closing happens only here, so the connection lives exactly as long as the handle.
    m_close(m_connection);
}

bool TPrinterHandle::Read(TPrinterInfo &Info) const
{
    return m_read(m_connection, &Info);
}

QString GetDefaultPrinterName()
{
    try {
        QString name;
        // Unlike GetWinPortNames, a library that will not load gives an empty name here instead of
        // an exception.
        PrintApi().HalvexPrinterNames(nullptr, &name);
        return name;
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("GetDefaultPrinterName"), e);
        return QString();
    }
}

QStringList GetWinPortNames()
{
    QStringList ports;
    QString error;
    // Any failure to list ports, including a library that will not load, reaches the caller as an
    // EHalvexError.
    if (!PrintApi().HalvexPortNames(&ports, &error))
        throw EHalvexError(QStringLiteral("无法列出打印端口：%1").arg(error));
    return ports;
}

std::unique_ptr<TPrinterHandle> GetCurrentPrinterHandle(const QString &PrinterName)
{
    // An empty name returns before the print library is loaded.
    if (PrinterName.isEmpty())
        return nullptr;
    try {
        const TPrintApi &api = PrintApi();
        if (THalvexPrinterConnection *connection = api.HalvexOpenPrinter(&PrinterName)) {
            {
                std::scoped_lock lock(currentPrinterLock);
                // Recorded only after the open succeeds. The name stays current after the handle
                // is destroyed, until another open succeeds, and printerDpi reads it.
                currentPrinter = PrinterName;
            }
            return std::make_unique<TPrinterHandle>(connection, api.HalvexClosePrinter,
                                                    api.HalvexReadPrinter);
        }
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("GetCurrentPrinterHandle"), e);
    }
    return nullptr;
}

TPrinterInfo GetCurrentPrinterInformation(const QString &PrinterName)
{
    TPrinterInfo info;
    if (const std::unique_ptr<TPrinterHandle> printer = GetCurrentPrinterHandle(PrinterName))
        printer->Read(info);
    return info;
}

QString GetPrinterPortName(quint32 Status)
{
    static const struct
    {
        quint32 Code;
        const char *Text;
    } kTexts[] = {{0, "就绪"},        {1, "暂停"},        {2, "出错"},           {4, "未知"},
                  {16, "缺纸"},       {128, "脱机"},      {256, "活动"},         {512, "忙碌"},
                  {1024, "正在打印"}, {4096, "未激活"},   {8192, "等待"},        {32768, "正在初始化..."},
                  {65536, "预热"},    {262144, "无墨盒"}, {1048576, "用户干预"}, {2097152, "内存不足"},
                  {4194304, "门开"}};
    // Only exact codes match. A value with several bits set, such as 17, finds no entry and gets
    // the fallback text.
    for (const auto &entry : kTexts)
        if (entry.Code == Status)
            return QString::fromUtf8(entry.Text);
    return QStringLiteral("未知");
}

TWinVer GetWindowsSystemVersion(QString &Edition)
{
    struct utsname name;
    // On failure Edition is left as the caller passed it.
    if (uname(&name) != 0)
        return WinNone;
    // The edition ends with the system's word size.
    Edition = QStringLiteral("%1 %2 %3")
                  .arg(QString::fromLocal8Bit(name.sysname), QString::fromLocal8Bit(name.release),
                       IsWin64() ? QStringLiteral("64位") : QStringLiteral("32位"));
    // The result is WinNone on every path; only Edition carries information.
    return WinNone;
}

QString OSGetOSVerName()
{
    QString edition;
    GetWindowsSystemVersion(edition);
    // The prefix is added even when edition came back empty.
    return QStringLiteral("WinNone ") + edition;
}

std::unique_ptr<TOSWinVersionInfo> OSWinVersionFromRelease(const QString &Release)
{
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    // Only leading numbers count: "6.5.0-14-generic" gives 6, 5, 0, and "5.15" gives 5, 15, 0,
    // because a missing group reads as 0. A text not starting with a digit gives null.
    const QRegularExpressionMatch match = numbers.match(Release.trimmed());
    if (!match.hasMatch())
        return nullptr;
    auto info = std::make_unique<TOSWinVersionInfo>();
    info->MajorVersion = match.captured(1).toInt();
    info->MinorVersion = match.captured(2).toInt();
    info->BuildNumber = match.captured(3).toInt();
    return info;
}

std::unique_ptr<TOSWinVersionInfo> OSGetOSVerinfo()
{
    const QString release = kernelRelease();
    return release.isEmpty() ? nullptr : OSWinVersionFromRelease(release);
}

bool OSVersionInfoFrom(const QString &KernelRelease, const QString &OsRelease, TOSVersionInfoEx &Info)
{
    // The zero fill also gives szCSDVersion its closing NUL and leaves Info zeroed when false is
    // returned.
    std::memset(&Info, 0, sizeof Info);
    const std::unique_ptr<TOSWinVersionInfo> version = OSWinVersionFromRelease(KernelRelease);
    if (!version)
        return false;
    Info.dwOSVersionInfoSize = sizeof Info;
    Info.dwMajorVersion = quint32(version->MajorVersion);
    Info.dwMinorVersion = quint32(version->MinorVersion);
    Info.dwBuildNumber = quint32(version->BuildNumber);
    Info.dwPlatformId = quint32(version->PlatformID);
    // The text keeps its closing NUL and ends at a whole character.
    QString name = osReleaseValue(OsRelease, QStringLiteral("PRETTY_NAME"));
    QByteArray bytes = name.toUtf8();
    // Characters are dropped from the end until the UTF-8 is at least one byte shorter than the
    // buffer. A trailing surrogate pair goes as a unit, so no half character is copied.
    while (bytes.size() >= qsizetype(sizeof Info.szCSDVersion)) {
        name.chop(name.size() >= 2 && name.back().isLowSurrogate() ? 2 : 1);
        bytes = name.toUtf8();
    }
    std::memcpy(Info.szCSDVersion, bytes.constData(), size_t(bytes.size()));
    const QStringList numbers = osReleaseValue(OsRelease, QStringLiteral("VERSION_ID")).split(u'.');
    // Example: VERSION_ID="22.04" gives 22 and 4; a missing or non-numeric part gives 0.
    Info.wServicePackMajor = quint16(numbers.value(0).toUShort());
    Info.wServicePackMinor = quint16(numbers.value(1).toUShort());
    Info.wProductType = 1; // a workstation
    return true;
}

bool GetOSVersionInfo(TOSVersionInfoEx &Info)
{
    return OSVersionInfoFrom(kernelRelease(), readOsRelease(), Info);
}

QString GetSystemVersion()
{
    return osReleaseValue(readOsRelease(), QStringLiteral("PRETTY_NAME"));
}

bool IsMachine64Bit(const QString &Machine)
{
    // uname's machine names of the 64-bit kernels: x86_64, aarch64, ppc64le, s390x, riscv64, ...
    return Machine.contains(QLatin1String("64")) || Machine == QLatin1String("s390x");
}

bool IsWin64()
{
    // A 64-bit build can only run on a 64-bit kernel, so uname is not asked.
    if constexpr (sizeof(void *) == 8)
        return true;
    // A 32-bit program on a 64-bit kernel: uname names the kernel's machine.
    struct utsname name;
    return uname(&name) == 0 && IsMachine64Bit(QString::fromLatin1(name.machine));
}

int VerifyIDCARD(const QString &ID, QString &Msg)
{
    // Returns 1 for length or characters, 2 for the area code, 3 for an impossible date, 4 for a
    // future date and 5 for a wrong check character, otherwise 0. Msg is only written on failure.
    const qsizetype length = ID.size();
    if (length != 15 && length != 18) {
        Msg = QStringLiteral("身份证号码的长度不正确，必须为15或18位！");
        return 1;
    }
    const QStringView id(ID);
    const bool wellFormed =
        length == 18 ? digitsOnly(id.left(17)) && (digitsOnly(id.mid(17)) || id[17] == u'X' || id[17] == u'x')
                     : digitsOnly(id);
    if (!wellFormed) {
        Msg = QStringLiteral("身份证号码不合法！");
        return 1;
    }
    static const QRegularExpression kArea(
        QStringLiteral("^((1[1-5])|(2[1-3])|(3[1-7])|(4[1-6])|(5[0-4])|(6[1-5])|71|(8[12])|91)\\d{4}$"));
    if (!kArea.match(id.left(6)).hasMatch()) {
        Msg = QStringLiteral("身份证号码的前六位地区码不正确！");
        return 2;
    }
    // A 15-character number holds a six-digit date with the century taken as 19, e.g. 800101 gives
    // 19800101.
    const QString birth = length == 18 ? ID.mid(6, 8) : QStringLiteral("19") + ID.mid(6, 6);
    const int year = birth.left(4).toInt(), month = birth.mid(4, 2).toInt(), day = birth.mid(6, 2).toInt();
    if (!validDate(year, month, day)) {
        Msg = QStringLiteral("身份证号码中的出生日期不正确！");
        return 3;
    }
    int result = 0;
    if (QDateTime(QDate(year, month, day), QTime(0, 0)) > CoreNow()) {
        Msg = QStringLiteral(
            "身份证号码中的出生日期大于系统当前日期，请确认是系统时间设置有误，还是出生日期有误！");
        // A future date does not stop the checks: a wrong check character still returns 5 and
        // replaces this message.
        result = 4;
    }
    if (length == 18) {
        static constexpr int kWeights[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
        int sum = 0;
        for (int i = 0; i < 17; ++i)
            sum += (ID[i].unicode() - u'0') * kWeights[i];
        // Each of the first 17 digits is multiplied by its weight, and the sum mod 11 picks the
        // expected character. For example, a remainder of 0 expects '1' and a remainder of 2
        // expects 'X'.
        const QChar check = QStringLiteral("10X98765432")[sum % 11];
        // toUpper lets a lowercase x match an expected X.
        if (check != ID[17].toUpper()) {
            Msg = QStringLiteral("身份证的校验码不正确!");
            return 5;
        }
    }
    return result;
}
