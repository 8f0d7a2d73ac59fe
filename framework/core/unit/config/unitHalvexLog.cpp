/*
 * Implements the diagnostic log writer. The constructor reads its filters (level, module list,
 * user-log switch) from LogConfig.INI, adding missing keys with their defaults. WriteLog filters
 * each record under the mutex, encodes every line as GBK and then DES under the deployment's
 * LogKey, and appends the record to the day's files. ReadLog reverses that encoding. SetLogEnabled
 * stores its change through a writer hook. The platform log sink feeds HalvexLogHelper, or
 * standard error while no helper is set.
 */
#include "framework/core/unit/config/unitHalvexLog.h"

#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/config/unitHalvexSystemKeys.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/AppendFile.h"
#include "platform/HalvexPaths.h"
#include "platform/HookHolder.h"
#include "platform/IniFile.h"
#include "platform/PlatformLog.h"

#include <QDir>
#include <QFile>
#include <climits>
#include <cstdio>

THalvexLogHelper *HalvexLogHelper = nullptr;

namespace {

constexpr char kConfigFile[] = "LogConfig.INI";
constexpr char kSection[] = "Configuration";

// A function-local static, so the hook holder is built on first use, whatever order other units
// are initialised in.
halvex::platform::HookHolder<void(const THalvexConfigKeyName &, const QString &)> &configWriter()
{
    static halvex::platform::HookHolder<void(const THalvexConfigKeyName &, const QString &)> w;
    return w;
}

// Empty stays empty (the default applies); anything else ends in "/".
QString folderPath(const QString &folder)
{
    return folder.isEmpty() ? folder : QDir::cleanPath(folder) + u'/';
}

// The log must not log its own failures through itself (the platform hook may lead here).
void reportFailure(const std::string &text)
{
    std::fprintf(stderr, "[halvex log] %s\n", text.c_str());
}

} // namespace

// Blanks are the characters 1 to 32 (NUL is not one), and they separate entries as well as the
// delimiter does. Example with ';': the text a; "b""c"x; gives "a", then b"cx (the doubled quote
// becomes one quote, and the text after the closing quote is appended), then an empty last entry.
QStringList SplitDelimitedText(const QString &text, QChar delimiter)
{
    QStringList out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto isSeparator = [&](QChar c) { return c == delimiter || (c > QChar(0) && c <= QChar(' ')); };
    while (i < n) {
        while (i < n && text[i] > QChar(0) && text[i] <= QChar(' '))
            ++i;
        if (i >= n)
            break;
        QString item;
        if (text[i] == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            while (i < n && !isSeparator(text[i]))
                item += text[i++];
        } else {
            while (i < n && !isSeparator(text[i]))
                item += text[i++];
        }
        out << item;
        while (i < n && text[i] > QChar(0) && text[i] <= QChar(' '))
            ++i;
        if (i < n && text[i] == delimiter) {
            ++i;
            // A delimiter at the very end still ends an empty last entry.
            if (i == n)
                out << QString();
        }
    }
    return out;
}

THalvexLogHelper::THalvexLogHelper(const QString &configFolder, const QString &logFolder,
                                   std::function<QDateTime()> clock)
    : m_configFolder(folderPath(configFolder)), m_logFolder(folderPath(logFolder)), m_clock(std::move(clock))
{
    if (m_configFolder.isEmpty())
        m_configFolder = ProgramFolder();
    // Without a settings file the filters stay at level 0, module "*" and no user log, so only
    // records of level 0 or below are written.
    if (!QFile::exists(m_configFolder + QLatin1String(kConfigFile))) {
        FCurrentLogModule = {QStringLiteral("*")};
        return;
    }
    // ReadSetting upper-cases TRUE/FALSE in any case, so "true" in the file also switches the user
    // log on.
    FSaveToUserlog = ReadSetting(kSection, QStringLiteral("SaveToUserLog"), QStringLiteral("FALSE")) ==
                     QLatin1String("TRUE");
    bool numeric = false;
    const int level = ReadSetting(kSection, QStringLiteral("ExecuteLogLevel"), QStringLiteral("0"))
                          .trimmed()
                          .toInt(&numeric);
    // A level that is no number means "nothing but level 0", not a failed start.
    FCurrentLogLevel = numeric ? level : 0;
    FCurrentLogModule =
        SplitDelimitedText(ReadSetting(kSection, QStringLiteral("ExecuteModule"), QStringLiteral("*")), u';');
}

