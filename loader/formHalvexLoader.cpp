/*
 * Implements the loader window and its link labels. The constructor loads the configuration, hides
 * the links and reads the main program's name. The first show queues FormShow, which takes one of
 * two paths. With an update check configured, a check thread runs, and its finish leads to the
 * updater or to the launch. Otherwise the form waits half a second, installs the downloaded
 * packages and launches. LaunchMainProgram ends the application with 0 on success; on failure it
 * shows the cause and the exit link. CheckUpdateDone and btnActionClick both read FCheckThread's
 * HasUpdate to choose between the updater and the launch.
 */
#include "loader/formHalvexLoader.h"

#include "framework/core/ui/HalvexBusyAnimation.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "loader/formHalvexUpdater.h"
#include "loader/unitLoaderLaunch.h"
#include "packages/halvex_core/HalvexStartup.h"
#include "update/threadAutoUpdate.h"
#include "update/unitHalvexPackageVersion.h"
#include "update/unitHalvexUpdateEngine.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTimer>

namespace {

// Creates an underlined 8pt Tahoma link on the row at y=72, using the palette's highlight colour
// for both hover and press. adjustSize comes after move so the width fits the text.
TCoolLabel *linkAt(const QString &Text, int Left, QWidget *parent)
{
    auto *link = new TCoolLabel(Text, parent);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    font.setUnderline(true);
    link->setFont(font);
    link->setCursor(Qt::PointingHandCursor);
    link->HoverColor = link->palette().color(QPalette::Highlight);
    link->ClickColor = link->HoverColor;
    link->move(Left, 72);
    link->adjustSize();
    return link;
}

} // namespace

TCoolLabel::TCoolLabel(const QString &Text, QWidget *parent) : QLabel(Text, parent)
{
    // Records the normal colour so that leaving or cancelling a press can restore it.
    FFontColor = palette().color(QPalette::WindowText);
}

void TCoolLabel::SetFontColor(const QColor &Color)
{
    // The new normal colour is stored and painted at once, even while the mouse is over the label.
    FFontColor = Color;
    paintColor(Color);
}

void TCoolLabel::paintColor(const QColor &Color)
{
    // Only WindowText changes, in a copy of the palette, so FFontColor still holds the colour to
    // return to.
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Color);
    setPalette(p);
}

void TCoolLabel::enterEvent(QEnterEvent *event)
{
    paintColor(HoverColor);
    QLabel::enterEvent(event);
}

void TCoolLabel::leaveEvent(QEvent *event)
{
    paintColor(FFontColor);
    QLabel::leaveEvent(event);
}

void TCoolLabel::mousePressEvent(QMouseEvent *event)
{
    // Only the left button shows ClickColor, matching the release handler, which ignores the other
    // buttons.
    if (event->button() == Qt::LeftButton)
        paintColor(ClickColor);
    QLabel::mousePressEvent(event);
}

void TCoolLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Releasing outside the label cancels the click and restores the normal colour. Releasing
    // inside returns to the hover colour, because the pointer is still over the label.
    const bool inside = rect().contains(event->position().toPoint());
    paintColor(inside ? HoverColor : FFontColor);
    if (inside)
        emit clicked();
}

// Counts only package versions reported as not installed whose local path is non-empty, exists on
// disk and passes CheckPackageFile against the recorded digest.
int CountVerifiedLocalPackages()
{
    ArrayOfPackageVersion versions;
    HalvexPackageVersionHelper->GetUnInstalledPackageVersions(versions);
    int count = 0;
    for (const auto &version : versions) {
        const QString file = HalvexUpdateEngine->GetPackageFileLocalPath(*version);
        if (!file.isEmpty() && QFileInfo::exists(file) &&
            HalvexUpdateEngine->CheckPackageFile(version->fileMD5, file))
            ++count;
    }
    return count;
}

