/*
 * Keeps one lazily made progress window and hands it to the thread executors through a port
 * installed at static initialization. The window refuses to close except inside FinishProgress, or
 * while ShowModalClosable runs, when close and Esc are allowed.
 */
#include "framework/core/ui/formShowProgress.h"

#include "framework/core/ui/HalvexBusyAnimation.h"
#include "framework/core/unit/app/unitHalvexThreadExecutor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScopeGuard>

// Null until EnsureShowProgressForm first runs, and again after the post routine frees it.
TShowProgressForm *ShowProgressForm = nullptr;

namespace {
void freeShowProgressForm()
{
    // The global is nulled before deletion, so a later Finish finds no window.
    delete std::exchange(ShowProgressForm, nullptr);
}

// The executors' port to the one progress window.
class TProgressWindowPort : public IHalvexProgressWindow
{
public:
    // IsShowing and ShowModal create the window on demand. Finish never creates it.
    bool IsShowing() override { return EnsureShowProgressForm()->isVisible(); }
    void ShowModal() override { EnsureShowProgressForm()->ShowModal(); }
    void Finish() override
    {
        if (ShowProgressForm)
            ShowProgressForm->FinishProgress();
    }
};

TProgressWindowPort g_progressPort;
[[maybe_unused]] const bool g_portInstalled = (SetProgressWindow(&g_progressPort), true);
} // namespace

TShowProgressForm::TShowProgressForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    // Frameless, so there is no title bar or close box.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setFixedSize(222, 88);

    AddRaisedBevel(this, size());

    lblInfo = new QLabel(QStringLiteral("正在访问服务，请稍候..."), this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setAlignment(Qt::AlignCenter);
    lblInfo->setGeometry(0, 0, 222, 62);

    ProgressBar = new THalvexBusyAnimation(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    // Centres the animation horizontally for a width of 32: x = (222 − 32) / 2 = 95, with y at 54.
    ProgressBar->move((222 - 32) / 2, 54);
    ProgressBar->SetAnimate(true);
}

void TShowProgressForm::FinishProgress()
{
    // FFinishing lets CloseQuery accept the close for the length of this call only.
    FFinishing = true;
    if (IsModal())
        SetModalResult(mrOk);
    else
        Close();
    FFinishing = false;
}

int TShowProgressForm::ShowModalClosable()
{
    FClosable = true;
    // The scope guard clears FClosable when ShowModal returns or throws.
    const auto reset = qScopeGuard([this] { FClosable = false; });
    return ShowModal();
}

void TShowProgressForm::keyPressEvent(QKeyEvent *event)
{
    // The window has no cancel button for the base to press.
    if (FClosable && IsModal() && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        Close();
        return;
    }
    THalvexCustomForm::keyPressEvent(event);
}

TShowProgressForm *EnsureShowProgressForm()
{
    if (!ShowProgressForm) {
        ShowProgressForm = NewHalvexForm<TShowProgressForm>();
        // Kept for the life of the program; freed with the application object.
        qAddPostRoutine(freeShowProgressForm);
    }
    return ShowProgressForm;
}