THalvexLogHelper::~THalvexLogHelper() = default;

// Never throws for a missing file or key. It returns a marker text when the file cannot be loaded,
// or when the key is absent and no default is given. With a default it adds the key to the file
// and returns the default.
QString THalvexLogHelper::ReadSetting(const QString &Section, const QString &Ident, const QString &Default)
{
    const std::string path = QFile::encodeName(m_configFolder + QLatin1String(kConfigFile)).toStdString();
    halvex::platform::IniFile ini;
    if (!ini.load(path))
        return QStringLiteral("配置文件不存在");
    QString value;
    if (ini.valueExists(Section.toStdString(), Ident.toStdString())) {
        value = QString::fromStdString(ini.readString(Section.toStdString(), Ident.toStdString(), ""));
    } else if (!Default.isEmpty()) {
        // Added under the file's lock to a fresh copy, so another process's change is kept.
        bool present = false;
        const bool added =
            halvex::platform::updateIniFile(path, [&](halvex::platform::IniFile &fresh, bool existed) {
                present = fresh.valueExists(Section.toStdString(), Ident.toStdString());
                // Only a file that already existed gets the key, and only when no other process
                // has added it since this process looked.
                if (!existed || present)
                    return false;
                fresh.writeString(Section.toStdString(), Ident.toStdString(), Default.toStdString());
                return true;
            });
        // A key that another process wrote in the meantime is not a failure.
        if (!added && !present)
            reportFailure("cannot add " + Ident.toStdString() + " to " + path);
        value = Default;
    } else {
        return QStringLiteral("节点不存在");
    }
    if (value.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 ||
        value.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
        return value.toUpper();
    return value;
}

// The date is taken at each call, so a record written after midnight goes to the next day's file.
QString THalvexLogHelper::LogFileOf(const char *suffix) const
{
    const QString base = m_logFolder.isEmpty() ? LogFolder() : m_logFolder;
    const QDateTime now = m_clock ? m_clock() : LogNow();
    return base + QString::fromLatin1(halvex::platform::paths::kLogDir) +
           now.date().toString(QStringLiteral("yyyyMMdd")) + QLatin1String(suffix);
}

QString THalvexLogHelper::SystemLogFile() const
{
    return LogFileOf(".Data");
}

QString THalvexLogHelper::UserLogFile() const
{
    return LogFileOf(".Log");
}

int THalvexLogHelper::CurrentLogLevel() const
{
    std::scoped_lock lock(m_mutex);
    return FCurrentLogLevel;
}

void THalvexLogHelper::WriteLog(const QString &Module, const QString &Method, const QString &Content,
                                const QString &Category, int Level)
{
    try {
        std::scoped_lock lock(m_mutex);
        // A record passes only when its Level is no higher than the configured level.
        if (Level > FCurrentLogLevel)
            return;
        // A module passes when any configured entry matches it ignoring case, or when the first
        // entry is "*". An empty list admits nothing.
        bool admitted = false;
        for (const QString &m : FCurrentLogModule)
            admitted = admitted || m.compare(Module, Qt::CaseInsensitive) == 0;
        if (!admitted && (FCurrentLogModule.isEmpty() || FCurrentLogModule.first() != QLatin1String("*")))
            return;

        const QDateTime now = m_clock ? m_clock() : LogNow();
        const QString head = u'[' + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz")) +
                             QStringLiteral("][") + Module + QStringLiteral("][") + Method +
                             QStringLiteral("][") + QString::number(Level) + QStringLiteral("][") + Category +
                             u']';
        // The key is read for every record. If no deployment is loaded, HalvexDeployment throws,
        // and the catch below drops the record.
        const QByteArray key = HalvexDeployment().LogKey.toLatin1();
        QByteArray record;
        // A record is four lines: the header, 63 dashes, the content and an empty line. Each is
        // encoded separately, so a content with line breaks still stays one encoded line.
        for (const QString &line : {head, QString(63, u'-'), Content, QString()})
            record += OSDesEncode(key, GbkEncode(line)) + "\r\n";

        // mkdir creates only the last folder, so the log folder itself must already exist.
        QDir().mkdir(QFileInfo(SystemLogFile()).absolutePath());
        const std::string_view bytes(record.constData(), size_t(record.size()));
        std::string error;
        // Both files get the same bytes, and a failure on the user log does not stop the write to
        // the system log.
        if (FSaveToUserlog &&
            !halvex::platform::appendLocked(QFile::encodeName(UserLogFile()).toStdString(), bytes, &error))
            reportFailure(error);
        if (!halvex::platform::appendLocked(QFile::encodeName(SystemLogFile()).toStdString(), bytes, &error))
            reportFailure(error);
    } catch (const std::exception &e) {
        reportFailure(std::string("record dropped: ") + e.what());
    }
}

std::unique_ptr<QStringList> THalvexLogHelper::ReadLog(const QString &FileName) const
{
    QFile file(FileName);
    // A file that exists but cannot be opened also gives null.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray key = HalvexDeployment().LogKey.toLatin1();
    auto lines = std::make_unique<QStringList>();
    // Lines are taken one by one, so a damaged line costs only itself and the order of the lines
    // is kept.
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue; // the break after the last line
        try {
            lines->append(GbkDecode(OSDesDecode(key, line)));
        } catch (const EHalvexError &) {
            lines->append(QString::fromUtf8(kDamagedLine));
        }
    }
    return lines;
}