THalvexLoaderForm::THalvexLoaderForm(const QStringList &Arguments, bool Unattended, QWidget *parent)
    : THalvexCustomForm(parent), FArguments(Arguments), FUnattended(Unattended)
{
    setWindowTitle(QStringLiteral("Halvex Loader"));
    setWindowFlag(Qt::FramelessWindowHint);
    // 89 - 25 gives a height of 64.
    setFixedSize(302, 89 - 25);

    lblNote = new QLabel(QStringLiteral("Halvex 正在启动 ... ..."), this);
    lblNote->setGeometry(15, 16, 281, 41);
    lblNote->setAlignment(Qt::AlignCenter);
    lblNote->setWordWrap(true);
    gifLoader = new THalvexBusyAnimation(this);
    gifLoader->setGeometry(108, 51, 94, 17);
    btnWeb = linkAt(QStringLiteral("访问网站"), 31, this);
    btnAction = linkAt(QStringLiteral("进入 Halvex"), 130, this);
    btnExit = linkAt(QStringLiteral("退出Halvex"), 231, this);
    connect(btnAction, &TCoolLabel::clicked, this, &THalvexLoaderForm::btnActionClick);
    connect(btnExit, &TCoolLabel::clicked, this, &THalvexLoaderForm::btnExitClick);

    // FormCreate: the loader works as the local administrator until the main program's login.
    HalvexGlobals->CurrentUser = 1;
    // Both configurations must be loaded before FMainProgram is read from the global one below.
    HalvexSystemConfig->LoadUserConfig();
    HalvexSystemConfig->LoadGlobalConfig();
    HalvexProxy->GetProxySetting();
    // The links stay hidden until the check ends or a launch fails.
    btnWeb->hide();
    btnAction->hide();
    btnExit->hide();
    gifLoader->SetAnimate(true);
    FMainProgram = HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.APPNAME"));
}

THalvexLoaderForm::~THalvexLoaderForm()
{
    delete FCheckThread; // waits for a running check
}

void THalvexLoaderForm::showEvent(QShowEvent *event)
{
    THalvexCustomForm::showEvent(event);
    // showEvent fires again after the hide()/show() in ShowUpdaterForm and LaunchMainProgram, so
    // only the first one schedules FormShow. The zero delay lets the window paint first.
    if (!FShown) {
        FShown = true;
        QTimer::singleShot(0, this, &THalvexLoaderForm::FormShow);
    }
}

void THalvexLoaderForm::FormShow()
{
    // With the check on, the launch waits for CheckUpdateDone. Otherwise there is a 500 ms pause,
    // then install and launch.
    if (HalvexSystemConfig->CheckUpdateOnStartup()) {
        StartCheckUpdate();
        return;
    }
    QTimer::singleShot(500, this, [this] {
        InstallFromLocal();
        LaunchMainProgram();
    });
}

void THalvexLoaderForm::InstallFromLocal()
{
    try {
        // A crash in the middle of an install is rolled back before anything is counted.
        HalvexUpdateEngine->RecoverInterruptedInstall();
        const int pending = CountVerifiedLocalPackages();
        // The running main program is stopped only when at least one verified package is waiting;
        // with none, it is left alone.
        if (pending > 0) {
            halvex::loader::KillMainProgram(
                halvex::loader::MainProgramFile(HalvexGlobals->RootPath, FMainProgram));
            lblNote->setText(QStringLiteral("正在更新系统，请稍候"));
            // The install runs on the GUI thread and blocks the event loop, so the note is
            // repainted now.
            lblNote->repaint();
            // The packages the periodic pass could not save come first: the restart was offered
            // for the others. Each package not saved or not installed, or whose script failed or
            // command did not run, is named with its cause here and in the next login window;
            // "系统已经升级到最新版本。" only when every one went in.
            THalvexPackageFailures failures = HalvexUpdateEngine->TakeUnsavedPackages();
            const int installed = HalvexUpdateEngine->UpdateAllPackagesFromLocal(&failures);
            const QString text = InstallOutcomeText(installed, failures);
            // The note shows the outcome only on failure. Any non-empty outcome, success text
            // included, is kept for the next login.
            if (!failures.isEmpty())
                lblNote->setText(text);
            if (!text.isEmpty())
                TellNextLogin(text);
        }
        // The database script runs even when no package was pending.
        HalvexUpdateEngine->ExecuteDBUpdateScript();
    } catch (const std::exception &e) {
        // The error is logged and not rethrown, so the caller in FormShow still goes on to
        // LaunchMainProgram.
        LogError(QStringLiteral("安装升级包出错：") + QString::fromUtf8(e.what()));
    }
}

