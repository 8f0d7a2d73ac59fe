/*
 * Builds the general settings page from five group boxes: start and login, main panel layout,
 * close behaviour, work desktop, and the used-car invoice issuer. Load copies a THalvexSytemConfig
 * into the widgets and Save writes them back. Save reads FOnlineInvoice, which only SetEdition
 * sets, so SetEdition should run first. Each of the two orientation rows holds non-exclusive
 * radios that RadioClicked keeps in step with the three layout radios. Load, Save and RadioClicked
 * all treat orientation index 0 as left, 1 as top and 2 as right, whatever order the radios appear
 * on screen.
 */
#include "framework/main/settings/frameSettingGeneral.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

QRadioButton *Radio(const QString &Caption, const char *Name, QWidget *Parent)
{
    return HalvexNamed(new QRadioButton(Caption, Parent), Name);
}

QCheckBox *Check(const QString &Caption, const char *Name, QWidget *Parent)
{
    return HalvexNamed(new QCheckBox(Caption, Parent), Name);
}

// Radio refers to the page's member pointer, so OrientationRow assigns that member directly.
struct TRadioDef
{
    QRadioButton *&Radio;
    const char *Caption;
    const char *Name;
};

// A row of orientation radios, which the page checks and unchecks itself (all may be off).
QWidget *OrientationRow(QWidget *Parent, const char *Name, std::initializer_list<TRadioDef> Radios)
{
    // The radios are children of this row, which RadioClicked uses to tell which group a clicked
    // radio belongs to.
    QWidget *row = HalvexNamed(new QWidget(Parent), Name);
    auto *layout = new QHBoxLayout(row);
    for (const TRadioDef &def : Radios) {
        def.Radio = Radio(QString::fromUtf8(def.Caption), def.Name, row);
        // Sibling radios are otherwise auto-exclusive, and Qt ignores setChecked(false) on the
        // checked radio of such a group.
        def.Radio->setAutoExclusive(false);
        layout->addWidget(def.Radio);
    }
    return row;
}

// The left, top and right radios of one orientation group.
using TOrientation = std::array<QRadioButton *, 3>;

} // namespace

THalvexSettingGeneralPage::THalvexSettingGeneralPage(QWidget *Parent)
    : THalvexSettingPage("TabSheetGeneral", Parent)
{
    auto *page = new QVBoxLayout(this);
    page->addWidget(BuildStartGroup());
    page->addWidget(BuildLayoutGroup());
    page->addWidget(BuildCloseGroup());
    page->addWidget(BuildWorkDesktopGroup());
    page->addWidget(BuildEscGroup());
    page->addStretch(1);
}

QWidget *THalvexSettingGeneralPage::BuildStartGroup()
{
    auto *start = new QGroupBox(QStringLiteral("启动与登录"), this);
    auto *row = new QHBoxLayout(start);
    checkboxAutoRun = Check(QStringLiteral("开机自动运行程序"), "checkboxAutoRun", start);
    chbRemberPwd = Check(QStringLiteral("记住密码"), "chbRemberPwd", start);
    chbAutoLogin = Check(QStringLiteral("自动登录"), "chbAutoLogin", start);
    chbOffineLogin = Check(QStringLiteral("离线登录"), "chbOffineLogin", start);
    // This box is created but hidden, and neither Load nor Save touches it.
    chbOffineLogin->hide();
    for (QCheckBox *box : {checkboxAutoRun, chbRemberPwd, chbAutoLogin, chbOffineLogin})
        row->addWidget(box);
    return start;
}

QWidget *THalvexSettingGeneralPage::BuildLayoutGroup()
{
    auto *layout = new QGroupBox(QStringLiteral("主面板"), this);
    auto *column = new QVBoxLayout(layout);
    // These three share the group box as parent and stay auto-exclusive, so checking one unchecks
    // the other two.
    rbMagnetic = Radio(QStringLiteral("停靠桌面边沿时自动隐藏"), "rbMagnetic", layout);
    rbDesktop =
        Radio(QStringLiteral("主面板和业务窗口靠近时互相吸引,吸引时随主面板移动"), "rbDesktop", layout);
    rbToolBar = Radio(QStringLiteral("最小化成工具条,停靠桌面的边沿"), "rbToolBar", layout);
    // On screen the order is right, left, top; in the toolbar row below it is right, top, left.
    gbDeskTop = OrientationRow(layout, "gbDeskTop",
                               {{rbDeskTopRight, "隐藏在桌面右边", "rbDeskTopRight"},
                                {rbDeskTopLeft, "隐藏在桌面左边", "rbDeskTopLeft"},
                                {rbDeskTopTop, "隐藏在桌面顶部", "rbDeskTopTop"}});
    gbToolbar = OrientationRow(layout, "gbToolbar",
                               {{rbToobarRight, "挂在桌面右边", "rbToobarRight"},
                                {rbToobarTop, "挂在桌面顶部", "rbToobarTop"},
                                {rbToobarLeft, "挂在桌面左边", "rbToobarLeft"}});
    // A disabled radio can still be checked by Load when the stored toolbar orientation is 1.
    rbToobarTop->setEnabled(false);
    for (QWidget *widget :
         std::initializer_list<QWidget *>{rbMagnetic, rbDesktop, gbDeskTop, rbToolBar, gbToolbar})
        column->addWidget(widget);
    return layout;
}

