#include "framework/main/settings/dlgSysSetting.h"

#include "framework/core/dm/dmCustomMain.h"
#include "framework/core/dm/dmHalvex.h"
#include "framework/core/service/unitHalvexBaseService.h"
#include "framework/core/ui/unitPernd.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/app/unitHalvexThreadExecutor.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/formMainLogic.h"
#include "framework/main/sounds/frameHalvexIMAlter.h"
#include "products/tresk/ui/treskImage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

QPointer<THalvexSysSettingDlg> HalvexSysSettingDlg;

namespace {

THalvexClassRegistrar<THalvexSysSettingDlg> g_registrar("THalvexSysSettingDlg");

} // namespace

void THalvexSysSettingDlg::FormCreate()
{
    FTreskEscDwlx = HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.TRESKESCDWLX"));
    FTreskVerFlag = HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.TRESKVERFLAG"));
    // A main window that is the desktop has no separate work desktop to set.
    gbWorkDesktop->setVisible(!HalvexSystemConfig->UIMainFormAsDesktop());
    if (IsOnlineInvoiceEdition()) {
        gbEscDwlx->show();
        const bool esc = FTreskEscDwlx.isEmpty() || FTreskEscDwlx == QLatin1String("0");
        radEsc->setChecked(esc);
        radPmdw->setChecked(!esc);
    }
    SetValueChangedEvent();
    pnlLeft->hide();
    resize(500, 433);
}

void THalvexSysSettingDlg::SetValueChangedEvent()
{
    const auto enable = [this] { SetAppayBtnStatus(true); };
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        connect(edit, &QLineEdit::textEdited, this, enable);
    for (QComboBox *combo : findChildren<QComboBox *>())
        connect(combo, &QComboBox::activated, this, enable);
    for (QCheckBox *box : findChildren<QCheckBox *>())
        connect(box, &QCheckBox::clicked, this, enable);
    connect(vgPrefs, &THalvexPropertyGrid::ValueChanged, this, enable);
    const QList<QRadioButton *> radios = findChildren<QRadioButton *>();
    for (QRadioButton *radio : radios)
        connect(radio, &QRadioButton::clicked, this, [this, radio] { RadioBoxClick(radio); });
    // The sound page: a state toggled by a click, or a chosen file different from the shown one.
    connect(SoundFrame->gridSoundTableView, &QTableWidget::cellChanged, this, [this](int, int Column) {
        if (Column == THalvexIMAlterFrame::colState || Column == THalvexIMAlterFrame::colFile)
            SetAppayBtnStatus(true);
    });
}

void THalvexSysSettingDlg::showEvent(QShowEvent *event)
{
    THalvexCustomDialog::showEvent(event);
    if (!event->spontaneous())
        HalvexGuard(this, [this] { FormShow(); });
}

void THalvexSysSettingDlg::FormShow()
{
    LoadSystemConfig();
    LoadProxyConfig();
    LoadCommonConfig();
    SetAppayBtnStatus(false);
    NavBar->topLevelItem(0)->child(2)->setHidden(!FConfigGrid.HasRows());
    PageControl->setTabVisible(pgVPN, IsOnlineInvoiceEdition());
    const int page = IsOnlineInvoiceEdition() ? pgVPN : pgService;
    PageControl->setCurrentIndex(page);
    if (FRequestedPage >= 0 && PageControl->isTabVisible(FRequestedPage))
        PageControl->setCurrentIndex(FRequestedPage);
    FRequestedPage = -1;
}

void THalvexSysSettingDlg::ActivePage(int Index)
{
    if (isVisible()) {
        if (Index >= 0 && Index < PageControl->count() && PageControl->isTabVisible(Index))
            PageControl->setCurrentIndex(Index);
    } else {
        FRequestedPage = Index;
    }
}

void THalvexSysSettingDlg::NavBarItemClick(int Tag)
{
    PageControl->setCurrentIndex(Tag);
}

void THalvexSysSettingDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        THalvexCustomDialog::keyPressEvent(event);
        return;
    }
    if (focusWidget() == edtUserPhone)
        HalvexGuard(this, [this] { btnConfirmClick(); });
    else
        focusNextChild();
}

