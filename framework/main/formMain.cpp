/*
 * The application's main window, and any sub-main window that shows a single category, is built
 * here. It has a logo panel, category tab pages holding navigation bars, pop-up menus, a bottom
 * tool bar and a status bar, all filled from the module helper's catalogue of categories and
 * modules. The constructor creates actions, then widgets, then FormCreate. The first instance made
 * while the application has none becomes the main window and owns the tray icon, notices and the
 * application-wide quit filter. Init builds the icon lists, pages, menus and tool bar once.
 * RefreshForm filters the catalogue and picks the start modules; activations made meanwhile are
 * queued and replayed by ShowMainForm. Logout and exit hand THalvexMainFormSteps to
 * RunHalvexLogout and RunHalvexExit.
 */
#include "framework/main/formMain.h"
#include "framework/main/unitMainFormNotices.h"

#include "framework/core/plugin/unitPlugin.h"
#include "framework/core/service/unitHalvexDynamicModule.h"
#include "framework/core/ui/formHalvexModule.h"
#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/config/unitHalvexException.h"
#include "framework/core/unit/config/unitHalvexGlobals.h"
#include "framework/core/unit/config/unitHalvexSystem.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/HalvexNavBar.h"
#include "framework/main/formFloatControl.h"
#include "framework/main/formLogin.h"
#include "framework/main/formOfflineHint.h"
#include "framework/main/frameDesktop.h"
#include "framework/main/unitDesktopManager.h"
#include "platform/HalvexPaths.h"
#include "platform/Registry.h"
#include "platform/qt/HalvexLocalChannel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

using namespace halvex::msg;
namespace paths = halvex::platform::paths;

// Set by FormCreate to the first main window only when nothing holds it yet. Being a QPointer, it
// reads null after that window is destroyed.
QPointer<THalvexCustomForm> HalvexMainForm;
// When unset, the exit question treats updating as finished, and the update timer marks no update
// as running.
std::function<bool()> THalvexMainForm::UpdateOverQuery;
// When set, it replaces HalvexLoginForm->LogOut during logout. TerminateHook likewise replaces
// hiding and ending the event loop on exit.
std::function<void()> THalvexMainForm::LoginLogOutHook;
std::function<void(int)> THalvexMainForm::TerminateHook;

namespace {

THalvexClassRegistrar<THalvexMainForm> g_registrar("THalvexMainForm");

// True only while the main window's destructor runs. The exception catcher reads it through the
// query installed in FormCreate.
bool g_mainFormDestroying = false;

// Converts a UTF-8 string_view, such as the path constants, using its explicit size, so no
// terminating zero is needed.
QString sv(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Empty when there is no system configuration, so callers see "not set" instead of failing.
QString globalValue(const char *key)
{
    return HalvexSystemConfig ? HalvexSystemConfig->GetGlobalValue(QString::fromLatin1(key)) : QString();
}

// Parallel tables: FImageLists[i] holds icons scaled to kIconSizes[i], loaded from kIconDirs[i].
// ImageList falls back to entry 0 (16 pixels) for any other size.
constexpr std::array<int, 4> kIconSizes{16, 24, 32, 48};
constexpr std::array<std::string_view, 4> kIconDirs{paths::kIcon16Dir, paths::kIcon24Dir, paths::kIcon32Dir,
                                                    paths::kIcon48Dir};
// Stretch factors of the five status panels. Each panel's minimum width is its factor capped at
// 120, so 300 gives 120 and 100 stays 100.
constexpr std::array<int, 5> kStatusWidths{300, 200, 160, 300, 100};

// Stable sort of catalogue objects by a key (equal keys keep catalogue order).
template <class T, class Key> std::vector<T *> stableSorted(std::vector<T *> items, Key key)
{
    // Compares only key(a) < key(b); stable_sort keeps catalogue order among equal keys, e.g. two
    // menus with MenuIndex 1 stay in catalogue order.
    std::stable_sort(items.begin(), items.end(), [&](T *a, T *b) { return key(a) < key(b); });
    return items;
}

} // namespace

// The order matters: widgets use the actions (btnHome's default action, the menus' entries), and
// FormCreate uses the widgets (imgLogo, imgTopBaseBmp, pageCategory, the timers).
THalvexMainForm::THalvexMainForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setObjectName(QStringLiteral("HalvexMainForm"));
    CreateActions();
    CreateWidgets();
    FormCreate();
}

THalvexMainForm::~THalvexMainForm()
{
    // Set before any teardown, so the exception catcher's query reports the destruction during
    // everything that follows.
    if (FIsMainWindow)
        g_mainFormDestroying = true;
    // Any floating navigation bar is returned before this window's pages and bars go away.
    TakeBackFloatingBar();
    // The observer is cleared only when it is this window, so another window that has taken over
    // keeps receiving catalogue changes.
    if (HalvexModuleHelper && HalvexModuleHelper->Observer() == this)
        HalvexModuleHelper->SetObserver(nullptr);
    // A sub-main window's bars die with it, so its category and every child category whose Parent
    // names that category lose their NavBar pointers here.
    if (FMainCategory) {
        FMainCategory->NavBar = nullptr;
        if (HalvexModuleHelper)
            for (const auto &category : HalvexModuleHelper->Categories)
                if (category->Parent.compare(FMainCategory->Category, Qt::CaseInsensitive) == 0)
                    category->NavBar = nullptr;
    }
    // Only the main window owns the tray icon, the reset-exit event and the application-wide
    // pointers. Each pointer is cleared only if it still points here.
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
    // Creates an action owned by the window, names it, sets a tool tip only for a non-empty hint
    // and adds it to the window, so its shortcut works while the window is active.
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
    // Ctrl+H opens the home module; the shortcut works because make added the action to the
    // window.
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
    // The action's data holds the module index set by DoOnMouseDown. The index is checked before
    // the module is saved as inactive.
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
    // Posts a tray left-click message to this window, so opening from the tray menu follows the
    // same path as clicking the icon in WMTray.
    connect(actSystemOpen, &QAction::triggered, this,
            [this] { PostMessage(HandleOf(this), WM_TRAY, 0, kTrayLeftButtonDown); });
    // The home module opens only when it exists, is enabled and is active, the same test
    // CheckHomeModule uses for btnHome.
    connect(actHome, &QAction::triggered, this, [this] {
        HalvexGuard(this, [&] {
            THalvexModule *home =
                HalvexModuleHelper ? HalvexModuleHelper->GetModuleByName(QStringLiteral("HOME")) : nullptr;
            if (home && home->Enabled() && home->Active())
                ActiveModule(home->ArrayIndex, false);
        });
    });
    // The data holds a module index; actChangeSkinExecute takes that module's URL as the skin
    // name.
    connect(actChangeSkin, &QAction::triggered, this,
            [this] { HalvexGuard(this, [&] { actChangeSkinExecute(actChangeSkin->data().toInt()); }); });
    connect(actMessageManager, &QAction::triggered, this, [] { PostThreadMessage(WM_MESSAGEMANAGER); });
    connect(actHelpFile, &QAction::triggered, this, [this] {
        HalvexGuard(this, [&] {
            // The help file is help.chm in the bin folder under the root. A missing file or a
            // failed launch shows an information box instead.
            const QString file = RootPath() + sv(paths::kBinDir) + QStringLiteral("help.chm");
            if (!QFileInfo::exists(file) || !LaunchDocument(file))
                ShowInfo(QStringLiteral("帮助文档不存在"), this);
        });
    });
}

void THalvexMainForm::CreateWidgets()
{
    // No margins or spacing, so the centre panel, login host and status bar fill the window edge
    // to edge.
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

    pnlLeft = new QWidget(cxsplMain);
    pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
    // Starting width of the category column before the splitter lays it out.
    pnlLeft->resize(285, pnlLeft->height());
    auto *leftLayout = new QVBoxLayout(pnlLeft);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);

    pnlLogo = new QWidget(pnlLeft);
    pnlLogo->setObjectName(QStringLiteral("pnlLogo"));
    // 89 pixels only until DoOnHideMainCategory sets 26 or 70; ShowMainForm may shrink it further
    // by the message panel's height.
    pnlLogo->setFixedHeight(89);
    auto *logoLayout = new QHBoxLayout(pnlLogo);
    imgLogo = new QLabel(pnlLogo);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setFixedSize(48, 48);
    imgLogo->setToolTip(QStringLiteral("点击弹出系统菜单"));
    // A click on the logo is caught in eventFilter and opens the main menu below it.
    imgLogo->installEventFilter(this);
    imgTopBaseBmp = new QLabel(pnlLogo);
    imgTopBaseBmp->setObjectName(QStringLiteral("imgTopBaseBmp"));
    imgTopBaseBmp->hide();
    btnNickName = new QToolButton(pnlLogo);
    btnNickName->setObjectName(QStringLiteral("btnNickName"));
    // Placeholder text until SetDisplay puts in the user text; clicking it opens the user-state
    // menu.
    btnNickName->setText(QStringLiteral("[脱机]"));
    btnHome = new QToolButton(pnlLogo);
    btnHome->setObjectName(QStringLiteral("btnHome"));
    btnHome->setDefaultAction(actHome);
    btnHome->hide();
    pnlMessageAlter = new QWidget(pnlLogo);
    pnlMessageAlter->setObjectName(QStringLiteral("pnlMessageAlter"));
    // Both restore images are built in one loop with their own object names. They start hidden,
    // and their clicks go through eventFilter to ImgRestoreClick.
    for (QLabel **image : {&ImgRestore, &ImgRRestore}) {
        *image = new QLabel(pnlLogo);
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
    logoLayout->addWidget(ImgRRestore);
    leftLayout->addWidget(pnlLogo);

    pageCategory = new QTabWidget(pnlLeft);
    pageCategory->setObjectName(QStringLiteral("pageCategory"));
    // Tabs at the bottom; FormCreate moves them to the left side when the configuration asks for
    // it.
    pageCategory->setTabPosition(QTabWidget::South);
    leftLayout->addWidget(pageCategory, 1);
    // OnPageChanged may veto a page change by switching back to the last page.
    connect(pageCategory, &QTabWidget::currentChanged, this, [this](int index) { OnPageChanged(index); });
    // Mouse tracking makes the tab bar deliver MouseMove without a pressed button, which
    // TabHovered needs to show hints at once.
    pageCategory->tabBar()->setMouseTracking(true);
    pageCategory->tabBar()->installEventFilter(this);

    pnlBottomBar = new QWidget(pnlLeft);
    pnlBottomBar->setObjectName(QStringLiteral("pnlBottomBar"));
    pnlBottomBar->setFixedHeight(30);
    pnlBottomBar->setToolTip(QStringLiteral("工具条"));
    auto *bottomLayout = new QHBoxLayout(pnlBottomBar);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    // The tool bar sits centred between two stretches; InitToolBarItems fills it and Init hides
    // the bar when it stays empty.
    barBtTool = new QToolBar(QStringLiteral("底部工具条"), pnlBottomBar);
    barBtTool->setObjectName(QStringLiteral("barBtTool"));
    barBtTool->setIconSize(QSize(24, 24));
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(barBtTool);
    bottomLayout->addStretch(1);
    leftLayout->addWidget(pnlBottomBar);

    pnlMain = new QWidget(cxsplMain);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    // The work panel the desktop manager uses (WorkPanel in the desktop host) keeps at least 260
    // pixels.
    pnlMain->setMinimumWidth(260);
    cxsplMain->addWidget(pnlLeft);
    cxsplMain->addWidget(pnlMain);
    outer->addWidget(pnlCenter, 1);

    // Hosts the embedded login form; it stays hidden until ShowLoginForm swaps it in for the
    // centre panel.
    pnlClient = new QWidget(this);
    pnlClient->setObjectName(QStringLiteral("pnlClient"));
    auto *clientLayout = new QVBoxLayout(pnlClient);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    pnlClient->hide();
    outer->addWidget(pnlClient, 1);

    dxStatusBar = new QStatusBar(this);
    dxStatusBar->setObjectName(QStringLiteral("dxStatusBar"));
    // Clicks on a panel reach eventFilter and then StatusPanelClicked with the panel's index.
    // Panel 3, the service web site, looks like a link.
    for (int i = 0; i < 5; ++i) {
        auto *panel = new QLabel(dxStatusBar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setMinimumWidth(std::min(kStatusWidths[size_t(i)], 120));
        panel->installEventFilter(this);
        dxStatusBar->addWidget(panel, kStatusWidths[size_t(i)]);
        StatusPanels[size_t(i)] = panel;
    }
    StatusPanels[3]->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    outer->addWidget(dxStatusBar);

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
    // Five user states with tags 0 to 4 as data. Each forwards its trigger to actChangeUserState,
    // and the tag stays on the state's own action.
    const QStringList states{QStringLiteral("空闲"), QStringLiteral("请勿打扰"), QStringLiteral("暂时离开"),
                             QStringLiteral("离开"), QStringLiteral("显示为脱机")};
    for (int tag = 0; tag < states.size(); ++tag) {
        QAction *state = pmState->addAction(states[tag]);
        state->setData(tag);
        connect(state, &QAction::triggered, actChangeUserState, &QAction::trigger);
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
    // States are recomputed just before each showing. Settings need a configurable configuration,
    // help needs the help file, and Open is off while any modal window is active.
    connect(pmTray, &QMenu::aboutToShow, this, [this] {
        actSystemSetting->setEnabled(HalvexSystemConfig && HalvexSystemConfig->Configurable());
        actHelpFile->setEnabled(
            QFileInfo::exists(RootPath() + sv(paths::kBinDir) + QStringLiteral("help.chm")));
        actSystemOpen->setEnabled(!QApplication::activeModalWidget());
    });

    TimerUpdate = new QTimer(this);
    TimerCheckMousePos = new QTimer(this);
    // The edge watch ticks every 20 ms; the desktop host reports and stops it.
    TimerCheckMousePos->setInterval(20);
    tmrTrayFlash = new QTimer(this);
    tmrTrayFlash->setInterval(500);
    // Single shot: ShowMainForm starts it, and OnAfterShowMainform runs 500 ms after the main
    // content is shown.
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
        // Panel 3's UpdateRunning property is true only when an update query exists and answers
        // that updating is not over. It is refreshed only while the window is visible.
        if (isVisible())
            StatusPanels[3]->setProperty("UpdateRunning", UpdateOverQuery && !UpdateOverQuery());
    });
}

