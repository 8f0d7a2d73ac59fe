/*
 * Exceptions that reach an event or slot boundary are rethrown and sorted. An EAbort ends
 * silently, and anything else goes to the global catcher, or to stderr when there is none. The
 * catcher's two tests, whether the main window is being destroyed and whether a debugger is
 * attached, are settable hooks. While unset, the first reads false and the second reads the tracer
 * field of /proc/self/status.
 */
#include "framework/core/unit/app/unitExceptionCatcher.h"

#include "framework/core/unit/config/unitHalvexLog.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "platform/HookHolder.h"

#include <QFile>
#include <QObject>
#include <cstdio>

namespace {

halvex::platform::HookHolder<bool()> &destroyingQuery()
{
    static halvex::platform::HookHolder<bool()> q;
    return q;
}

halvex::platform::HookHolder<bool()> &debuggerQuery()
{
    static halvex::platform::HookHolder<bool()> q;
    return q;
}

bool ask(const halvex::platform::HookHolder<bool()> &slot, bool fallback)
{
    // A hook that was never set, or set to an empty function, yields the fallback.
    const auto query = slot.get();
    return query ? query() : fallback;
}

bool tracerAttached()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // For example, "TracerPid:\t0" gives "0" after the 10-character prefix is cut and trimmed,
    // which means no tracer. A nonzero pid means a tracer. An unreadable file or a missing field
    // reads as false.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed() != "0";
    return false;
}

} // namespace

TCatchersMit *CatchersMit = nullptr;

void TCatchersMit::gotException(const QObject *Sender, const std::exception &E)
{
    if (dynamic_cast<const EAbort *>(&E) || ask(destroyingQuery(), false))
        return;
    const QString message = ExceptionMessage(E);
    const QString className = Sender ? QString::fromLatin1(Sender->metaObject()->className()) : QString();
    if (HalvexLogHelper)
        HalvexLogHelper->WriteLog(QStringLiteral("*"), QString(),
                                  QStringLiteral("系统捕获错误:[") + className + u']' + message,
                                  QStringLiteral("SYSTEM"), 0);
    // Under a debugger the box with the message returns before the harmless-error filter below, so
    // even that page-control error is shown there.
    if (ask(debuggerQuery(), tracerAttached())) {
        PresentMessage(TMessageKind::Error, QStringLiteral("异常信息"),
                       QStringLiteral("程序在运行过程中出现了异常，异常信息：\r\n") + message);
        return;
    }
    // A known harmless error of the page control: logged above, never shown.
    if (message.contains(QLatin1String("TcxVisibleTabList.GetTab: TabVisibleIndex (-1)")))
        return;
    PresentMessage(TMessageKind::Error, QStringLiteral("错误信息"),
                   QStringLiteral("非常抱歉，程序在运行过程中出现了错误，请重试您的操作。"));
}

void TCatchersMit::gotExceptionNoDlg(const QObject *Sender, const std::exception &E)
{
    // Silent to the user, not to the log.
    LogCaughtException(Sender ? QString::fromLatin1(Sender->metaObject()->className()) : QStringLiteral("*"),
                       E);
}

void TCatchersMit::SetMainFormDestroyingQuery(std::function<bool()> query)
{
    destroyingQuery().set(std::move(query));
}

void TCatchersMit::SetDebuggerQuery(std::function<bool()> query)
{
    debuggerQuery().set(std::move(query));
}

void GotException(const QObject *, const std::exception &) {}

void GotExceptionNoDlg(const QObject *Sender, const std::exception &E)
{
    // A temporary catcher is used, so this works even while CatchersMit is null.
    TCatchersMit().gotExceptionNoDlg(Sender, E);
}

void HandleBoundaryException(const QObject *sender, std::exception_ptr error) noexcept
{
    // The outer try is needed because the function is noexcept: anything the catcher throws would
    // otherwise end the program through std::terminate.
    try {
        try {
            std::rethrow_exception(error);
        } catch (const EAbort &) {
            return;
        } catch (const std::exception &e) {
            if (CatchersMit)
                CatchersMit->gotException(sender, e);
            else
                std::fprintf(stderr, "[halvex] uncaught: %s\n", e.what());
        } catch (...) {
            // An exception of unknown type is wrapped in an EHalvexError so that the catcher still
            // gets a std::exception with a message.
            const EHalvexError unknown(QStringLiteral("未知的异常"));
            if (CatchersMit)
                CatchersMit->gotException(sender, unknown);
            else
                std::fprintf(stderr, "[halvex] uncaught exception of unknown type\n");
        }
    } catch (...) {
        // The catcher itself failed (a box that could not be shown): nothing more can be done here.
        std::fprintf(stderr, "[halvex] the exception catcher failed\n");
    }
}
