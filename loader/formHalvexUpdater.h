#pragma once

#include "framework/core/ui/formHalvexCustom.h"
#include "update/unitHalvexUpdateEngine.h"
#include "update/unitHalvexUpdateType.h"

#include <QStringList>
#include <QThread>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class THalvexBusyAnimation;

// Leaves Text for the next login window.
void TellNextLogin(const QString &Text);

// Runs the given work on its own thread (the updater's downloads and installs).
class TUpdateThread : public QThread
{
public:
    explicit TUpdateThread(std::function<void()> Work, QObject *parent = nullptr);
    ~TUpdateThread() override;

protected:
    void run() override;

private:
    std::function<void()> FWork;
};

// The loader's updater: lists the package versions waiting to be installed and downloads and
// installs the checked ones on a worker thread.
class THalvexUpdaterForm : public THalvexCustomForm
{
    Q_OBJECT

public:
    explicit THalvexUpdaterForm(QWidget *parent = nullptr);
    ~THalvexUpdaterForm() override;

    void FillUpdateList(ArrayOfPackageVersion Versions);
    void lstUpdateClick();
    void btnUpdateClick();
    void btnExitClick();
    // Worker thread: downloads and installs every checked version in list order.
    void DownloadAndInstallAll();
    void UpdateDone();
    bool Updating() const { return FUpdating; }
    // Closing is refused while the update runs.
    bool FormCloseQuery() const { return !FUpdating; }
    // The engine's progress records and range retries while the dialog updates (main thread).
    void UpdateProgress(const THalvexUpProInfo &Info);
    void RangeRetry(int Failures);

    QListWidget *lstUpdate = nullptr;
    QLabel *lblUpdate = nullptr;
    QLabel *lblDescription = nullptr;
    QLabel *lblProgress = nullptr;
    QLabel *lblTransfer = nullptr; // bytes of the current download, or its retries
    THalvexBusyAnimation *RxGIFAnimator = nullptr;
    QPushButton *btnUpdate = nullptr;
    QPushButton *btnExit = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Hands the engine's reports to the dialog.
    class TProgressObserver : public IHalvexUpdateObserver
    {
    public:
        explicit TProgressObserver(THalvexUpdaterForm &Form) : FForm(Form) {}
        void DownloadProgress(const THalvexUpProInfo &Info) override { FForm.UpdateProgress(Info); }
        void DownloadRetry(int Failures) override { FForm.RangeRetry(Failures); }

    private:
        THalvexUpdaterForm &FForm;
    };
    void stopObserving();

    TProgressObserver FProgress{*this};
    IHalvexUpdateObserver *FPreviousObserver = nullptr;
    bool FObserving = false;
    bool FUpdating = false;
    TUpdateThread *FThread = nullptr;
    ArrayOfPackageVersion FVersions; // one per list item, same order
    // Written by the worker, read once it has finished: the packages installed, and each one not
    // saved or not installed, or whose script failed or command did not run.
    int FInstalled = 0;
    THalvexPackageFailures FFailures;
};
