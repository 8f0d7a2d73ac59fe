/*
 * Provides the update dialog and its worker thread. Each time it shows (unless an update is
 * running), the list is refilled from the engine's pending versions, with row i matching
 * FVersions[i]. The update button installs FProgress as the engine's observer and starts a
 * TUpdateThread running DownloadAndInstallAll. That worker reads the checked rows through the GUI
 * thread, installs each one, and leaves FInstalled and FFailures behind. The thread's queued
 * finished signal runs UpdateDone, which restores the previous observer, reports the outcome and
 * closes the dialog with OK. Closing is refused while FUpdating is set.
 */
#include "loader/formHalvexUpdater.h"

#include "framework/core/ui/HalvexBusyAnimation.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "framework/core/unit/system/unitSystem.h"
#include "update/unitHalvexPackageVersion.h"
#include "update/unitHalvexUpdateEngine.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>

void TellNextLogin(const QString &Text)
{
    // The text is stored as the global configuration value UI.STARTUPINFORMATION.
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("UI.STARTUPINFORMATION"), Text);
}

TUpdateThread::TUpdateThread(std::function<void()> Work, QObject *parent)
    : QThread(parent), FWork(std::move(Work))
{
}

TUpdateThread::~TUpdateThread()
{
    // Waiting here keeps the thread object alive until run has returned.
    wait();
}

void TUpdateThread::run()
{
    // Every exception is caught inside the thread, so run still returns and finished is still
    // emitted.
    try {
        FWork();
    } catch (const std::exception &e) {
        // The dialog still ends normally; the packages not installed stay pending.
        LogCaughtException(QStringLiteral("updater"), e);
    } catch (...) {
        LogError(QStringLiteral("更新过程中出现未知错误"));
    }
}

THalvexUpdaterForm::THalvexUpdaterForm(QWidget *parent) : THalvexCustomForm(parent)
{
    setWindowTitle(QStringLiteral("系统更新"));
    resize(369, 411);
    lstUpdate = new QListWidget(this);
    lstUpdate->setGeometry(8, 8, 345, 193);
    lblUpdate = new QLabel(this);
    QFont bold(QStringLiteral("Tahoma"));
    bold.setPointSize(8);
    bold.setBold(true);
    lblUpdate->setFont(bold);
    lblUpdate->setGeometry(8, 205, 345, 16);
    lblDescription = new QLabel(this);
    lblDescription->setGeometry(8, 225, 345, 65);
    lblDescription->setWordWrap(true);
    lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblProgress = new QLabel(this);
    lblProgress->setGeometry(8, 285, 345, 16);
    lblTransfer = new QLabel(this);
    lblTransfer->setGeometry(8, 340, 180, 25);
    RxGIFAnimator = new THalvexBusyAnimation(this);
    RxGIFAnimator->setGeometry(8, 312, 345, 20);
    RxGIFAnimator->hide();
    btnUpdate = new QPushButton(QStringLiteral("下载 && 更新"), this);
    btnUpdate->setGeometry(192, 340, 75, 25);
    btnExit = new QPushButton(QStringLiteral("退出"), this);
    btnExit->setGeometry(280, 340, 75, 25);
    SetDefaultButton(btnUpdate);
    SetCancelButton(btnExit);
    connect(lstUpdate, &QListWidget::currentRowChanged, this, [this] { lstUpdateClick(); });
    connect(btnUpdate, &QPushButton::clicked, this, &THalvexUpdaterForm::btnUpdateClick);
    connect(btnExit, &QPushButton::clicked, this, &THalvexUpdaterForm::btnExitClick);
}

THalvexUpdaterForm::~THalvexUpdaterForm()
{
    delete FThread; // waits for the work to end
    // Runs after the worker has stopped, so the engine's previous observer is back before
    // FProgress is destroyed.
    stopObserving();
}

void THalvexUpdaterForm::stopObserving()
{
    // The engine is restored only if this dialog replaced its observer, and only if the engine
    // still exists.
    if (FObserving && HalvexUpdateEngine)
        HalvexUpdateEngine->SetObserver(FPreviousObserver);
    FObserving = false;
}

void THalvexUpdaterForm::UpdateProgress(const THalvexUpProInfo &Info)
{
    // Kind 2 shows the finished text; any other kind shows received against total bytes.
    lblTransfer->setText(Info.Kind == 2 ? QStringLiteral("下载完成")
                                        : THalvexUpdateEngine::DownloadedText(Info.Received, Info.Total));
}

void THalvexUpdaterForm::RangeRetry(int Failures)
{
    lblTransfer->setText(QStringLiteral("下载中断，正在重试（第%1次）").arg(Failures));
}

void THalvexUpdaterForm::showEvent(QShowEvent *event)
{
    THalvexCustomForm::showEvent(event);
    // Refilling would replace FVersions, whose entries the running worker holds by raw pointer.
    if (FUpdating)
        return;
    FillUpdateList(HalvexUpdateEngine->PendingPackageVersions());
}