void THalvexMainForm::FormCreate()
{
    FWaringState = true;
    FInited = false;
    FCurrentPage = -1;
    FIsConfirmExit = false;
    // Any value other than "false", in any case, including an empty or missing one, keeps the
    // login form shown during an automatic login.
    FIsShowLoginFormWhenAutoLogin =
        globalValue("UI.SHOWLOGFORMWHENAUTOLOGIN").toLower() != QLatin1String("false");
    imgTopBaseBmp->setVisible(globalValue("UI.SHOWMAINFORMTOPBASEBMP").toLower() == QLatin1String("true"));
    // isVisibleTo is true here once setVisible(true) was called, even before the window itself is
    // shown.
    if (imgTopBaseBmp->isVisibleTo(this)) {
        // Relative to the root, whatever the working folder is.
        const QPixmap base(RootPath() + sv(paths::kMainTopBaseBmpFile));
        if (!base.isNull())
            imgTopBaseBmp->setPixmap(base);
    }
    FShowLoginFormCount = 0;
    FIsSimpleFormStyle = false;
    InstallMessageEventHandlerHook();
    if (HalvexSystemConfig) {
        setWindowTitle(HalvexSystemConfig->UIMainTitle());
        const QString logo = HalvexSystemConfig->LogoFileName();
        // Only a bare file name is accepted; anything holding a path separator is ignored. The
        // picture comes from the custom images folder and is scaled into 48 x 48, keeping its
        // proportions.
        if (!logo.isEmpty() && !logo.contains(QLatin1Char('/')) && !logo.contains(QLatin1Char('\\'))) {
            const QPixmap picture(RootPath() + sv(paths::kCustomImagesDir) + logo);
            if (!picture.isNull())
                imgLogo->setPixmap(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        // The configuration can move the category tabs to the left side.
        if (HalvexSystemConfig->UICategoryPageLeftTab())
            pageCategory->setTabPosition(QTabWidget::West);
    }
    const QString skin = globalValue("UI.DEFAULTSKINNAME");
    // With no default skin configured, the Office2007Blue style sheet is used.
    SelectSkinName(skin.isEmpty() ? QStringLiteral("Office2007Blue") : skin);

    // Marked explicitly: the first instance while the application has none becomes the main
    // window; every later one (a sub-main window) leaves the application's objects alone.
    if (!ApplicationMainForm()) {
        FIsMainWindow = true;
        SetApplicationMainForm(this);
        if (!HalvexMainForm)
            HalvexMainForm = this;
        // Lets the exception catcher ask whether the main window is being destroyed, through the
        // flag the destructor sets.
        TCatchersMit::SetMainFormDestroyingQuery([] { return g_mainFormDestroying; });
        // On the reset-exit event the main window notes the reset and runs the normal exit. The
        // cast is needed because HalvexMainForm is typed as a custom form.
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
        // The notices draw on the message panel and take the application title from the function
        // given here.
        FNotices = std::make_unique<THalvexMainFormNotices>(pnlMessageAlter, [] { return ApplicationTitle; });
        // Every 500 ms the notices get a flash tick; the timer starts right after the tray icon
        // exists.
        connect(tmrTrayFlash, &QTimer::timeout, this,
                [this] { HalvexGuard(this, [this] { FNotices->FlashTick(); }); });
        SetupTrayIcon();
        tmrTrayFlash->start();
    }
    // The left edge is derived from the window's width by the configuration, so the stored right
    // edge is kept; the top comes from the configuration.
    if (HalvexSystemConfig)
        move(HalvexSystemConfig->CalcMFromIniLeftByIniRight(width()), HalvexSystemConfig->FormInitTop());
}

QString THalvexMainForm::RootPath() const
{
    // Empty without globals, so paths built on it become relative to the working folder.
    return HalvexGlobals ? HalvexGlobals->RootPath : QString();
}

// ---- Init: icons, pages, menus, tool bar ----

void THalvexMainForm::Init()
{
    // Only the first call does anything; RefreshForm calls Init each time and relies on this.
    if (FInited)
        return;
    FInited = true;
    FUpdateResetFlag = false;
    if (HalvexSystemConfig) {
        // The layout type is clamped to 0..2. An orientation of 0..7 adds one anchor bit, e.g. 3
        // ORs in 1u << 3 = 8; values outside that range add nothing.
        FHalvexLayout.SetLayoutType(TLayoutType(std::clamp(HalvexSystemConfig->HalvexLayoutType(), 0, 2)));
        const int orientation = HalvexSystemConfig->HalvexLayoutOrientation();
        if (orientation >= 0 && orientation <= 7)
            FHalvexLayout.Anchors |= 1u << orientation;
    }
    // Icons load first because pages, groups, menus and the tool bar take theirs from the lists.
    LoadIcons();
    // From here catalogue changes reach ModuleChanged and CategoryChanged.
    HalvexModuleHelper->SetObserver(this);
    InitCategories();
    InitMenuCategories(nullptr, nullptr);
    InitToolBarItems();
    // The bottom bar shows only when the tool bar received at least one module button.
    pnlBottomBar->setVisible(!barBtTool->actions().isEmpty());
    for (const auto &module : HalvexModuleHelper->Modules)
        if (!module->Active())
            module->SetActive(false);
}

void THalvexMainForm::LoadIcons()
{
    // For each size, .ico files are read and then .bmp files, in name order. IconIndexOfFileName
    // turns a file name into a slot, and names giving a negative slot are skipped. The list grows
    // to fit the slot, leaving null icons in gaps. A .bmp gets a heuristic mask, so its corner
    // colour becomes transparent. A .bmp overwrites an .ico with the same slot.
    for (size_t list = 0; list < kIconDirs.size(); ++list) {
        TImageList &images = FImageLists[list];
        const QDir dir(RootPath() + sv(kIconDirs[list]));
        for (const QString &pattern : {QStringLiteral("*.ico"), QStringLiteral("*.bmp")}) {
            for (const QString &name : dir.entryList({pattern}, QDir::Files, QDir::Name)) {
                const int index = IconIndexOfFileName(name);
                if (index < 0)
                    continue;
                if (size_t(index) >= images.size())
                    images.resize(size_t(index) + 1);
                QPixmap picture(dir.filePath(name));
                if (picture.isNull())
                    continue;
                if (pattern.endsWith(QLatin1String("bmp")))
                    picture.setMask(picture.createHeuristicMask());
                images[size_t(index)] = QIcon(picture.scaled(kIconSizes[list], kIconSizes[list],
                                                             Qt::KeepAspectRatio, Qt::SmoothTransformation));
            }
        }
    }
}

const THalvexMainForm::TImageList &THalvexMainForm::ImageList(int Size) const
{
    for (size_t i = 0; i < kIconSizes.size(); ++i)
        if (kIconSizes[i] == Size)
            return FImageLists[i];
    // Any size other than 16, 24, 32 or 48 gets the 16-pixel list.
    return FImageLists[0];
}

QIcon THalvexMainForm::IconOf(int Size, int Index) const
{
    const TImageList &list = ImageList(Size);
    // An index outside the list, including -1, gives a null icon, so items without a picture still
    // get created.
    return Index >= 0 && size_t(Index) < list.size() ? list[size_t(Index)] : QIcon();
}

THalvexCategory *THalvexMainForm::CategoryOfTag(int Tag) const
{
    // A tag is an index into the helper's Categories. Out of range, negative or without a helper,
    // it yields null.
    if (!HalvexModuleHelper || Tag < 0 || size_t(Tag) >= HalvexModuleHelper->Categories.size())
        return nullptr;
    return HalvexModuleHelper->Categories[size_t(Tag)].get();
}

THalvexModule *THalvexMainForm::ModuleOfTag(int Tag) const
{
    if (!HalvexModuleHelper || Tag < 0 || size_t(Tag) >= HalvexModuleHelper->Modules.size())
        return nullptr;
    return HalvexModuleHelper->Modules[size_t(Tag)].get();
}

THalvexNavBar *THalvexMainForm::NavBarOfPage(int Page) const
{
    QWidget *sheet = pageCategory->widget(Page);
    // The navigation bar is a direct child of its page. A module page has no bar, and then null
    // comes back.
    return sheet ? sheet->findChild<THalvexNavBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void THalvexMainForm::InitCategories()
{
    // The catalogue is reloaded and any floating bar is taken back before the old pages, and with
    // them their bars, are deleted.
    HalvexModuleHelper->Init();
    TakeBackFloatingBar();
    // Signals are blocked so that removing tabs does not run OnPageChanged and activate modules on
    // the way.
    const QSignalBlocker blocker(pageCategory);
    // Tabs are removed from the last one down, deleting each sheet and everything on it.
    while (pageCategory->count() > 0) {
        QWidget *sheet = pageCategory->widget(pageCategory->count() - 1);
        pageCategory->removeTab(pageCategory->count() - 1);
        delete sheet;
    }
    // A main window gets a page for every level-1 category with Index >= 0; a sub-main window gets
    // one page, for FMainCategory only.
    const bool sub = FMainCategory != nullptr;
    for (const auto &owned : HalvexModuleHelper->Categories) {
        THalvexCategory &category = *owned;
        if (sub ? &category != FMainCategory : (category.Level != 1 || category.Index < 0))
            continue;
        auto *sheet = new QWidget;
        sheet->setObjectName(QStringLiteral("Sheet_") + category.Category);
        // The Tag property holds the category's ArrayIndex, which the page handlers later turn
        // back into the category through CategoryOfTag.
        sheet->setProperty("Tag", category.ArrayIndex);
        sheet->setToolTip(category.Description);
        auto *sheetLayout = new QVBoxLayout(sheet);
        sheetLayout->setContentsMargins(0, 0, 0, 0);
        const int page = pageCategory->addTab(sheet, IconOf(48, category.ImageIndex), category.DisplayName);
        pageCategory->setTabToolTip(page, category.Description);
        category.DirectTabsheet = sheet;
        if (!sub) {
            // On the main window the category records its page and psMForm. On a sub-main window a
            // category already on the main window becomes psBoth, and otherwise psSForm.
            category.PageIndex = page;
            category.Position = psMForm;
        } else {
            category.Position = category.Position != psMForm ? psSForm : psBoth;
        }
        // A category that has a module of its own becomes a module page, and no navigation bar is
        // built for it.
        IniTopCategoryModule(category, page);
        if (category.Module)
            continue;

        // ImageIndex2 == 0 asks for large images on the whole bar.
        const bool largeImage = category.ImageIndex2 == 0;
        auto *bar = new THalvexNavBar(sheet);
        bar->setObjectName(QStringLiteral("NavBar_") + category.Category);
        bar->LargeImages = largeImage;
        sheetLayout->addWidget(bar);
        if (!sub)
            category.NavBar = bar;
        connect(bar, &THalvexNavBar::RightButtonDown, this,
                [this, bar](const QPoint &pos) { HalvexGuard(this, [&] { DoOnMouseDown(bar, pos); }); });
        connect(bar, &THalvexNavBar::DroppedFiles, this,
                [this, bar](THalvexNavBarGroup *group, const QStringList &files) {
                    HalvexGuard(this, [&] { DropFiles(bar, group, files); });
                });

        // On the main window, a shortcut category replaces the child categories as the bar's only
        // group.
        THalvexCategory *shortcut =
            sub ? nullptr : HalvexModuleHelper->GetShortCutCategory(category.Category);
        std::vector<THalvexCategory *> groups;
        if (shortcut)
            groups.push_back(shortcut);
        else
            for (const auto &child : HalvexModuleHelper->Categories)
                if (child->Parent.compare(category.Category, Qt::CaseInsensitive) == 0 && child->Index >= 0 &&
                    !(sub && child->CatType == 4))
                    groups.push_back(child.get());
        for (THalvexCategory *child : groups) {
            THalvexNavBarGroup *group = bar->AddGroup(child->DisplayName);
            group->setObjectName(QStringLiteral("Group_") + child->Category);
            group->setToolTip(child->Description);
            group->Tag = child->ArrayIndex;
            // A negative ImageIndex2 gives the group small item images; only a MenuIndex of 0
            // starts expanded.
            group->UseSmallImages = child->ImageIndex2 < 0;
            group->CaptionButton()->setIcon(IconOf(16, child->ImageIndex));
            group->SetExpanded(child->MenuIndex == 0);
            // The groups work like an accordion: expanding one collapses every group of the
            // window's first bar with a different caption. Bars on other pages are left alone.
            connect(group, &THalvexNavBarGroup::Expanding, this, [this](THalvexNavBarGroup *expanded) {
                // Only one group of the window's first bar stays open.
                THalvexNavBar *first = nullptr;
                for (int p = 0; p < pageCategory->count() && !first; ++p)
                    first = NavBarOfPage(p);
                if (first)
                    for (const auto &other : first->Groups())
                        if (other && other != expanded &&
                            other->CaptionButton()->text() != expanded->CaptionButton()->text())
                            other->SetExpanded(false);
            });
            child->NavBar = bar;
            child->BarGroup = group;
            // A sub-main window has a single page, so its groups record page 0.
            child->PageIndex = sub ? 0 : category.PageIndex;
            child->Position = sub ? psSForm : psMForm;
            InitModules(*child, bar, group);
        }
        // Captions are hidden when the only group has large images (ImageIndex2 >= 0), or when the
        // bar has large images and at most one group. E.g. bar ImageIndex2 0 with one group of
        // ImageIndex2 -1 hides the caption.
        const bool oneLargeGroup = groups.size() == 1 && groups.front()->ImageIndex2 >= 0;
        if (oneLargeGroup || (largeImage && groups.size() <= 1))
            for (const auto &group : bar->Groups())
                group->SetCaptionVisible(false);
    }
    // With exactly one page the tab bar is hidden; with none or several it shows.
    pageCategory->tabBar()->setVisible(pageCategory->count() != 1);
}

void THalvexMainForm::IniTopCategoryModule(THalvexCategory &Category, int Page)
{
    Q_UNUSED(Page);
    // The first module whose Category matches becomes the page's module, even with a negative
    // Index. Only a module with Index >= 0 takes the page's sheet and position.
    Category.Module = nullptr;
    for (const auto &module : HalvexModuleHelper->Modules) {
        if (module->Category.compare(Category.Category, Qt::CaseInsensitive) != 0)
            continue;
        Category.Module = module.get();
        if (module->Index >= 0) {
            module->DirectTabsheet = Category.DirectTabsheet;
            module->Position = Category.Position;
        }
        return;
    }
}

void THalvexMainForm::InitModules(THalvexCategory &Category, THalvexNavBar *Bar, THalvexNavBarGroup *Group)
{
    Q_UNUSED(Bar);
    for (const auto &owned : HalvexModuleHelper->Modules) {
        THalvexModule &module = *owned;
        if (module.Category.compare(Category.Category, Qt::CaseInsensitive) != 0)
            continue;
        // Large items (32 pixels) when the category's ImageIndex2 >= 0, else 16 pixels. The item's
        // tag is the module's ArrayIndex, which opens the module on a click.
        module.UseLargeImage = Category.ImageIndex2 >= 0;
        module.Position = Category.Position;
        THalvexNavBarItem *item =
            Group->AddItem(module.DisplayName(), IconOf(module.UseLargeImage ? 32 : 16, module.ImageIndex),
                           module.ArrayIndex, module.Description);
        item->setObjectName(QStringLiteral("Item_") + module.ModuleName);
        item->setVisible(module.NavItemVisible());
        item->setEnabled(module.Enabled());
        ConnectNavItem(item);
        module.BarItem = item;
    }
}

void THalvexMainForm::ConnectNavItem(THalvexNavBarItem *Item)
{
    // A click first marks the item as its bar's current one, then opens the module by the item's
    // tag.
    connect(Item, &QToolButton::clicked, this, [this, Item] {
        HalvexGuard(this, [&] {
            SetdxnbItemState(Item);
            ActiveModule(Item->Tag, false);
        });
    });
}

void THalvexMainForm::SetdxnbItemState(THalvexNavBarItem *Sender)
{
    // The current item of a bar: the active colour, bold, 10 points; the one before goes back.
    QWidget *top = Sender;
    // Walks up the parents to the bar, clears the ActiveItem mark and style of every item in it,
    // then marks the sender with the VclColor colour, bold, at 10 points.
    while (top && !qobject_cast<THalvexNavBar *>(top))
        top = top->parentWidget();
    if (top)
        for (THalvexNavBarItem *item : top->findChildren<THalvexNavBarItem *>())
            if (item->property("ActiveItem").toBool()) {
                item->setProperty("ActiveItem", false);
                item->setStyleSheet(QString());
            }
    Sender->setProperty("ActiveItem", true);
    Sender->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold; font-size: 10pt;").arg(VclColor(0xDF8A58).name()));
}

void THalvexMainForm::FullScrean(bool IsFullScreen)
{
    // The category column hides or returns only in the simple style, where it is not collapsed,
    // and only while the splitter is shown.
    if (!FIsMainCategoryHide && cxsplMain->isVisible())
        pnlLeft->setVisible(!IsFullScreen);
}

void THalvexMainForm::InitMenuCategories(THalvexCategory *Cat, QMenu *SubItem)
{
    // Top level (Cat null) takes categories with MenuLevel 1. Deeper levels take children of Cat
    // one MenuLevel down. Only MenuIndex >= 0 counts, sorted by MenuIndex, e.g. MenuIndex 2, 1, 1
    // gives the two 1s in catalogue order, then 2.
    std::vector<THalvexCategory *> list;
    for (const auto &category : HalvexModuleHelper->Categories)
        if (category->MenuIndex >= 0 &&
            (Cat ? (category->Parent.compare(Cat->Category, Qt::CaseInsensitive) == 0 &&
                    category->MenuLevel == Cat->MenuLevel + 1)
                 : category->MenuLevel == 1))
            list.push_back(category.get());
    list = stableSorted(std::move(list), [](THalvexCategory *c) { return c->MenuIndex; });
    // The top level clears the main menu first, and a sub-main window's menu has its own category
    // as the only top entry.
    if (!Cat) {
        dxBarPopupMainMenu->clear();
        if (FMainCategory)
            list = {FMainCategory};
    }
    // On the main window a shortcut category becomes the only submenu of Cat.
    if (Cat && !FMainCategory)
        if (THalvexCategory *shortcut = HalvexModuleHelper->GetShortCutCategory(Cat->Category))
            list = {shortcut};
    QMenu *target = SubItem ? SubItem : dxBarPopupMainMenu;
    for (THalvexCategory *category : list) {
        if (FMainCategory && category->CatType == 4)
            continue;
        // One submenu per category, captioned by MenuCaption or else DisplayName, carrying the
        // category index. Its child categories are built first, then the category's own module
        // entries.
        QMenu *menu =
            target->addMenu(category->MenuCaption.isEmpty() ? category->DisplayName : category->MenuCaption);
        menu->setObjectName(QStringLiteral("Menu_") + category->Category);
        menu->menuAction()->setData(category->ArrayIndex);
        if (category->MenuLevel >= 2)
            menu->setIcon(IconOf(16, category->ImageIndex));
        menu->menuAction()->setVisible(category->MenuItemShown());
        category->MenuGroup = menu;
        InitMenuCategories(category, menu);
        InitMenuItems(*category, menu);
    }
    // After the categories, the modules of the "TOP" category come at the end of the top level.
    if (!Cat)
        InitTopMenuItems(dxBarPopupMainMenu);
}

namespace {
// A menu or tool-bar button of a module.
QAction *moduleAction(QObject *parent, THalvexModule &module, const QIcon &icon, const QString &caption,
                      const QString &hint)
{
    // The action carries the module's ArrayIndex, which the triggered handlers pass to
    // ActiveModule; it is shown and enabled from the module's state.
    auto *action = new QAction(icon, caption, parent);
    action->setObjectName(QStringLiteral("Action_") + module.ModuleName);
    action->setData(module.ArrayIndex);
    action->setToolTip(hint);
    action->setVisible(module.ButtonsShown());
    action->setEnabled(module.Enabled());
    return action;
}
} // namespace

void THalvexMainForm::InitMenuItems(THalvexCategory &Cat, QMenu *SubItem)
{
    AddMenuButtons(Cat.Category, SubItem);
}

void THalvexMainForm::InitTopMenuItems(QMenu *Bar)
{
    AddMenuButtons(QStringLiteral("TOP"), Bar);
}

void THalvexMainForm::AddMenuButtons(const QString &Category, QMenu *Menu)
{
    // group starts empty, so a first module with a non-empty Group is already preceded by a
    // separator. E.g. Groups "", "", "B" give a separator only before the third entry.
    QString group; // a new group line wherever a module's Group differs from the one before
    for (const auto &module : HalvexModuleHelper->Modules) {
        if (module->Category.compare(Category, Qt::CaseInsensitive) != 0)
            continue;
        if (module->Group != group)
            Menu->addSeparator();
        group = module->Group;
        // A module with large images uses its ImageIndex2 picture in the 16-pixel list.
        QAction *action = moduleAction(
            Menu, *module, IconOf(16, module->UseLargeImage ? module->ImageIndex2 : module->ImageIndex),
            module->DisplayName(), module->Description);
        connect(action, &QAction::triggered, this,
                [this, action] { HalvexGuard(this, [&] { ActiveModule(action->data().toInt(), false); }); });
        Menu->addAction(action);
        module->MenuItem = action;
    }
}

void THalvexMainForm::InitToolBarItems()
{
    barBtTool->clear();
    std::vector<THalvexModule *> list;
    // Only modules with ModuleType > 0 and ToolBarIndex > 0, in ToolBarIndex order. The buttons
    // show icons only, with "name--description" as the hint.
    for (const auto &module : HalvexModuleHelper->Modules)
        if (module->ModuleType > 0 && module->ToolBarIndex > 0)
            list.push_back(module.get());
    for (THalvexModule *module :
         stableSorted(std::move(list), [](THalvexModule *m) { return m->ToolBarIndex; })) {
        QAction *action = moduleAction(barBtTool, *module, IconOf(24, module->ImageIndex), QString(),
                                       module->DisplayName() + QStringLiteral("--") + module->Description);
        connect(action, &QAction::triggered, this,
                [this, action] { HalvexGuard(this, [&] { ActiveModule(action->data().toInt(), false); }); });
        barBtTool->addAction(action);
        module->ToolBarItem = action;
    }
}

void THalvexMainForm::refreshCategorys()
{
    // Rebuilds only the pages and bars; menus and the tool bar stay as they are.
    InitCategories();
}

// ---- Filter and refresh ----

void THalvexMainForm::SetFilter(int FilterIndex, bool IsFilter)
{
    HalvexSetFilter(FFilter, FilterIndex, IsFilter);
}

void THalvexMainForm::InitSubMainFormModuleFilter(const THalvexSessionFacts &Facts)
{
    FFilter = SubMainFormFilter(FFilter, Facts);
}

void THalvexMainForm::ApplyFilterToPages()
{
    // The filter is applied to the catalogue for this kind of window. A sub-main window stops
    // there, and the main window then shows or hides level-1 pages and groups by Active and
    // Visible.
    HalvexFilterModules(*HalvexModuleHelper, FFilter, THalvexFormKind{FMainCategory != nullptr});
    if (FMainCategory)
        return;
    for (const auto &category : HalvexModuleHelper->Categories) {
        const bool shown = category->Active() && category->Visible();
        if (category->Level == 1 && category->PageIndex >= 0 && category->PageIndex < pageCategory->count() &&
            category->DirectTabsheet)
            pageCategory->setTabVisible(category->PageIndex, shown);
        if (auto *group = qobject_cast<THalvexNavBarGroup *>(category->BarGroup.data()))
            group->setVisible(shown);
    }
}

void THalvexMainForm::RefreshForm(const std::vector<int> &FilterIndexArray)
{
    Init();
    // While set, ActiveModule queues activations instead of opening them; ShowMainForm replays the
    // queue later.
    FIsRefreshing = true;
    ApplyFilterToPages();
    const THalvexFormKind kind{FMainCategory != nullptr};
    // Pages go from the last down, since closing one can remove its tab. Only module pages that
    // this window kind owns are handled. An active, enabled, visible module gets its frame
    // activated when any filter index k > 0 has "1" at position k-1 of either filter string, e.g.
    // k = 2 with EnabledFilter "01". Any other module page is closed and freed.
    for (int page = pageCategory->count() - 1; page >= 0; --page) {
        THalvexCategory *category = CategoryOfTag(pageCategory->widget(page)->property("Tag").toInt());
        THalvexModule *module = category ? category->Module : nullptr;
        if (!module)
            continue;
        if (module->Active() && module->Enabled() && module->Visible()) {
            if (!kind.Owns(module->Position))
                continue;
            for (int k : FilterIndexArray)
                if (k > 0 && (module->EnabledFilter.mid(k - 1, 1) == QLatin1String("1") ||
                              module->VisibleFilter.mid(k - 1, 1) == QLatin1String("1")))
                    if (auto *frame = qobject_cast<THalvexCustomFrame *>(module->Frame.data()))
                        frame->SetActive(true);
        } else {
            pagesCateClosePage(page, true, false);
        }
    }
    const THalvexStartupChoice choice =
        ChooseStartupModules(*HalvexModuleHelper, kind, pageCategory->count(),
                             [this](int page) { return pageCategory->isTabVisible(page); });
    // Background start modules are queued with the background flag during the refresh.
    for (int index : choice.Background)
        ActiveModule(index, true);
    // The page of the page module wins over the plain start page. A choice outside the tabs falls
    // back to the first visible tab.
    int select = choice.Page;
    if (choice.PageModule)
        select = choice.PageControlPage;
    if (select >= 0 && select < pageCategory->count()) {
        pageCategory->setCurrentIndex(select);
    } else {
        for (int page = 0; page < pageCategory->count(); ++page)
            if (pageCategory->isTabVisible(page)) {
                pageCategory->setCurrentIndex(page);
                break;
            }
    }
    if (choice.Module) {
        THalvexCategory *category = HalvexModuleHelper->GetCategoryByName(choice.Module->Category);
        // The start module's group is made current in its bar before the module itself is asked
        // for.
        if (category && category->NavBar && category->BarGroup)
            qobject_cast<THalvexNavBar *>(category->NavBar.data())
                ->SetActiveGroup(qobject_cast<THalvexNavBarGroup *>(category->BarGroup.data()));
        ActiveModule(choice.Module->ArrayIndex, false);
    }
    // The page module is asked for too, unless it is the start module itself.
    if (choice.PageModule && choice.PageModule != choice.Module)
        ActiveModule(choice.PageModule->ArrayIndex, false);
    CheckHomeModule();
    if (HalvexDynamicModuleHelper && !FMainCategory)
        HalvexDynamicModuleHelper->FilterDynamicMouduleWhenInvokServiceFailed();
    // Activations queued during the refresh stay queued until RecurActiveModuleContext.
    FIsRefreshing = false;
}

void THalvexMainForm::CheckHomeModule()
{
    THalvexModule *home = HalvexModuleHelper->GetModuleByName(QStringLiteral("HOME"));
    btnHome->setVisible(home && home->Enabled() && home->Active());
}

// ---- Opening modules ----

void THalvexMainForm::ActiveModule(int Index, bool IsBackground)
{
    // An unknown index is dropped before anything is queued, so the queue holds only valid indexes
    // at the time they are queued.
    if (!ModuleOfTag(Index))
        return;
    if (FIsRefreshing) {
        FPendingActivations.emplace_back(Index, IsBackground);
        return;
    }
    OpenModuleNow(Index, IsBackground);
}

void THalvexMainForm::ActiveModule(const QString &ModuleName)
{
    // The name is trimmed before the lookup; an unknown name does nothing.
    if (THalvexModule *module =
            HalvexModuleHelper ? HalvexModuleHelper->GetModuleByName(ModuleName.trimmed()) : nullptr)
        ActiveModule(module->ArrayIndex, false);
}

// The index is checked again, since a queued index is replayed here later.
void THalvexMainForm::OpenModuleNow(int Index, bool IsBackground)
{
    THalvexModule *module = ModuleOfTag(Index);
    if (!module)
        return;
    // The frame class may refuse the activation.
    if (!module->FrameClassName.isEmpty())
        if (auto info = HalvexClasses().FindClass(module->FrameClassName);
            info && info->OnActiveMouduleEvent &&
            (info->InheritsFrom(&THalvexCustomFrame::staticMetaObject) ||
             info->InheritsFrom(&THalvexCustomForm::staticMetaObject))) {
            TActiveModuleEventContext context;
            context.ModuleName = module->ModuleName;
            context.ModuleDisplayName = module->DisplayName();
            context.IsBackground = IsBackground;
            context.ModuleIndex = Index;
            if (!info->OnActiveMouduleEvent(&context))
                return;
        }
    // User links: addresses in the browser, programs by argument vector, documents by the
    // desktop's opener.
    if (module->ModuleType == 3) {
        const QString target = module->URL.trimmed();
        if (isHttpUrl(target)) {
            LaunchUrl(target);
            return;
        }
        const QFileInfo file(target);
        if (file.isAbsolute() && file.isFile()) {
            if (file.isExecutable())
                LaunchProgram({file.absoluteFilePath()}, file.absolutePath());
            else
                LaunchDocument(file.absoluteFilePath());
            return;
        }
    }
    // Without the browser package a web page opens in the desktop's browser.
    if (module->ActionType == atBrowserFrame && !BrowserHook()) {
        THalvexModuleForm::ShowModule(module->ModuleName);
        return;
    }
    // Everything else opens in the desktop, which is created on first use.
    DesktopManager()->ActiveModule(Index, IsBackground);
}

namespace {
// The main window as its desktop manager sees it.
class TMainFormDesktopHost : public IHalvexDesktopHost
{
public:
    // Hands the desktop manager the window, its work panel, the refresh state, the edge watch
    // timer and the tool bar parts. The window owns it, so the reference lives as long as it does.
    explicit TMainFormDesktopHost(THalvexMainForm &Form) : FForm(Form) {}
    QWidget *HostForm() override { return &FForm; }
    QWidget *WorkPanel() override { return FForm.pnlMain; }
    bool Refreshing() const override { return FForm.IsRefreshing(); }
    void ChangeMainFormStyle(bool Simple) override { FForm.ChangeMainFormStyle(Simple); }
    bool EdgeWatchRunning() const override { return FForm.TimerCheckMousePos->isActive(); }
    THalvexToolBarParts ToolBarParts() override
    {
        // LogoRect goes by address, so the manager works on the window's own rectangle.
        return {FForm.imgLogo,    FForm.pnlLogo,     FForm.pageCategory, FForm.dxStatusBar,
                FForm.ImgRestore, FForm.ImgRRestore, &FForm.LogoRect};
    }
    void StopEdgeWatch() override { FForm.TimerCheckMousePos->stop(); }

private:
    THalvexMainForm &FForm;
};
} // namespace

THalvexDesktopManager *THalvexMainForm::DesktopManager()
{
    // Created on first use. The host comes first, since the manager is built on it. Only the main
    // window publishes its manager as HalvexDesktopManager.
    if (!FDesktopManager) {
        FDesktopHost = std::make_unique<TMainFormDesktopHost>(*this);
        FDesktopManager = std::make_unique<THalvexDesktopManager>(*FDesktopHost);
        FDesktopManager->DesktopFrame()->pageCategory = pageCategory;
        if (FIsMainWindow)
            HalvexDesktopManager = FDesktopManager.get();
    }
    return FDesktopManager.get();
}

void THalvexMainForm::RecurActiveModuleContext()
{
    // The queue is moved out before replaying, so activations queued during the replay land in a
    // fresh list. clear() makes the moved-from vector empty for certain.
    auto pending = std::move(FPendingActivations);
    FPendingActivations.clear();
    for (const auto &[index, background] : pending)
        OpenModuleNow(index, background);
}

void THalvexMainForm::ActiveCategory(const QString &CategoryName)
{
    THalvexCategory *category =
        HalvexModuleHelper ? HalvexModuleHelper->GetCategoryByName(CategoryName) : nullptr;
    if (!category)
        return;
    // The page is found by its tab text equal to the category's DisplayName, taking the first
    // match.
    for (int page = 0; page < pageCategory->count(); ++page)
        if (pageCategory->tabText(page) == category->DisplayName) {
            pageCategory->setCurrentIndex(page);
            return;
        }
}

void THalvexMainForm::pageCategoryPageChanging(int NewPage, bool &AllowChange)
{
    // A disabled category refuses the change. Otherwise the file drop moves to the new page's bar
    // when its category is of CatType 2.
    AllowChange = true;
    THalvexCategory *category = CategoryOfTag(pageCategory->widget(NewPage)->property("Tag").toInt());
    if (category && !category->Enabled()) {
        AllowChange = false;
        return;
    }
    if (FDropBar) {
        FDropBar->SetAcceptDroppedFiles(false);
        FDropBar = nullptr;
    }
    if (category && category->CatType == 2)
        if ((FDropBar = NavBarOfPage(NewPage)))
            FDropBar->SetAcceptDroppedFiles(true);
    if (category && category->Module) {
        const int action = category->Module->ActionType;
        // On a module page, ActionType 7 to 10 always refuses the page, though the module is still
        // opened. Other types allow it only with Index >= 0. E.g. ActionType 8 gives false;
        // ActionType 3 with Index -1 gives false.
        AllowChange = action < 7 || action > 10 ? category->Module->Index >= 0 : false;
        if (!FIsRefreshing)
            ActiveModule(category->Module->ArrayIndex, false);
    }
}

void THalvexMainForm::OnPageChanged(int Index)
{
    // FPageChanging stops re-entry, because switching back below fires currentChanged again. An
    // index of -1 comes when the last tab goes and is ignored.
    if (FPageChanging || Index < 0)
        return;
    FPageChanging = true;
    bool allow = true;
    HalvexGuard(this, [&] { pageCategoryPageChanging(Index, allow); });
    // A refused change returns to the last accepted page, when that page still exists.
    if (!allow && FLastPage >= 0 && FLastPage < pageCategory->count())
        pageCategory->setCurrentIndex(FLastPage);
    else
        FLastPage = Index;
    FPageChanging = false;
}

void THalvexMainForm::DoOnMouseDown(THalvexNavBar *Bar, const QPoint &Pos)
{
    // Everything starts disabled, then only what fits the clicked item or group is enabled.
    for (QAction *action : {actNewModule, actEditModule, actDeleteModule, actHideModule, actActiveAllModules})
        action->setEnabled(false);
    bool hit = false;
    if (THalvexNavBarItem *item = Bar->ItemAt(Pos)) {
        hit = true;
        if (THalvexModule *module = ModuleOfTag(item->Tag)) {
            // A link module (ModuleType 3) can be edited, deleted or hidden, and a ModuleType 2
            // module can only be hidden. The three actions carry the module's index either way.
            if (module->ModuleType == 3)
                for (QAction *action : {actDeleteModule, actHideModule, actEditModule})
                    action->setEnabled(true);
            else if (module->ModuleType == 2)
                actHideModule->setEnabled(true);
            for (QAction *action : {actDeleteModule, actHideModule, actEditModule})
                action->setData(module->ArrayIndex);
        }
    } else if (THalvexNavBarGroup *group = Bar->GroupAt(Pos)) {
        hit = true;
        THalvexCategory *category = CategoryOfTag(group->Tag);
        // Groups of CatType 2 or 3 take new links and can show their hidden modules again; both
        // actions carry the category index.
        if (category && (category->CatType == 2 || category->CatType == 3))
            for (QAction *action : {actNewModule, actActiveAllModules}) {
                action->setEnabled(true);
                action->setData(category->ArrayIndex);
            }
    }
    const auto enabled = [&] {
        for (QAction *action :
             {actNewModule, actEditModule, actDeleteModule, actHideModule, actActiveAllModules})
            if (action->isEnabled())
                return true;
        return false;
    };
    // The menu opens only on a hit with at least one entry enabled, so empty space or fixed items
    // show nothing.
    if (hit && enabled())
        pmModule->popup(QCursor::pos());
}

void THalvexMainForm::DropFiles(THalvexNavBar *Bar, THalvexNavBarGroup *Group, const QStringList &Files)
{
    Q_UNUSED(Bar);
    THalvexCategory *category = CategoryOfTag(Group->Tag);
    if (!category)
        return;
    // Categories of CatType 0 or 1 take no dropped files. Elsewhere, paths longer than 255
    // characters are skipped without a message.
    if (category->CatType <= 1) {
        ShowInfo(QStringLiteral("该栏目不支持拖放！"), this);
        return;
    }
    for (const QString &file : Files)
        if (file.size() <= 255)
            AddNewModule(file, category->ArrayIndex);
}

THalvexModule *THalvexMainForm::AddNewModule(const QString &FilePath, int CatIndex)
{
    // Only the path is given; ImageIndex -1 lets the second overload make an icon from the file.
    THalvexModule temporary;
    temporary.URL = FilePath;
    temporary.ImageIndex = -1;
    return AddNewModule(&temporary, CatIndex);
}

THalvexModule *THalvexMainForm::AddNewModule(const THalvexModule *Module, int CatIndex)
{
    THalvexCategory *category = CategoryOfTag(CatIndex);
    // A path and an existing category are required; otherwise null comes back.
    if (!Module || Module->URL.isEmpty() || !category)
        return nullptr;
    QString displayName = Module->DisplayName();
    int imageIndex = Module->ImageIndex;
    const QFileInfo file(Module->URL);
    if (file.isAbsolute() && file.exists()) {
        // Without a display name the file's complete base name is used, e.g. "report.v2.txt" gives
        // "report.v2". If that is empty, as with ".profile", the whole file name is used.
        if (displayName.isEmpty())
            displayName = file.completeBaseName().isEmpty() ? file.fileName() : file.completeBaseName();
        if (imageIndex < 1) {
            TImageList &small = FImageLists[0];
            // User icons take the slot max(list size, 100), e.g. 40 entries give 100 and 130 give
            // 130. Deleting a module removes icon files only from 100 up.
            const int n = std::max<int>(int(small.size()), 100);
            if (n <= kMaxIconIndex) {
                QPixmap picture(16, 16);
                picture.fill(Qt::transparent);
                {
                    QPainter painter(&picture);
                    QFileIconProvider().icon(file).paint(&painter, picture.rect());
                }
                const QString iconFile =
                    RootPath() + sv(paths::kIcon16Dir) + QString::number(n) + QStringLiteral(".bmp");
                QDir().mkpath(QFileInfo(iconFile).absolutePath());
                // The icon is saved as <n>.bmp in the 16-pixel folder, so LoadIcons finds it at
                // the same slot next time. It is put in the list only when the save worked.
                if (picture.save(iconFile, "BMP")) {
                    if (small.size() <= size_t(n))
                        small.resize(size_t(n) + 1);
                    small[size_t(n)] = QIcon(picture);
                    imageIndex = n;
                }
            }
        }
    }
    // Still without an icon, the helper assigns a module image index. A 0 from the caller stays 0
    // when the path is no existing file.
    if (imageIndex < 0)
        imageIndex = HalvexModuleHelper->GetModuleImageIndex();
    auto module = std::make_unique<THalvexModule>();
    module->Category = category->Category;
    module->SetDisplayName(displayName);
    module->ModuleName = displayName;
    module->URL = Module->URL;
    module->ModuleType = 3;
    module->ImageIndex = imageIndex;
    // Without an ActionType of its own the link gets 7, one of the types whose page never becomes
    // current in pageCategoryPageChanging.
    module->ActionType = Module->ActionType > 0 ? Module->ActionType : 7;
    module->SetActive(true);
    module->SetEnabled(true);
    module->SetVisible(true);
    THalvexModule *added = nullptr;
    try {
        added = HalvexModuleHelper->AddNewModule(std::move(module));
    } catch (const std::exception &e) {
        // The user sees no box for a link that could not be stored, but the log says why.
        LogCaughtException(QStringLiteral("storing a link module"), e);
        return nullptr;
    }
    // The new item is added to the category's group only while that group exists, with a 16-pixel
    // icon.
    added->Position = category->Position;
    if (auto *group = qobject_cast<THalvexNavBarGroup *>(category->BarGroup.data())) {
        THalvexNavBarItem *item = group->AddItem(added->DisplayName(), IconOf(16, added->ImageIndex),
                                                 added->ArrayIndex, added->Description);
        item->setObjectName(QStringLiteral("Item_") + added->ModuleName);
        ConnectNavItem(item);
        added->BarItem = item;
    }
    return added;
}

void THalvexMainForm::actDeleteModuleExecute()
{
    THalvexModule *module = ModuleOfTag(actDeleteModule->data().toInt());
    if (!module)
        return;
    if (ShowQuestion(QStringLiteral("确定要删除导航“%1”吗？").arg(module->DisplayName()), mbsYesNo, this) !=
        mrYes)
        return;
    // A frame that is hidden or freed lets the module go. The image index and name are copied
    // first, so nothing of the module is read after DeleteModule. A closed or refusing frame keeps
    // the module, and only its item is hidden.
    const TModuleCloseAction action = CloseModule(*module, true);
    if (action == mcaHide || action == mcaFree) {
        const int imageIndex = module->ImageIndex;
        const QString name = module->ModuleName;
        if (module->BarItem)
            qobject_cast<QWidget *>(module->BarItem.data())->hide();
        HalvexModuleHelper->DeleteModule(name);
        // Icon files named after the index, with any extension, are removed only from 100 up, the
        // range AddNewModule uses.
        if (imageIndex >= 100) {
            const QDir dir(RootPath() + sv(paths::kIcon16Dir));
            for (const QString &file :
                 dir.entryList({QString::number(imageIndex) + QStringLiteral(".*")}, QDir::Files))
                QFile::remove(dir.filePath(file));
        }
    } else if (module->BarItem) {
        qobject_cast<QWidget *>(module->BarItem.data())->hide();
    }
}

void THalvexMainForm::actActiveAllModulesExecute()
{
    THalvexCategory *category = CategoryOfTag(actActiveAllModules->data().toInt());
    if (!category)
        return;
    // Only modules of the category that are visible but inactive are saved as active again.
    for (const auto &module : HalvexModuleHelper->Modules)
        if (module->Category.compare(category->Category, Qt::CaseInsensitive) == 0 && module->Visible() &&
            !module->Active())
            HalvexModuleHelper->SaveModuleActive(module->ArrayIndex, true);
}

void THalvexMainForm::actChangeSkinExecute(int ModuleIndex)
{
    if (THalvexModule *module = ModuleOfTag(ModuleIndex)) {
        SelectSkinName(module->URL);
        // The skin is saved as the default only when SelectSkinName took it unchanged. A refused
        // name, or one that trimming changed, leaves the saved default alone.
        if (HalvexSystemConfig && FSkinName == module->URL)
            HalvexSystemConfig->SetGlobalValue(QStringLiteral("UI.DEFAULTSKINNAME"), module->URL);
    }
}

void THalvexMainForm::SelectSkinName(const QString &Name)
{
    // A skin is a base name: a style sheet of that name in the skin folder, else in the
    // program's resources. A name with a folder in it is refused.
    const QString name = Name.trimmed();
    // Empty or "NONE" in any case clears the application's style sheet.
    if (name.isEmpty() || name.compare(QLatin1String("NONE"), Qt::CaseInsensitive) == 0) {
        FSkinName.clear();
        qApp->setStyleSheet(QString());
        return;
    }
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.startsWith(QLatin1Char('.')))
        return;
    QString sheet;
    const QDir dir(RootPath() + sv(paths::kSkinStyleDir));
    const QString wanted = name + QStringLiteral(".qss");
    // An exact file name is tried first, then a case-insensitive search (the last match wins), and
    // finally the resource ":/skins/<name>.qss". An unreadable file yields an empty sheet, yet
    // FSkinName still takes the name.
    QString found = dir.exists(wanted) ? wanted : QString();
    if (found.isEmpty())
        for (const QString &entry : dir.entryList({QStringLiteral("*.qss")}, QDir::Files))
            if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
                found = entry;
    QFile file(found.isEmpty() ? QStringLiteral(":/skins/") + wanted : dir.filePath(found));
    if (file.open(QIODevice::ReadOnly))
        sheet = QString::fromUtf8(file.readAll());
    FSkinName = name;
    qApp->setStyleSheet(sheet);
}

// ---- Main content, login, styles, status bar ----

void THalvexMainForm::RunStep(const QString &Step, const std::function<void()> &Body)
{
    // The step's name stays in FStepName, so the catch blocks of ShowMainForm and ShowLoginForm
    // can report which step failed.
    FStepName = Step;
    Body();
}

void THalvexMainForm::HostLoginForm(QWidget *LoginForm)
{
    // Only stored; ShowLoginForm reparents it into pnlClient and ShowMainForm hides it.
    FLoginForm = LoginForm;
}

void THalvexMainForm::SetDisplay(const QString &Caption, const QString &UserText, const QString &Company)
{
    setWindowTitle(Caption);
    btnNickName->setText(UserText);
    btnNickName->setToolTip(UserText);
    FTaxCaption = Company;
}

void THalvexMainForm::ShowForm()
{
    if (HalvexGlobals && HalvexGlobals->LoggedIn)
        ShowMainForm();
    else
        ShowLoginForm();
}

void THalvexMainForm::ShowMainForm()
{
    try {
        RunStep(QStringLiteral("pnlLogo.Height"), [&] {
            if (pnlMessageAlter->isVisible())
                pnlLogo->setFixedHeight(pnlLogo->height() - (pnlMessageAlter->height() - 2));
            pnlMessageAlter->hide();
        });
        RunStep(QStringLiteral("pnlCenter.Visible"), [&] {
            dxStatusBar->show();
            pnlCenter->show();
            pnlClient->hide();
            if (FLoginForm)
                FLoginForm->hide();
        });
        // Without a configuration the simple style is used.
        RunStep(QStringLiteral("ChangeMainFormStyle"),
                [&] { ChangeMainFormStyle(HalvexSystemConfig ? HalvexSystemConfig->SimpleStyle() : true); });
        // Activations queued during RefreshForm open now that the main content is visible.
        RunStep(QStringLiteral("HalvexDesktopManager.RecurActiveModuleContext"),
                [&] { RecurActiveModuleContext(); });
        RunStep(QStringLiteral("TimerAfterShowMainForm.Enabled := True"),
                [&] { TimerAfterShowMainForm->start(); });
        RunStep(QStringLiteral("ShowOffLineHint"), [&] {
            // The offline hint shows as a modal window, only after an offline login and when the
            // hint form agrees.
            if (HalvexGlobals && HalvexGlobals->OfflineLogin && TOfflineHintForm::ShouldShow()) {
                THalvexFormPtr<TOfflineHintForm> hint(NewHalvexForm<TOfflineHintForm>(this));
                hint->ShowModal();
            }
        });
        RunStep(QStringLiteral("SetSupportInfos"), [&] { SetSupportInfos(); });
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ShowMainForm执行出错：【") + FStepName + QStringLiteral("】") +
                 QString::fromUtf8(e.what()));
        PresentMessage(TMessageKind::Error, QStringLiteral("错误信息"),
                       QStringLiteral("非常抱歉，程序在运行过程中出现了错误，请重试您的操作。"));
    }
}

void THalvexMainForm::ShowLoginForm()
{
    const bool autoLogin =
        HalvexSystemConfig &&
        HalvexSystemConfig->GetValueByCatName(QStringLiteral("LOGIN"), QStringLiteral("AUTOLOGIN"))
                .compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    // With automatic login and the login form not wanted, the very first call shows nothing. The
    // counter then lets every later call through.
    if (FShowLoginFormCount == 0 && autoLogin && !FIsShowLoginFormWhenAutoLogin) {
        ++FShowLoginFormCount;
        return;
    }
    try {
        RunStep(QStringLiteral("ShowLoginForm"), [&] {
            dxStatusBar->hide();
            pnlCenter->hide();
        });
        // The window hides and takes the simple-style size. The login form becomes a plain child
        // of pnlClient, added to its layout only once.
        RunStep(QStringLiteral("ShowWindow(Handle, SW_HIDE)"), [&] {
            hide();
            if (HalvexSystemConfig)
                resize(HalvexSystemConfig->SimpleStyleFWidth(), HalvexSystemConfig->SimpleStyleFHeight());
            pnlClient->show();
            if (FLoginForm) {
                setWindowTitle(FLoginForm->windowTitle());
                FLoginForm->setParent(pnlClient);
                FLoginForm->setWindowFlags(Qt::Widget);
                if (pnlClient->layout()->indexOf(FLoginForm) < 0)
                    pnlClient->layout()->addWidget(FLoginForm);
            }
        });
        // An anonymous first login runs unattended: the window stays minimised while it works.
        if (GetStartupParam(QStringLiteral("HALVEXANLG")) == QLatin1String("True") && HalvexGlobals &&
            HalvexGlobals->LoginTimes == 0) {
            RunStep(QStringLiteral("Self.Show"), [&] {
                showMinimized();
                if (FLoginForm)
                    FLoginForm->setWindowState(FLoginForm->windowState() | Qt::WindowMinimized);
            });
            RunStep(QStringLiteral("HalvexLoginForm.Show"), [&] {
                if (FLoginForm)
                    FLoginForm->show();
            });
            RunStep(QStringLiteral("ShowWindow(Handle, SW_SHOW)"), [&] {
                setVisible(true);
                if (FLoginForm)
                    FLoginForm->setWindowState(FLoginForm->windowState() & ~Qt::WindowMinimized);
            });
        } else {
            RunStep(QStringLiteral("Self.Show;"), [&] {
                // A remembered position is reused only when both coordinates are non-zero. It is
                // recorded after showing, when the login form's y is non-zero.
                if (FFormLoginTop != 0 && FFormLoginLeft != 0)
                    move(FFormLoginLeft, FFormLoginTop);
                show();
                if (FLoginForm && FLoginForm->y() != 0) {
                    FFormLoginTop = y();
                    FFormLoginLeft = x();
                }
            });
            RunStep(QStringLiteral("HalvexLoginForm.Show;"), [&] {
                if (FLoginForm)
                    FLoginForm->show();
            });
            RunStep(QStringLiteral("ShowWindow(Handle, SW_SHOW)"), [&] { setVisible(true); });
        }
        ++FShowLoginFormCount;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("THalvexMainForm -->  ShowLoginForm执行出错：【") + FStepName +
                 QStringLiteral("】") + QString::fromUtf8(e.what()));
        PresentMessage(TMessageKind::Error, QStringLiteral("错误信息"),
                       QStringLiteral("非常抱歉，程序在运行过程中出现了错误，请重试您的操作。"));
    }
}

