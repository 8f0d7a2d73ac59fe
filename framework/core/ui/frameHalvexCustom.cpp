/*
 * Implements the frame base. Construction puts a borderless client panel into a margin-free layout
 * and points OnShow at DoOnShow; afterConstruction applies the current skin once. ShowFrame and
 * ActiveModule post WM_ACTIVEMODULE to the main window, and CloseFrame asks CloseQuery before
 * calling OnClose. SetActive refreshes only when the frame turns active. DoRefresh starts each
 * single-shot timer added by SetAfterRefreshCallBack, and timerTimer then runs that callback in
 * the main thread or in a new worker executor. Workers are held through QPointer so finished ones
 * drop out; the destructor stops and frees the rest.
 */
#include "framework/core/ui/frameHalvexCustom.h"

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "platform/qt/HalvexMessages.h"

#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {

// Registers the class under this name for CreateRegisterInstance.
THalvexClassRegistrar<THalvexCustomFrame> g_registerCustomFrame("THalvexCustomFrame");

// The callers post wParam 0 with a module name, or wParam 1 with the frame itself as the message
// object.
void postActiveModule(QObject *mainForm, qintptr wParam, const QString &text, THalvexCustomFrame *frame)
{
    using namespace halvex::msg;
    THalvexMessage message;
    message.Window = HandleOf(mainForm);
    message.Msg = WM_ACTIVEMODULE;
    message.WParam = wParam;
    message.Text = text;
    if (frame)
        message.SetObject(std::make_shared<QPointer<QWidget>>(frame));
    // No main window (yet, or any more): there is nobody to ask.
    if (message.Window)
        PostMessage(std::move(message));
}

} // namespace

THalvexCustomFrame::THalvexCustomFrame(QWidget *AOwner) : QWidget(AOwner)
{
    resize(680, 600);
    SetDesignFont(this, QStringLiteral("MS Sans Serif"), 8);
    pnlClient = new QFrame(this);
    pnlClient->setObjectName(QStringLiteral("pnlClient"));
    pnlClient->setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pnlClient);
    OnShow = [this](QObject *Sender) { DoOnShow(Sender); };
}

THalvexCustomFrame::~THalvexCustomFrame()
{
    // Workers may still run callbacks that use this frame: they end before anything is freed.
    StopAfterRefreshThreads();
}

void THalvexCustomFrame::afterConstruction()
{
    // The flag makes a repeated call do nothing.
    if (FAfterConstructionDone)
        return;
    FAfterConstructionDone = true;
    // Frames never take pictures from the pop-up folder.
    THalvexSkin skin = THalvexSkin::Current();
    // Only this copy loses the folder; the session's current skin is unchanged.
    skin.PopupPath.clear();
    ApplyHalvexSkin(this, skin);
}

THalvexCustomFrame *THalvexCustomFrame::CreateRegisterInstance(QWidget *AOwner, const QString &ClassName,
                                                               const QMetaObject &Caller)
{
    // A blank or whitespace-only ClassName falls back to Caller's class; with the default Caller
    // that is "THalvexCustomFrame".
    const QString name =
        ClassName.trimmed().isEmpty() ? QString::fromLatin1(Caller.className()) : ClassName.trimmed();
    return CreateHalvexObjectAs<THalvexCustomFrame>(name, AOwner);
}

void THalvexCustomFrame::ActiveModule(const QString &ModuleName)
{
    postActiveModule(ApplicationMainForm(), 0, ModuleName, nullptr);
}

bool THalvexCustomFrame::OnActiveMouduleEvent(TActiveModuleEventContext *Context)
{
    Q_UNUSED(Context);
    // The base allows every activation.
    return true;
}

void THalvexCustomFrame::SetModule(THalvexModule *Module)
{
    FModule = Module;
}

void THalvexCustomFrame::SetActive(bool Value)
{
    const bool wasActive = FActive;
    FActive = Value;
    // The time is stamped on every call, even when Value does not change.
    FActivedTime = QDateTime::currentDateTime();
    // Refreshes only when the frame turns active: setting true twice refreshes once, and setting
    // false never refreshes.
    if (Value && !wasActive)
        DoRefresh();
}

QObject *THalvexCustomFrame::GetMainForm() const
{
    // FMainForm is a QPointer, so a destroyed form falls back to the application's main window.
    return FMainForm ? FMainForm.data() : ApplicationMainForm();
}

void THalvexCustomFrame::SetParentForm(QWidget *Form)
{
    FParentForm = Form;
}

void THalvexCustomFrame::DoRefresh()
{
    FRefreshing = true;
    // start() restarts a timer that is still running, so two refreshes 100 ms apart with a 500 ms
    // interval run the callback once, 500 ms after the second.
    for (QTimer *timer : FTimers)
        timer->start();
}

