/*
 * Writes the system's log files: a main log, dated exception logs in a subfolder, and an error
 * log. Each line is GBK-encoded and ends in CRLF. The folder comes from the override set by
 * SetLogFolder, else from the HALVEX_LOG_DIR environment variable, else from the program's folder.
 * Every append in these routines runs under one process-wide mutex, and time stamps come from the
 * core clock that SetLogClock replaces. DelExpireExcLog prunes the dated exception logs that
 * ExceptionLog writes.
 */
#include "framework/core/unit/system/unitSystem.h"

#include "framework/core/unit/system/unitGbk.h"
#include "platform/AppendFile.h"
#include "platform/HalvexPaths.h"
#include "platform/HookHolder.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

namespace {

// Guards the folder override, which SetLogFolder writes and LogFolder reads from any thread.
std::mutex &stateMutex()
{
    static std::mutex m;
    return m;
}

// Empty means no override; SetLogFolder with an empty folder clears it, since withTrailingSlash
// leaves empty text empty.
QString &logFolderSlot()
{
    static QString folder;
    return folder;
}

// One lock for every append of these routines, from opening the file to closing it.
std::mutex &appendMutex()
{
    static std::mutex m;
    return m;
}

// Adds '/' only when it is missing, so "logs" becomes "logs/" and "logs/" stays as it is; callers
// then join names by plain concatenation.
QString withTrailingSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString logSubFolder()
{
    return LogFolder() + QString::fromLatin1(halvex::platform::paths::kLogDir);
}

bool appendLine(const QString &file, const QString &line)
{
    // Encoding happens before the lock, so only the file write is serialised.
    const QByteArray bytes = GbkEncode(line) + "\r\n";
    std::scoped_lock lock(appendMutex());
    return halvex::platform::appendLocked(QFile::encodeName(file).toStdString(),
                                          std::string_view(bytes.constData(), size_t(bytes.size())));
}

QString stampedLine(const QString &text)
{
    // Same stamp form as ExceptionLog: the text of LogNow in brackets, then the message.
    return QStringLiteral("【") + LogDateTimeText(LogNow()) + QStringLiteral("】") + text;
}

} // namespace

QString ProgramFolder()
{
    // Before the application object exists Qt cannot tell; the kernel can.
    if (!QCoreApplication::instance()) {
        const std::string exe = halvex::platform::currentExecutablePath();
        return exe.empty() ? QString() : withTrailingSlash(QFileInfo(QFile::decodeName(exe.c_str())).path());
    }
    return withTrailingSlash(QCoreApplication::applicationDirPath());
}

QString LogFolder()
{
    {
        std::scoped_lock lock(stateMutex());
        if (!logFolderSlot().isEmpty())
            return logFolderSlot();
    }
    // The lock is already released here, since only the override needs it; the variable is read on
    // each call, so a change shows up with the next line written.
    const QString fromEnvironment = qEnvironmentVariable("HALVEX_LOG_DIR");
    return fromEnvironment.isEmpty() ? ProgramFolder() : withTrailingSlash(fromEnvironment);
}

void SetLogFolder(const QString &folder)
{
    std::scoped_lock lock(stateMutex());
    logFolderSlot() = withTrailingSlash(folder);
}

// Replaces the core clock itself, so every CoreNow caller follows the new clock, not only the log
// stamps.
void SetLogClock(std::function<QDateTime()> clock)
{
    SetCoreClock(std::move(clock));
}

QDateTime LogNow()
{
    return CoreNow();
}

QString LogDateTimeText(const QDateTime &dateTime)
{
    // Exactly midnight prints the date alone: 00:00:00.000 gives only the short date, and one
    // millisecond later gives date and time.
    if (dateTime.time() == QTime(0, 0))
        return DateToStr(dateTime.date());
    return DateTimeToStr(dateTime);
}

void LogError(const QString &Text)
{
    // Neither a false return from appendLine nor an exception reaches the caller.
    try {
        appendLine(LogFolder() + QString::fromLatin1(halvex::platform::paths::kHalvexLogFile),
                   stampedLine(Text));
    } catch (...) {
        // A log line is not worth failing the caller for.
    }
}

void ExceptionLog(const QString &Text)
{
    try {
        const QString folder = logSubFolder();
        // The result of mkdir is not checked; when the folder already exists the call fails and
        // the append goes ahead.
        QDir().mkdir(folder);
        // One clock read serves both the file's day and the line's stamp, so a line written across
        // midnight lands in the file whose name matches its stamp.
        const QDateTime now = LogNow();
        appendLine(folder + QStringLiteral("HalvexExceptionLog") +
                       now.date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".ExcLog"),
                   QStringLiteral("【") + LogDateTimeText(now) + QStringLiteral("】") + Text);
    } catch (...) {
        // As LogError: the line is lost, the caller goes on.
    }
}

void DelExpireExcLog()
{
    const QString folder = logSubFolder();
    QDir dir;
    if (!dir.exists(folder) && !dir.mkdir(folder))
        throw EHalvexError(QStringLiteral("Cannot create folder \"%1\".").arg(folder));
    // Only files dated after this day survive: with today as day D, files of D-6 through D (and
    // any later day) stay, and the file of D-7 goes.
    const QDate limit = LogNow().date().addDays(-7);
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("*.ExcLog")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        // The last 17 characters are the 10-character date and the 7-character ".ExcLog", matching
        // the names ExceptionLog builds.
        const QDate date = QDate::fromString(name.right(17).left(10), QStringLiteral("yyyy-MM-dd"));
        // A name without a valid date counts as the earliest day and always goes.
        if (date.isValid() && date > limit)
            continue;
        QFile file(folder + name);
        // Unlike the writers, pruning throws on a folder or file it cannot handle; files already
        // removed stay removed.
        if (file.exists() && !file.remove())
            throw EHalvexError(
                QStringLiteral("Cannot delete file \"%1\". %2").arg(file.fileName(), file.errorString()));
    }
}

void SaveExceptionToErrorLogFile(const QString &Text)
{
    const QString path = LogFolder() + QString::fromLatin1(halvex::platform::paths::kErrorLogFile);
    // Appending keeps what other writers added meanwhile; a last line without its break gets one.
    QByteArray bytes = GbkEncode(Text) + "\r\n";
    // The lock is held from the last-byte check through the append, so no other append of this
    // process can slip in between.
    std::scoped_lock lock(appendMutex());
    QFile existing(path);
    // A missing or empty file gets no leading break.
    if (existing.open(QIODevice::ReadOnly) && existing.size() > 0) {
        existing.seek(existing.size() - 1);
        if (existing.read(1) != "\n")
            bytes.prepend("\r\n");
    }
    std::string error;
    // A failure here throws, unlike in LogError and ExceptionLog.
    if (!halvex::platform::appendLocked(QFile::encodeName(path).toStdString(),
                                        std::string_view(bytes.constData(), size_t(bytes.size())), &error))
        throw EHalvexError(QString::fromStdString(error));
}

// Accepts the text and drops it; nothing is written.
void LogInfo(const QString &) {}