void THalvexMainForm::ChangeMainFormStyle(bool IsSimpleStyle)
{
    // The same style again only brings a minimised window back maximised.
    if (IsSimpleStyle == FIsSimpleFormStyle) {
        if (isMinimized()) {
            pnlMain->show();
            showMaximized();
        }
        return;
    }
    hide();
    // The simple style hides the work panel and lets the category column take any width. The full
    // style fixes the column at 45 pixels, so its tabs open floating bars (TabClicked), and shows
    // the work panel.
    if (IsSimpleStyle) {
        pnlMain->hide();
        pnlLeft->setMinimumWidth(0);
        pnlLeft->setMaximumWidth(QWIDGETSIZE_MAX);
        FIsMainCategoryHide = false;
    } else {
        pnlLeft->setFixedWidth(45);
        pnlMain->show();
        FIsMainCategoryHide = true;
    }
    // The splitter's handle is hidden in both styles, so the user cannot drag the column.
    cxsplMain->handle(1)->hide();
    DoOnHideMainCategory(FIsMainCategoryHide);
    if (IsSimpleStyle && HalvexSystemConfig)
        resize(HalvexSystemConfig->SimpleStyleFWidth(), HalvexSystemConfig->SimpleStyleFHeight());
    // The simple style uses the configured window size; the full style is maximised. Only then is
    // the new style recorded.
    if (IsSimpleStyle)
        showNormal();
    else
        showMaximized();
    FIsSimpleFormStyle = IsSimpleStyle;
}

