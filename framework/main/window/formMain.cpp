#include "framework/main/window/formMain.h"
#include "framework/main/notices/unitMainFormNotices.h"

#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/dialogs/dlgAbout.h"
#include "framework/main/dialogs/dlgCustomLogoManager.h"
#include "framework/main/settings/dlgSysSetting.h"
#include "framework/main/login/formLogin.h"
#include "framework/main/formMainShared.h"
#include "framework/main/desktop/unitDesktopManager.h"
#include "platform/HalvexPaths.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace halvex::msg;
namespace paths = halvex::platform::paths;
using halvex::mainform::globalValue;
using halvex::mainform::sv;

QPointer<THalvexCustomForm> HalvexMainForm;
std::function<bool()> THalvexMainForm::UpdateOverQuery;
std::function<void()> THalvexMainForm::LoginLogOutHook;
std::function<void(int)> THalvexMainForm::TerminateHook;

namespace {

THalvexClassRegistrar<THalvexMainForm> g_registrar("THalvexMainForm");

bool g_mainFormDestroying = false;

constexpr std::array<int, 5> kStatusWidths{300, 200, 160, 300, 100};

} // namespace

THalvexMainForm::THalvexMainForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setObjectName(QStringLiteral("HalvexMainForm"));
    CreateActions();
    CreateWidgets();
    FormCreate();
}

THalvexMainForm::~THalvexMainForm()
{
    if (FIsMainWindow)
        g_mainFormDestroying = true;
    TakeBackFloatingBar();
    if (HalvexModuleHelper && HalvexModuleHelper->Observer() == this)
        HalvexModuleHelper->SetObserver(nullptr);
    if (FMainCategory) {
        FMainCategory->NavBar = nullptr;
        if (HalvexModuleHelper)
            for (const auto &category : HalvexModuleHelper->Categories)
                if (category->Parent.compare(FMainCategory->Category, Qt::CaseInsensitive) == 0)
                    category->NavBar = nullptr;
    }
    if (FIsMainWindow) {
        Tray().DeleteIcon();
        if (MessageEventHandler)
            MessageEventHandler->UnRegisterMessageEvent(QString::fromLatin1(kUpdateAfterResetExitEvent));
        if (ApplicationMainForm() == this)
            SetApplicationMainForm(nullptr);
        if (HalvexMainFormPort() == this)
            SetHalvexMainFormPort(nullptr);
        g_mainFormDestroying = false;
    }
}

