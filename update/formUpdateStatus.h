#pragma once

// The window of the periodic update: download progress, then the offer to restart through the
// loader with a countdown.

#include "update/HalvexUpdateExport.h"
#include "update/unitHalvexUpdatePorts.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

// The engine's observer while the periodic loop runs (its calls arrive in the main thread).
class HALVEX_UPDATE_EXPORT TUpdateStatusForm : public QWidget, public IHalvexUpdateObserver
{
    Q_OBJECT
public:
    explicit TUpdateStatusForm(QWidget *parent = nullptr);
    ~TUpdateStatusForm() override;

    // WM_UPDATESTS: W packages of L done.
    void WMUPDATESTS(int W, int L);

    void UpdateChange(int Done, int Count) override { WMUPDATESTS(Done, Count); }
    // An uncancellable package keeps the window open and 取消 disabled until its download ends.
    void DownloadBegin(qint64 Size, bool Uncancellable) override;
    void DownloadWork(const QString &Summary, int Percent, const QString &Text) override;
    void DownloadEnd() override;
    void DownloadError(const QString &Text) override;
    // The packages the pass could not save: named with their causes under 本次升级说明, and counted
    // in the restart offer that follows.
    void PackagesNotSaved(const THalvexPackageFailures &Failures) override;
    // Starts the loader with "RESET" (the restart button and the end of the countdown).
    void ResetUpdatedHalvex();
    void btnHideClick();
    void tmrRestTimeTimer();

    int SecondsLeft() const { return FSecondsLeft; }
    bool RestartPending() const { return FRestartPending; }
    void ClearRestartPending() { FRestartPending = false; }
    // Set by the engine while a package that must not be interrupted is installed.
    void SetCannotCancel(bool Value) { FCannotCancel = Value; }

    QLabel *imgBG = nullptr; // the skin's picture stretched over the window
    QLabel *lblStatusMsg2 = nullptr;
    QLabel *lblMessage = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QGroupBox *grp1 = nullptr;
    QPlainTextEdit *mmoUpdateMessage = nullptr;
    QLabel *lblStatusMsg1 = nullptr;
    QPushButton *cxbtnOK = nullptr;
    QPushButton *btnHide = nullptr;
    QTimer *tmrRestTime = nullptr;

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void showCountdown();
    // lblStatusMsg1 with a text of up to three lines.
    void showLongStatus(const QString &Text);

    int FSecondsLeft = 0;
    THalvexPackageFailures FNotSaved; // by the pass under way
    bool FRestartPending = false;
    bool FCannotCancel = false;
};

// Made by the first TAutoUpdateThread, freed when the update package ends.
extern HALVEX_UPDATE_EXPORT TUpdateStatusForm *UpdateStatusForm;

// Shows the status window when it exists.
HALVEX_UPDATE_EXPORT void ShowUpdateStatus();

// Starts "<root>bin/HalvexLoader RESET" in "<root>bin/", detached; true when it started. Only one
// restart runs at a time: while the loader of an earlier call still runs, nothing is started.
HALVEX_UPDATE_EXPORT bool StartLoaderRestart();

// The exit hook on the message-event bus ("iJUpdateAfterAppExit", WM_UPDATEAFTERAPPEXIT): a pending
// restart starts the loader when the program exits. Registered and removed by the package start/end.
HALVEX_UPDATE_EXPORT void RegisterUpdateExitHook();
HALVEX_UPDATE_EXPORT void UnRegisterUpdateExitHook();

// Drops the pending restart: the loader asked this program to quit (WM_UPDATEAFTERRESETEXIT, which
// the status window watches itself) and restarts it on its own.
HALVEX_UPDATE_EXPORT void LoaderRequestedQuit();