void THalvexSysSettingDlg::mousePressEvent(QMouseEvent *event)
{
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

void THalvexSysSettingDlg::cbConnectTypePropertiesChange()
{
    const bool open = ProxyTypeTakesAddress(cbConnectType->currentIndex());
    if (!open) {
        for (QLineEdit *edit : {edtConnectAddr, edtConnectPort, edtConnectUser, edtConnectPsw})
            edit->clear();
        cbNeedPsw->setChecked(false);
    }
    edtConnectAddr->setEnabled(open);
    edtConnectPort->setEnabled(open);
    cbNeedPsw->setEnabled(open);
    edtConnectUser->setEnabled(open && cbNeedPsw->isChecked());
    edtConnectPsw->setEnabled(open && cbNeedPsw->isChecked());
    UpdateTestButton();
}

void THalvexSysSettingDlg::cbNeedPswPropertiesChange()
{
    if (!cbNeedPsw->isChecked()) {
        edtConnectUser->clear();
        edtConnectPsw->clear();
    }
    const bool open = cbNeedPsw->isChecked() && cbNeedPsw->isEnabled();
    edtConnectUser->setEnabled(open);
    edtConnectPsw->setEnabled(open);
}

void THalvexSysSettingDlg::UpdateTestButton()
{
    btnTestProxy->setEnabled(!edtConnectAddr->text().trimmed().isEmpty() &&
                             !edtConnectPort->text().trimmed().isEmpty());
}

void THalvexSysSettingDlg::LoadProxyConfig()
{
    THalvexSytemConfig &config = *HalvexSystemConfig;
    const int type = config.ProxyType().trimmed().toInt();
    cbConnectType->setCurrentIndex(type >= 0 && type < cbConnectType->count() ? type : 0);
    edtConnectAddr->setText(config.ProxyHost());
    edtConnectPort->setText(config.ProxyPort());
    cbNeedPsw->setChecked(config.NeedProxyAuthentiation());
    edtConnectUser->setText(config.ProxyUserName());
    edtConnectPsw->setText(config.ProxyPassword());
    cbConnectTypePropertiesChange();

    edtVPNNum->setText(ChangeNullString(config.GetTreskVPNNum(), false));
    edtVPNPassword->setText(ChangeNullString(config.GetTreskVPNPassword(), false));
    edtVPNAddress->setText(ChangeNullString(config.GetTreskVPNAddress(), false));
    edtUserPhone->setText(ChangeNullString(config.GetTreskUserPhone(), false));
    // An empty or unknown carrier shows the first one.
    bool ok = false;
    const int carrier = config.GetTreskVPNYYS().trimmed().toInt(&ok);
    imgYYS->setCurrentIndex(ok && carrier >= 0 && carrier < imgYYS->count() ? carrier : 0);
}

void THalvexSysSettingDlg::SaveProxyConfig()
{
    THalvexSytemConfig &config = *HalvexSystemConfig;
    config.SetProxyType(QString::number(cbConnectType->currentIndex()));
    config.SetProxyHost(edtConnectAddr->text());
    config.SetProxyPort(edtConnectPort->text());
    config.SetProxyUserName(edtConnectUser->text());
    config.SetProxyPassword(edtConnectPsw->text());
    config.SetNeedProxyAuthentiation(cbNeedPsw->isChecked());

    config.SetTreskVPNNum(ChangeNullString(edtVPNNum->text().trimmed(), true));
    config.SetTreskVPNPassword(ChangeNullString(edtVPNPassword->text().trimmed(), true));
    config.SetTreskVPNAddress(ChangeNullString(edtVPNAddress->text().trimmed(), true));
    config.SetTreskUserPhone(ChangeNullString(edtUserPhone->text().trimmed(), true));
    config.SetTreskVPNYYS(QString::number(imgYYS->currentIndex()));
    config.SetGlobalValue(ConfigKeyName("VPN.ISFIRSTLOGIN"), QStringLiteral("1"));
}

void THalvexSysSettingDlg::LoadCommonConfig()
{
    THalvexSytemConfig &config = *HalvexSystemConfig;
    checkboxAutoRun->setChecked(config.RunOnOSStartup());
    chbRemberPwd->setChecked(config.RemenberPassword());
    chbAutoLogin->setChecked(config.AutoLogin());
    const int orientation = config.HalvexLayoutOrientation();
    const auto orient = [orientation](QRadioButton *Left, QRadioButton *Top, QRadioButton *Right) {
        Left->setChecked(orientation == 0);
        Top->setChecked(orientation == 1);
        Right->setChecked(orientation == 2);
    };
    switch (config.HalvexLayoutType()) {
    case 1:
        rbDesktop->setChecked(true);
        orient(rbDeskTopLeft, rbDeskTopTop, rbDeskTopRight);
        break;
    case 2:
        rbToolBar->setChecked(true);
        orient(rbToobarLeft, rbToobarTop, rbToobarRight);
        break;
    default:
        rbMagnetic->setChecked(true);
        break;
    }
    QRadioButton *maxState[] = {rdMinToLeftScreen, rbMinToRightScreen, rbMinToTray};
    const int state = int(config.MainFormStateWhenMaxDesktopForm());
    if (state >= 0 && state < 3)
        maxState[state]->setChecked(true);
    if (config.MainFormCloseModal() == 1)
        rbExitApp->setChecked(true);
    else if (config.MainFormCloseModal() == 0)
        rbReturnTray->setChecked(true);
    cbOpenMax->setChecked(config.IsAutoMaxDesktopForm());
    cbHideFromScrn->setChecked(config.LayoutHideFromScrn());
    cbMagnetic->setChecked(config.LayoutMagnetic());
}

void THalvexSysSettingDlg::RadioBoxClick(QRadioButton *Radio)
{
    QRadioButton *desk[] = {rbDeskTopLeft, rbDeskTopTop, rbDeskTopRight};
    QRadioButton *bar[] = {rbToobarLeft, rbToobarTop, rbToobarRight};
    const auto set = [](QRadioButton *const(&Group)[3], QRadioButton *On) {
        for (QRadioButton *radio : Group)
            radio->setChecked(radio == On);
    };
    const auto none = [](QRadioButton *const(&Group)[3]) {
        return std::none_of(std::begin(Group), std::end(Group),
                            [](QRadioButton *r) { return r->isChecked(); });
    };
    if (Radio == rbMagnetic) {
        set(desk, nullptr);
        set(bar, nullptr);
    } else if (Radio == rbDesktop && none(desk)) {
        set(desk, rbDeskTopLeft);
    } else if (Radio == rbToolBar && none(bar)) {
        set(bar, rbToobarLeft);
    } else if (Radio->parentWidget() == gbDeskTop) {
        set(desk, Radio);
        set(bar, nullptr);
        rbDesktop->setChecked(true);
    } else if (Radio->parentWidget() == gbToolbar) {
        set(bar, Radio);
        set(desk, nullptr);
        rbToolBar->setChecked(true);
    }
    SetAppayBtnStatus(true);
}

void THalvexSysSettingDlg::SaveCommonConfig()
{
    THalvexSytemConfig &config = *HalvexSystemConfig;
    if (IsOnlineInvoiceEdition())
        config.SetGlobalValue(ConfigKeyName("SYSTEM.TRESKESCDWLX"),
                              radEsc->isChecked() ? QStringLiteral("0") : QStringLiteral("1"));
    config.SetRunOnOSStartup(checkboxAutoRun->isChecked());
    config.SetRemenberPassword(chbRemberPwd->isChecked() || chbAutoLogin->isChecked());
    config.SetAutoLogin(chbAutoLogin->isChecked());
    const auto orientation = [&config](QRadioButton *Left, QRadioButton *Top, QRadioButton *Right) {
        if (Left->isChecked())
            config.SetHalvexLayoutOrientation(0);
        else if (Top->isChecked())
            config.SetHalvexLayoutOrientation(1);
        else if (Right->isChecked())
            config.SetHalvexLayoutOrientation(2);
    };
    if (rbMagnetic->isChecked()) {
        config.SetHalvexLayoutType(0);
    } else if (rbDesktop->isChecked()) {
        config.SetHalvexLayoutType(1);
        orientation(rbDeskTopLeft, rbDeskTopTop, rbDeskTopRight);
    } else if (rbToolBar->isChecked()) {
        config.SetHalvexLayoutType(2);
        orientation(rbToobarLeft, rbToobarTop, rbToobarRight);
    }
    if (rdMinToLeftScreen->isChecked())
        config.SetMainFormStateWhenMaxDesktopForm(mwsTooBarToScreenLeft);
    else if (rbMinToRightScreen->isChecked())
        config.SetMainFormStateWhenMaxDesktopForm(mwsTooBarToScreenRight);
    else if (rbMinToTray->isChecked())
        config.SetMainFormStateWhenMaxDesktopForm(mwsHideToTray);
    if (rbExitApp->isChecked())
        config.SetMainFormCloseModal(1);
    else if (rbReturnTray->isChecked())
        config.SetMainFormCloseModal(0);
    config.SetIsAutoMaxDesktopForm(cbOpenMax->isChecked());
    config.SetLayoutHideFromScrn(cbHideFromScrn->isChecked());
    config.SetLayoutMagnetic(cbMagnetic->isChecked());
}

bool THalvexSysSettingDlg::ProxySettingValidate()
{
    if (!ProxyTypeTakesAddress(cbConnectType->currentIndex()))
        return true;
    const auto fail = [this](const QString &Text) {
        ShowInfo(Text, this);
        PageControl->setCurrentIndex(pgNetwork);
        return false;
    };
    if (edtConnectAddr->text().trimmed().isEmpty())
        return fail(QStringLiteral("请输入地址"));
    if (edtConnectPort->text().trimmed().isEmpty())
        return fail(QStringLiteral("请输入端口"));
    if (cbNeedPsw->isChecked() && edtConnectUser->text().trimmed().isEmpty())
        return fail(QStringLiteral("请输入用户名"));
    return true;
}

void THalvexSysSettingDlg::WriteStartupEntry()
{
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
            config.LoadGlobalConfig();
        } catch (const std::exception &e) {
            LogCaughtException(QStringLiteral("Reloading the settings after a failed save"), e);
        }
        throw;
    }
    // Outside the transaction: its box must not wait with the database held.
    WriteStartupEntry();
    if (THalvexLayout *layout = MainLayout ? MainLayout() : nullptr) {
        layout->SetLayoutType(TLayoutType(std::clamp(config.HalvexLayoutType(), 0, 2)));
        const int orientation = config.HalvexLayoutOrientation();
        if (orientation >= 0 && orientation <= 7)
            layout->Anchors = 1u << orientation;
    }
    SetAppayBtnStatus(false);
    config.LoadGlobalConfig();
    if (HalvexProxy)
        HalvexProxy->GetProxySetting();
    return true;
}