void THalvexMainForm::CreateActions()
{
    const auto make = [this](QAction *&action, const char *name, const QString &caption,
                             const QString &hint) {
        action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        if (!hint.isEmpty())
            action->setToolTip(hint);
        addAction(action);
    };
    make(actNewModule, "actNewModule", QStringLiteral("新建导航"), {});
    make(actEditModule, "actEditModule", QStringLiteral("编辑导航"), {});
    make(actDeleteModule, "actDeleteModule", QStringLiteral("删除导航"), {});
    make(actHideModule, "actHideModule", QStringLiteral("隐藏功能"), QStringLiteral("将选中的功能隐藏"));
    make(actActiveAllModules, "actActiveAllModules", QStringLiteral("显示全部功能"),
         QStringLiteral("显示当前栏目的所有隐藏功能"));
    make(actSystemExit, "actSystemExit", QStringLiteral("退出(&X)"), QStringLiteral("退出系统"));
    make(actLogout, "actLogout", QStringLiteral("注销"), {});
    make(actHelpAbout, "actHelpAbout", QStringLiteral("软件信息(&A)"), QStringLiteral("显示版本和版权信息"));
    make(actSystemSetting, "actSystemSetting", QStringLiteral("系统配置(&S)"),
         QStringLiteral("修改系统配置"));
    make(actNetworkSetting, "actNetworkSetting", QString(), {});
    make(actHelpFile, "actHelpFile", QStringLiteral("使用帮助(&H)"), QStringLiteral("打开软件使用帮助"));
    make(actSystemOpen, "actSystemOpen", QStringLiteral("打开(&O)"), QStringLiteral("打开Quessa软件窗口"));
    make(actHome, "actHome", QString(), QStringLiteral("打开首页"));
    actHome->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    make(actLogImg, "actLogImg", QString(), {});
    make(actUserManage, "actUserManage", QString(), {});
    make(actChangeSkin, "actChangeSkin", QString(), {});
    make(actMessageManager, "actMessageManager", QString(), {});
    make(actStyle, "actStyle", QString(), {});
    make(actChangeUserState, "actChangeUserState", QString(), {});
    make(actCategoryManager, "actCategoryManager", QString(), {});
    make(actAddContact, "actAddContact", QString(), {});

    connect(actDeleteModule, &QAction::triggered, this,
            [this] { HalvexGuard(this, [&] { actDeleteModuleExecute(); }); });
    connect(actHideModule, &QAction::triggered, this, [this] {
        HalvexGuard(this, [&] {
            if (ModuleOfTag(actHideModule->data().toInt()))
                HalvexModuleHelper->SaveModuleActive(actHideModule->data().toInt(), false);
        });
    });
    connect(actActiveAllModules, &QAction::triggered, this,
            [this] { HalvexGuard(this, [&] { actActiveAllModulesExecute(); }); });
    connect(actSystemExit, &QAction::triggered, this,
            [this] { HalvexGuard(this, [&] { actSystemExitExecute(); }); });
    connect(actLogout, &QAction::triggered, this, [this] { HalvexGuard(this, [&] { actLogoutExecute(); }); });
    connect(actUserManage, &QAction::triggered, this,
            [this] { HalvexGuard(this, [&] { HalvexUserManage(); }); });
    connect(actSystemOpen, &QAction::triggered, this,
            [this] { PostMessage(HandleOf(this), WM_TRAY, 0, kTrayLeftButtonDown); });
    connect(actHome, &QAction::triggered, this, [this] {
        HalvexGuard(this, [&] {
            THalvexModule *home =
                HalvexModuleHelper ? HalvexModuleHelper->GetModuleByName(QStringLiteral("HOME")) : nullptr;
            if (home && home->Enabled() && home->Active())
                ActiveModule(home->ArrayIndex, false);
        });
    });
    connect(actChangeSkin, &QAction::triggered, this,
            [this] { HalvexGuard(this, [&] { actChangeSkinExecute(actChangeSkin->data().toInt()); }); });
    connect(actMessageManager, &QAction::triggered, this, [] { PostThreadMessage(WM_MESSAGEMANAGER); });
    THalvexSysSettingDlg::MainLayout = []() -> THalvexLayout * {
        auto *main = qobject_cast<THalvexMainForm *>(HalvexMainForm.data());
        return main ? &main->HalvexLayout() : nullptr;
    };
    connect(actSystemSetting, &QAction::triggered, this,
            [this] { HalvexGuard(this, [] { ShowHalvexSysSettingDlg(THalvexSysSettingDlg::pgVPN); }); });
    connect(actNetworkSetting, &QAction::triggered, this,
            [this] { HalvexGuard(this, [] { ShowHalvexSysSettingDlg(THalvexSysSettingDlg::pgService); }); });
    connect(actNewModule, &QAction::triggered, this,
            [this] { HalvexGuard(this, [&] { actNewModuleExecute(); }); });
    connect(actEditModule, &QAction::triggered, this,
            [this] { HalvexGuard(this, [&] { actEditModuleExecute(); }); });
    connect(actLogImg, &QAction::triggered, this, [this] { HalvexGuard(this, [&] { actLogImgExecute(); }); });
    connect(actHelpAbout, &QAction::triggered, this,
            [this] { HalvexGuard(this, [&] { actHelpAboutExecute(); }); });
    connect(actHelpFile, &QAction::triggered, this, [this] {
        HalvexGuard(this, [&] {
            const QString file = RootPath() + sv(paths::kBinDir) + QStringLiteral("help.chm");
            if (!QFileInfo::exists(file) || !LaunchDocument(file))
                ShowInfo(QStringLiteral("帮助文档不存在"), this);
        });
    });
}

