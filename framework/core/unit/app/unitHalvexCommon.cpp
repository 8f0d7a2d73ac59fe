/*
 * The standard error, warning, info and question boxes are shown through the message presenter,
 * and a set wait-window closer runs before each one. The paging actions are enabled from the
 * page-count and page-index texts. The closer is a settable hook; while it is unset, nothing is
 * closed first.
 */
#include "framework/core/unit/app/unitHalvexCommon.h"

#include "framework/core/unit/system/unitHalvexException.h"
#include "platform/HookHolder.h"

#include <QAction>

namespace {

halvex::platform::HookHolder<void()> &waitWindowCloser()
{
    static halvex::platform::HookHolder<void()> h;
    return h;
}

int showMessage(TMessageKind kind, const QString &caption, const QString &msg, int buttons, QWidget *parent)
{
    // The hook is fetched on every call, so a closer set or cleared later takes effect on the next
    // box.
    if (const auto close = waitWindowCloser().get())
        close();
    return PresentMessage(kind, caption, msg, buttons, parent);
}

int pageNumber(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Text that is not an integer, such as "abc", throws out of SetPageBtnState after all actions
    // were disabled.
    if (!ok)
        throw EHalvexError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

void enable(std::initializer_list<QAction *> actions, bool enabled)
{
    for (QAction *action : actions) {
        // Null actions are skipped, so callers may pass only the buttons they have.
        if (action)
            action->setEnabled(enabled);
    }
}

} // namespace

int ShowError(const QString &Msg, QWidget *Parent)
{
    return showMessage(TMessageKind::Error, QStringLiteral("错误信息"), Msg, mbsOK, Parent);
}

int ShowWarning(const QString &Msg, QWidget *Parent)
{
    return showMessage(TMessageKind::Warning, QStringLiteral("警告信息"), Msg, mbsOK, Parent);
}

int ShowInfo(const QString &Msg, QWidget *Parent)
{
    return showMessage(TMessageKind::Info, QStringLiteral("提示信息"), Msg, mbsOK, Parent);
}

int ShowQuestion(const QString &Msg, int Buttons, QWidget *Parent)
{
    return showMessage(TMessageKind::Question, QStringLiteral("询问信息"), Msg, Buttons, Parent);
}

void SetPageBtnState(const QString &PageCount, const QString &PageIndex, QAction *First, QAction *Prior,
                     QAction *Next, QAction *Last, QAction *Jump)
{
    // The page texts are compared as texts (ordinal), except for the middle-page test.
    enable({First, Prior, Next, Last, Jump}, false);
    // The comparison is ordinal, so "0", "" and "-3" all stop here with every action disabled.
    // "10" passes because '1' sorts after '0'.
    if (PageCount.compare(QLatin1String("0")) <= 0)
        return;
    enable({Jump}, true);
    // A single page leaves only Jump enabled.
    if (PageCount == QLatin1String("1"))
        return;
    // Count "5", index "3": "3" sorts after "1" and 3 < 5, so all four move actions are enabled.
    // With index "5" the numeric test fails and the equality test enables only First and Prior.
    // With index "0" only the equality test is tried.
    if (PageIndex == QLatin1String("1"))
        enable({Next, Last}, true);
    else if (PageIndex.compare(QLatin1String("1")) > 0 && pageNumber(PageIndex) < pageNumber(PageCount))
        enable({First, Prior, Next, Last}, true);
    else if (PageIndex == PageCount)
        enable({First, Prior}, true);
}

TWaitWindowCloser SetWaitWindowCloser(TWaitWindowCloser Closer)
{
    return waitWindowCloser().set(std::move(Closer));
}
