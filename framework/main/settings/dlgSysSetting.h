#pragma once

#include "framework/core/ui/HalvexPropertyGrid.h"
#include "framework/core/ui/dlgHalvexCustom.h"
#include "framework/core/unit/net/unitHttpClient.h"
#include "framework/main/HalvexMainExport.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QWidget;
class THalvexCommonThreadExecutor;
class THalvexIMAlterFrame;
class THalvexLayout;
class THalvexServiceCommonUI;
class TPerndConsoleForm;
class ttreskImage;

// The editable rows of the configuration table on a property grid: one category row per category
// with rows, one editor row per row that is not internal. Each editor row keeps the category and
// name it was read from (names contain "_", so the row name "CATEGORY_NAME" cannot be split back).
class HALVEX_MAIN_EXPORT THalvexConfigGrid
{
public:
    explicit THalvexConfigGrid(THalvexPropertyGrid *Grid) : FGrid(Grid) {}

    // Rebuilds the rows from the global configuration; the default shows when the value is empty.
    void LoadSystemConfig();
    // Writes every editor row as the global value of its key (an emptied row stores "").
    void SaveSystemConfig();
    void ClearLoadedRows();
    bool HasRows() const { return !FRows.isEmpty(); }

    struct TRowKey
    {
        QString RowName; // "CATEGORY_NAME"
        QString Category;
        QString Name;
        QString Caption;
    };
    const QList<TRowKey> &Rows() const { return FRows; }

    // What the address test reads: taken in the main thread, handed whole to the worker.
    struct TUrlRow
    {
        QString Name;
        QString Caption;
        QString Value;
    };
    QList<TUrlRow> UrlRows() const;

private:
    THalvexPropertyGrid *FGrid;
    QList<TRowKey> FRows;
};

// The proxy the address test goes through when the internet is reached through one.
struct TUrlTestProxy
{
    bool ByProxy = false;
    QString Proxy; // "HTTP=HTTP://host:port", "SOCKS=host:port" or "host:port"
    QString UserName;
    QString Password;
};

// Tests the service addresses among Rows with CheckUrl and writes each step to Console; returns the
// number of failures. Runs in a worker: it touches no widget.
HALVEX_MAIN_EXPORT int TestAllURLs(const QList<THalvexConfigGrid::TUrlRow> &Rows, const TUrlTestProxy &Proxy,
                                   THalvexServiceCommonUI &Console);

// What the proxy test connects with: the page's settings, taken in the main thread.
struct TProxyTestSettings
{
    int Type = 0; // proxy type 0 to 5
    QString TypeText;
    QString Host;
    QString Port;
    bool NeedPassword = false;
    QString UserName;
    QString Password;
    bool UseSsl = false;
    // The first security-service address; the proxy's own address when empty.
    QString TargetUrl;
    // Connect and total time-outs of the attempt.
    HttpOptions Options;
};

// Connects through the proxy to the target and writes the steps and the final status to Console.
// Runs in a worker: it touches no widget. True when the connection was made.
HALVEX_MAIN_EXPORT bool TestProxyService(const TProxyTestSettings &Settings, THalvexServiceCommonUI &Console);

// The proxy-type rule of the settings windows: whether address, port and the authentication check
// are open for a type ("1" to "4"); types "0" and "5" close and clear them.
HALVEX_MAIN_EXPORT bool ProxyTypeTakesAddress(int Type);

// A worker that writes to an online-service console of its own; the console (owned by the window
// that runs the test) shows modally while the worker runs. The worker ends before the console goes.
class HALVEX_MAIN_EXPORT THalvexConsoleWorker
{
public:
    THalvexConsoleWorker();
    ~THalvexConsoleWorker();
    THalvexConsoleWorker(const THalvexConsoleWorker &) = delete;
    THalvexConsoleWorker &operator=(const THalvexConsoleWorker &) = delete;

