/*
 * Drives the periodic update's status window: the engine's observer calls and the WM_UPDATESTS
 * message move it from download progress to a restart offer with a countdown, and the end of the
 * countdown or the restart button starts the loader with RESET. FRestartPending is set just before
 * the loader is started and cleared whenever the window is shown or the loader asks the program to
 * quit. The exit hook checks that flag, so a restart still pending when the program exits starts
 * the loader then. StartLoaderRestart serializes restarts under a mutex and refuses while the
 * loader it last started is still alive.
 */
#include "update/formUpdateStatus.h"

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/config/unitHalvexLog.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "platform/Process.h"
#include "platform/qt/HalvexMessages.h"
#include "update/threadAutoUpdate.h"
#include "update/unitHalvexUpdateEngine.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>
#include <mutex>

TUpdateStatusForm *UpdateStatusForm = nullptr;

namespace {
// Also compared against the button's text in btnHideClick to decide whether the countdown stops.
const QString kCancelCaption = QStringLiteral("取消");
const QString kExitEventName = QStringLiteral("iJUpdateAfterAppExit");
const QString kResetExitWatchName = QStringLiteral("iJUpdateStatusResetExit");
// The window's background in the skin.
const QString kBackgroundPicture = QStringLiteral("UpdateStatus.png");
constexpr int kDefaultResetSeconds = 30;
// lblStatusMsg1's place, and its height when it tells more than two lines.
constexpr int kStatusLeft = 25, kStatusTop = 363, kStatusWidth = 300, kLongStatusHeight = 46;

// The loader of the last restart: another restart waits until it has ended.
std::mutex g_restartLock;
// Stays -1 until the first successful start; only a positive pid is checked for being alive.
pid_t g_loaderPid = -1;

// Labels over the background picture are see-through so the skin shows behind them; parent owns
// the new label.
QLabel *fixedLabel(const QString &text, int x, int y, int w, int h, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(x, y, w, h);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

// "SYSTEM.RESETTIMES": seconds before the restart; empty or not a number means the row's default.
int resetSeconds()
{
    // Without a system config the text is empty and the default applies; a parsed 0 or negative
    // value is returned as is and makes the countdown restart at its first tick.
    const QString text = HalvexSystemConfig
                             ? HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.RESETTIMES"))
                             : QString();
    bool ok = false;
    const int seconds = text.trimmed().toInt(&ok);
    return ok ? seconds : kDefaultResetSeconds;
}

QString countdownText(int seconds)
{
    return QStringLiteral(
               "软件将在%1秒后自动重新启动并安装更新，请尽快保存数据，如需保存未保存的工作请点击【取消】，"
               "需要立即重新启动请点击【重启升级】")
        .arg(seconds);
}

// Logs the program path with the error number's system text under Update/StartLoaderRestart;
// nothing is written when there is no log helper.
void logRestartFailure(const QString &program, int error)
{
    if (HalvexLogHelper)
        HalvexLogHelper->WriteLog(
            QStringLiteral("Update"), QStringLiteral("StartLoaderRestart"),
            QStringLiteral("%1: %2").arg(program, QString::fromLocal8Bit(std::strerror(error))),
            QStringLiteral("SYSTEM"), 1);
}
} // namespace

TUpdateStatusForm::TUpdateStatusForm(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("UpdateStatusForm"));
    setWindowTitle(QStringLiteral("系统正在下载升级文件"));
    // Fixed at 512 by 393 and centred on the primary screen's available area; the children below
    // sit at fixed pixel positions inside that size.
    setFixedSize(512, 393);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    setFont(font);