void THalvexMainForm::CreateWidgets()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    pnlCenter = new QWidget(this);
    pnlCenter->setObjectName(QStringLiteral("pnlCenter"));
    auto *centerLayout = new QHBoxLayout(pnlCenter);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    cxsplMain = new QSplitter(Qt::Horizontal, pnlCenter);
    cxsplMain->setObjectName(QStringLiteral("cxsplMain"));
    centerLayout->addWidget(cxsplMain);

    // The splitter takes its panes while they are empty: it measures every pane it is given, and the
    // filled left pane's measure (fonts, tabs, tool buttons) would be taken long before it shows.
    pnlLeft = new QWidget(cxsplMain);
    pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
    pnlMain = new QWidget(cxsplMain);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    pnlMain->setMinimumWidth(260);
    cxsplMain->addWidget(pnlLeft);
    cxsplMain->addWidget(pnlMain);
    pnlLeft->resize(285, pnlLeft->height());
    auto *leftLayout = new QVBoxLayout(pnlLeft);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);

    pnlLogo = new QWidget(pnlLeft);
    pnlLogo->setObjectName(QStringLiteral("pnlLogo"));
    pnlLogo->setFixedHeight(89);
    auto *pageLayout = new QHBoxLayout(pnlLogo);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    // Two sheets: the full logo area, and the narrow full style's strip with the menu button and the
    // company.
    pageTool = new QStackedWidget(pnlLogo);
    pageTool->setObjectName(QStringLiteral("pageTool"));
    pageLayout->addWidget(pageTool);
    sheetTool = new QWidget(pageTool);
    sheetTool->setObjectName(QStringLiteral("sheetTool"));
    tabLogo = new QWidget(pageTool);
    tabLogo->setObjectName(QStringLiteral("tabLogo"));
    pageTool->addWidget(sheetTool);
    pageTool->addWidget(tabLogo);
    auto *logoLayout = new QHBoxLayout(sheetTool);
    imgLogo = new QLabel(sheetTool);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setFixedSize(48, 48);
    imgLogo->setToolTip(QStringLiteral("点击弹出系统菜单"));
    imgLogo->installEventFilter(this);
    imgTopBaseBmp = new QLabel(pnlLogo);
    imgTopBaseBmp->setObjectName(QStringLiteral("imgTopBaseBmp"));
    imgTopBaseBmp->hide();
    btnNickName = new QToolButton(sheetTool);
    btnNickName->setObjectName(QStringLiteral("btnNickName"));
    btnNickName->setText(QStringLiteral("[脱机]"));
    btnHome = new QToolButton(sheetTool);
    btnHome->setObjectName(QStringLiteral("btnHome"));
    btnHome->setDefaultAction(actHome);
    btnHome->hide();
    pnlMessageAlter = new QWidget(pnlLogo);
    pnlMessageAlter->setObjectName(QStringLiteral("pnlMessageAlter"));
    for (QLabel **image : {&ImgRestore, &ImgRRestore}) {
        *image = new QLabel(sheetTool);
        (*image)->setObjectName(image == &ImgRestore ? QStringLiteral("ImgRestore")
                                                     : QStringLiteral("ImgRRestore"));
        (*image)->hide();
        (*image)->installEventFilter(this);
    }
    logoLayout->addWidget(ImgRestore);
    logoLayout->addWidget(imgLogo);
    logoLayout->addWidget(btnNickName);
    logoLayout->addStretch(1);
    logoLayout->addWidget(btnHome);
    btnMenu = new QToolButton(sheetTool);
    btnMenu->setObjectName(QStringLiteral("btnMenu"));
    btnMenu->hide();
    logoLayout->addWidget(btnMenu);
    logoLayout->addWidget(ImgRRestore);
    auto *stripLayout = new QHBoxLayout(tabLogo);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(2);
    btnMenu2 = new QToolButton(tabLogo);
    btnMenu2->setObjectName(QStringLiteral("btnMenu2"));
    btnMenu2->setAutoRaise(true);
    btnMenu2->setToolTip(QStringLiteral("点击弹出系统菜单"));
    lblTaxCaption = new QLabel(tabLogo);
    lblTaxCaption->setObjectName(QStringLiteral("lblTaxCaption"));
    stripLayout->addWidget(btnMenu2);
    stripLayout->addWidget(lblTaxCaption, 1);
    for (QToolButton *menuButton : {btnMenu, btnMenu2})
        connect(menuButton, &QToolButton::clicked, this, [this] {
            dxBarPopupMainMenu->popup(
                pageCategory->mapToGlobal(QPoint(std::max(0, pageCategory->width() - 112), 0)));
        });
    leftLayout->addWidget(pnlLogo);

    pageCategory = new QTabWidget(pnlLeft);
    pageCategory->setObjectName(QStringLiteral("pageCategory"));
    pageCategory->setTabPosition(QTabWidget::South);
    leftLayout->addWidget(pageCategory, 1);
    connect(pageCategory, &QTabWidget::currentChanged, this, [this](int index) { OnPageChanged(index); });
    pageCategory->tabBar()->setMouseTracking(true);
    pageCategory->tabBar()->installEventFilter(this);

    pnlBottomBar = new QWidget(pnlLeft);
    pnlBottomBar->setObjectName(QStringLiteral("pnlBottomBar"));
    pnlBottomBar->setFixedHeight(30);
    pnlBottomBar->setToolTip(QStringLiteral("工具条"));
    auto *bottomLayout = new QHBoxLayout(pnlBottomBar);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    barBtTool = new QToolBar(QStringLiteral("底部工具条"), pnlBottomBar);
    barBtTool->setObjectName(QStringLiteral("barBtTool"));
    barBtTool->setIconSize(QSize(24, 24));
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(barBtTool);
    bottomLayout->addStretch(1);
    leftLayout->addWidget(pnlBottomBar);

    outer->addWidget(pnlCenter, 1);

    pnlClient = new QWidget(this);
    pnlClient->setObjectName(QStringLiteral("pnlClient"));
    auto *clientLayout = new QVBoxLayout(pnlClient);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    pnlClient->hide();
    outer->addWidget(pnlClient, 1);

    dxBarPopupMainMenu = new QMenu(this);
    dxBarPopupMainMenu->setObjectName(QStringLiteral("dxBarPopupMainMenu"));
    pmModule = new QMenu(this);
    pmModule->setObjectName(QStringLiteral("pmModule"));
    pmModule->addAction(actNewModule);
    pmModule->addAction(actEditModule);
    pmModule->addAction(actDeleteModule);
    pmModule->addAction(actHideModule);
    pmModule->addAction(actActiveAllModules);
    pmState = new QMenu(this);
    pmState->setObjectName(QStringLiteral("pmState"));
    const QStringList states{QStringLiteral("空闲"), QStringLiteral("请勿打扰"), QStringLiteral("暂时离开"),
                             QStringLiteral("离开"), QStringLiteral("显示为脱机")};
    for (int tag = 0; tag < states.size(); ++tag) {
        QAction *state = pmState->addAction(states[tag]);
        state->setData(tag);
        // The state action learns which entry was chosen.
        connect(state, &QAction::triggered, this, [this, tag] {
            actChangeUserState->setData(tag);
            actChangeUserState->trigger();
        });
    }
    connect(btnNickName, &QToolButton::clicked, this,
            [this] { pmState->popup(btnNickName->mapToGlobal(QPoint(8, btnNickName->height() + 2))); });
    pmTray = new QMenu(this);
    pmTray->setObjectName(QStringLiteral("pmTray"));
    pmTray->addAction(actHelpAbout);
    pmTray->addAction(actSystemSetting);
    pmTray->addAction(actHelpFile);
    pmTray->addSeparator();
    pmTray->addAction(actSystemOpen);
    pmTray->addAction(actSystemExit);
    connect(pmTray, &QMenu::aboutToShow, this, [this] {
        actSystemSetting->setEnabled(HalvexSystemConfig && HalvexSystemConfig->Configurable());
        actHelpFile->setEnabled(
            QFileInfo::exists(RootPath() + sv(paths::kBinDir) + QStringLiteral("help.chm")));
        actSystemOpen->setEnabled(!QApplication::activeModalWidget());
    });

    TimerUpdate = new QTimer(this);
    TimerUpdate->setInterval(1000);
    TimerCheckMousePos = new QTimer(this);
    TimerCheckMousePos->setInterval(20);
    connect(TimerCheckMousePos, &QTimer::timeout, this,
            [this] { HalvexGuard(this, [this] { TimerCheckMousePosTimer(); }); });
    tmrTrayFlash = new QTimer(this);
    tmrTrayFlash->setInterval(500);
    TimerAfterShowMainForm = new QTimer(this);
    TimerAfterShowMainForm->setInterval(500);
    TimerAfterShowMainForm->setSingleShot(true);
    connect(TimerAfterShowMainForm, &QTimer::timeout, this, [this] {
        HalvexGuard(this, [&] {
            if (OnAfterShowMainform)
                OnAfterShowMainform(this);
        });
    });
    connect(TimerUpdate, &QTimer::timeout, this, [this] {
        if (!isVisible() || !dxStatusBar)
            return;
        const bool running = UpdateOverQuery && !UpdateOverQuery();
        StatusPanels[3]->setProperty("UpdateRunning", running);
        StatusPanels[3]->setIndent(running ? 18 : -1);
        imgUpdate->setVisible(running);
    });
}