void THalvexMainForm::DoOnHideMainCategory(bool IsHide)
{
    // 26 pixels in the narrow column, else 70. The tool bar appears only in the wide column, and
    // only with buttons.
    pnlLogo->setFixedHeight(IsHide ? 26 : 70);
    pnlBottomBar->setVisible(!IsHide && !barBtTool->actions().isEmpty());
}

void THalvexMainForm::SetSupportInfos()
{
    FSupportName = globalValue("SYSTEM.SUPPORTNAME");
    FHyperlinks = globalValue("SYSTEM.SUPPORTWEB");
    FPhone = globalValue("SYSTEM.SUPPORTPHONE");
    // An empty value or "nil" counts as not given. Panel 0 keeps its old text in that case, while
    // panels 2 and 3 are cleared.
    const auto given = [](const QString &value) { return !value.isEmpty() && value != QLatin1String("nil"); };
    if (given(FSupportName))
        StatusPanels[0]->setText(FSupportName);
    StatusPanels[2]->setText(given(FPhone) ? QStringLiteral("服务热线：") + FPhone : QString());
    StatusPanels[3]->setText(given(FHyperlinks) ? QStringLiteral("服务网站：") + FHyperlinks : QString());
}

void THalvexMainForm::StatusPanelClicked(int Panel)
{
    // Panel 0 asks for the simple style unless its text is the fixed caption compared here; with
    // that caption it asks for the full style. Panel 3 opens the service site when one is given.
    if (Panel == 0)
        ChangeMainFormStyle(StatusPanels[0]->text() != QStringLiteral("简约模式"));
    else if (Panel == 3 && FHyperlinks != QLatin1String("nil") && !FHyperlinks.isEmpty())
        LaunchUrl(FHyperlinks); // http or https only
}