QWidget *THalvexSettingGeneralPage::BuildCloseGroup()
{
    auto *close = new QGroupBox(QStringLiteral("关闭主面板时"), this);
    auto *row = new QHBoxLayout(close);
    rbExitApp = Radio(QStringLiteral("退出程序"), "rbExitApp", close);
    rbReturnTray = Radio(QStringLiteral("最小化到托盘"), "rbReturnTray", close);
    row->addWidget(rbExitApp);
    row->addWidget(rbReturnTray);
    row->addWidget(Note(QStringLiteral("说明：设置点击关闭按钮是直接退出还是最小化处理"), close));
    return close;
}

QWidget *THalvexSettingGeneralPage::BuildWorkDesktopGroup()
{
    gbWorkDesktop = HalvexNamed(new QGroupBox(QStringLiteral("工作桌面"), this), "gbWorkDesktop");
    auto *work = new QVBoxLayout(gbWorkDesktop);
    cbOpenMax = Check(QStringLiteral("打开后自动最大化"), "cbOpenMax", gbWorkDesktop);
    cbMagnetic = Check(QStringLiteral("与主面板靠近时互相吸引并随主面板移动"), "cbMagnetic", gbWorkDesktop);
    cbHideFromScrn = Check(QStringLiteral("停靠桌面边沿时自动隐藏"), "cbHideFromScrn", gbWorkDesktop);
    // The hidden box is still loaded and saved.
    cbHideFromScrn->hide();
    // Its own box makes these three radios a separate exclusive group.
    auto *maxBox = new QGroupBox(QStringLiteral("最大化工作桌面之后"), gbWorkDesktop);
    auto *maxRow = new QHBoxLayout(maxBox);
    rdMinToLeftScreen = Radio(QStringLiteral("缩小到屏幕左边"), "rdMinToLeftScreen", maxBox);
    rbMinToRightScreen = Radio(QStringLiteral("缩小到屏幕右边"), "rbMinToRightScreen", maxBox);
    rbMinToTray = Radio(QStringLiteral("最小化到托盘"), "rbMinToTray", maxBox);
    for (QRadioButton *radio : {rdMinToLeftScreen, rbMinToRightScreen, rbMinToTray})
        maxRow->addWidget(radio);
    for (QWidget *widget : std::initializer_list<QWidget *>{cbOpenMax, cbMagnetic, cbHideFromScrn, maxBox})
        work->addWidget(widget);
    return gbWorkDesktop;
}

QWidget *THalvexSettingGeneralPage::BuildEscGroup()
{
    gbEscDwlx = HalvexNamed(new QGroupBox(QStringLiteral("二手车发票默认开票单位"), this), "gbEscDwlx");
    auto *esc = new QHBoxLayout(gbEscDwlx);
    radPmdw = Radio(QStringLiteral("拍卖单位"), "radPmdw", gbEscDwlx);
    radEsc = Radio(QStringLiteral("二手市场"), "radEsc", gbEscDwlx);
    esc->addWidget(radPmdw);
    esc->addWidget(radEsc);
    // The group stays hidden until SetEdition is called for the online-invoice edition.
    gbEscDwlx->hide();
    return gbEscDwlx;
}

void THalvexSettingGeneralPage::SetEdition(bool OnlineInvoice, const QString &EscDwlx, bool MainFormAsDesktop)
{
    FOnlineInvoice = OnlineInvoice;
    // A main window that is the desktop has no separate work desktop to set.
    gbWorkDesktop->setVisible(!MainFormAsDesktop);
    // FOnlineInvoice is stored before this return, so Save skips the issuer outside that edition.
    if (!OnlineInvoice)
        return;
    gbEscDwlx->show();
    // "" or "0" selects the market; any other value, such as "1", selects the auction unit. Save
    // writes "0" or "1" to match.
    const bool esc = EscDwlx.isEmpty() || EscDwlx == QLatin1String("0");
    radEsc->setChecked(esc);
    radPmdw->setChecked(!esc);
}

