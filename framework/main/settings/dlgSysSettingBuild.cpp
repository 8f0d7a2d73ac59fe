/*
 * Builds the frameless settings dialog. It hides the base dialog's own buttons and bevel, and lays
 * out a title bar, a navigation tree, a tab control of five scrolling pages and three image
 * buttons in pnlClient. The tabs are added in TPage order, so the enum values double as tab
 * indexes. The tree items carry numeric tags that are also used as tab indexes. ConnectButtons
 * routes the clicks to the handlers, and FormCreate runs last, when every page exists.
 */
#include "framework/main/settings/dlgSysSetting.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/main/settings/frameSettingGeneral.h"
#include "framework/main/settings/frameSettingProxy.h"
#include "framework/main/settings/frameSettingService.h"
#include "framework/main/settings/frameSettingSound.h"
#include "framework/main/settings/frameSettingVPN.h"
#include "products/tresk/ui/treskImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

THalvexSysSettingDlg::THalvexSysSettingDlg(QWidget *AOwner) : THalvexCustomDialog(AOwner)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("系统设置"));
    // The image buttons at the bottom take the place of the base dialog's buttons. No default or
    // cancel button is set, and Enter is handled by keyPressEvent instead.
    btnOK->hide();
    btnCancel->hide();
    bvlDialog->hide();
    SetDefaultButton(nullptr);
    SetCancelButton(nullptr);

    auto *column = new QVBoxLayout(pnlClient);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(BuildTitleBar());
    auto *middle = new QHBoxLayout;
    middle->addWidget(BuildNavBar());
    // HalvexNamed gives the widget its object name, the same as its field, so tests can find it.
    PageControl = HalvexNamed(new QTabWidget(pnlClient), "PageControl");
    middle->addWidget(PageControl, 1);
    column->addLayout(middle, 1);
    // In the order of TPage.
    AddPage(FVPNPage = new THalvexSettingVPNPage, QStringLiteral("VPN账号设置"));
    AddPage(FServicePage = new THalvexSettingServicePage, QStringLiteral("网络发票服务器设置"));
    AddPage(FProxyPage = new THalvexSettingProxyPage, QStringLiteral("网络代理设置"));
    AddPage(FGeneralPage = new THalvexSettingGeneralPage, QStringLiteral("常规设置"));
    AddPage(FSoundPage = new THalvexSettingSoundPage, QStringLiteral("声音提示设置"));
    // The sound page is built, loaded and hooked for changes, but its tab stays hidden; FormShow
    // never shows it.
    PageControl->setTabVisible(pgSound, false);
    column->addWidget(BuildButtons());
    ConnectButtons();
    // FormCreate uses FGeneralPage and hooks all five pages, so it has to come after AddPage.
    FormCreate();
}

QWidget *THalvexSysSettingDlg::BuildTitleBar()
{
    pnlTop = HalvexNamed(new QWidget(pnlClient), "pnlTop");
    auto *top = new QHBoxLayout(pnlTop);
    img1 = HalvexNamed(new QLabel(pnlTop), "img1");
    lblTitle = HalvexNamed(new QLabel(QStringLiteral("系统设置"), pnlTop), "lblTitle");
    btnClose = HalvexNamed(new QPushButton(QStringLiteral("×"), pnlTop), "btnClose");
    btnClose->setFlat(true);
    top->addWidget(img1);
    top->addWidget(lblTitle, 1);
    top->addWidget(btnClose);
    return pnlTop;
}

QWidget *THalvexSysSettingDlg::BuildNavBar()
{
    pnlLeft = HalvexNamed(new QWidget(pnlClient), "pnlLeft");
    auto *left = new QVBoxLayout(pnlLeft);
    NavBar = HalvexNamed(new QTreeWidget(pnlLeft), "NavBar");
    NavBar->setHeaderHidden(true);
    auto *basic = new QTreeWidgetItem(NavBar, {QStringLiteral("基本设置")});
    // Tags 0..3 go into UserRole in this order and are later passed unchanged to NavBarItemClick
    // as tab indexes.
    const char *items[] = {"常规设置", "网络设置", "服务配置", "声音提示设置"};
    for (int tag = 0; tag < 4; ++tag) {
        auto *item = new QTreeWidgetItem(basic, {QString::fromUtf8(items[tag])});
        item->setData(0, Qt::UserRole, tag);
    }
    left->addWidget(NavBar);
    return pnlLeft;
}

void THalvexSysSettingDlg::AddPage(QWidget *Page, const QString &Caption)
{
    // A page taller than the window scrolls instead of making the window grow.
    auto *scroll = new QScrollArea;
    // The scroll area is named after its page plus "Scroll". SetAppayBtnStatus takes the page's
    // name through scroll->widget().
    scroll->setObjectName(Page->objectName() + QStringLiteral("Scroll"));
    // A resizable widget stretches the page to the viewport's width, leaving only vertical
    // scrolling for tall pages.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(Page);
    PageControl->addTab(scroll, Caption);
}

QWidget *THalvexSysSettingDlg::BuildButtons()
{
    pnlBottom = HalvexNamed(new QWidget(pnlClient), "pnlBottom");
    auto *bottom = new QHBoxLayout(pnlBottom);
    bottom->addStretch(1);
    const auto button = [this, bottom](ttreskImage *&Button, const char *Name, const QString &Caption) {
        Button = HalvexNamed(new ttreskImage(pnlBottom), Name);
        Button->SetCaption(Caption);
        // The buttons have a fixed size of 75×25 and sit right-aligned behind the stretch.
        Button->setFixedSize(75, 25);
        bottom->addWidget(Button);
    };
    button(btnConfirm, "btnConfirm", QStringLiteral("确定"));
    button(btncancel_, "btncancel_", QStringLiteral("取消"));
    button(btnApplay, "btnApplay", QStringLiteral("应用"));
    return pnlBottom;
}

void THalvexSysSettingDlg::ConnectButtons()
{
    const auto guarded = [this](auto Handler) {
        // Each handler runs inside HalvexGuard for this window. The inner lambda refers to Handler
        // only during the call, while the outer lambda that holds Handler is alive.
        return [this, Handler] { HalvexGuard(this, [&] { Handler(); }); };
    };
    connect(btnConfirm, &ttreskImage::clicked, this, guarded([this] { btnConfirmClick(); }));
    connect(btncancel_, &ttreskImage::clicked, this, guarded([this] { btncancel_Click(); }));
    // The title bar's × goes through the same path as cancel, including the question about saving.
    connect(btnClose, &QPushButton::clicked, this, guarded([this] { btncancel_Click(); }));
    connect(btnApplay, &ttreskImage::clicked, this, guarded([this] { btnApplayClick(); }));
    connect(FProxyPage, &THalvexSettingProxyPage::TestRequested, this,
            guarded([this] { btnTestProxyClick(); }));
    // Only child items carry a tag, so clicking the top "基本设置" node does nothing.
    connect(NavBar, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *Item) {
        if (Item->parent())
            NavBarItemClick(Item->data(0, Qt::UserRole).toInt());
    });
}