// ---- Tray, close box, system commands ----

void THalvexMainForm::SetupTrayIcon()
{
    // The hint defaults to the application's display name; the icon reports mouse actions to this
    // window as WM_TRAY.
    if (FTrayIconHint.isEmpty())
        FTrayIconHint = QApplication::applicationDisplayName();
    Tray().AddIcon(HandleOf(this), WM_TRAY, QApplication::windowIcon(), FTrayIconHint);
}

void THalvexMainForm::SetTrayIconHint(const QString &Value)
{
    // An unchanged hint does nothing, and only the main window owns an icon to change.
    if (Value == FTrayIconHint)
        return;
    FTrayIconHint = Value;
    if (FIsMainWindow)
        Tray().ModifyIcon(QApplication::windowIcon(), FTrayIconHint);
}

void THalvexMainForm::WMTray(qintptr MouseMessage)
{
    const bool loggedIn = HalvexGlobals && HalvexGlobals->LoggedIn;
    // While logged in, tray messages are ignored during a refresh; otherwise the notices see each
    // one first.
    if (loggedIn && FIsRefreshing)
        return;
    if (loggedIn && FNotices)
        FNotices->OnTrayMsgNotify(MouseMessage);
    QWidget *modal = QApplication::activeModalWidget();
    // A left click or double click shows the window. It is raised and activated only when no other
    // modal window is active. A right click raises it under the same rule and opens the tray menu
    // at the cursor.
    if (MouseMessage == kTrayLeftButtonDown || MouseMessage == kTrayLeftDoubleClick) {
        if (isMinimized())
            showNormal();
        else
            show();
        if (!modal || modal == this) {
            raise();
            activateWindow();
        }
        FIsShowByTray = true;
    } else if (MouseMessage == kTrayRightButtonDown) {
        if (!modal || modal == this)
            raise();
        pmTray->popup(QCursor::pos());
    }
}

