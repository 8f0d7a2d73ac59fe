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

namespace {

const QStringList &ConnectTypes()
{
    static const QStringList types{QStringLiteral("不使用代理"),      QStringLiteral("使用Socks4代理"),
                                   QStringLiteral("使用Socks4a代理"), QStringLiteral("使用Socks5代理"),
                                   QStringLiteral("使用HTTP代理"),    QStringLiteral("使用浏览器设置")};
    return types;
}

QLabel *Note(const QString &Text, QWidget *Parent, bool Red)
{
    auto *label = new QLabel(Text, Parent);
    label->setWordWrap(true);
    if (Red)
        label->setStyleSheet(QStringLiteral("color: red;"));
    return label;
}

template <class W> W *Named(W *Widget, const char *Name)
{
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
}

QRadioButton *Radio(const QString &Caption, const char *Name, QWidget *Parent)
{
    return Named(new QRadioButton(Caption, Parent), Name);
}

struct TRadioDef
{
    QRadioButton *&Radio;
    const char *Caption;
    const char *Name;
};

// A row of orientation radios, which the window checks and unchecks itself (all may be off).
QWidget *OrientationRow(QWidget *Parent, const char *Name, std::initializer_list<TRadioDef> Radios)
{
    QWidget *row = Named(new QWidget(Parent), Name);
    auto *layout = new QHBoxLayout(row);
    for (const TRadioDef &def : Radios) {
        def.Radio = Radio(QString::fromUtf8(def.Caption), def.Name, row);
        def.Radio->setAutoExclusive(false);
        layout->addWidget(def.Radio);
    }
    return row;
}

} // namespace

THalvexSysSettingDlg::THalvexSysSettingDlg(QWidget *AOwner) : THalvexCustomDialog(AOwner)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("系统设置"));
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
    PageControl = Named(new QTabWidget(pnlClient), "PageControl");
    middle->addWidget(PageControl, 1);
    column->addLayout(middle, 1);
    BuildVPNPage();
    BuildServicePage();
    BuildNetworkPage();
    BuildGeneralPage();
    BuildSoundPage();
    column->addWidget(BuildButtons());
    ConnectButtons();
    FormCreate();
}

QWidget *THalvexSysSettingDlg::BuildTitleBar()
{
    pnlTop = Named(new QWidget(pnlClient), "pnlTop");
    auto *top = new QHBoxLayout(pnlTop);
    img1 = Named(new QLabel(pnlTop), "img1");
    lblTitle = Named(new QLabel(QStringLiteral("系统设置"), pnlTop), "lblTitle");
    btnClose = Named(new QPushButton(QStringLiteral("×"), pnlTop), "btnClose");
    btnClose->setFlat(true);
    top->addWidget(img1);
    top->addWidget(lblTitle, 1);
    top->addWidget(btnClose);
    return pnlTop;
}

