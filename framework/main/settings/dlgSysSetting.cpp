/*
 * Drives the system settings dialog. FormCreate reads the edition flags and hooks every page's
 * change signal to Apply, and FormShow reloads the pages from the system configuration and picks
 * the page to show. Applay validates the proxy page, writes all pages in one database transaction,
 * then updates the start-up entry, the main layout, the cached configuration and the proxy.
 * FChanged and FChangedPages track unsaved edits between these steps, and the confirm, cancel and
 * apply handlers all go through Applay. ShowHalvexSysSettingDlg keeps a single instance in a
 * guarded pointer and reuses it.
 */
#include "framework/main/settings/dlgSysSetting.h"

#include "framework/core/dm/dmCustomMain.h"
#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/formMainLogic.h"
#include "framework/main/settings/frameSettingGeneral.h"
#include "framework/main/settings/frameSettingProxy.h"
#include "framework/main/settings/frameSettingService.h"
#include "framework/main/settings/frameSettingSound.h"
#include "framework/main/settings/frameSettingVPN.h"
#include "products/tresk/ui/treskImage.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeWidget>

// A QPointer becomes null when the dialog is deleted, so ShowHalvexSysSettingDlg builds a new one
// after that.
QPointer<THalvexSysSettingDlg> HalvexSysSettingDlg;

namespace {

// Registers the dialog class under its name when the module's statics are initialised.
THalvexClassRegistrar<THalvexSysSettingDlg> g_registerHalvexSysSettingDlg("THalvexSysSettingDlg");

} // namespace

void THalvexSysSettingDlg::FormCreate()
{
    // FTreskVerFlag equal to "2" marks the online invoice edition (IsOnlineInvoiceEdition), which
    // decides whether the VPN tab shows and which page opens first.
    FTreskEscDwlx = HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.TRESKESCDWLX"));
    FTreskVerFlag = HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.TRESKVERFLAG"));
    FGeneralPage->SetEdition(IsOnlineInvoiceEdition(), FTreskEscDwlx,
                             HalvexSystemConfig->UIMainFormAsDesktop());
    SetValueChangedEvent();
    // The navigation tree is built but kept hidden, so pages are chosen through the tabs.
    pnlLeft->hide();
    resize(500, 433);
}

void THalvexSysSettingDlg::SetValueChangedEvent()
{
    // All five pages report edits through Changed, which enables Apply and records the current
    // tab's page in FChangedPages.
    for (THalvexSettingPage *page : std::initializer_list<THalvexSettingPage *>{
             FVPNPage, FServicePage, FProxyPage, FGeneralPage, FSoundPage}) {
        page->HookChanges();
        connect(page, &THalvexSettingPage::Changed, this, [this] { SetAppayBtnStatus(true); });
    }
}

// The configuration rows belong to the service page, and the dialog reaches them only through it.
THalvexConfigGrid &THalvexSysSettingDlg::ConfigGrid()
{
    return FServicePage->ConfigGrid();
}

void THalvexSysSettingDlg::showEvent(QShowEvent *event)
{
    THalvexCustomDialog::showEvent(event);
    // Only a show the application asked for reloads the pages; a spontaneous show from the window
    // system keeps the edits in progress.
    if (!event->spontaneous())
        HalvexGuard(this, [this] { FormShow(); });
}

void THalvexSysSettingDlg::FormShow()
{
    LoadSystemConfig();
    LoadProxyConfig();
    LoadCommonConfig();
    // Loading can fire the pages' Changed signals, and resetting here leaves Apply disabled and
    // FChangedPages empty after each show.
    SetAppayBtnStatus(false);
    // The third child of the "基本设置" node ("服务配置") is hidden when the grid loaded no rows.
    NavBar->topLevelItem(0)->child(2)->setHidden(!ConfigGrid().HasRows());
    // The VPN tab exists only in the online invoice edition. The default page is pgVPN there and
    // pgService otherwise, so a flag of "1" opens the service page.
    PageControl->setTabVisible(pgVPN, IsOnlineInvoiceEdition());
    const int page = IsOnlineInvoiceEdition() ? pgVPN : pgService;
    PageControl->setCurrentIndex(page);
    // A page asked for through ActivePage while hidden wins if its tab is visible. It is used
    // once, so the next show falls back to the default.
    if (FRequestedPage >= 0 && PageControl->isTabVisible(FRequestedPage))
        PageControl->setCurrentIndex(FRequestedPage);
    FRequestedPage = -1;
}

