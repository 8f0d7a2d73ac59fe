/*
 * Keeps one process-wide wait window in WaitForm, created by the first ShowFormWait and freed by
 * HideFormWait, and records in WindowList the windows it disabled so they can be enabled again.
 * ShowFormWait disables other windows only when it creates the window, then sets the text, starts
 * the animation and shows the window with the busy cursor. RestoreFormWait shows an existing
 * window again and checks WaitForm after each event pump, because a queued handler may have hidden
 * it. The message routines reach HideFormWait through the closer installed when the file's statics
 * are initialised.
 */
#include "framework/core/ui/formWait.h"

#include "framework/core/ui/HalvexBusyAnimation.h"
#include "framework/core/unit/app/unitHalvexCommon.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>

TWaitForm *WaitForm = nullptr;
QList<QPointer<QWidget>> WindowList;
bool FAutoEnable = false;

namespace {

// The screen cursor is one value, not a stack: setting it twice and resetting once leaves the
// default cursor.
void setBusyCursor()
{
    // changeOverrideCursor replaces the top cursor instead of pushing another one, so repeated
    // shows keep a single level.
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void resetScreenCursor()
{
    // Pops every level, including levels pushed by other code, so the cursor ends at the default
    // whatever the nesting was.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

// Disables the other visible windows and remembers exactly those it disabled.
void disableTaskWindows()
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // Windows that are already disabled are skipped, so a window disabled by other code is
        // never listed and never enabled on hide.
        if (window == WaitForm || !window->isVisible() || !window->isEnabled() ||
            window->windowType() == Qt::Desktop)
            continue;
        window->setEnabled(false);
        if (!WindowList.contains(window))
            WindowList.append(window);
    }
}

void enableTaskWindows()
{
    // The list is emptied before enabling, so a later disable pass starts a fresh list; entries
    // whose window was destroyed read null and are skipped.
    const QList<QPointer<QWidget>> windows = std::exchange(WindowList, {});
    for (const QPointer<QWidget> &window : windows) {
        if (window)
            window->setEnabled(true);
    }
}

void startAnimation()
{
    // Pending events may run HideFormWait and null WaitForm, hence the check after the pump.
    QCoreApplication::processEvents();
    if (WaitForm)
        WaitForm->aniWait->SetAnimate(true);
}

void showWaitWindow()
{
    setBusyCursor();
    WaitForm->show();
    // Paints at once, because the caller's long work blocks the event loop that would paint the
    // show.
    WaitForm->repaint();
}

// The message routines close the wait window through this closer.
[[maybe_unused]] const bool g_closerInstalled = (SetWaitWindowCloser([] { HideFormWait(); }), true);

} // namespace

TWaitForm::TWaitForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(284, 130);
    SetVclBackground(this, 16773091);
    SetDesignFont(this, QStringLiteral("宋体"), 9);
    AddRaisedBevel(this, size());

    LbText = new QLabel(QStringLiteral("系统正在处理中，请稍候..."), this);
    LbText->setObjectName(QStringLiteral("LbText"));
    LbText->setAlignment(Qt::AlignCenter);
    LbText->setWordWrap(true);
    LbText->setGeometry(0, 0, 284, 80);

    aniWait = new THalvexBusyAnimation(this);
    aniWait->setObjectName(QStringLiteral("aniWait"));
    // Centres the 32-pixel animation under the label's 80-pixel strip: (284 - 32) / 2 = 126.
    aniWait->move((284 - 32) / 2, 84);
}

void ShowFormWait(QWidget *Owner, const QString &Text, bool DisableOthers)
{
    Q_UNUSED(Owner);
    // Recorded even when the window already exists, and RestoreFormWait reads it.
    FAutoEnable = DisableOthers;
    if (!WaitForm) {
        WaitForm = NewHalvexForm<TWaitForm>();
        // Only the call that creates the window disables others; a second ShowFormWait with
        // DisableOthers disables nothing.
        if (FAutoEnable)
            disableTaskWindows();
    }
    if (!Text.isEmpty())
        InitFormWait(Text);
    startAnimation();
    showWaitWindow();
}

void InitFormWait(const QString &Text)
{
    if (!WaitForm)
        return;
    WaitForm->LbText->setText(Text);
    WaitForm->repaint();
    QCoreApplication::processEvents();
}

bool HideFormWait()
{
    bool result = false;
    if (WaitForm) {
        WaitForm->aniWait->SetAnimate(false);
        QCoreApplication::processEvents();
        // Every window the wait window disabled comes back, even when a later ShowFormWait
        // asked not to disable anything.
        enableTaskWindows();
        // WaitForm is nulled before hiding, so code reached during the hide or the later pump sees
        // no window; deleteLater frees it from the event loop.
        if (TWaitForm *form = std::exchange(WaitForm, nullptr)) {
            form->hide();
            form->deleteLater();
        }
        QCoreApplication::processEvents();
        result = true;
    }
    resetScreenCursor();
    return result;
}

void RestoreFormWait()
{
    if (!WaitForm)
        return;
    QCoreApplication::processEvents();
    if (!WaitForm)
        return;
    // Windows enabled meanwhile by other code are disabled again and added to WindowList.
    if (FAutoEnable)
        disableTaskWindows();
    startAnimation();
    // The pump inside startAnimation may have hidden the window.
    if (!WaitForm)
        return;
    showWaitWindow();
    QCoreApplication::processEvents();
}