bool THalvexMainForm::SetCloseTray()
{
    // The stored value is empty when the registry has none. CloseTrayMustAsk decides from the
    // login state, the global setting and that value, and true means the close goes on without
    // asking.
    const QString key = QStringLiteral("Software\\Vossek\\Halvex\\Halvex-Tray-") +
                        (HalvexSystemConfig ? HalvexSystemConfig->MainVersionName() : QString()) +
                        QStringLiteral(".exe");
    namespace registry = halvex::platform::registry;
    const QString stored = QString::fromStdString(
        registry::readString(registry::Root::CurrentUser, key.toStdString(), "SetCloseTray")
            .value_or(std::string()));
    if (!CloseTrayMustAsk(HalvexGlobals && HalvexGlobals->LoggedIn, globalValue("SYSTEM.SETClOSETRAY"),
                          stored))
        return true;
    // Until the close question window exists: Yes exits, No keeps the program in the tray.
    const int answer = ShowQuestion(
        QStringLiteral("是否退出系统？选择“是”退出系统，选择“否”最小化到系统托盘。"), mbsYesNoCancel, this);
    // Only Yes or No lets the close go on, and either one is stored as close mode 1 (exit) or 0
    // (tray); any other answer stops the close.
    if (answer != mrYes && answer != mrNo)
        return false;
    FIsConfirmExit = answer == mrYes;
    if (HalvexSystemConfig)
        HalvexSystemConfig->SetMainFormCloseModal(FIsConfirmExit ? 1 : 0);
    return true;
}