void THalvexCustomFrame::DoOnShow(QObject *Sender)
{
    Q_UNUSED(Sender);
}

void THalvexCustomFrame::ShowFrame(QObject *Sender)
{
    Q_UNUSED(Sender);
    // A module frame posts its module name; a frame with no module and no parent posts itself; a
    // child frame without a module posts nothing.
    if (FModule)
        postActiveModule(GetMainForm(), 0, FModule->ModuleName, nullptr);
    else if (!parentWidget())
        postActiveModule(GetMainForm(), 1, QString(), this);
    if (ABar) {
        const THalvexSkin skin = THalvexSkin::Current();
        QFont font = ABar->font();
        // An empty skin font name keeps the family, and the size changes only when the skin
        // reports one.
        if (!skin.FontName.isEmpty())
            font.setFamily(skin.FontName);
        int size = 0;
        if (skin.FontPointSize(&size))
            font.setPointSize(size);
        ABar->setFont(font);
    }
}

void THalvexCustomFrame::CloseFrame(QObject *Sender, bool AskQuery)
{
    if (AskQuery) {
        TModuleCloseAction action = mcaNone;
        CloseQuery(Sender, action, false);
        // The base CloseQuery always answers mcaFree, so only an override can stop the close here.
        if (action == mcaNone)
            return;
    }
    if (OnClose)
        OnClose(FModule ? qintptr(FModule->ArrayIndex) : qintptr(halvex::msg::HandleOf(this)));
}

void THalvexCustomFrame::CloseQuery(QObject *Sender, TModuleCloseAction &Action, bool Flag)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Flag);
    Action = mcaFree;
}

void THalvexCustomFrame::DesktopPageChanging(THalvexModule *Module, bool &AllowChange)
{
    Q_UNUSED(Module);
    AllowChange = true;
}

void THalvexCustomFrame::SetAfterRefreshCallBack(int Interval, TNotifyEvent Event, bool InThread)
{
    // The tag is the callback's index in FTimerEventObjs; the third registration gets tag 2. It
    // stays valid after the vector reallocates, because the lambda looks the entry up by index.
    const int tag = int(FTimerEventObjs.size());
    FTimerEventObjs.push_back(TTimerEventObj{std::move(Event), InThread});
    auto *timer = new QTimer(this);
    // The name is taken before the push, so the first timer is "AftRefresh0", matching its tag.
    timer->setObjectName(QStringLiteral("AftRefresh%1").arg(FTimers.size()));
    timer->setSingleShot(true); // once per refresh
    timer->setInterval(Interval);
    // The timer is a child: it cannot fire once the frame is being destroyed.
    connect(timer, &QTimer::timeout, this, [this, tag] { timerTimer(tag); });
    FTimers.push_back(timer);
}

void THalvexCustomFrame::timerTimer(int Tag)
{
    // at() throws for a tag outside the list.
    const TTimerEventObj &eventObj = FTimerEventObjs.at(size_t(Tag));
    if (!eventObj.OnTimer)
        return;
    if (!eventObj.RunInThread) {
        HalvexGuard(this, [&] { eventObj.OnTimer(nullptr); });
        return;
    }
    // Entries of workers already freed are pruned first, so the name below counts only live
    // workers.
    std::erase_if(FThreadExecutors, [](const auto &executor) { return executor.isNull(); });
    auto *executor = new THalvexCommonThreadExecutor(this);
    executor->setObjectName(QString::number(FThreadExecutors.size()));
    executor->ShowProgress = false;
    // The worker runs the callback with the frame's other state unguarded, which is why the
    // destructor stops workers first.
    executor->OnExecute = eventObj.OnTimer;
    // A finished worker is released instead of piling up until the frame goes.
    executor->OnCompleted = [](QObject *Sender) { Sender->deleteLater(); };
    FThreadExecutors.emplace_back(executor);
    executor->Execute();
}

int THalvexCustomFrame::ThreadExecutorCount() const
{
    return int(std::count_if(FThreadExecutors.begin(), FThreadExecutors.end(),
                             [](const auto &executor) { return !executor.isNull(); }));
}

void THalvexCustomFrame::StopAfterRefreshThreads()
{
    // All workers are asked to stop before any is deleted, so they wind down together instead of
    // one at a time.
    for (const QPointer<THalvexCommonThreadExecutor> &executor : FThreadExecutors) {
        if (executor)
            executor->RequestStop();
    }
    // Each executor waits for its thread when it is destroyed.
    for (const QPointer<THalvexCommonThreadExecutor> &executor : FThreadExecutors)
        delete executor.data();
    FThreadExecutors.clear();
}

void THalvexCustomFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // FrameResize runs after QWidget's own handling, and inside HalvexGuard.
    HalvexGuard(this, [this] { FrameResize(this); });
}
