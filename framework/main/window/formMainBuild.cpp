/*
 * Builds the main window's actions, widget tree, menus and timers in the fixed sequence that Build
 * drives. The skin is selected first, and the actions are made and wired. The panels are then
 * created outside-in: the centre splitter, its left column (logo area, category pages, bottom
 * bar), then the hidden client panel. After that come the menus and timers, and FormCreate applies
 * the configuration. Each step uses widgets made by earlier ones, such as pnlLeft's layout, the
 * tabLogo sheet and the navigator's pages. The first instance made while no application main
 * window exists takes the application-wide roles in BecomeApplicationMainForm.
 */
#include "framework/main/window/formMain.h"
#include "framework/main/window/formMainEdge.h"
#include "framework/main/window/formMainNavigator.h"
#include "framework/main/window/formMainStatus.h"
#include "framework/main/window/formMainTray.h"

#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/main/dialogs/dlgAbout.h"
#include "framework/main/dialogs/dlgAddNewModule.h"
#include "framework/main/dialogs/dlgCustomLogoManager.h"
#include "framework/main/formMainShared.h"
#include "framework/main/login/formLogin.h"
#include "framework/main/notices/unitMainFormNotices.h"
#include "framework/main/settings/dlgSysSetting.h"
#include "framework/main/widgets/HalvexNavBar.h"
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
using halvex::mainform::rootPath;
using halvex::mainform::toQString;