void THalvexMainForm::WMSysCommand(int Command)
{
    // System command values carry extra data in their low four bits, so they are masked, e.g.
    // 0xF061 & 0xFFF0 gives 0xF060, SC_CLOSE. The close mode is read again after SetCloseTray,
    // which may have just stored a new one.
    const int closeModal = HalvexSystemConfig ? HalvexSystemConfig->MainFormCloseModal() : 0;
    const bool closing = (std::uint32_t(Command) & 0xFFF0) == SC_CLOSE;
    const bool allowed = !closing || SetCloseTray();
    const int modalAfter =
        closing && HalvexSystemConfig ? HalvexSystemConfig->MainFormCloseModal() : closeModal;
    switch (DecideSysCommand(Command, allowed, modalAfter, Tray().IsAvailable())) {
    case TSysCommandOutcome::Minimise:
        showMinimized();
        break;
    case TSysCommandOutcome::HideToTray:
        hide();
        break;
    case TSysCommandOutcome::Exit:
        actSystemExitExecute();
        break;
    case TSysCommandOutcome::Restore:
        showNormal();
        break;
    case TSysCommandOutcome::Nothing:
    case TSysCommandOutcome::Default:
        break;
    }
}

void THalvexMainForm::closeEvent(QCloseEvent *event)
{
    // The close box never closes the window: it is the close system command.
    event->ignore();
    // WMSysCommand then decides between minimising, the tray and exiting.
    HalvexGuard(this, [&] { WMSysCommand(int(SC_CLOSE)); });
}

void THalvexMainForm::resizeEvent(QResizeEvent *event)
{
    THalvexCustomForm::resizeEvent(event);
    // The message panel is a 20-pixel strip starting 23 pixels above the logo panel's bottom, as
    // wide as the window less 5; it is placed only when the logo panel is at least 24 pixels high.
    if (pnlLogo->height() >= 24)
        pnlMessageAlter->setGeometry(0, pnlLogo->height() - 23, std::max(0, width() - 5), 20);
}

bool THalvexMainForm::event(QEvent *event)
{
    // Custom messages are handled and consumed here; all other events go to the base form.
    if (THalvexMessage *msg = AsHalvexMessage(event)) {
        HalvexGuard(this, [&] { HandleMessage(*msg); });
        return true;
    }
    return THalvexCustomForm::event(event);
}

bool THalvexMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // The application's quit request is consumed here and replaced by the forced exit.
    if (watched == qApp && event->type() == QEvent::Quit) {
        HalvexGuard(this, [&] { ToCoerceClose(); });
        return true;
    }
    if ((watched == ImgRestore || watched == ImgRRestore) && event->type() == QEvent::MouseButtonRelease) {
        ImgRestoreClick();
        return true;
    }
    // Tab bar events are watched, not consumed, so the tab bar still switches pages on a click.
    if (watched == pageCategory->tabBar()) {
        if (event->type() == QEvent::MouseMove)
            TabHovered(static_cast<QMouseEvent *>(event)->position().toPoint());
        else if (event->type() == QEvent::MouseButtonRelease)
            HalvexGuard(this, [&] { TabClicked(static_cast<QMouseEvent *>(event)->position().toPoint()); });
        return THalvexCustomForm::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == imgLogo) {
            // A release on the logo opens the main menu just below it.
            dxBarPopupMainMenu->popup(imgLogo->mapToGlobal(QPoint(5, imgLogo->height() + 2)));
            return true;
        }
        for (int panel = 0; panel < int(StatusPanels.size()); ++panel)
            if (watched == StatusPanels[size_t(panel)]) {
                HalvexGuard(this, [&] { StatusPanelClicked(panel); });
                return true;
            }
    }
    return THalvexCustomForm::eventFilter(watched, event);
}

// Each tab's hint shows as soon as the mouse reaches it, not after the usual tool-tip pause.
void THalvexMainForm::TabHovered(const QPoint &Pos)
{
    QTabBar *tabs = pageCategory->tabBar();
    const int page = tabs->tabAt(Pos);
    // The hint shows only on entering a different tab; FCurrentPage starts at -1, so the first tab
    // reached shows its hint.
    if (page < 0 || page == FCurrentPage)
        return;
    FCurrentPage = page;
    QToolTip::showText(tabs->mapToGlobal(Pos), tabs->tabToolTip(page), tabs);
}

// In the narrow full style the pages have no room: a clicked tab shows its navigation bar floating
// beside the tabs.
void THalvexMainForm::TabClicked(const QPoint &Pos)
{
    // Only the narrow column of the full style floats bars; in the simple style clicks just switch
    // pages.
    if (!FIsMainCategoryHide)
        return;
    const int page = pageCategory->tabBar()->tabAt(Pos);
    if (page < 0 || !pageCategory->isTabVisible(page))
        return;
    QWidget *sheet = pageCategory->widget(page);
    THalvexCategory *category = CategoryOfTag(sheet->property("Tag").toInt());
    THalvexNavBar *bar = NavBarOfPage(page);
    if (!category || !category->Enabled() || !bar)
        return;
    // The floating bar is remembered so TakeBackFloatingBar can send it home later.
    FFloatingBar = bar;
    THalvexFloatControlForm::ShowControl(bar, sheet->mapToGlobal(QPoint(0, 0)).x(),
                                         pageCategory->mapToGlobal(QPoint(0, 0)).y());
}

// A bar still floating goes home before its page goes, so no bar of old pages outlives them.
void THalvexMainForm::TakeBackFloatingBar()
{
    const THalvexFloatControlForm *floating = THalvexFloatControlForm::Instance();
    // The float form is hidden only when it still shows this window's bar, so another window's
    // floating bar stays.
    if (FFloatingBar && floating && floating->CurrentControl() == FFloatingBar)
        THalvexFloatControlForm::HideControl();
    FFloatingBar = nullptr;
}

void THalvexMainForm::HandleMessage(THalvexMessage &Msg)
{
    switch (Msg.Msg) {
    case WM_TRAY:
        // Tray messages carry the mouse action in LParam, and system commands carry the command in
        // WParam.
        WMTray(Msg.LParam);
        Msg.Result = 0;
        break;
    case WM_SYSCOMMAND:
        WMSysCommand(int(Msg.WParam));
        Msg.Result = 0;
        break;
    case WM_QUERYENDSESSION:
        Msg.Result = 1; // the session may end; the window itself stays until the exit
        break;
    case WM_ACTIVEMODULE:
        // With WParam 1 the message carries a widget. A ready frame goes to the desktop; anything
        // else is shown by a module form, which is kept so CloseAllDesktopModules can close it.
        // Otherwise the text is the name of the module to open.
        if (Msg.WParam == 1) {
            if (auto frame = Msg.ObjectAs<QPointer<QWidget>>(); frame && *frame) {
                if (auto *ready = qobject_cast<THalvexCustomFrame *>(frame->data()))
                    DesktopManager()->ActiveModule(ready, ready->Caption, false);
                else if (THalvexModuleForm *window = THalvexModuleForm::ShowModule(frame->data()))
                    FModuleWindows.emplace_back(window);
            }
        } else {
            ActiveModule(Msg.Text.trimmed());
        }
        break;
    case WM_CLOSEMODULE:
        // LParam is the index of the module to close.
        if (THalvexModule *module = ModuleOfTag(int(Msg.LParam)))
            CloseModule(*module, true);
        break;
    case WM_ADDNOTIFY:
    case WM_DELETENOTIFY:
        if (FNotices)
            FNotices->HandleMessage(Msg);
        break;
    case WM_MESSAGEBAR:
        break;
    default:
        break;
    }
}

// ---- Closing, logout and exit ----

TModuleCloseAction THalvexMainForm::CloseModule(THalvexModule &Module, bool ForceClose)
{
    // A module without a frame counts as freed. CloseQuery may change the action, and only mcaFree
    // deletes the frame, later, through the event loop.
    auto *frame = qobject_cast<THalvexCustomFrame *>(Module.Frame.data());
    if (!frame)
        return mcaFree;
    TModuleCloseAction action = mcaFree;
    frame->CloseQuery(this, action, ForceClose);
    if (action == mcaFree)
        frame->deleteLater();
    return action;
}

void THalvexMainForm::CloseAllDesktopModules(bool ForceClose)
{
    // A refusal from a module window's frame calls Abort, as CloseAllModules does; the windows
    // already handled stay closed and the list is not cleared.
    if (FDesktopManager)
        FDesktopManager->CloseAllDesktopModules();
    for (auto &window : FModuleWindows) {
        if (!window)
            continue;
        if (auto *frame = qobject_cast<THalvexCustomFrame *>(window->Frame())) {
            TModuleCloseAction action = mcaFree;
            frame->CloseQuery(this, action, ForceClose);
            if (action == mcaNone)
                Abort();
        }
        window->Close();
    }
    FModuleWindows.clear();
}

