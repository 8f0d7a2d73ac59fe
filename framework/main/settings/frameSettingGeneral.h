#pragma once

#include "framework/main/settings/frameSettingPage.h"

class QCheckBox;
class QRadioButton;
class THalvexSytemConfig;

// Start and login options, the main window's layout and close behaviour, the work desktop and, in the
// online-invoice edition, the default issuer of used-car invoices.
class HALVEX_MAIN_EXPORT THalvexSettingGeneralPage : public THalvexSettingPage
{
    Q_OBJECT
public:
    explicit THalvexSettingGeneralPage(QWidget *Parent = nullptr);

    // What the edition and the configuration show: the work-desktop group unless the main window is
    // the desktop, the used-car issuer in the online-invoice edition (EscDwlx "0" or empty: the market).
    void SetEdition(bool OnlineInvoice, const QString &EscDwlx, bool MainFormAsDesktop);
    void Load(const THalvexSytemConfig &Config);
    // The store only; the run-at-start-up entry is the dialog's, after the rows are committed.
    void Save(THalvexSytemConfig &Config) const;

protected:
    // The layout radios and the orientation radios of their groups keep each other consistent.
    void RadioClicked(QRadioButton *Radio) override;

private:
    QWidget *BuildStartGroup();
    QWidget *BuildLayoutGroup();
    QWidget *BuildCloseGroup();
    QWidget *BuildWorkDesktopGroup();
    QWidget *BuildEscGroup();

    QCheckBox *checkboxAutoRun = nullptr, *chbRemberPwd = nullptr, *chbAutoLogin = nullptr,
              *chbOffineLogin = nullptr;
    QRadioButton *rbMagnetic = nullptr, *rbDesktop = nullptr, *rbToolBar = nullptr;
    QWidget *gbDeskTop = nullptr, *gbToolbar = nullptr;
    QRadioButton *rbDeskTopLeft = nullptr, *rbDeskTopTop = nullptr, *rbDeskTopRight = nullptr;
    QRadioButton *rbToobarLeft = nullptr, *rbToobarTop = nullptr, *rbToobarRight = nullptr;
    QRadioButton *rbExitApp = nullptr, *rbReturnTray = nullptr;
    QWidget *gbWorkDesktop = nullptr, *gbEscDwlx = nullptr;
    QCheckBox *cbOpenMax = nullptr, *cbMagnetic = nullptr, *cbHideFromScrn = nullptr;
    QRadioButton *rdMinToLeftScreen = nullptr, *rbMinToRightScreen = nullptr, *rbMinToTray = nullptr;
    QRadioButton *radPmdw = nullptr, *radEsc = nullptr;
    bool FOnlineInvoice = false;
};