namespace {

// A child widget named so it can be found by object name; the parent owns it.
QWidget *namedPanel(QWidget *parent, const char *name)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

// A layout installed on the widget with no margins or spacing; the widget owns it.
template <class Layout> Layout *tightLayout(QWidget *on)
{
    auto *layout = new Layout(on);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QString helpFile()
{
    // The help file in the bin folder under the root path.
    return rootPath() + toQString(paths::kBinDir) + QStringLiteral("help.chm");
}

} // namespace

void THalvexMainForm::Build()
{
    SelectConfiguredSkin();
    // Actions must exist before they are connected and before the logo area, whose Home button
    // uses actHome.
    CreateActions();
    ConnectActions();
    ConnectDialogActions();
    // The window's vertical layout, which CreateCenter and CreateClient later reach through
    // layout().
    tightLayout<QVBoxLayout>(this);
    // CreateCenter makes pnlLeft, which the next four steps fill from top to bottom.
    CreateCenter();
    CreateLogoArea();
    CreateLogoStrip();
    CreateCategoryPages();
    CreateBottomBar();
    CreateClient();
    // Menus come after the widgets because they use btnNickName, and the tray menu takes the
    // actions.
    CreateMenus();
    CreateTimers();
    // Last, because it reads the category pages and the window's width.
    FormCreate();
}

void THalvexMainForm::CreateActions()
{
    // Each action is owned by the window and added to it, so shortcuts such as Ctrl+H work on the
    // window; an empty hint leaves the tooltip untouched.
    const auto make = [this](QAction *&action, const char *name, const QString &caption,
                             const QString &hint = QString()) {
        action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        if (!hint.isEmpty())
            action->setToolTip(hint);
        addAction(action);
    };
    make(actSystemExit, "actSystemExit", QStringLiteral("退出(&X)"), QStringLiteral("退出系统"));
    make(actLogout, "actLogout", QStringLiteral("注销"));
    make(actHelpAbout, "actHelpAbout", QStringLiteral("软件信息(&A)"), QStringLiteral("显示版本和版权信息"));
    make(actSystemSetting, "actSystemSetting", QStringLiteral("系统配置(&S)"),
         QStringLiteral("修改系统配置"));
    make(actNetworkSetting, "actNetworkSetting", QString());
    make(actHelpFile, "actHelpFile", QStringLiteral("使用帮助(&H)"), QStringLiteral("打开软件使用帮助"));
    make(actSystemOpen, "actSystemOpen", QStringLiteral("打开(&O)"), QStringLiteral("打开Quessa软件窗口"));
    make(actHome, "actHome", QString(), QStringLiteral("打开首页"));
    actHome->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    make(actLogImg, "actLogImg", QString());
    make(actUserManage, "actUserManage", QString());
    make(actChangeSkin, "actChangeSkin", QString());
    make(actMessageManager, "actMessageManager", QString());
    make(actStyle, "actStyle", QString());
    make(actChangeUserState, "actChangeUserState", QString());
    make(actCategoryManager, "actCategoryManager", QString());
    make(actAddContact, "actAddContact", QString());
}

// The catalogue's and the session's actions.
void THalvexMainForm::ConnectActions()
{
    THalvexMainForm *form = this;
    THalvexMainFormNavigator *navigator = FNavigator.get();
    // Wraps each slot in HalvexGuard, so an exception in the body is caught by the window's guard;
    // the body is moved into the connection.
    const auto guarded = [form](QAction *action, std::function<void()> body) {
        QObject::connect(action, &QAction::triggered, form,
                         [form, body = std::move(body)] { HalvexGuard(form, body); });
    };
    guarded(actSystemExit, [form] { form->actSystemExitExecute(); });
    guarded(actLogout, [form] { form->actLogoutExecute(); });
    guarded(actUserManage, [form] { form->HalvexUserManage(); });
    // Posts a tray left-click to the window itself, so the request takes the same WM_TRAY path as
    // a real tray click.
    QObject::connect(actSystemOpen, &QAction::triggered, form,
                     [form] { PostMessage(HandleOf(form), WM_TRAY, 0, kTrayLeftButtonDown); });
    // Home opens only when the HOME module exists, is enabled and is active; otherwise nothing
    // happens.
    guarded(actHome, [form] {
        THalvexModule *home =
            HalvexModuleHelper ? HalvexModuleHelper->GetModuleByName(QStringLiteral("HOME")) : nullptr;
        if (home && home->Enabled() && home->Active())
            form->ActiveModule(home->ArrayIndex, false);
    });
    // The chosen skin module's tag travels in the action's data. The name is saved as the default
    // only if SelectSkinName took it, which shows as FSkinName now equalling the module's URL.
    guarded(actChangeSkin, [form, navigator] {
        if (THalvexModule *module = navigator->ModuleOfTag(form->actChangeSkin->data().toInt())) {
            form->SelectSkinName(module->URL);
            if (HalvexSystemConfig && form->FSkinName == module->URL)
                HalvexSystemConfig->SetGlobalValue(ConfigKeyName("UI.DEFAULTSKINNAME"), module->URL);
        }
    });
    // The message manager is requested by a thread message rather than handled here.
    QObject::connect(actMessageManager, &QAction::triggered, form,
                     [] { PostThreadMessage(WM_MESSAGEMANAGER); });
}

// The settings, logo, about and help windows of the menus.
void THalvexMainForm::ConnectDialogActions()
{
    THalvexMainForm *form = this;
    // The settings dialog reaches the layout of whichever main window HalvexMainForm names, or
    // null without one.
    THalvexSysSettingDlg::MainLayout = []() -> THalvexLayout * {
        auto *main = qobject_cast<THalvexMainForm *>(HalvexMainForm.data());
        return main ? &main->HalvexLayout() : nullptr;
    };
    const auto guarded = [form](QAction *action, std::function<void()> body) {
        QObject::connect(action, &QAction::triggered, form,
                         [form, body = std::move(body)] { HalvexGuard(form, body); });
    };
    // Both actions open the same dialog, each on its own page.
    guarded(actSystemSetting, [] { ShowHalvexSysSettingDlg(THalvexSysSettingDlg::pgVPN); });
    guarded(actNetworkSetting, [] { ShowHalvexSysSettingDlg(THalvexSysSettingDlg::pgService); });
    guarded(actLogImg, [form] {
        // Made by class name, as every caller of the logo dialog makes it.
        CustomLogoManagerDlg =
            CreateHalvexObjectAs<TCustomLogoManagerDlg>(QStringLiteral("TCustomLogoManagerDlg"), form);
        if (!CustomLogoManagerDlg)
            return;
        // Hands the dialog to THalvexLaterDeleter whichever way the lambda leaves.
        const std::unique_ptr<TCustomLogoManagerDlg, THalvexLaterDeleter> dialog(CustomLogoManagerDlg.data());
        // A cancelled dialog yields an empty name, which ends the action.
        const QString file = dialog->exec() == QDialog::Accepted ? dialog->LogoFileName() : QString();
        CustomLogoManagerDlg = nullptr;
        if (file.isEmpty() || !QFileInfo::exists(file))
            return;
        if (const QPixmap picture(file); !picture.isNull())
            form->imgLogo->setPixmap(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // Only the file's name, not its folder, is stored; ShowConfiguredPictures later reads it
        // from the custom images folder.
        if (HalvexSystemConfig)
            HalvexSystemConfig->SetLogoFileName(QFileInfo(file).fileName());
    });
    guarded(actHelpAbout, [form] {
        // One instance: a second call while it shows brings it to the front.
        if (HalvexAboutDialog && HalvexAboutDialog->isVisible()) {
            HalvexAboutDialog->raise();
            HalvexAboutDialog->activateWindow();
            return;
        }
        // Created once and reused on later calls.
        if (!HalvexAboutDialog)
            HalvexAboutDialog = NewHalvexForm<THalvexAboutDialog>(form);
        HalvexAboutDialog->ShowModal();
    });
    guarded(actHelpFile, [form] {
        // The document is launched only when the file exists, and either failure shows the same
        // message.
        if (!QFileInfo::exists(helpFile()) || !LaunchDocument(helpFile()))
            ShowInfo(QStringLiteral("帮助文档不存在"), form);
    });
}

void THalvexMainForm::CreateCenter()
{
    pnlCenter = namedPanel(this, "pnlCenter");
    auto *centerLayout = new QHBoxLayout(pnlCenter);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    cxsplMain = new QSplitter(Qt::Horizontal, pnlCenter);
    cxsplMain->setObjectName(QStringLiteral("cxsplMain"));
    centerLayout->addWidget(cxsplMain);
    // The splitter takes its panes while they are empty: it measures every pane it is given, and the
    // filled left pane's measure (fonts, tabs, tool buttons) would be taken long before it shows.
    pnlLeft = namedPanel(cxsplMain, "pnlLeft");
    pnlMain = namedPanel(cxsplMain, "pnlMain");
    // The work pane never narrows below 260 pixels when the splitter moves.
    pnlMain->setMinimumWidth(260);
    cxsplMain->addWidget(pnlLeft);
    cxsplMain->addWidget(pnlMain);
    pnlLeft->resize(285, pnlLeft->height());
    tightLayout<QVBoxLayout>(pnlLeft);
    // Stretch 1 gives the centre the window's spare height; pnlClient gets the same stretch but
    // starts hidden.
    static_cast<QBoxLayout *>(layout())->addWidget(pnlCenter, 1);
}

// The logo area's first sheet: logo, nickname, Home, the hidden menu button, the restore images.
void THalvexMainForm::CreateLogoArea()
{
    pnlLogo = namedPanel(pnlLeft, "pnlLogo");
    // The fixed 89-pixel height is the one resizeEvent places the message strip against.
    pnlLogo->setFixedHeight(89);
    auto *pageLayout = new QHBoxLayout(pnlLogo);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    // Two sheets in the order added: index 0 is the logo row (sheetTool), index 1 the narrow strip
    // (tabLogo).
    pageTool = new QStackedWidget(pnlLogo);
    pageTool->setObjectName(QStringLiteral("pageTool"));
    pageLayout->addWidget(pageTool);
    sheetTool = namedPanel(pageTool, "sheetTool");
    tabLogo = namedPanel(pageTool, "tabLogo");
    pageTool->addWidget(sheetTool);
    pageTool->addWidget(tabLogo);
    auto *logoLayout = new QHBoxLayout(sheetTool);
    imgLogo = new QLabel(sheetTool);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setFixedSize(48, 48);
    imgLogo->setToolTip(QStringLiteral("点击弹出系统菜单"));
    // Filtered so that a release on the logo reaches eventFilter, which pops up the main menu.
    imgLogo->installEventFilter(this);
    // Parented to pnlLogo and kept out of every layout; it stays hidden unless
    // ShowConfiguredPictures shows it.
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
    // Also outside any layout; resizeEvent sets its geometry.
    pnlMessageAlter = namedPanel(pnlLogo, "pnlMessageAlter");
    // Both restore images start hidden and are filtered, so a release on either calls
    // ImgRestoreClick.
    for (QLabel **image : {&ImgRestore, &ImgRRestore}) {
        *image = new QLabel(sheetTool);
        (*image)->setObjectName(image == &ImgRestore ? QStringLiteral("ImgRestore")
                                                     : QStringLiteral("ImgRRestore"));
        (*image)->hide();
        (*image)->installEventFilter(this);
    }
    btnMenu = new QToolButton(sheetTool);
    btnMenu->setObjectName(QStringLiteral("btnMenu"));
    btnMenu->hide();
    // Left to right: restore image, logo and nickname, a stretch, then Home, the menu button and
    // the right restore image.
    for (QWidget *widget : std::initializer_list<QWidget *>{ImgRestore, imgLogo, btnNickName})
        logoLayout->addWidget(widget);
    logoLayout->addStretch(1);
    for (QWidget *widget : std::initializer_list<QWidget *>{btnHome, btnMenu, ImgRRestore})
        logoLayout->addWidget(widget);
    pnlLeft->layout()->addWidget(pnlLogo);
}

// The logo area's second sheet, the narrow full style's strip: the menu button and the company.
void THalvexMainForm::CreateLogoStrip()
{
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
    THalvexMainForm *form = this;
    // Both buttons pop up the main menu at the top of the category pages, 112 pixels left of their
    // right edge and clamped at 0; for example, pages 285 wide give x 173.
    for (QToolButton *menuButton : {btnMenu, btnMenu2})
        QObject::connect(menuButton, &QToolButton::clicked, form, [this] {
            const QTabWidget *pages = FNavigator->Pages();
            FNavigator->PopupMainMenu(pages->mapToGlobal(QPoint(std::max(0, pages->width() - 112), 0)));
        });
}

void THalvexMainForm::CreateCategoryPages()
{
    // The navigator creates the pages; stretch 1 gives them the left column's spare height between
    // the logo and the bottom bar.
    static_cast<QBoxLayout *>(pnlLeft->layout())->addWidget(FNavigator->CreatePages(pnlLeft), 1);
}

void THalvexMainForm::CreateBottomBar()
{
    pnlBottomBar = namedPanel(pnlLeft, "pnlBottomBar");
    pnlBottomBar->setFixedHeight(30);
    pnlBottomBar->setToolTip(QStringLiteral("工具条"));
    auto *bottomLayout = new QHBoxLayout(pnlBottomBar);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    // The tool bar goes between the stretches when the catalogue first fills it (BottomToolBar).
    bottomLayout->addStretch(1);
    bottomLayout->addStretch(1);
    pnlLeft->layout()->addWidget(pnlBottomBar);
}

QToolBar *THalvexMainForm::BottomToolBar()
{
    if (barBtTool)
        return barBtTool;
    // Made on first use, not with the window: a tool bar asks the style for its extension button's
    // icon, and that read loads every image plug-in Qt has, long before the login shows the bar.
    barBtTool = new QToolBar(QStringLiteral("底部工具条"), pnlBottomBar);
    barBtTool->setObjectName(QStringLiteral("barBtTool"));
    barBtTool->setIconSize(QSize(24, 24));
    // The skin font the window's skin walk gives tool bars.
    if (const THalvexSkin skin = THalvexSkin::Current(); !skin.FontName.isEmpty())
        ApplyHalvexSkin(barBtTool, skin);
    // Index 1 puts the bar between the two stretches, centring it.
    static_cast<QBoxLayout *>(pnlBottomBar->layout())->insertWidget(1, barBtTool);
    return barBtTool;
}

void THalvexMainForm::CreateClient()
{
    pnlClient = namedPanel(this, "pnlClient");
    auto *clientLayout = new QVBoxLayout(pnlClient);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    // Starts hidden, so only the centre shows at first.
    pnlClient->hide();
    static_cast<QBoxLayout *>(layout())->addWidget(pnlClient, 1);
}

void THalvexMainForm::CreateMenus()
{
    THalvexMainForm *form = this;
    FNavigator->CreateMenus();
    pmState = new QMenu(this);
    pmState->setObjectName(QStringLiteral("pmState"));
    const QStringList states{QStringLiteral("空闲"), QStringLiteral("请勿打扰"), QStringLiteral("暂时离开"),
                             QStringLiteral("离开"), QStringLiteral("显示为脱机")};
    // Each entry's tag is its index, 0 to 4, in list order.
    for (int tag = 0; tag < states.size(); ++tag) {
        QAction *state = pmState->addAction(states[tag]);
        state->setData(tag);
        // The state action learns which entry was chosen.
        QObject::connect(state, &QAction::triggered, form, [form, tag] {
            form->actChangeUserState->setData(tag);
            form->actChangeUserState->trigger();
        });
    }
    // The state menu pops up 8 pixels in from the nickname button and 2 below it.
    QObject::connect(btnNickName, &QToolButton::clicked, form, [form] {
        form->pmState->popup(form->btnNickName->mapToGlobal(QPoint(8, form->btnNickName->height() + 2)));
    });
    // The tray menu takes these five actions in this order.
    FTray->BuildMenu({actHelpAbout, actSystemSetting, actHelpFile, actSystemOpen, actSystemExit});
}

void THalvexMainForm::CreateTimers()
{
    THalvexMainForm *form = this;
    // Each timer is parented to the window and is not started here.
    const auto timer = [form](QTimer *&timer, int interval) {
        timer = new QTimer(form);
        timer->setInterval(interval);
    };
    // After each start, it fires once after 500 ms.
    timer(TimerAfterShowMainForm, 500);
    TimerAfterShowMainForm->setObjectName(QStringLiteral("TimerAfterShowMainForm"));
    TimerAfterShowMainForm->setSingleShot(true);
    FEdge->Watch();
    QObject::connect(TimerAfterShowMainForm, &QTimer::timeout, form, [form] {
        HalvexGuard(form, [form] {
            if (form->OnAfterShowMainform)
                form->OnAfterShowMainform(form);
        });
    });
}

void THalvexMainForm::FormCreate()
{
    // Any value other than false, compared case-insensitively, keeps the login showing on
    // auto-login.
    FIsShowLoginFormWhenAutoLogin =
        globalValue(ConfigKeyName("UI.SHOWLOGFORMWHENAUTOLOGIN")).toLower() != QLatin1String("false");
    ShowConfiguredPictures();
    InstallMessageEventHandlerHook();
    FStatus->StartUpdateWatch();
    if (HalvexSystemConfig) {
        setWindowTitle(HalvexSystemConfig->UIMainTitle());
        // The category tabs go on the left side when configured.
        if (HalvexSystemConfig->UICategoryPageLeftTab())
            FNavigator->Pages()->setTabPosition(QTabWidget::West);
    }
    // Marked explicitly: the first instance while the application has none becomes the main
    // window; every later one (a sub-main window) leaves the application's objects alone.
    if (!ApplicationMainForm())
        BecomeApplicationMainForm();
    // Positioned from configuration; the left comes from the width the build gave the window.
    if (HalvexSystemConfig)
        move(HalvexSystemConfig->CalcMFromIniLeftByIniRight(width()), HalvexSystemConfig->FormInitTop());
}

// The style sheet of the configured skin, set before the window's widgets exist: set after them, it
// sends each one a style change, and the splitter's answer measures fonts and panes long before any
// of them shows.
void THalvexMainForm::SelectConfiguredSkin()
{
    const QString skin = globalValue(ConfigKeyName("UI.DEFAULTSKINNAME"));
    // An empty configured name falls back to a built-in default skin name.
    SelectSkinName(skin.isEmpty() ? QStringLiteral("Office2007Blue") : skin);
}

// The top picture and the logo, relative to the root whatever the working folder is.
void THalvexMainForm::ShowConfiguredPictures()
{
    // Shown only when the setting reads true, compared case-insensitively; any other value hides
    // it.
    imgTopBaseBmp->setVisible(globalValue(ConfigKeyName("UI.SHOWMAINFORMTOPBASEBMP")).toLower() ==
                              QLatin1String("true"));
    // isVisibleTo(this) reads the flag set just above, even though the window itself is not shown
    // yet.
    if (imgTopBaseBmp->isVisibleTo(this)) {
        const QPixmap base(rootPath() + toQString(paths::kMainTopBaseBmpFile));
        if (!base.isNull())
            imgTopBaseBmp->setPixmap(base);
    }
    const QString logo = HalvexSystemConfig ? HalvexSystemConfig->LogoFileName() : QString();
    // A name holding a slash or backslash is refused, so only files directly in the custom images
    // folder are read.
    if (!logo.isEmpty() && !logo.contains(QLatin1Char('/')) && !logo.contains(QLatin1Char('\\'))) {
        const QPixmap picture = ReadPicture(rootPath() + toQString(paths::kCustomImagesDir) + logo);
        if (!picture.isNull())
            imgLogo->setPixmap(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

void THalvexMainForm::BecomeApplicationMainForm()
{
    THalvexMainForm *form = this;
    // Marks this instance as the main window, which makes the destructor undo the registrations
    // below.
    FIsMainWindow = true;
    SetApplicationMainForm(form);
    if (!HalvexMainForm)
        HalvexMainForm = form;
    TCatchersMit::SetMainFormDestroyingQuery([] { return THalvexMainForm::MainFormDestroying; });
    if (MessageEventHandler)
        MessageEventHandler->RegisterMessageEvent(
            QString::fromLatin1(kUpdateAfterResetExitEvent), [](THalvexMessageParameter *) {
                if (auto *main = qobject_cast<THalvexMainForm *>(HalvexMainForm.data())) {
                    // The flag is raised before the exit so the closer sees the reset.
                    main->SetUpdateResetFlag(true);
                    main->actSystemExitExecute();
                }
            });
    SetHalvexMainFormPort(form);
    // A quit request (a second program, the loader's reset) ends the run through the exit that
    // asks nothing, instead of closing windows that refuse to close.
    qApp->installEventFilter(form);
    // Notices are made only here, so sub-main windows have none.
    FNotices = std::make_unique<THalvexMainFormNotices>(pnlMessageAlter, [] { return ApplicationTitle; });
    SetupTrayIcon();
    // The flash tick reaches the notices, which exist because they were made just above.
    FTray->StartFlash([form] { form->Notices()->FlashTick(); });
}
