/*
 * Runs a package's start-up as one guarded build and keeps a stack of named undo actions, which
 * Stop or a failed Start unwinds last-made first. Build registers each undo through Add or Create.
 * If Build throws, Start logs the failure, undoes the partial work and raises EHalvexError.
 * m_started becomes true only when Build returns, and Stop sets it back to false.
 */
#include "framework/core/unit/app/unitHalvexLifecycle.h"

#include "framework/core/unit/system/unitHalvexException.h"
#include "platform/PlatformLog.h"

#include <exception>

namespace {

// Rethrows the captured exception and catches it by kind to get its text. EHalvexError is caught
// before std::exception so that its own Message is used.
QString whatOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EHalvexError &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

void logError(const QString &text)
{
    halvex::platform::logMessage(halvex::platform::LogLevel::Error, text.toStdString());
}

} // namespace

THalvexPackageLifecycle::THalvexPackageLifecycle(QString PackageName) : m_package(std::move(PackageName)) {}

// Not stopped by its destructor: a package left started at exit keeps its globals, since tearing them
// down among exit-time destructors would race Qt's own statics.
THalvexPackageLifecycle::~THalvexPackageLifecycle() = default;

void THalvexPackageLifecycle::Start(const TBuild &Build)
{
    if (m_started)
        return;
    // Cleared so that a failure before any Create or Step names the step "?" and not a step left
    // from an earlier failed Start.
    m_step.clear();
    try {
        Build(*this);
    } catch (...) {
        const QString text = QStringLiteral("%1: start-up failed at %2: %3")
                                 .arg(m_package, m_step.isEmpty() ? QStringLiteral("?") : m_step,
                                      whatOf(std::current_exception()));
        logError(text);
        // The undo runs before the rethrow and m_started stays false, so a later Start runs Build
        // again from an empty stack.
        undoAll();
        throw EHalvexError(text);
    }
    m_started = true;
}

void THalvexPackageLifecycle::Stop()
{
    if (!m_started)
        return;
    undoAll();
    m_started = false;
}

void THalvexPackageLifecycle::Add(const QString &Name, std::function<void()> Undo)
{
    m_undo.emplace_back(Name, std::move(Undo));
}

void THalvexPackageLifecycle::undoAll()
{
    while (!m_undo.empty()) {
        // Taken off the stack before it runs, so an undo that throws is not retried and the loop
        // always ends with the stack empty.
        auto [name, undo] = std::move(m_undo.back());
        m_undo.pop_back();
        try {
            undo();
        } catch (...) {
            logError(QStringLiteral("%1: shut-down of %2 failed: %3")
                         .arg(m_package, name, whatOf(std::current_exception())));
        }
    }
}
