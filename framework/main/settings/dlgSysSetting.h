#pragma once

#include "framework/core/ui/dlgHalvexCustom.h"
#include "framework/main/HalvexMainExport.h"
#include "framework/main/settings/unitConfigGrid.h"
#include "framework/main/settings/unitConnectionChecks.h"
#include "framework/main/settings/unitConsoleWorker.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QWidget;
class THalvexLayout;
class THalvexServiceCommonUI;
class THalvexSettingGeneralPage;
class THalvexSettingProxyPage;
class THalvexSettingServicePage;
class THalvexSettingSoundPage;
class THalvexSettingVPNPage;
class TPerndConsoleForm;
class ttreskImage;

// The system settings window: VPN account, configuration rows, proxy with a connection test,
// start, layout and close behaviour, and the alert sounds, each a page of its own (frameSetting*).
// The window loads and saves the pages and keeps Apply one transaction. Made once (HalvexSysSettingDlg).
class HALVEX_MAIN_EXPORT THalvexSysSettingDlg : public THalvexCustomDialog
{
    Q_OBJECT
public:
    enum TPage
    {
        pgVPN,
        pgService,
        pgNetwork,
        pgGeneral,
        pgSound
    };

    Q_INVOKABLE explicit THalvexSysSettingDlg(QWidget *AOwner = nullptr);

    void LoadSystemConfig() { ConfigGrid().LoadSystemConfig(); }
    void SaveSystemConfig() { ConfigGrid().SaveSystemConfig(); }
    void ClearLoadedRows() { ConfigGrid().ClearLoadedRows(); }
    void LoadProxyConfig();
    void SaveProxyConfig();
    void LoadCommonConfig();
    // The store only; Applay writes the run-at-start-up entry after the rows are committed.
    void SaveCommonConfig();
    bool ProxySettingValidate();
    bool Validate() { return ProxySettingValidate(); }
    // Validates and saves all rows in one transaction; false (nothing saved) when validation
    // failed; a failing write raises and leaves the store as it was.
    bool Applay();
    void SetAppayBtnStatus(bool Enable);
    // The page to show: selected now when showing, else when the window shows next.
    void ActivePage(int Index);
    // The proxy test, in a worker writing to the console (shown modally).
    void btnTestProxyClick();
    static QString ChangeNullString(const QString &Value, bool ToStore);

    void btnConfirmClick();
    void btncancel_Click();
    void btnApplayClick();
    void NavBarItemClick(int Tag);

    bool Changed() const { return FChanged; }
    const QStringList &ChangedPages() const { return FChangedPages; }
    THalvexConfigGrid &ConfigGrid();
    TPerndConsoleForm *Console() const { return FConsoleWorker.Console(); }

    // The main window's layout object, which Apply gives the stored layout (the main window sets it).
    static inline std::function<THalvexLayout *()> MainLayout;

    // The proxy test's time-out; tests shorten it for a proxy that never answers.
    int ProxyTestTimeoutMs = DefaultProxyTestTimeoutMs;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // The frame of the pages, each widget named as its field (tests find them by name).
    QWidget *pnlTop = nullptr, *pnlLeft = nullptr, *pnlBottom = nullptr;
    QLabel *img1 = nullptr, *lblTitle = nullptr;
    QPushButton *btnClose = nullptr;
    QTreeWidget *NavBar = nullptr;
    QTabWidget *PageControl = nullptr;
    ttreskImage *btnConfirm = nullptr, *btncancel_ = nullptr, *btnApplay = nullptr;
    THalvexSettingVPNPage *FVPNPage = nullptr;
    THalvexSettingServicePage *FServicePage = nullptr;
    THalvexSettingProxyPage *FProxyPage = nullptr;
    THalvexSettingGeneralPage *FGeneralPage = nullptr;
    THalvexSettingSoundPage *FSoundPage = nullptr;

    QWidget *BuildTitleBar();
    QWidget *BuildNavBar();
    void AddPage(QWidget *Page, const QString &Caption);
    QWidget *BuildButtons();
    void ConnectButtons();
    void FormCreate();
    void FormShow();
    void SetValueChangedEvent();
    void WriteStartupEntry();
    bool IsOnlineInvoiceEdition() const { return FTreskVerFlag == QLatin1String("2"); }

    THalvexConsoleWorker FConsoleWorker;
    bool FChanged = false;
    QStringList FChangedPages;
    int FRequestedPage = -1;
    QString FTreskVerFlag;
    QString FTreskEscDwlx;
    QPoint FDragOffset;
    bool FDragging = false;
};

// The settings window of the session, made on first use without an owner and freed when the
// main-shell package stops.
extern HALVEX_MAIN_EXPORT QPointer<THalvexSysSettingDlg> HalvexSysSettingDlg;

// Shows the settings window on Page: brought to the front when it shows already, else shown
// modally (returns when it closes).
HALVEX_MAIN_EXPORT void ShowHalvexSysSettingDlg(int Page);