QWidget *THalvexSysSettingDlg::BuildNavBar()
{
    pnlLeft = Named(new QWidget(pnlClient), "pnlLeft");
    auto *left = new QVBoxLayout(pnlLeft);
    NavBar = Named(new QTreeWidget(pnlLeft), "NavBar");
    NavBar->setHeaderHidden(true);
    auto *basic = new QTreeWidgetItem(NavBar, {QStringLiteral("基本设置")});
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
    scroll->setObjectName(Page->objectName() + QStringLiteral("Scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(Page);
    PageControl->addTab(scroll, Caption);
}

void THalvexSysSettingDlg::BuildSoundPage()
{
    TabSheetSound = Named(new QWidget, "TabSheetSound");
    auto *sound = new QVBoxLayout(TabSheetSound);
    SoundFrame = new THalvexIMAlterFrame(TabSheetSound);
    // The page carries the note itself.
    SoundFrame->lblNote->hide();
    sound->addWidget(SoundFrame);
    sound->addWidget(Note(QStringLiteral("说明：您可以设置不同类型的声音提示，点击可切换\"状态\"。"),
                          TabSheetSound, false));
    AddPage(TabSheetSound, QStringLiteral("声音提示设置"));
    PageControl->setTabVisible(pgSound, false);
}

QWidget *THalvexSysSettingDlg::BuildButtons()
{
    pnlBottom = Named(new QWidget(pnlClient), "pnlBottom");
    auto *bottom = new QHBoxLayout(pnlBottom);
    bottom->addStretch(1);
    const auto button = [this, bottom](ttreskImage *&Button, const char *Name, const QString &Caption) {
        Button = Named(new ttreskImage(pnlBottom), Name);
        Button->SetCaption(Caption);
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
        return [this, Handler] { HalvexGuard(this, [&] { Handler(); }); };
    };
    connect(btnConfirm, &ttreskImage::clicked, this, guarded([this] { btnConfirmClick(); }));
    connect(btncancel_, &ttreskImage::clicked, this, guarded([this] { btncancel_Click(); }));
    connect(btnClose, &QPushButton::clicked, this, guarded([this] { btncancel_Click(); }));
    connect(btnApplay, &ttreskImage::clicked, this, guarded([this] { btnApplayClick(); }));
    connect(btnTestProxy, &QPushButton::clicked, this, guarded([this] { btnTestProxyClick(); }));
    connect(NavBar, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *Item) {
        if (Item->parent())
            NavBarItemClick(Item->data(0, Qt::UserRole).toInt());
    });
}

void THalvexSysSettingDlg::BuildVPNPage()
{
    TabSheetVPNSetting = Named(new QWidget, "TabSheetVPNSetting");
    auto *page = new QVBoxLayout(TabSheetVPNSetting);
    page->addWidget(Note(QStringLiteral("说明：请正确设置当前纳税人对应的VPN账号与密码，否则不能正常登录！"),
                         TabSheetVPNSetting, true));
    auto *form = new QFormLayout;
    imgYYS = Named(new QComboBox(TabSheetVPNSetting), "imgYYS");
    imgYYS->addItem(QStringLiteral("中国电信"), QStringLiteral("0"));
    imgYYS->addItem(QStringLiteral("中国移动"), QStringLiteral("1"));
    imgYYS->addItem(QStringLiteral("中国联通"), QStringLiteral("2"));
    edtVPNNum = Named(new QLineEdit(TabSheetVPNSetting), "edtVPNNum");
    edtVPNPassword = Named(new QLineEdit(TabSheetVPNSetting), "edtVPNPassword");
    edtVPNPassword->setEchoMode(QLineEdit::Password);
    edtVPNAddress = Named(new QLineEdit(TabSheetVPNSetting), "edtVPNAddress");
    edtUserPhone = Named(new QLineEdit(TabSheetVPNSetting), "edtUserPhone");
    form->addRow(QString(), imgYYS);
    form->addRow(QStringLiteral("VPN账号："), edtVPNNum);
    form->addRow(QStringLiteral("VPN密码："), edtVPNPassword);
    form->addRow(QStringLiteral("VPN地址："), edtVPNAddress);
    form->addRow(QStringLiteral("联系人电话："), edtUserPhone);
    page->addLayout(form);
    page->addStretch(1);
    AddPage(TabSheetVPNSetting, QStringLiteral("VPN账号设置"));
}

void THalvexSysSettingDlg::BuildServicePage()
{
    TabSheetService = Named(new QWidget, "TabSheetService");
    auto *page = new QVBoxLayout(TabSheetService);
    page->addWidget(Note(QStringLiteral("说明：请正确设置网络发票应用服务器地址，否则不能正常登录！"),
                         TabSheetService, true));
    vgPrefs = Named(new THalvexPropertyGrid(TabSheetService), "vgPrefs");
    vgPrefs->setColumnWidth(0, 191);
    page->addWidget(vgPrefs, 1);
    FConfigGrid = THalvexConfigGrid(vgPrefs);
    AddPage(TabSheetService, QStringLiteral("网络发票服务器设置"));
}

void THalvexSysSettingDlg::BuildNetworkPage()
{
    TabSheetNetwork = Named(new QWidget, "TabSheetNetwork");
    auto *page = new QVBoxLayout(TabSheetNetwork);
    page->addWidget(
        Note(QStringLiteral("说明：通过代理服务器上网的请正确设置代理服务器地址，不使用代理服务器的无需设置"),
             TabSheetNetwork, false));
    auto *form = new QFormLayout;
    cbConnectType = Named(new QComboBox(TabSheetNetwork), "cbConnectType");
    cbConnectType->addItems(ConnectTypes());
    edtConnectAddr = Named(new QLineEdit(TabSheetNetwork), "edtConnectAddr");
    edtConnectPort = Named(new QLineEdit(TabSheetNetwork), "edtConnectPort");
    edtConnectPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtConnectPort));
    cbNeedPsw = Named(new QCheckBox(QStringLiteral("需验证"), TabSheetNetwork), "cbNeedPsw");
    edtConnectUser = Named(new QLineEdit(TabSheetNetwork), "edtConnectUser");
    edtConnectPsw = Named(new QLineEdit(TabSheetNetwork), "edtConnectPsw");
    edtConnectPsw->setEchoMode(QLineEdit::Password);
    cbSSLCon = Named(new QCheckBox(QStringLiteral("使用SSL安全连接"), TabSheetNetwork), "cbSSLCon");
    btnTestProxy = Named(new QPushButton(QStringLiteral("测试连接"), TabSheetNetwork), "btnTestProxy");
    form->addRow(QString(), cbConnectType);
    form->addRow(QStringLiteral("地址:"), edtConnectAddr);
    form->addRow(QStringLiteral("端口:"), edtConnectPort);
    form->addRow(QString(), cbNeedPsw);
    form->addRow(QStringLiteral("用户:"), edtConnectUser);
    form->addRow(QStringLiteral("密码:"), edtConnectPsw);
    form->addRow(QString(), cbSSLCon);
    form->addRow(QString(), btnTestProxy);
    page->addLayout(form);
    page->addStretch(1);
    AddPage(TabSheetNetwork, QStringLiteral("网络代理设置"));

    connect(cbConnectType, &QComboBox::currentIndexChanged, this,
            [this] { cbConnectTypePropertiesChange(); });
    connect(cbNeedPsw, &QCheckBox::toggled, this, [this] { cbNeedPswPropertiesChange(); });
    connect(edtConnectAddr, &QLineEdit::textChanged, this, [this] { UpdateTestButton(); });
    connect(edtConnectPort, &QLineEdit::textChanged, this, [this] { UpdateTestButton(); });
}