void THalvexSettingGeneralPage::Load(const THalvexSytemConfig &Config)
{
    checkboxAutoRun->setChecked(Config.RunOnOSStartup());
    chbRemberPwd->setChecked(Config.RemenberPassword());
    chbAutoLogin->setChecked(Config.AutoLogin());
    // Only the group of the stored layout type is set. For example, type 2 with orientation 2
    // checks only the right toolbar radio. An orientation outside 0 to 2 leaves the whole group
    // unchecked.
    const int orientation = Config.HalvexLayoutOrientation();
    const auto orient = [orientation](const TOrientation &Group) {
        for (int side = 0; side < 3; ++side)
            Group[side]->setChecked(orientation == side);
    };
    // Type 0 and any unknown value fall back to auto-hide.
    switch (Config.HalvexLayoutType()) {
    case 1:
        rbDesktop->setChecked(true);
        orient({rbDeskTopLeft, rbDeskTopTop, rbDeskTopRight});
        break;
    case 2:
        rbToolBar->setChecked(true);
        orient({rbToobarLeft, rbToobarTop, rbToobarRight});
        break;
    default:
        rbMagnetic->setChecked(true);
        break;
    }
    QRadioButton *maxState[] = {rdMinToLeftScreen, rbMinToRightScreen, rbMinToTray};
    const int state = int(Config.MainFormStateWhenMaxDesktopForm());
    // An out-of-range state leaves all three radios unchanged.
    if (state >= 0 && state < 3)
        maxState[state]->setChecked(true);
    // Values other than 0 and 1 leave both close radios as they were.
    if (Config.MainFormCloseModal() == 1)
        rbExitApp->setChecked(true);
    else if (Config.MainFormCloseModal() == 0)
        rbReturnTray->setChecked(true);
    cbOpenMax->setChecked(Config.IsAutoMaxDesktopForm());
    cbHideFromScrn->setChecked(Config.LayoutHideFromScrn());
    cbMagnetic->setChecked(Config.LayoutMagnetic());
}

void THalvexSettingGeneralPage::RadioClicked(QRadioButton *Radio)
{
    // Both groups are listed as left, top, right, matching the orientation index.
    const TOrientation desk{rbDeskTopLeft, rbDeskTopTop, rbDeskTopRight};
    const TOrientation bar{rbToobarLeft, rbToobarTop, rbToobarRight};
    const auto set = [](const TOrientation &Group, QRadioButton *On) {
        for (QRadioButton *radio : Group)
            radio->setChecked(radio == On);
    };
    const auto none = [](const TOrientation &Group) {
        return std::none_of(Group.begin(), Group.end(), [](QRadioButton *r) { return r->isChecked(); });
    };
    // Auto-hide unchecks every orientation radio. Choosing desktop or toolbar checks left only
    // when its group has nothing checked, so an earlier choice is kept.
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
        // Checking the layout radio unchecks its two auto-exclusive siblings, so picking an
        // orientation also switches the layout type.
        rbDesktop->setChecked(true);
    } else if (Radio->parentWidget() == gbToolbar) {
        set(bar, Radio);
        set(desk, nullptr);
        rbToolBar->setChecked(true);
    }
    // Changed is emitted for every radio, including ones that match no branch.
    emit Changed();
}

void THalvexSettingGeneralPage::Save(THalvexSytemConfig &Config) const
{
    // The issuer key is written only in the online-invoice edition.
    if (FOnlineInvoice)
        Config.SetGlobalValue(ConfigKeyName("SYSTEM.TRESKESCDWLX"),
                              radEsc->isChecked() ? QStringLiteral("0") : QStringLiteral("1"));
    Config.SetRunOnOSStartup(checkboxAutoRun->isChecked());
    // Turning on auto-login forces remember-password to true, even when that box is unchecked.
    Config.SetRemenberPassword(chbRemberPwd->isChecked() || chbAutoLogin->isChecked());
    Config.SetAutoLogin(chbAutoLogin->isChecked());
    // The first checked side is stored. If none is checked, the orientation is not written and the
    // stored value stays.
    const auto orientation = [&Config](const TOrientation &Group) {
        for (int side = 0; side < 3; ++side)
            if (Group[side]->isChecked()) {
                Config.SetHalvexLayoutOrientation(side);
                return;
            }
    };
    // If no layout radio is checked, the layout type is not written.
    if (rbMagnetic->isChecked()) {
        Config.SetHalvexLayoutType(0);
    } else if (rbDesktop->isChecked()) {
        Config.SetHalvexLayoutType(1);
        orientation({rbDeskTopLeft, rbDeskTopTop, rbDeskTopRight});
    } else if (rbToolBar->isChecked()) {
        Config.SetHalvexLayoutType(2);
        orientation({rbToobarLeft, rbToobarTop, rbToobarRight});
    }
    // If no radio is checked here or in the close group, the stored value is left unchanged.
    if (rdMinToLeftScreen->isChecked())
        Config.SetMainFormStateWhenMaxDesktopForm(mwsTooBarToScreenLeft);
    else if (rbMinToRightScreen->isChecked())
        Config.SetMainFormStateWhenMaxDesktopForm(mwsTooBarToScreenRight);
    else if (rbMinToTray->isChecked())
        Config.SetMainFormStateWhenMaxDesktopForm(mwsHideToTray);
    if (rbExitApp->isChecked())
        Config.SetMainFormCloseModal(1);
    else if (rbReturnTray->isChecked())
        Config.SetMainFormCloseModal(0);
    // The check boxes are always written, including the hidden cbHideFromScrn.
    Config.SetIsAutoMaxDesktopForm(cbOpenMax->isChecked());
    Config.SetLayoutHideFromScrn(cbHideFromScrn->isChecked());
    Config.SetLayoutMagnetic(cbMagnetic->isChecked());
}