    imgBG = new QLabel(this);
    imgBG->setObjectName(QStringLiteral("imgBG"));
    imgBG->setGeometry(rect());
    imgBG->setScaledContents(true); // its picture is read when the window first shows
    lblStatusMsg2 = fixedLabel(QStringLiteral("共1个升级包，正在下载第1个"), 25, 12, 480, 16, this);
    lblStatusMsg2->setObjectName(QStringLiteral("lblStatusMsg2"));
    lblStatusMsg2->setWordWrap(true);
    lblMessage = fixedLabel(QStringLiteral("已下载："), 25, 45, 473, 16, this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(25, 66, 473, 20);
    ProgressBar->setTextVisible(false);
    grp1 = new QGroupBox(QStringLiteral("本次升级说明"), this);
    grp1->setObjectName(QStringLiteral("grp1"));
    grp1->setGeometry(25, 96, 473, 249);
    mmoUpdateMessage = new QPlainTextEdit(grp1);
    mmoUpdateMessage->setObjectName(QStringLiteral("mmoUpdateMessage"));
    mmoUpdateMessage->setReadOnly(true);
    mmoUpdateMessage->setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(grp1);
    layout->addWidget(mmoUpdateMessage);
    // Starts one line high at kStatusTop; showLongStatus and WMUPDATESTS later move or resize it.
    lblStatusMsg1 = fixedLabel(QStringLiteral("系统正在下载更新程序..."), kStatusLeft, kStatusTop,
                               kStatusWidth, 16, this);
    lblStatusMsg1->setObjectName(QStringLiteral("lblStatusMsg1"));
    cxbtnOK = new QPushButton(QStringLiteral("重启升级"), this);
    cxbtnOK->setObjectName(QStringLiteral("cxbtnOK"));
    cxbtnOK->setGeometry(336, 354, 75, 25);
    // Stays disabled until WMUPDATESTS reports every package of a pass done.
    cxbtnOK->setEnabled(false);
    btnHide = new QPushButton(kCancelCaption, this);
    btnHide->setObjectName(QStringLiteral("btnHide"));
    btnHide->setGeometry(423, 355, 75, 25);
    tmrRestTime = new QTimer(this);
    tmrRestTime->setObjectName(QStringLiteral("tmrRestTime"));
    // One-second ticks; each one takes a second off FSecondsLeft in tmrRestTimeTimer.
    tmrRestTime->setInterval(1000);

    connect(cxbtnOK, &QPushButton::clicked, this, [this] { ResetUpdatedHalvex(); });
    connect(btnHide, &QPushButton::clicked, this, [this] { btnHideClick(); });
    connect(tmrRestTime, &QTimer::timeout, this, [this] { tmrRestTimeTimer(); });

    // The handle is made now, in the creating thread, so the loop can post to it at once.
    halvex::msg::HandleOf(this);

    // The loader's exit request (WM_UPDATEAFTERRESETEXIT) runs the main window's exit, which posts
    // the exit message; registered after the main window's entry, this one runs first and
    // drops the pending restart, so that exit does not start a second loader.
    if (MessageEventHandler)
        MessageEventHandler->RegisterMessageEvent(kResetExitWatchName, halvex::msg::WM_UPDATEAFTERRESETEXIT,
                                                  [](THalvexMessage &, bool &) { LoaderRequestedQuit(); });
}

// The global is cleared only if it points here, and the engine's observer only if it is this
// window: SetObserver returns the previous observer, which is put back when it was another object.
TUpdateStatusForm::~TUpdateStatusForm()
{
    if (UpdateStatusForm == this)
        UpdateStatusForm = nullptr;
    if (HalvexUpdateEngine) {
        IHalvexUpdateObserver *previous = HalvexUpdateEngine->SetObserver(nullptr);
        if (previous != this)
            HalvexUpdateEngine->SetObserver(previous);
    }
}

// Size is unused; the bar always runs 0 to 100 on the percent passed to DownloadWork.
void TUpdateStatusForm::DownloadBegin(qint64, bool Uncancellable)
{
    FCannotCancel = Uncancellable;
    btnHide->setEnabled(!Uncancellable);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    lblMessage->show();
}

void TUpdateStatusForm::DownloadWork(const QString &Summary, int Percent, const QString &Text)
{
    // Setting the text only when the summary changes avoids resetting the memo on every progress
    // call.
    if (mmoUpdateMessage->toPlainText() != Summary)
        mmoUpdateMessage->setPlainText(Summary);
    ProgressBar->setValue(Percent);
    lblMessage->setText(Text);
}

void TUpdateStatusForm::DownloadEnd()
{
    lblMessage->hide();
    // Undoes DownloadBegin's uncancellable state, so the window can be closed and 取消 works again.
    FCannotCancel = false;
    btnHide->setEnabled(true);
}

void TUpdateStatusForm::DownloadError(const QString &Text)
{
    showLongStatus(Text);
}

void TUpdateStatusForm::showLongStatus(const QString &Text)
{
    // Three lines above the window's bottom edge, beside the buttons.
    lblStatusMsg1->setWordWrap(true);
    // With the fixed height of 393 this puts the label at y = 347, 46 pixels tall.
    lblStatusMsg1->setGeometry(kStatusLeft, height() - kLongStatusHeight, kStatusWidth, kLongStatusHeight);
    lblStatusMsg1->setText(Text);
}

void TUpdateStatusForm::PackagesNotSaved(const THalvexPackageFailures &Failures)
{
    // Kept for the restart offer in WMUPDATESTS, which lists each failure's Label; dropped when a
    // new pass reports W == 0.
    FNotSaved = Failures;
    mmoUpdateMessage->setPlainText(PackageFailuresText(Failures));
}

bool TUpdateStatusForm::event(QEvent *e)
{
    // Only WM_UPDATESTS is consumed here; every other message and event goes on to QWidget.
    if (halvex::msg::THalvexMessage *msg = halvex::msg::AsHalvexMessage(e)) {
        if (msg->Msg == halvex::msg::WM_UPDATESTS) {
            WMUPDATESTS(int(msg->WParam), int(msg->LParam));
            return true;
        }
    }
    return QWidget::event(e);
}

void TUpdateStatusForm::WMUPDATESTS(int W, int L)
{
    lblStatusMsg1->setText(QStringLiteral("系统正在下载更新程序..."));
    // The second number is L - W, so W = 2, L = 5 shows 已更新：2 / 3个.
    lblStatusMsg2->setText(QStringLiteral("已更新：%1 / %2个").arg(W).arg(L - W));
    // W == 0 marks the start of a pass: the last pass's failures are dropped and the status label
    // returns to one line at its normal place.
    if (W == 0) {
        FNotSaved.clear();
        lblStatusMsg1->setGeometry(kStatusLeft, kStatusTop, kStatusWidth, 16);
        show();
    }
    // A pass without packages posts nothing; (0, 0) offers no restart either.
    if (W != L || L <= 0)
        return;
    // Without a runner this step is skipped and the restart is still offered.
    if (IHalvexUpdateRunner *runner = UpdateRunner()) {
        try {
            runner->UpdateHalvexLoaderFromLocal();
        } catch (const std::exception &e) {
            // The loader stays as it is; the restart still installs the packages.
            LogCaughtException(QStringLiteral("placing the downloaded loader"), e);
        }
    }
    cxbtnOK->setEnabled(true);
    btnHide->setText(kCancelCaption);
    // Packages the pass could not save are named here, with their causes under 本次升级说明.
    if (FNotSaved.isEmpty()) {
        lblStatusMsg1->setText(
            QStringLiteral("系统已经成功下载%1个升级包，建议您现在\r重新启动软件以便安装更新。").arg(L));
        // Height 30 gives room for the second line after the \r.
        lblStatusMsg1->resize(lblStatusMsg1->width(), 30);
        lblStatusMsg1->setWordWrap(true);
    } else {
        QStringList notSaved;
        for (const THalvexPackageFailure &f : FNotSaved)
            notSaved << f.Label;
        showLongStatus(QStringLiteral("系统已经成功下载%1个升级包，%2没有下载成功（原因见本次升级说明），"
                                      "建议您现在重新启动软件以便安装已下载的更新。")
                           .arg(L)
                           .arg(notSaved.join(QStringLiteral("、"))));
    }
    // Read anew at each offer, so a changed SYSTEM.RESETTIMES applies from the next offer on.
    FSecondsLeft = resetSeconds();
    lblStatusMsg2->resize(lblStatusMsg2->width(), 40);
    lblStatusMsg2->setText(countdownText(FSecondsLeft));
    tmrRestTime->start();
    show();
}

// Starting from 30, the ticks show 29, 28 and so on, and the tick that reaches 0 restarts.
void TUpdateStatusForm::tmrRestTimeTimer()
{
    --FSecondsLeft;
    showCountdown();
    // At or below zero: a value of 0 or less restarts at the first tick instead of never.
    if (FSecondsLeft <= 0)
        ResetUpdatedHalvex();
}

void TUpdateStatusForm::showCountdown()
{
    // The countdown turns red from the first tick; the first countdown text set in WMUPDATESTS
    // keeps the label's current palette.
    QPalette palette = lblStatusMsg2->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    lblStatusMsg2->setPalette(palette);
    lblStatusMsg2->setText(countdownText(FSecondsLeft));
}

void TUpdateStatusForm::ResetUpdatedHalvex()
{
    // The timer stops first so a tick cannot call this again; the flag is set before processEvents
    // runs pending events, so an exit handled there still finds the restart pending, and a loader
    // the exit hook started there makes the call below return false.
    tmrRestTime->stop();
    FRestartPending = true;
    QCoreApplication::processEvents();
    StartLoaderRestart();
}

void TUpdateStatusForm::btnHideClick()
{
    // The window hides either way; only the countdown depends on the caption.
    if (btnHide->text() == kCancelCaption)
        tmrRestTime->stop();
    hide();
}

void TUpdateStatusForm::showEvent(QShowEvent *e)
{
    // Read here rather than at construction: the window is made at every start and seldom shown.
    if (imgBG->pixmap().isNull())
        if (const QString picture = THalvexSkin::Current().GetPath(kBackgroundPicture);
            QFileInfo(picture).isFile())
            imgBG->setPixmap(ReadPicture(picture));
    // Showing the window drops any pending restart, so the exit hook does nothing until the button
    // or the countdown asks again.
    FRestartPending = false;
    QWidget::showEvent(e);
}

void TUpdateStatusForm::closeEvent(QCloseEvent *e)
{
    // Closing only hides the window; while an install must not be interrupted it stays.
    if (FCannotCancel)
        e->ignore();
    else
        QWidget::closeEvent(e);
}

void ShowUpdateStatus()
{
    if (UpdateStatusForm)
        UpdateStatusForm->show();
}

bool StartLoaderRestart()
{
    // Holding the lock across the alive check and the spawn keeps two callers from each seeing no
    // loader and both starting one.
    std::lock_guard lock(g_restartLock);
    if (g_loaderPid > 0 && halvex::platform::processAlive(g_loaderPid))
        return false;
    // Without globals the path is relative: bin/HalvexLoader.
    const QString bin = (HalvexGlobals ? HalvexGlobals->RootPath : QString()) + QStringLiteral("bin/");
    const QString program = bin + QStringLiteral("HalvexLoader");
    const auto started = halvex::platform::spawnProcess({program.toStdString(), "RESET"}, bin.toStdString(),
                                                        /*detached=*/true);
    // A negative pid means the spawn failed; started.error is the error number then logged.
    if (started.pid < 0) {
        logRestartFailure(program, started.error);
        return false;
    }
    // Only a successful start replaces the remembered pid.
    g_loaderPid = started.pid;
    return true;
}

void RegisterUpdateExitHook()
{
    if (!MessageEventHandler)
        return;
    // The handler checks the message id again and starts the loader only while the window exists
    // and a restart is pending.
    MessageEventHandler->RegisterMessageEvent(
        kExitEventName, halvex::msg::WM_UPDATEAFTERAPPEXIT, [](THalvexMessage &Msg, bool &) {
            if (UpdateStatusForm && UpdateStatusForm->RestartPending() &&
                Msg.Msg == halvex::msg::WM_UPDATEAFTERAPPEXIT)
                StartLoaderRestart();
        });
}

void UnRegisterUpdateExitHook()
{
    if (!MessageEventHandler)
        return;
    MessageEventHandler->UnRegisterMessageEvent(kExitEventName);
    // Also removes the WM_UPDATEAFTERRESETEXIT entry that the status window registers in its
    // constructor.
    MessageEventHandler->UnRegisterMessageEvent(kResetExitWatchName);
}

void LoaderRequestedQuit()
{
    if (UpdateStatusForm)
        UpdateStatusForm->ClearRestartPending();
}