void THalvexMainForm::CreateStatusBar()
{
    if (dxStatusBar)
        return;
    dxStatusBar = new QStatusBar(this);
    dxStatusBar->setObjectName(QStringLiteral("dxStatusBar"));
    for (int i = 0; i < 5; ++i) {
        auto *panel = new QLabel(dxStatusBar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setMinimumWidth(std::min(kStatusWidths[size_t(i)], 120));
        panel->installEventFilter(this);
        dxStatusBar->addWidget(panel, kStatusWidths[size_t(i)]);
        StatusPanels[size_t(i)] = panel;
    }
    StatusPanels[3]->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    // Panel 3's picture while an update runs.
    imgUpdate = new QLabel(StatusPanels[3]);
    imgUpdate->setObjectName(QStringLiteral("imgUpdate"));
    imgUpdate->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(16, 16));
    imgUpdate->setGeometry(0, 0, 16, 16);
    imgUpdate->hide();
    static_cast<QBoxLayout *>(layout())->addWidget(dxStatusBar);
}

void THalvexMainForm::FormCreate()
{
    FWaringState = true;
    FInited = false;
    FCurrentPage = -1;
    FIsConfirmExit = false;
    FIsShowLoginFormWhenAutoLogin =
        globalValue(ConfigKeyName("UI.SHOWLOGFORMWHENAUTOLOGIN")).toLower() != QLatin1String("false");
    imgTopBaseBmp->setVisible(globalValue(ConfigKeyName("UI.SHOWMAINFORMTOPBASEBMP")).toLower() ==
                              QLatin1String("true"));
    if (imgTopBaseBmp->isVisibleTo(this)) {
        // Relative to the root, whatever the working folder is.
        const QPixmap base(RootPath() + sv(paths::kMainTopBaseBmpFile));
        if (!base.isNull())
            imgTopBaseBmp->setPixmap(base);
    }
    FShowLoginFormCount = 0;
    FIsSimpleFormStyle = false;
    InstallMessageEventHandlerHook();
    TimerUpdate->start();
    if (HalvexSystemConfig) {
        setWindowTitle(HalvexSystemConfig->UIMainTitle());
        const QString logo = HalvexSystemConfig->LogoFileName();
        if (!logo.isEmpty() && !logo.contains(QLatin1Char('/')) && !logo.contains(QLatin1Char('\\'))) {
            const QPixmap picture(RootPath() + sv(paths::kCustomImagesDir) + logo);
            if (!picture.isNull())
                imgLogo->setPixmap(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        if (HalvexSystemConfig->UICategoryPageLeftTab())
            pageCategory->setTabPosition(QTabWidget::West);
    }
    const QString skin = globalValue(ConfigKeyName("UI.DEFAULTSKINNAME"));
    SelectSkinName(skin.isEmpty() ? QStringLiteral("Office2007Blue") : skin);

    // Marked explicitly: the first instance while the application has none becomes the main
    // window; every later one (a sub-main window) leaves the application's objects alone.
    if (!ApplicationMainForm()) {
        FIsMainWindow = true;
        SetApplicationMainForm(this);
        if (!HalvexMainForm)
            HalvexMainForm = this;
        TCatchersMit::SetMainFormDestroyingQuery([] { return g_mainFormDestroying; });
        if (MessageEventHandler)
            MessageEventHandler->RegisterMessageEvent(
                QString::fromLatin1(kUpdateAfterResetExitEvent), [](THalvexMessageParameter *) {
                    if (auto *main = qobject_cast<THalvexMainForm *>(HalvexMainForm.data())) {
                        main->SetUpdateResetFlag(true);
                        main->actSystemExitExecute();
                    }
                });
        SetHalvexMainFormPort(this);
        // A quit request (a second program, the loader's reset) ends the run through the exit that
        // asks nothing, instead of closing windows that refuse to close.
        qApp->installEventFilter(this);
        FNotices = std::make_unique<THalvexMainFormNotices>(pnlMessageAlter, [] { return ApplicationTitle; });
        connect(tmrTrayFlash, &QTimer::timeout, this,
                [this] { HalvexGuard(this, [this] { FNotices->FlashTick(); }); });
        SetupTrayIcon();
        tmrTrayFlash->start();
    }
    if (HalvexSystemConfig)
        move(HalvexSystemConfig->CalcMFromIniLeftByIniRight(width()), HalvexSystemConfig->FormInitTop());
}

void THalvexMainForm::actLogImgExecute()
{
    // Made by class name, as every caller of the logo dialog makes it.
    CustomLogoManagerDlg =
        CreateHalvexObjectAs<TCustomLogoManagerDlg>(QStringLiteral("TCustomLogoManagerDlg"), this);
    if (!CustomLogoManagerDlg)
        return;
    const std::unique_ptr<TCustomLogoManagerDlg, THalvexLaterDeleter> dialog(CustomLogoManagerDlg.data());
    if (dialog->exec() == QDialog::Accepted) {
        const QString file = dialog->LogoFileName();
        const QPixmap picture(file);
        if (!file.isEmpty() && QFileInfo::exists(file)) {
            if (!picture.isNull())
                imgLogo->setPixmap(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            if (HalvexSystemConfig)
                HalvexSystemConfig->SetLogoFileName(QFileInfo(file).fileName());
        }
    }
    CustomLogoManagerDlg = nullptr;
}

void THalvexMainForm::actHelpAboutExecute()
{
    // One instance: a second call while it shows brings it to the front.
    if (HalvexAboutDialog && HalvexAboutDialog->isVisible()) {
        HalvexAboutDialog->raise();
        HalvexAboutDialog->activateWindow();
        return;
    }
    if (!HalvexAboutDialog)
        HalvexAboutDialog = NewHalvexForm<THalvexAboutDialog>(this);
    HalvexAboutDialog->ShowModal();
}

QString THalvexMainForm::RootPath() const
{
    return HalvexGlobals ? HalvexGlobals->RootPath : QString();
}