    // Makes the console on first use (owned by Owner) or clears it, starts Work in the worker and
    // shows the console modally ("测试系统配置"); Sending sets its status first.
    void Run(QWidget *Owner, bool Sending, std::function<void(THalvexServiceCommonUI &)> Work);
    TPerndConsoleForm *Console() const;

private:
    std::unique_ptr<THalvexServiceCommonUI> FConsole;
    std::unique_ptr<THalvexCommonThreadExecutor> FWorker;
};

// The system settings window: VPN account, configuration rows, proxy with a connection test,
// start, layout and close behaviour, and the alert sounds. Made once (HalvexSysSettingDlg).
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

    void LoadSystemConfig() { FConfigGrid.LoadSystemConfig(); }
    void SaveSystemConfig() { FConfigGrid.SaveSystemConfig(); }
    void ClearLoadedRows() { FConfigGrid.ClearLoadedRows(); }
    void LoadProxyConfig();
    void SaveProxyConfig();
    void LoadCommonConfig();
    void SaveCommonConfig();
    bool ProxySettingValidate();
    bool Validate() { return ProxySettingValidate(); }
    // Validates and saves; false (nothing saved) when validation failed.
    bool Applay();
    void SetAppayBtnStatus(bool Enable);
    // The page to show: selected now when showing, else when the window shows next.
    void ActivePage(int Index);
    // The proxy test and the address test, each in a worker writing to the console (shown modally).
    void btnTestProxyClick();
    void TestAllURLsClick();
    static QString ChangeNullString(const QString &Value, bool ToStore);

    void btnConfirmClick();
    void btncancel_Click();
    void btnApplayClick();
    void NavBarItemClick(int Tag);

    bool Changed() const { return FChanged; }
    const QStringList &ChangedPages() const { return FChangedPages; }
    THalvexConfigGrid &ConfigGrid() { return FConfigGrid; }
    TPerndConsoleForm *Console() const { return FConsoleWorker.Console(); }

    // The main window's layout object, which Apply gives the stored layout (the main window sets it).
    static inline std::function<THalvexLayout *()> MainLayout;

    // The proxy test's time-outs (5 s).
    HttpOptions ProxyTestOptions;

    QWidget *pnlTop = nullptr, *pnlLeft = nullptr, *pnlBottom = nullptr;
    QLabel *img1 = nullptr, *lblTitle = nullptr;
    QPushButton *btnClose = nullptr;
    QTreeWidget *NavBar = nullptr;
    QTabWidget *PageControl = nullptr;
    QWidget *TabSheetVPNSetting = nullptr, *TabSheetService = nullptr, *TabSheetNetwork = nullptr,
            *TabSheetGeneral = nullptr, *TabSheetSound = nullptr;
    ttreskImage *btnConfirm = nullptr, *btncancel_ = nullptr, *btnApplay = nullptr;
    // VPN
    QComboBox *imgYYS = nullptr;
    QLineEdit *edtVPNNum = nullptr, *edtVPNPassword = nullptr, *edtVPNAddress = nullptr,
              *edtUserPhone = nullptr;
    // service
    THalvexPropertyGrid *vgPrefs = nullptr;
    // proxy
    QComboBox *cbConnectType = nullptr;
    QLineEdit *edtConnectAddr = nullptr, *edtConnectPort = nullptr, *edtConnectUser = nullptr,
              *edtConnectPsw = nullptr;
    QCheckBox *cbNeedPsw = nullptr, *cbSSLCon = nullptr;
    QPushButton *btnTestProxy = nullptr;
    // general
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
    // sound
    THalvexIMAlterFrame *SoundFrame = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void BuildVPNPage();
    void BuildServicePage();
    void BuildNetworkPage();
    void BuildGeneralPage();
    void FormCreate();
    void FormShow();
    void SetValueChangedEvent();
    void cbConnectTypePropertiesChange();
    void cbNeedPswPropertiesChange();
    void UpdateTestButton();
    void RadioBoxClick(QRadioButton *Radio);
    bool IsOnlineInvoiceEdition() const { return FTreskVerFlag == QLatin1String("2"); }

    THalvexConfigGrid FConfigGrid{nullptr};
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
