#pragma once

#include "framework/core/ui/formHalvexCustom.h"

#include <QColor>
#include <QLabel>
#include <QStringList>

class THalvexBusyAnimation;
class TCheckUpdateTread;
class THalvexUpdaterForm;

// A label that acts as a link: its colour follows the mouse (hover, pressed, normal).
class TCoolLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TCoolLabel(const QString &Text, QWidget *parent = nullptr);

    QColor HoverColor, ClickColor;
    QColor FontColor() const { return FFontColor; }
    void SetFontColor(const QColor &Color);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void paintColor(const QColor &Color);
    QColor FFontColor;
};

// The loader's window: installs what was downloaded (or checks first, when configured), runs the
// pending database script and starts the main program.
class THalvexLoaderForm : public THalvexCustomForm
{
    Q_OBJECT

public:
    // Arguments: the loader's own (without the program name). Unattended: the updater starts
    // downloading and installing as soon as it shows.
    explicit THalvexLoaderForm(const QStringList &Arguments, bool Unattended = false,
                               QWidget *parent = nullptr);
    ~THalvexLoaderForm() override;

    void FormShow();
    void StartCheckUpdate();
    void CheckUpdateDone();
    void btnActionClick();
    void btnExitClick();
    void LaunchMainProgram();
    void ShowUpdaterForm();
    // Installs the downloaded packages (the main program stopped first) and runs the pending
    // database script; failures are logged, the launch follows anyway.
    void InstallFromLocal();

    QLabel *lblNote = nullptr;
    THalvexBusyAnimation *gifLoader = nullptr;
    TCoolLabel *btnWeb = nullptr;
    TCoolLabel *btnAction = nullptr;
    TCoolLabel *btnExit = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    TCheckUpdateTread *FCheckThread = nullptr;
    QString FMainProgram; // SYSTEM.APPNAME
    QStringList FArguments;
    THalvexUpdaterForm *FUpdaterForm = nullptr;
    bool FShown = false;
    bool FUnattended = false;
    bool FLaunchFailed = false; // the exit link then ends with 1
};

// Downloaded package versions whose file is present and matches its digest.
int CountVerifiedLocalPackages();