void THalvexMainForm::DoBeforeCloseForm(bool ForceClose)
{
    // Sub-main windows opened as module forms close their own contents first. Then this window's
    // desktop modules and pages close, and finally those forms are closed and deleted.
    if (QWidget *focus = focusWidget())
        focus->clearFocus();
    if (!FMainCategory && HalvexModuleHelper)
        for (const auto &module : HalvexModuleHelper->Modules)
            if (auto *sub = qobject_cast<THalvexMainForm *>(module->Form.data()); sub && sub != this)
                sub->DoBeforeCloseForm(ForceClose);
    CloseAllDesktopModules(ForceClose);
    CloseAllModules(ForceClose);
    if (!FMainCategory && HalvexModuleHelper)
        for (const auto &module : HalvexModuleHelper->Modules)
            if (module->Form) {
                module->Form->close();
                module->Form->deleteLater();
                module->Form = nullptr;
            }
}

void THalvexMainForm::CloseAllModules(bool ForceClose)
{
    // FPageChanging keeps the page handler off while each page is made current, so closing does
    // not activate modules. It is reset even when an exception passes through.
    FFrameRefusedClose = false;
    FPageChanging = true; // the page-change handler is off meanwhile
    try {
        // Pages go from the last down, since a closed page may be removed. A refusal is recorded
        // by pagesCateClosePage, and Abort runs only after every page was tried.
        for (int page = pageCategory->count() - 1; page >= 0; --page) {
            pageCategory->setCurrentIndex(page);
            pagesCateClosePage(page, true, ForceClose);
        }
    } catch (...) {
        FPageChanging = false;
        throw;
    }
    FPageChanging = false;
    if (FFrameRefusedClose)
        Abort(); // a page's frame refused: logout or exit stops here
}

bool THalvexMainForm::pagesCateClosePage(int PageIndex, bool FreePage, bool ForceClose)
{
    QWidget *sheet = pageCategory->widget(PageIndex);
    if (!sheet)
        return false;
    // The result is true when the page was hidden or closed.
    const int tag = sheet->property("Tag").toInt();
    // mcaHide moves to a neighbour and hides the tab. mcaClose and mcaFree remove the tab and
    // delete the sheet only when FreePage is set; mcaNone leaves the page.
    const auto finish = [&](TModuleCloseAction action) {
        switch (action) {
        case mcaHide:
            pagesCateSelectNextPage(PageIndex);
            pageCategory->setTabVisible(PageIndex, false);
            return true;
        case mcaClose:
        case mcaFree:
            if (FreePage) {
                pagesCateSelectNextPage(PageIndex);
                pageCategory->removeTab(PageIndex);
                sheet->deleteLater();
            }
            return true;
        case mcaNone:
            break;
        }
        return false;
    };
    // A module page without force only has its frame deactivated, and false comes back. With force
    // the module's own close result decides.
    if (tag >= 0) {
        THalvexCategory *category = CategoryOfTag(tag);
        if (!category || !category->Module)
            return false;
        if (!ForceClose) {
            if (auto *frame = qobject_cast<THalvexCustomFrame *>(category->Module->Frame.data()))
                frame->SetActive(false);
            return false;
        }
        return finish(CloseModule(*category->Module, true));
    }
    // Any other page counts only with exactly one direct frame. A refusal is noted for
    // CloseAllModules. mcaClose detaches the frame so deleting the sheet does not take it along,
    // and mcaFree deletes it later.
    const auto frames = sheet->findChildren<THalvexCustomFrame *>(QString(), Qt::FindDirectChildrenOnly);
    if (frames.size() != 1)
        return false;
    TModuleCloseAction action = mcaFree;
    frames.front()->CloseQuery(this, action, ForceClose);
    if (action == mcaNone) {
        FFrameRefusedClose = true;
        return false;
    }
    if (action == mcaClose)
        frames.front()->setParent(nullptr);
    else if (action == mcaFree)
        frames.front()->deleteLater();
    return finish(action);
}

void THalvexMainForm::pagesCateSelectNextPage(int PageIndex)
{
    // The next page is preferred, and the previous one is used only when at least two pages
    // remain. E.g. with 3 pages, closing page 2 selects page 1.
    if (PageIndex + 1 < pageCategory->count())
        pageCategory->setCurrentIndex(PageIndex + 1);
    else if (pageCategory->count() >= 2 && PageIndex > 0)
        pageCategory->setCurrentIndex(PageIndex - 1);
}

// The window's side of logout and exit.
class THalvexMainFormSteps : public IHalvexSessionEndSteps
{
public:
    explicit THalvexMainFormSteps(THalvexMainForm &Form) : F(Form) {}
    void PostThreadMessage(MessageNumber Msg) override { halvex::msg::PostThreadMessage(Msg); }
    void ProcessMessages() override { QCoreApplication::sendPostedEvents(); }
    // Saves the login state, anchors and which timers ran, then marks the login unavailable and
    // stops both timers. ResumeSession puts back exactly what was saved and restarts only timers
    // that were running.
    void SuspendSession() override
    {
        if (HalvexGlobals) {
            FLoginState = HalvexGlobals->LoginState;
            HalvexGlobals->LoginState = QStringLiteral("unavailable");
        }
        FAnchors = F.FHideFromScrnAnchors;
        F.FHideFromScrnAnchors = 0;
        FMouseWatch = F.TimerCheckMousePos->isActive();
        FTrayFlash = F.tmrTrayFlash->isActive();
        F.TimerCheckMousePos->stop();
        F.tmrTrayFlash->stop();
    }
    void ResumeSession() override
    {
        if (HalvexGlobals)
            HalvexGlobals->LoginState = FLoginState;
        F.FHideFromScrnAnchors = FAnchors;
        if (FMouseWatch)
            F.TimerCheckMousePos->start();
        if (FTrayFlash)
            F.tmrTrayFlash->start();
    }
    void DoBeforeCloseForm(bool ForceClose) override { F.DoBeforeCloseForm(ForceClose); }
    void LoginLogOut() override
    {
        if (THalvexMainForm::LoginLogOutHook)
            THalvexMainForm::LoginLogOutHook();
        else if (HalvexLoginForm)
            HalvexLoginForm->LogOut();
    }
    void AfterLogout() override
    {
        // After logout the window starts over in the full style, the tray flash runs again and the
        // login or main content is shown anew.
        F.FHalvexLayout.OnLayoutTypeChanging = nullptr;
        F.FIsSimpleFormStyle = false;
        if (F.FNotices)
            F.FNotices->AfterLogout();
        F.tmrTrayFlash->start();
        F.ShowForm();
    }
    void RemoveTrayIcon() override
    {
        // Remembers whether the icon was shown, so RestoreTrayIcon brings it back only in that
        // case.
        FHadIcon = Tray().IconShown();
        Tray().DeleteIcon();
    }
    void RestoreTrayIcon() override
    {
        if (FHadIcon)
            F.SetupTrayIcon();
    }
    void FreePlugins() override
    {
        delete HalvexPluginHelper;
        // Nulled after deleting, so later code sees no plugin helper.
        HalvexPluginHelper = nullptr;
    }
    bool NotifyPlugin() override { return HalvexSystemConfig && HalvexSystemConfig->NotifyPlugin(); }
    void DeleteNotifyAtom() override
    {
        const QString atom = QStringLiteral("HALVEX_PLUG_NOTIFY");
        // The atom is deleted only when it exists.
        if (halvex::channel::GlobalFindAtom(atom))
            halvex::channel::GlobalDeleteAtom(atom);
    }
    void Terminate(int ExitCode) override
    {
        // The window hides first. A terminate hook then takes over completely; otherwise the
        // window is deleted later and the event loop ends with the code.
        F.hide();
        if (THalvexMainForm::TerminateHook) {
            THalvexMainForm::TerminateHook(ExitCode);
            return;
        }
        // The host's event loop ends with the code; the host then finalises the packages
        // (database closed, logs flushed) before the process ends.
        F.deleteLater();
        QCoreApplication::exit(ExitCode);
    }

private:
    THalvexMainForm &F;
    QString FLoginState;
    unsigned FAnchors = 0;
    bool FMouseWatch = false;
    bool FTrayFlash = false;
    bool FHadIcon = false;
};

void THalvexMainForm::actLogoutExecute()
{
    // The steps object lives on the stack for the whole logout, which RunHalvexLogout drives.
    THalvexMainFormSteps steps(*this);
    RunHalvexLogout(steps);
}

void THalvexMainForm::actSystemExitExecute()
{
    // Updating counts as over when no query is set. Without a question the exit goes ahead;
    // otherwise anything but Yes cancels it.
    const TExitQuestion question =
        DecideExitQuestion(FUpdateResetFlag, FWaringState, !UpdateOverQuery || UpdateOverQuery(),
                           HalvexGlobals && HalvexGlobals->LoggedIn, FIsConfirmExit);
    if (question != TExitQuestion::None &&
        ShowQuestion(ExitQuestionText(question, ApplicationTitle), mbsYesNo, this) != mrYes)
        return;
    THalvexMainFormSteps steps(*this);
    RunHalvexExit(steps);
}

void THalvexMainForm::ToCoerceClose()
{
    // Turning the warning state off changes the exit question for the quit request that leads
    // here.
    FWaringState = false;
    actSystemExitExecute();
}

// ---- Catalogue changes ----

void THalvexMainForm::ModuleChanged(THalvexModule &Module, TCatalogueChange Change)
{
    Q_UNUSED(Change);
    // A catalogue change updates the module's navigation item, its text only when it is a tool
    // button. Then its menu and tool-bar actions follow, and the home button when the module is
    // "HOME" in any case.
    if (auto *item = qobject_cast<QWidget *>(Module.BarItem.data())) {
        item->setVisible(Module.NavItemVisible());
        item->setEnabled(Module.Enabled());
        if (auto *button = qobject_cast<QToolButton *>(item))
            button->setText(Module.DisplayName());
    }
    for (QObject *object : {Module.MenuItem.data(), Module.ToolBarItem.data()})
        if (auto *action = qobject_cast<QAction *>(object)) {
            action->setVisible(Module.ButtonsShown());
            action->setEnabled(Module.Enabled());
        }
    if (Module.ModuleName.compare(QLatin1String("HOME"), Qt::CaseInsensitive) == 0)
        CheckHomeModule();
}

void THalvexMainForm::CategoryChanged(THalvexCategory &Category, TCatalogueChange Change)
{
    Q_UNUSED(Change);
    // The tab follows the category only when the recorded page still holds the category's own
    // sheet, since pages may have been rebuilt or removed since then.
    if (Category.DirectTabsheet && Category.PageIndex >= 0 && Category.PageIndex < pageCategory->count() &&
        pageCategory->widget(Category.PageIndex) == Category.DirectTabsheet)
        pageCategory->setTabVisible(Category.PageIndex, Category.TabVisible());
    if (auto *group = qobject_cast<THalvexNavBarGroup *>(Category.BarGroup.data()))
        group->setVisible(Category.GroupVisible());
    if (auto *menu = qobject_cast<QMenu *>(Category.MenuGroup.data())) {
        menu->menuAction()->setVisible(Category.MenuItemShown());
        menu->menuAction()->setEnabled(Category.MenuItemEnabled());
    }
}