void THalvexSysSettingDlg::BuildGeneralPage()
{
    TabSheetGeneral = Named(new QWidget, "TabSheetGeneral");
    auto *page = new QVBoxLayout(TabSheetGeneral);

    auto *start = new QGroupBox(QStringLiteral("启动与登录"), TabSheetGeneral);
    auto *startRow = new QHBoxLayout(start);
    checkboxAutoRun = Named(new QCheckBox(QStringLiteral("开机自动运行程序"), start), "checkboxAutoRun");
    chbRemberPwd = Named(new QCheckBox(QStringLiteral("记住密码"), start), "chbRemberPwd");
    chbAutoLogin = Named(new QCheckBox(QStringLiteral("自动登录"), start), "chbAutoLogin");
    chbOffineLogin = Named(new QCheckBox(QStringLiteral("离线登录"), start), "chbOffineLogin");
    chbOffineLogin->hide();
    for (QCheckBox *box : {checkboxAutoRun, chbRemberPwd, chbAutoLogin, chbOffineLogin})
        startRow->addWidget(box);
    page->addWidget(start);

    page->addWidget(BuildLayoutGroup());

    auto *close = new QGroupBox(QStringLiteral("关闭主面板时"), TabSheetGeneral);
    auto *closeRow = new QHBoxLayout(close);
    rbExitApp = Radio(QStringLiteral("退出程序"), "rbExitApp", close);
    rbReturnTray = Radio(QStringLiteral("最小化到托盘"), "rbReturnTray", close);
    closeRow->addWidget(rbExitApp);
    closeRow->addWidget(rbReturnTray);
    closeRow->addWidget(Note(QStringLiteral("说明：设置点击关闭按钮是直接退出还是最小化处理"), close, false));
    page->addWidget(close);

    page->addWidget(BuildWorkDesktopGroup());

    gbEscDwlx = new QGroupBox(QStringLiteral("二手车发票默认开票单位"), TabSheetGeneral);
    gbEscDwlx->setObjectName(QStringLiteral("gbEscDwlx"));
    auto *esc = new QHBoxLayout(gbEscDwlx);
    radPmdw = Radio(QStringLiteral("拍卖单位"), "radPmdw", gbEscDwlx);
    radEsc = Radio(QStringLiteral("二手市场"), "radEsc", gbEscDwlx);
    esc->addWidget(radPmdw);
    esc->addWidget(radEsc);
    gbEscDwlx->hide();
    page->addWidget(gbEscDwlx);
    page->addStretch(1);
    AddPage(TabSheetGeneral, QStringLiteral("常规设置"));
}