void THalvexLoaderForm::StartCheckUpdate()
{
    lblNote->setText(QStringLiteral("正在检查系统更新，请稍候"));
    // The thread object is kept until the destructor, because HasUpdate is read again in
    // btnActionClick.
    FCheckThread = new TCheckUpdateTread();
    // The queued connection makes CheckUpdateDone run on the GUI thread, not the checker's.
    connect(FCheckThread, &QThread::finished, this, &THalvexLoaderForm::CheckUpdateDone,
            Qt::QueuedConnection);
    FCheckThread->start();
}

void THalvexLoaderForm::CheckUpdateDone()
{
    if (FCheckThread && FCheckThread->HasUpdate) {
        // With an update found, btnActionClick opens the updater.
        btnActionClick();
        return;
    }
    lblNote->setText(QStringLiteral("您正在使用的是最新版本的软件。现在进入登录界面"));
    btnAction->setText(QStringLiteral("进入系统"));
    btnAction->adjustSize();
    gifLoader->SetAnimate(false);
    gifLoader->hide();
    btnAction->show();
    btnWeb->hide();
    btnExit->hide();
    // Launching right away: on success the application exits, so the relabelled link only stays
    // visible after a failure.
    LaunchMainProgram();
}

void THalvexLoaderForm::btnActionClick()
{
    // The same test as in CheckUpdateDone: without a check, or with no update found, a click
    // launches.
    if (FCheckThread && FCheckThread->HasUpdate)
        ShowUpdaterForm();
    else
        LaunchMainProgram();
}

void THalvexLoaderForm::btnExitClick()
{
    // After a failed launch the exit link ends the loader with 1.
    QApplication::exit(FLaunchFailed ? 1 : 0);
}

void THalvexLoaderForm::ShowUpdaterForm()
{
    // Created once and reused if the updater is shown again.
    if (!FUpdaterForm)
        FUpdaterForm = new THalvexUpdaterForm(this);
    hide();
    if (FUnattended)
        QTimer::singleShot(0, FUpdaterForm, &THalvexUpdaterForm::btnUpdateClick);
    FUpdaterForm->ShowModal();
    // The launch follows whether the updater ended with OK or was cancelled.
    LaunchMainProgram();
}

void THalvexLoaderForm::LaunchMainProgram()
{
    // A program that cannot be started is said on standard error, in the log and in a box; in a desktop
    // session the loader stays open with the cause and the way out (the window has no caption bar), else
    // it ends at once. Either way it ends with 1.
    QString cause, detail;
    if (halvex::loader::LaunchMainProgram(HalvexGlobals->RootPath, FMainProgram, FArguments, &cause,
                                          &detail)) {
        // A successful start ends the loader with 0.
        QApplication::exit(0);
        return;
    }
    FLaunchFailed = true;
    ReportStartFailure(detail, cause);
    lblNote->setText(cause);
    gifLoader->SetAnimate(false);
    gifLoader->hide();
    btnExit->show();
    // The window was hidden by ShowUpdaterForm, so in a desktop session it is shown again with the
    // cause.
    if (FUnattended || !StartHasDesktop())
        QApplication::exit(1);
    else
        show();
}