bool THalvexLogHelper::LogEnabled() const
{
    return CurrentLogLevel() > 0;
}

// Returns early when the state would not change, so nothing is stored. Any level above 0 counts as
// on, so SetLogEnabled(true) leaves a configured level of 1 as it is.
void THalvexLogHelper::SetLogEnabled(bool value)
{
    if (LogEnabled() == value)
        return;
    // INT_MAX lets every level through the filter in WriteLog.
    const int level = value ? INT_MAX : 0;
    {
        std::scoped_lock lock(m_mutex);
        FCurrentLogLevel = level;
    }
    // The writer is called after the lock is released.
    if (const ConfigWriter writer = configWriter().get())
        writer(ConfigKeyName("SYSTEM.HALVEXLOGENABLED"), QString::number(level));
}

void THalvexLogHelper::SetConfigWriter(ConfigWriter writer)
{
    configWriter().set(std::move(writer));
}

void ConnectPlatformLogToHalvexLog()
{
    halvex::platform::setLogSink([](halvex::platform::LogLevel level, const std::string &text) {
        // The table is indexed by the platform level as an integer: debug 0 through error 3 map to
        // levels 3 through 0. With the default level of 0, only platform errors reach the log.
        static const int levels[] = {3, 2, 1, 0}; // debug, info, warning, error
        // The global pointer is read on every message, so messages sent before
        // halvex_core_initialize sets it, or after it is cleared, go to standard error.
        if (THalvexLogHelper *log = HalvexLogHelper)
            log->WriteLog(QStringLiteral("Platform"), QString(), QString::fromStdString(text),
                          QStringLiteral("SYSTEM"), levels[int(level)]);
        else
            reportFailure(text);
    });
}

void DisconnectPlatformLog()
{
    halvex::platform::setLogSink(nullptr);
}
