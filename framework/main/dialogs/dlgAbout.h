#pragma once

#include "framework/core/ui/dlgInfoCustom.h"
#include "framework/main/HalvexMainExport.h"
#include "update/unitHalvexUpdatePorts.h"

#include <QPointer>

class QLabel;
class ttreskImage;

// "%d MB / %d MB" of the available physical memory and the commit limit, in bytes.
HALVEX_MAIN_EXPORT QString AboutMemoryText(qint64 AvailPhys, qint64 CommitLimit);
// Version + "." + the installed update version.
HALVEX_MAIN_EXPORT QString AboutVersionText();

// The product's title, copyright, version, system and memory, and a manual update check.
class HALVEX_MAIN_EXPORT THalvexAboutDialog : public THalvexCustomInfoDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexAboutDialog(QWidget *AOwner = nullptr);

    QWidget *pnlTop = nullptr;
    QLabel *imgSkinimg1 = nullptr;
    QLabel *lblCap = nullptr;
    ttreskImage *btnClose = nullptr;
    QLabel *imgSkinBj = nullptr;
    QLabel *imgLogo = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblPowerBy = nullptr;
    QLabel *lblVersionTitle = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblOSTitle = nullptr;
    QLabel *lblOS = nullptr;
    QLabel *lblMemoryTitle = nullptr;
    QLabel *lblMemory = nullptr;
    QLabel *lblUpdateInfo = nullptr;
    QWidget *pnlBottom = nullptr;
    ttreskImage *btnCheckUpdate = nullptr;
    ttreskImage *btnGb = nullptr;

    // Runs the check behind the progress window; returns when the check ended or the user closed
    // the window (the pass goes on).
    void btnCheckUpdateClick();
    // In the main thread: the packages the check saved (-1 when the check failed) and those it
    // could not save.
    void OnUpdateCompleted(const THalvexUpdatePassResult &Result);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *BuildTitleBar();
    QWidget *BuildBody();
    QWidget *BuildButtons();
};

extern HALVEX_MAIN_EXPORT QPointer<THalvexAboutDialog> HalvexAboutDialog;