QWidget *THalvexSysSettingDlg::BuildLayoutGroup()
{
    auto *layout = new QGroupBox(QStringLiteral("主面板"), TabSheetGeneral);
    auto *layoutColumn = new QVBoxLayout(layout);
    rbMagnetic = Radio(QStringLiteral("停靠桌面边沿时自动隐藏"), "rbMagnetic", layout);
    rbDesktop =
        Radio(QStringLiteral("主面板和业务窗口靠近时互相吸引,吸引时随主面板移动"), "rbDesktop", layout);
    rbToolBar = Radio(QStringLiteral("最小化成工具条,停靠桌面的边沿"), "rbToolBar", layout);
    gbDeskTop = OrientationRow(layout, "gbDeskTop",
                               {{rbDeskTopRight, "隐藏在桌面右边", "rbDeskTopRight"},
                                {rbDeskTopLeft, "隐藏在桌面左边", "rbDeskTopLeft"},
                                {rbDeskTopTop, "隐藏在桌面顶部", "rbDeskTopTop"}});
    gbToolbar = OrientationRow(layout, "gbToolbar",
                               {{rbToobarRight, "挂在桌面右边", "rbToobarRight"},
                                {rbToobarTop, "挂在桌面顶部", "rbToobarTop"},
                                {rbToobarLeft, "挂在桌面左边", "rbToobarLeft"}});
    rbToobarTop->setEnabled(false);
    layoutColumn->addWidget(rbMagnetic);
    layoutColumn->addWidget(rbDesktop);
    layoutColumn->addWidget(gbDeskTop);
    layoutColumn->addWidget(rbToolBar);
    layoutColumn->addWidget(gbToolbar);
    return layout;
}

QWidget *THalvexSysSettingDlg::BuildWorkDesktopGroup()
{
    gbWorkDesktop = new QGroupBox(QStringLiteral("工作桌面"), TabSheetGeneral);
    gbWorkDesktop->setObjectName(QStringLiteral("gbWorkDesktop"));
    auto *work = new QVBoxLayout(gbWorkDesktop);
    cbOpenMax = Named(new QCheckBox(QStringLiteral("打开后自动最大化"), gbWorkDesktop), "cbOpenMax");
    cbMagnetic = Named(new QCheckBox(QStringLiteral("与主面板靠近时互相吸引并随主面板移动"), gbWorkDesktop),
                       "cbMagnetic");
    cbHideFromScrn =
        Named(new QCheckBox(QStringLiteral("停靠桌面边沿时自动隐藏"), gbWorkDesktop), "cbHideFromScrn");
    cbHideFromScrn->hide();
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