void THalvexSysSettingDlg::ActivePage(int Index)
{
    // While visible, an index out of range or on a hidden tab is ignored. While hidden, the index
    // is stored unchecked and checked later in FormShow.
    if (isVisible()) {
        if (Index >= 0 && Index < PageControl->count() && PageControl->isTabVisible(Index))
            PageControl->setCurrentIndex(Index);
    } else {
        FRequestedPage = Index;
    }
}

void THalvexSysSettingDlg::NavBarItemClick(int Tag)
{
    // Tag is the tree item's UserRole value, used unchanged as a tab index.
    PageControl->setCurrentIndex(Tag);
}

void THalvexSysSettingDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        THalvexCustomDialog::keyPressEvent(event);
        return;
    }
    // Enter confirms the dialog only when the VPN page says so for the focused widget; otherwise
    // it moves focus to the next child, like Tab.
    if (FVPNPage->ConfirmsOnEnter(focusWidget()))
        HalvexGuard(this, [this] { btnConfirmClick(); });
    else
        focusNextChild();
}

void THalvexSysSettingDlg::mousePressEvent(QMouseEvent *event)
{
    // Moves the frameless window: only a left press inside the title bar starts a drag. The stored
    // offset keeps the cursor on the same point of the frame while it moves.
    FDragging = event->button() == Qt::LeftButton && pnlTop->geometry().contains(event->position().toPoint());
    if (FDragging)
        FDragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    THalvexCustomDialog::mousePressEvent(event);
}

void THalvexSysSettingDlg::mouseMoveEvent(QMouseEvent *event)
{
    if (FDragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - FDragOffset);
    THalvexCustomDialog::mouseMoveEvent(event);
}

QString THalvexSysSettingDlg::ChangeNullString(const QString &Value, bool ToStore)
{
    return THalvexSytemConfig::ChangeNullString(Value, ToStore);
}

void THalvexSysSettingDlg::LoadProxyConfig()
{
    FProxyPage->Load(*HalvexSystemConfig);
    FVPNPage->Load(*HalvexSystemConfig);
}

void THalvexSysSettingDlg::SaveProxyConfig()
{
    THalvexSytemConfig &config = *HalvexSystemConfig;
    FProxyPage->Save(config);
    FVPNPage->Save(config);
    // VPN.ISFIRSTLOGIN is set to "1" on every save of these pages, whether they were edited or
    // not.
    config.SetGlobalValue(ConfigKeyName("VPN.ISFIRSTLOGIN"), QStringLiteral("1"));
}

void THalvexSysSettingDlg::LoadCommonConfig()
{
    FGeneralPage->Load(*HalvexSystemConfig);
}

void THalvexSysSettingDlg::SaveCommonConfig()
{
    FGeneralPage->Save(*HalvexSystemConfig);
}

bool THalvexSysSettingDlg::ProxySettingValidate()
{
    // An empty message means the proxy settings are valid. Otherwise the message is shown and the
    // network tab is brought forward so the field can be corrected.
    const QString error = FProxyPage->ValidationError();
    if (error.isEmpty())
        return true;
    ShowInfo(error, this);
    PageControl->setCurrentIndex(pgNetwork);
    return false;
}

void THalvexSysSettingDlg::WriteStartupEntry()
{
    // A failure is logged and shown but not rethrown, so a refused start-up entry leaves the
    // committed settings in place.
    try {
        ::SetRunOnOSStartup(HalvexSystemConfig->RunOnOSStartup(), QString());
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("Writing the start-up entry"), e);
        ShowError(QStringLiteral("修改“开机自动运行程序”选项失败，可能是您的系统安全软件禁止了此操作。"),
                  this);
    }
}