void THalvexSysSettingDlg::SetAppayBtnStatus(bool Enable)
{
    FChanged = Enable;
    btnApplay->setEnabled(Enable);
    // Without a skin picture for the disabled state the caption shows it.
    btnApplay->SetFontColor(Enable ? QColor(Qt::black)
                                   : palette().color(QPalette::Disabled, QPalette::WindowText));
    if (!Enable)
        FChangedPages.clear();
    else if (auto *scroll = qobject_cast<QScrollArea *>(PageControl->currentWidget());
             scroll && scroll->widget() && !FChangedPages.contains(scroll->widget()->objectName()))
        FChangedPages.append(scroll->widget()->objectName());
}

void THalvexSysSettingDlg::btnConfirmClick()
{
    if (QWidget *focus = focusWidget())
        focus->clearFocus();
    // The restart notice follows only an Apply that went through.
    const bool changed = FChanged;
    if (!Applay())
        return;
    if (changed)
        ShowInfo(QStringLiteral("系统设置已经修改,重启程序之后生效！"), this);
    SetModalResult(mrOk);
}

void THalvexSysSettingDlg::btncancel_Click()
{
    if (FChanged && ShowQuestion(QStringLiteral("系统设置已经修改,是否保存?"), mbsYesNo, this) == mrYes &&
        !Applay())
        return;
    SetModalResult(mrCancel);
}

