/*
 * Holds the replaceable launcher and the checks each request passes before it reaches that
 * launcher. Launcher returns the installed IHalvexLauncher, or the file-static desktop one when
 * none is installed. SetLauncher swaps the pointer atomically and returns the desktop launcher
 * when none was set, so putting back its result restores the earlier behaviour. LaunchProgram,
 * LaunchUrl and LaunchDocument log and return false for input they refuse. The URL helpers build
 * and test http and https addresses. ResolveProgramInFolder turns outside text into a single
 * program path kept inside one folder.
 */
#include "framework/core/unit/app/unitLauncher.h"

#include "framework/core/unit/app/unitHalvexCommon.h"
#include "platform/HalvexPaths.h"
#include "platform/PlatformLog.h"
#include "platform/Process.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <atomic>

namespace {

THalvexDesktopLauncher g_desktopLauncher;
std::atomic<IHalvexLauncher *> g_launcher{nullptr};

bool refuse(const std::string &what)
{
    halvex::platform::logMessage(halvex::platform::LogLevel::Warning, "launcher refused " + what);
    return false;
}

} // namespace

IHalvexLauncher::~IHalvexLauncher() = default;

bool THalvexDesktopLauncher::StartProgram(const QStringList &Argv, const QString &WorkDir)
{
    std::vector<std::string> argv;
    argv.reserve(size_t(Argv.size()));
    // Each argument goes through the file-name encoding, so non-ASCII paths reach the spawn in the
    // file system's form.
    for (const QString &arg : Argv)
        argv.push_back(QFile::encodeName(arg).toStdString());
    const halvex::platform::SpawnResult started =
        halvex::platform::spawnProcess(argv, QFile::encodeName(WorkDir).toStdString(), true);
    // Success is judged only by a positive process id from the spawn.
    return started.pid > 0;
}

bool THalvexDesktopLauncher::OpenUrl(const QString &Url)
{
    // StrictMode rejects malformed text instead of repairing it.
    return QDesktopServices::openUrl(QUrl(Url, QUrl::StrictMode));
}

bool THalvexDesktopLauncher::OpenDocument(const QString &FileName)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(FileName));
}

IHalvexLauncher &Launcher()
{
    IHalvexLauncher *current = g_launcher.load();
    return current ? *current : g_desktopLauncher;
}

IHalvexLauncher *SetLauncher(IHalvexLauncher *launcher)
{
    IHalvexLauncher *previous = g_launcher.exchange(launcher);
    // Null as the previous pointer means the desktop launcher was in use, so that is what is
    // reported.
    return previous ? previous : &g_desktopLauncher;
}

bool isHttpUrl(const QString &Url)
{
    const QUrl url(Url.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString WebAddressOf(const QString &Text)
{
    const QString text = Text.trimmed();
    return text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text;
}

QString UserLinkWebAddress(const QString &URL)
{
    const QString target = URL.trimmed();
    const QString address =
        target.startsWith(QLatin1String("www."), Qt::CaseInsensitive) ? WebAddressOf(target) : target;
    return isHttpUrl(address) ? address : QString();
}

bool LaunchProgram(const QStringList &Argv, const QString &WorkDir)
{
    // Argv.value(0) gives empty text when Argv is empty, so the refusal message is built without
    // indexing past the end.
    if (Argv.isEmpty() || !QFileInfo(Argv.first()).isAbsolute())
        return refuse("a program without an absolute path: \"" + Argv.value(0).toStdString() + "\"");
    return Launcher().StartProgram(Argv, WorkDir);
}

bool LaunchUrl(const QString &Url)
{
    if (!isHttpUrl(Url))
        // Only the scheme: an address may carry a session or a password in its query.
        return refuse("an address that is not http or https (scheme \"" +
                      QUrl(Url.trimmed()).scheme().toStdString() + "\")");
    // The trimmed address is passed on, which is the same text isHttpUrl accepted.
    if (Launcher().OpenUrl(Url.trimmed()))
        return true;
    // No browser took it (none on the machine): the user learns it here, not from a line on stderr.
    // The address without its query, fragment or credentials.
    const QString shown = QUrl(Url.trimmed())
                              .adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                              .toString();
    ShowWarning(QStringLiteral("无法打开网址 %1，请确认本机已安装网页浏览器。").arg(shown),
                QApplication::activeWindow());
    return false;
}

bool LaunchDocument(const QString &FileName)
{
    if (FileName.isEmpty() || !QFileInfo(FileName).isFile())
        return refuse("a document that is no file: \"" + FileName.toStdString() + "\"");
    // The desktop opener gets the absolute path, whatever the caller's working folder.
    return Launcher().OpenDocument(QFileInfo(FileName).absoluteFilePath());
}

std::vector<std::string> ResolveProgramInFolder(const QString &Text, const std::string &Folder)
{
    const std::string text = QFile::encodeName(Text.trimmed()).toStdString();
    // A quote is refused because the path is wrapped in quotes below; a quote inside it could end
    // the quoting early.
    if (text.find('"') != std::string::npos)
        return {};
    const std::optional<std::string> path = halvex::platform::paths::normaliseForeignPath(text, Folder);
    if (!path)
        return {};
    // Quoted: the whole text names the program, so it cannot smuggle arguments.
    std::vector<std::string> argv = halvex::platform::resolveCommandLine("\"" + *path + "\"", Folder);
    // The result must be exactly one element, and that element must lie inside Folder; anything
    // else gives an empty result.
    if (argv.size() != 1 || !halvex::platform::paths::isInside(argv[0], Folder))
        return {};
    return argv;
}