bool THalvexSysSettingDlg::Applay()
{
    // A validation failure returns before the transaction starts, so nothing is written.
    if (!Validate())
        return false;
    THalvexSytemConfig &config = *HalvexSystemConfig;
    try {
        // Every row or none: a write that fails takes the others back.
        THalvexTransaction transaction(*HalvexDM);
        SaveSystemConfig();
        SaveProxyConfig();
        SaveCommonConfig();
        transaction.Commit();
    } catch (...) {
        // The cached values follow the store again (the rollback took some back).
        try {
            // If the reload itself fails it is only logged, so the rethrow passes on the exception
            // from the save.
            config.LoadGlobalConfig();
        } catch (const std::exception &e) {
            LogCaughtException(QStringLiteral("Reloading the settings after a failed save"), e);
        }
        throw;
    }
    // Outside the transaction: its box must not wait with the database held.
    WriteStartupEntry();
    // MainLayout stays empty until the main window sets it; without it the layout step is skipped.
    if (THalvexLayout *layout = MainLayout ? MainLayout() : nullptr) {
        // The type is clamped to 0..2, so a stored 5 becomes 2. An orientation outside 0..7 leaves
        // Anchors as it was, and 3 sets Anchors to 8 (bit 3).
        layout->SetLayoutType(TLayoutType(std::clamp(config.HalvexLayoutType(), 0, 2)));
        const int orientation = config.HalvexLayoutOrientation();
        if (orientation >= 0 && orientation <= 7)
            layout->Anchors = 1u << orientation;
    }
    SetAppayBtnStatus(false);
    // Refreshes the cached global values from the committed store, and only then does the proxy
    // object read its setting again.
    config.LoadGlobalConfig();
    if (HalvexProxy)
        HalvexProxy->GetProxySetting();
    return true;
}

void THalvexSysSettingDlg::SetAppayBtnStatus(bool Enable)
{
    // FChanged always follows the Apply button's enabled state.
    FChanged = Enable;
    btnApplay->setEnabled(Enable);
    // Without a skin picture for the disabled state the caption shows it.
    btnApplay->SetFontColor(Enable ? QColor(Qt::black)
                                   : palette().color(QPalette::Disabled, QPalette::WindowText));
    // FChangedPages holds the object names of the pages edited since the last reset. Each name
    // appears once and is taken from the widget inside the current tab's scroll area.
    if (!Enable)
        FChangedPages.clear();
    else if (auto *scroll = qobject_cast<QScrollArea *>(PageControl->currentWidget());
             scroll && scroll->widget() && !FChangedPages.contains(scroll->widget()->objectName()))
        FChangedPages.append(scroll->widget()->objectName());
}

void THalvexSysSettingDlg::btnConfirmClick()
{
    // Focus is taken off the current editor before Applay reads the pages.
    if (QWidget *focus = focusWidget())
        focus->clearFocus();
    // The restart notice follows only an Apply that went through.
    const bool changed = FChanged;
    // Applay clears FChanged through SetAppayBtnStatus(false), which is why the value was copied
    // first. A false return (failed validation) keeps the window open.
    if (!Applay())
        return;
    if (changed)
        ShowInfo(QStringLiteral("系统设置已经修改,重启程序之后生效！"), this);
    SetModalResult(mrOk);
}

void THalvexSysSettingDlg::btncancel_Click()
{
    // The question comes only when there are unsaved edits. "Yes" saves, and a failed validation
    // keeps the window open; "No" closes without saving.
    if (FChanged && ShowQuestion(QStringLiteral("系统设置已经修改,是否保存?"), mbsYesNo, this) == mrYes &&
        !Applay())
        return;
    SetModalResult(mrCancel);
}

void THalvexSysSettingDlg::btnApplayClick()
{
    // FChanged is set again after a successful Apply, so a later confirm still shows the restart
    // notice, while the button itself stays disabled.
    if (Applay())
        FChanged = true;
}

void THalvexSysSettingDlg::btnTestProxyClick()
{
    // The test uses the proxy page's current, unsaved values. The lambda holds its own copy of
    // them.
    TProxyTestSettings settings = FProxyPage->TestSettings();
    settings.TimeoutMs = ProxyTestTimeoutMs;
    // Passing true puts the console into osSending before the work starts.
    FConsoleWorker.Run(this, true,
                       [settings](THalvexServiceCommonUI &Console) { TestProxyService(settings, Console); });
}

void ShowHalvexSysSettingDlg(int Page)
{
    // A new dialog is made when none exists yet or the guarded pointer was cleared by deletion.
    // afterConstruction runs once, right after the constructor.
    if (!HalvexSysSettingDlg) {
        HalvexSysSettingDlg = new THalvexSysSettingDlg;
        HalvexSysSettingDlg->afterConstruction();
    }
    THalvexSysSettingDlg *dialog = HalvexSysSettingDlg;
    // When the dialog is visible the tab switches now; when hidden the index waits for FormShow.
    dialog->ActivePage(Page);
    if (dialog->isVisible()) {
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    dialog->ShowModal();
}