void THalvexSysSettingDlg::btnApplayClick()
{
    if (Applay())
        FChanged = true;
}

void THalvexSysSettingDlg::btnTestProxyClick()
{
    TProxyTestSettings settings;
    settings.Type = cbConnectType->currentIndex();
    settings.TypeText = cbConnectType->currentText();
    settings.Host = edtConnectAddr->text();
    settings.Port = edtConnectPort->text();
    settings.NeedPassword = cbNeedPsw->isChecked();
    settings.UserName = edtConnectUser->text();
    settings.Password = edtConnectPsw->text();
    settings.TimeoutMs = ProxyTestTimeoutMs;
    FConsoleWorker.Run(this, true,
                       [settings](THalvexServiceCommonUI &Console) { TestProxyService(settings, Console); });
}

void THalvexSysSettingDlg::TestAllURLsClick()
{
    TUrlTestProxy proxy;
    if (HalvexProxy && HalvexProxy->AccessInternetByProxy())
        proxy = {true, HalvexProxy->ProxyURL(), HalvexProxy->ProxyUserName(), HalvexProxy->ProxyPassword()};
    const QList<THalvexConfigGrid::TUrlRow> rows = FConfigGrid.UrlRows();
    FConsoleWorker.Run(this, false,
                       [rows, proxy](THalvexServiceCommonUI &Console) { TestAllURLs(rows, proxy, Console); });
}

void ShowHalvexSysSettingDlg(int Page)
{
    if (!HalvexSysSettingDlg) {
        HalvexSysSettingDlg = new THalvexSysSettingDlg;
        HalvexSysSettingDlg->afterConstruction();
    }
    THalvexSysSettingDlg *dialog = HalvexSysSettingDlg;
    dialog->ActivePage(Page);
    if (dialog->isVisible()) {
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    dialog->ShowModal();
}