void THalvexUpdaterForm::FillUpdateList(ArrayOfPackageVersion Versions)
{
    lstUpdate->clear();
    // Each version becomes one checked row at the same index as in FVersions.
    FVersions = std::move(Versions);
    for (const auto &version : FVersions) {
        auto *item = new QListWidgetItem(
            QStringLiteral("%1（版本: %2）").arg(version->displayName, version->versionNo), lstUpdate);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

void THalvexUpdaterForm::lstUpdateClick()
{
    const int row = lstUpdate->currentRow();
    // The current row is -1 after clear(), and a row outside FVersions has no version to show.
    if (row < 0 || row >= int(FVersions.size()))
        return;
    const PackageVersion &version = *FVersions[size_t(row)];
    lblUpdate->setText(
        QStringLiteral("[%1]名称: %2 (版本: %3)")
            .arg(THalvexUpdateEngine::GetVPackTypeStr(version), version.displayName, version.versionNo));
    lblDescription->setText(version.summary);
}

void THalvexUpdaterForm::btnUpdateClick()
{
    try {
        FUpdating = true;
        // Disabling both buttons stops a second start and an early exit while the work runs.
        btnUpdate->setEnabled(false);
        btnExit->setEnabled(false);
        // The thread is created once, so a repeated call only restarts the animation. The observer
        // is installed first so the first progress report already reaches the dialog.
        if (!FThread) {
            if (!FObserving && HalvexUpdateEngine) {
                FPreviousObserver = HalvexUpdateEngine->SetObserver(&FProgress);
                FObserving = true;
            }
            FThread = new TUpdateThread([this] { DownloadAndInstallAll(); });
            // The queued connection makes UpdateDone run on the GUI thread.
            connect(FThread, &QThread::finished, this, &THalvexUpdaterForm::UpdateDone, Qt::QueuedConnection);
            FThread->start();
        }
        RxGIFAnimator->show();
        RxGIFAnimator->SetAnimate(true);
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("starting the updater"), e);
        // FUpdating is cleared so the dialog can be closed again.
        FUpdating = false;
        ShowError(QStringLiteral("更新过程中出现错误，请与系统管理员联系。"), this);
    }
}

void THalvexUpdaterForm::DownloadAndInstallAll()
{
    // The checked items are read once in the main thread; the worker never touches widgets.
    std::vector<std::pair<QString, const PackageVersion *>> work;
    // The blocking call makes the worker wait until the GUI thread has filled work, which keeps
    // the capture of work by reference valid. Each entry pairs a row's text with a pointer into
    // FVersions.
    QMetaObject::invokeMethod(
        this,
        [this, &work] {
            for (int i = 0; i < lstUpdate->count(); ++i)
                if (lstUpdate->item(i)->checkState() == Qt::Checked)
                    work.emplace_back(lstUpdate->item(i)->text(), FVersions[size_t(i)].get());
        },
        Qt::BlockingQueuedConnection);
    THalvexPackageFailures failures;
    int installed = 0;
    for (const auto &[text, version] : work) {
        // The label update is queued without blocking, and text is captured by value, so it
        // outlives the loop variable.
        QMetaObject::invokeMethod(
            this, [this, text] { lblProgress->setText(QStringLiteral("正在下载和安装 %1 ...").arg(text)); });
        try {
            // A package counts as installed only when UpdatePackage returns true; any failures it
            // reports it appends itself.
            installed += HalvexUpdateEngine->UpdatePackage(*version, &failures) ? 1 : 0;
        } catch (const std::exception &e) {
            failures.append(THalvexPackageFailure::Of(*version, TPackageFailure::InstallFailed));
            // One package's failure leaves it pending for the next start; the others follow.
            LogCaughtException(QStringLiteral("installing ") + text, e);
        }
    }
    // Read by UpdateDone once the thread has finished.
    FInstalled = installed;
    FFailures = failures;
}

void THalvexUpdaterForm::UpdateDone()
{
    FUpdating = false;
    // The engine gets its previous observer back before any message box opens.
    stopObserving();
    RxGIFAnimator->SetAnimate(false);
    RxGIFAnimator->hide();
    // A package that failed stays pending (and is offered again), a failed script or a command
    // that did not run is not run again: the user is told which and why, instead of the success
    // text, and so is the next login window.
    if (FFailures.isEmpty()) {
        ShowInfo(QStringLiteral("选择的项目已经下载和更新完毕，现在进入系统。"), this);
    } else {
        // On failure the outcome goes to the next login window, and the box lists each failed
        // package.
        TellNextLogin(InstallOutcomeText(FInstalled, FFailures));
        ShowError(PackageFailuresText(FFailures) + QStringLiteral("\n现在进入系统。"), this);
    }
    // Reset so that a later run starts counting from zero.
    FFailures.clear();
    FInstalled = 0;
    // Ends with OK either way, and the loader then launches.
    SetModalResult(mrOk);
}

void THalvexUpdaterForm::btnExitClick()
{
    // Any answer other than No cancels the dialog.
    if (ShowQuestion(QStringLiteral("系统更新尚未完成，是否退出更新直接进入旧版本系统？"), mbsYesNo, this) !=
        mrNo)
        SetModalResult(mrCancel);
}

void THalvexUpdaterForm::closeEvent(QCloseEvent *event)
{
    // Refused while FUpdating is set, so the dialog cannot close under a running worker.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    THalvexCustomForm::closeEvent(event);
}
