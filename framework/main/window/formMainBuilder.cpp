/*
 * Builds the main window's widgets and actions in one pass run by Build, which calls the private
 * sections in a fixed order: skin, actions and their handlers, the centre splitter with its left
 * column, the hidden client panel, menus, the timer, pictures and caption. Each section stores
 * what it creates in the shared widgets struct W, and later sections read those pointers, so the
 * order inside Build must hold. Handlers capture plain pointers to the window, navigator, tray and
 * W rather than the builder, so they need those objects alive, not the builder.
 */
#include "framework/main/window/formMainBuilder.h"
#include "framework/main/window/formMainNavigator.h"
#include "framework/main/window/formMainSide.h"
#include "framework/main/window/formMainTray.h"
#include "framework/main/window/formMainWidgets.h"

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/main/dialogs/dlgAbout.h"
#include "framework/main/dialogs/dlgCustomLogoManager.h"
#include "framework/main/formMainShared.h"
#include "framework/main/settings/dlgSysSetting.h"
#include "platform/HalvexPaths.h"
#include "platform/qt/HalvexMessages.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace halvex::msg;
namespace paths = halvex::platform::paths;
using halvex::mainform::globalValue;
using halvex::mainform::rootPath;
using halvex::mainform::toQString;

namespace {

// Creates an empty child widget with an object name, so style sheets and findChild lookups can
// address it; the parent owns it and deletes it.
QWidget *namedPanel(QWidget *parent, const char *name)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

// Installs a layout of the given type on the widget with no margins and no spacing, so nested
// panels sit edge to edge; the widget owns the layout.
template <class Layout> Layout *tightLayout(QWidget *on)
{
    auto *layout = new Layout(on);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// Built from the root path on every call rather than kept, so the handler below always checks the
// current root.
QString helpFile()
{
    return rootPath() + toQString(paths::kBinDir) + QStringLiteral("help.chm");
}

// An action's handler, guarded like every handler of the window.
void guarded(QWidget *form, QAction *action, std::function<void()> body)
{
    // With the form as connection context, the handler is disconnected when the window is
    // destroyed; the body is moved in, so each action keeps its own copy and every run goes
    // through HalvexGuard.
    QObject::connect(action, &QAction::triggered, form,
                     [form, body = std::move(body)] { HalvexGuard(form, body); });
}

} // namespace

// Keeps references only: the side, widgets, navigator and tray must outlive the builder, and
// outlive every handler Build connects.
THalvexMainFormBuilder::THalvexMainFormBuilder(IHalvexMainFormSide &Side, THalvexMainFormWidgets &Widgets,
                                               TCommands Commands, THalvexMainFormNavigator &Navigator,
                                               THalvexMainFormTray &Tray)
    : FSide(Side), FCommands(std::move(Commands)), FNavigator(Navigator), FTray(Tray), W(Widgets)
{
}

void THalvexMainFormBuilder::Build()
{
    // The style sheet of the configured skin, set before the window's widgets exist: set after them, it
    // sends each one a style change, and the splitter's answer measures fonts and panes long before any
    // of them shows.
    const QString skin = globalValue(ConfigKeyName("UI.DEFAULTSKINNAME"));
    // An empty configured name falls back to a fixed default skin; the accept flag SelectSkinName
    // returns is ignored here, unlike in the change-skin action.
    FCommands.SelectSkinName(skin.isEmpty() ? QStringLiteral("Office2007Blue") : skin);
    // Actions exist before any widget because later steps take them by pointer: btnHome uses
    // actHome as its default action and the tray menu takes five of them.
    CreateActions();
    ConnectActions();
    ConnectDialogActions();
    W.FormLayout = tightLayout<QVBoxLayout>(&FSide.Window());
    // The window takes the size it is given (the simple style's configured size): what does not fit
    // is cut, the window is never widened by its widgets' minimums.
    W.FormLayout->setSizeConstraint(QLayout::SetNoConstraint);
    // CreateCenter makes pnlLeft and LeftLayout, which the next three steps and the navigator's
    // pages need, so it must come first; the column then reads logo area, pages, bottom bar from
    // top to bottom.
    CreateCenter();
    CreateLogoArea();
    CreateLogoStrip();
    // Stretch 1 makes the pages absorb the column's spare height between the fixed 89-pixel logo
    // area and the fixed 30-pixel bottom bar.
    W.LeftLayout->addWidget(FNavigator.CreatePages(W.pnlLeft), 1);
    CreateBottomBar();
    // The client panel joins the form layout after the centre with the same stretch; it starts
    // hidden, so until shown the centre fills the window.
    CreateClient();
    CreateMenus();
    // A 500 ms single-shot timer parented to the window; Build neither starts it nor connects its
    // timeout.
    W.TimerAfterShowMainForm = new QTimer(&FSide.Window());
    W.TimerAfterShowMainForm->setObjectName(QStringLiteral("TimerAfterShowMainForm"));
    W.TimerAfterShowMainForm->setInterval(500);
    W.TimerAfterShowMainForm->setSingleShot(true);
    // Reads imgTopBaseBmp and imgLogo, so it has to follow CreateLogoArea.
    ShowConfiguredPictures();
    // Without a system config the window keeps its default title and the pages keep their tabs on
    // top.
    if (HalvexSystemConfig) {
        FSide.Window().setWindowTitle(HalvexSystemConfig->UIMainTitle());
        // Pages() exists at this point because CreatePages ran above.
        if (HalvexSystemConfig->UICategoryPageLeftTab())
            FNavigator.Pages()->setTabPosition(QTabWidget::West);
    }
}

void THalvexMainFormBuilder::CreateActions()
{
    QWidget &form = FSide.Window();
    // Each action is parented to and added on the form, so a shortcut such as Ctrl+H on Home works
    // while the window is active even if no visible widget carries it; an empty hint leaves the
    // tooltip unset.
    const auto make = [&form](QAction *&action, const char *name, const QString &caption,
                              const QString &hint = QString()) {
        action = new QAction(caption, &form);
        action->setObjectName(QString::fromLatin1(name));
        if (!hint.isEmpty())
            action->setToolTip(hint);
        form.addAction(action);
    };
    make(W.actSystemExit, "actSystemExit", QStringLiteral("退出(&X)"), QStringLiteral("退出系统"));
    make(W.actLogout, "actLogout", QStringLiteral("注销"));
    make(W.actHelpAbout, "actHelpAbout", QStringLiteral("软件信息(&A)"),
         QStringLiteral("显示版本和版权信息"));
    make(W.actSystemSetting, "actSystemSetting", QStringLiteral("系统配置(&S)"),
         QStringLiteral("修改系统配置"));
    // Actions made with an empty caption are identified here only by their object name.
    make(W.actNetworkSetting, "actNetworkSetting", QString());
    make(W.actHelpFile, "actHelpFile", QStringLiteral("使用帮助(&H)"), QStringLiteral("打开软件使用帮助"));
    make(W.actSystemOpen, "actSystemOpen", QStringLiteral("打开(&O)"), QStringLiteral("打开Quessa软件窗口"));
    make(W.actHome, "actHome", QString(), QStringLiteral("打开首页"));
    W.actHome->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    make(W.actLogImg, "actLogImg", QString());
    make(W.actUserManage, "actUserManage", QString());
    make(W.actChangeSkin, "actChangeSkin", QString());
    make(W.actMessageManager, "actMessageManager", QString());
    make(W.actStyle, "actStyle", QString());
    make(W.actChangeUserState, "actChangeUserState", QString());
    make(W.actCategoryManager, "actCategoryManager", QString());
    make(W.actAddContact, "actAddContact", QString());
}

// The catalogue's and the session's actions.
void THalvexMainFormBuilder::ConnectActions()
{
    // Copies of the builder's references are captured, not this, so the handlers do not depend on
    // the builder object after Build.
    QWidget *form = &FSide.Window();
    IHalvexMainFormSide *side = &FSide;
    THalvexMainFormNavigator *navigator = &FNavigator;
    THalvexMainFormTray *tray = &FTray;
    QAction *changeSkin = W.actChangeSkin;
    guarded(form, W.actSystemExit, [side] { side->SystemExit(); });
    // The command objects are copied into the connections now; replacing FCommands afterwards does
    // not change these actions.
    guarded(form, W.actLogout, FCommands.Logout);
    guarded(form, W.actUserManage, FCommands.UserManage);
    // The restore a tray click does, at once.
    guarded(form, W.actSystemOpen, [tray] { tray->WMTray(kTrayLeftButtonDown); });
    // Home opens only when a module named HOME exists and is both enabled and active; otherwise
    // the shortcut does nothing.
    guarded(form, W.actHome, [side] {
        THalvexModule *home =
            HalvexModuleHelper ? HalvexModuleHelper->GetModuleByName(QStringLiteral("HOME")) : nullptr;
        if (home && home->Enabled() && home->Active())
            side->ActiveModule(home->ArrayIndex, false);
    });
    // The skin comes from the action's data, read at trigger time as a module tag, so whoever
    // triggers it must set that tag first; the module's URL is the skin name, saved as the default
    // only when SelectSkinName accepts it, and a tag with no module does nothing.
    guarded(form, W.actChangeSkin, [select = FCommands.SelectSkinName, navigator, changeSkin] {
        if (THalvexModule *module = navigator->ModuleOfTag(changeSkin->data().toInt()))
            if (select(module->URL) && HalvexSystemConfig)
                HalvexSystemConfig->SetGlobalValue(ConfigKeyName("UI.DEFAULTSKINNAME"), module->URL);
    });
    // This connection has no HalvexGuard: it only posts a message and opens nothing directly.
    QObject::connect(W.actMessageManager, &QAction::triggered, form,
                     [] { PostThreadMessage(WM_MESSAGEMANAGER); });
}

// The settings, logo, about and help windows of the menus.
void THalvexMainFormBuilder::ConnectDialogActions()
{
    QWidget *form = &FSide.Window();
    // Both settings actions open the same dialog, each on a different starting page.
    guarded(form, W.actSystemSetting, [] { ShowHalvexSysSettingDlg(THalvexSysSettingDlg::pgVPN); });
    guarded(form, W.actNetworkSetting, [] { ShowHalvexSysSettingDlg(THalvexSysSettingDlg::pgService); });
    THalvexMainFormWidgets *widgets = &W;
    guarded(form, W.actLogImg, [form, widgets] {
        // Made by class name, as every caller of the logo dialog makes it.
        CustomLogoManagerDlg =
            CreateHalvexObjectAs<TCustomLogoManagerDlg>(QStringLiteral("TCustomLogoManagerDlg"), form);
        if (!CustomLogoManagerDlg)
            return;
        // The later-deleter owner disposes of the dialog on every way out of the lambda, an
        // exception from exec included; the global is cleared right after exec, so nothing reaches
        // the dialog through it while it is being disposed.
        const std::unique_ptr<TCustomLogoManagerDlg, THalvexLaterDeleter> dialog(CustomLogoManagerDlg.data());
        // A rejected dialog gives an empty name, which returns below without touching the logo or
        // the config.
        const QString file = dialog->exec() == QDialog::Accepted ? dialog->LogoFileName() : QString();
        CustomLogoManagerDlg = nullptr;
        // A chosen file that no longer exists is ignored the same way.
        if (file.isEmpty() || !QFileInfo::exists(file))
            return;
        // Scaled to fit 48 by 48 with its ratio kept, so a 200x100 picture becomes 48x24 inside
        // the label's fixed size.
        if (const QPixmap picture(file); !picture.isNull())
            widgets->imgLogo->setPixmap(
                picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // Only the bare file name is stored; ShowConfiguredPictures looks it up under the custom
        // images folder and refuses any name that contains a path separator.
        if (HalvexSystemConfig)
            HalvexSystemConfig->SetLogoFileName(QFileInfo(file).fileName());
    });
    guarded(form, W.actHelpAbout, [form] {
        // One instance: a second call while it shows brings it to the front.
        if (HalvexAboutDialog && HalvexAboutDialog->isVisible()) {
            HalvexAboutDialog->raise();
            HalvexAboutDialog->activateWindow();
            return;
        }
        // Created once and kept in the global, so later calls only show the same dialog again.
        if (!HalvexAboutDialog)
            HalvexAboutDialog = NewHalvexForm<THalvexAboutDialog>(form);
        HalvexAboutDialog->ShowModal();
    });
    guarded(form, W.actHelpFile, [form] {
        // A missing file and a failed launch both end in the same message.
        if (!QFileInfo::exists(helpFile()) || !LaunchDocument(helpFile()))
            ShowInfo(QStringLiteral("帮助文档不存在"), form);
    });
}

void THalvexMainFormBuilder::CreateCenter()
{
    QWidget &form = FSide.Window();
    W.pnlCenter = namedPanel(&form, "pnlCenter");
    auto *centerLayout = new QHBoxLayout(W.pnlCenter);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    W.cxsplMain = new QSplitter(Qt::Horizontal, W.pnlCenter);
    W.cxsplMain->setObjectName(QStringLiteral("cxsplMain"));
    centerLayout->addWidget(W.cxsplMain);
    // The splitter takes its panes while they are empty: it measures every pane it is given, and the
    // filled left pane's measure (fonts, tabs, tool buttons) would be taken long before it shows.
    W.pnlLeft = namedPanel(W.cxsplMain, "pnlLeft");
    W.pnlMain = namedPanel(W.cxsplMain, "pnlMain");
    // The main pane does not shrink below 260 pixels when the splitter is dragged.
    W.pnlMain->setMinimumWidth(260);
    W.cxsplMain->addWidget(W.pnlLeft);
    W.cxsplMain->addWidget(W.pnlMain);
    // Gives the left pane a 285-pixel starting width while it is still empty; its height stays as
    // it is.
    W.pnlLeft->resize(285, W.pnlLeft->height());
    W.LeftLayout = tightLayout<QVBoxLayout>(W.pnlLeft);
    // Stretch 1 lets the centre take the window's spare height.
    W.FormLayout->addWidget(W.pnlCenter, 1);
}

// The logo area's first sheet: logo, nickname, Home, the hidden menu button, the restore images.
void THalvexMainFormBuilder::CreateLogoArea()
{
    QWidget &form = FSide.Window();
    W.pnlLogo = namedPanel(W.pnlLeft, "pnlLogo");
    // The fixed 89-pixel height keeps the logo area from growing with the column.
    W.pnlLogo->setFixedHeight(89);
    auto *pageLayout = new QHBoxLayout(W.pnlLogo);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    // The stack starts on sheetTool because it is added first; tabLogo is filled by
    // CreateLogoStrip.
    W.pageTool = new QStackedWidget(W.pnlLogo);
    W.pageTool->setObjectName(QStringLiteral("pageTool"));
    pageLayout->addWidget(W.pageTool);
    W.sheetTool = namedPanel(W.pageTool, "sheetTool");
    W.tabLogo = namedPanel(W.pageTool, "tabLogo");
    W.pageTool->addWidget(W.sheetTool);
    W.pageTool->addWidget(W.tabLogo);
    auto *logoLayout = new QHBoxLayout(W.sheetTool);
    W.imgLogo = new QLabel(W.sheetTool);
    W.imgLogo->setObjectName(QStringLiteral("imgLogo"));
    W.imgLogo->setFixedSize(48, 48);
    W.imgLogo->setToolTip(QStringLiteral("点击弹出系统菜单"));
    // The window filters the logo's events, so clicks on it reach the window's event filter
    // instead of staying with the label.
    W.imgLogo->installEventFilter(&form);
    // Parented to the panel, kept out of every layout and hidden until ShowConfiguredPictures
    // decides from the config.
    W.imgTopBaseBmp = new QLabel(W.pnlLogo);
    W.imgTopBaseBmp->setObjectName(QStringLiteral("imgTopBaseBmp"));
    W.imgTopBaseBmp->hide();
    W.btnNickName = new QToolButton(W.sheetTool);
    W.btnNickName->setObjectName(QStringLiteral("btnNickName"));
    W.btnNickName->setText(QStringLiteral("[脱机]"));
    W.btnHome = new QToolButton(W.sheetTool);
    W.btnHome->setObjectName(QStringLiteral("btnHome"));
    W.btnHome->setDefaultAction(W.actHome);
    // Starts hidden; whether it shows is decided later from the home module's state.
    W.btnHome->hide();
    // Created with no layout and no content.
    W.pnlMessageAlter = namedPanel(W.pnlLogo, "pnlMessageAlter");
    // Both restore images are made the same way; the name is picked by comparing the loop's
    // pointer with the field's address, and the window filters their events as it does the logo's.
    for (QLabel **image : {&W.ImgRestore, &W.ImgRRestore}) {
        *image = new QLabel(W.sheetTool);
        (*image)->setObjectName(image == &W.ImgRestore ? QStringLiteral("ImgRestore")
                                                       : QStringLiteral("ImgRRestore"));
        (*image)->hide();
        (*image)->installEventFilter(&form);
    }
    W.btnMenu = new QToolButton(W.sheetTool);
    W.btnMenu->setObjectName(QStringLiteral("btnMenu"));
    W.btnMenu->hide();
    // The stretch between the two groups pushes Home, the menu button and the right restore image
    // to the right edge, with the left restore image, logo and nickname on the left.
    for (QWidget *widget : std::initializer_list<QWidget *>{W.ImgRestore, W.imgLogo, W.btnNickName})
        logoLayout->addWidget(widget);
    logoLayout->addStretch(1);
    for (QWidget *widget : std::initializer_list<QWidget *>{W.btnHome, W.btnMenu, W.ImgRRestore})
        logoLayout->addWidget(widget);
    // Added first, so the logo area sits above the navigator's pages.
    W.LeftLayout->addWidget(W.pnlLogo);
}

// The logo area's second sheet, the narrow full style's strip: the menu button and the company.
void THalvexMainFormBuilder::CreateLogoStrip()
{
    auto *stripLayout = new QHBoxLayout(W.tabLogo);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(2);
    W.btnMenu2 = new QToolButton(W.tabLogo);
    W.btnMenu2->setObjectName(QStringLiteral("btnMenu2"));
    W.btnMenu2->setAutoRaise(true);
    W.btnMenu2->setToolTip(QStringLiteral("点击弹出系统菜单"));
    W.lblTaxCaption = new QLabel(W.tabLogo);
    W.lblTaxCaption->setObjectName(QStringLiteral("lblTaxCaption"));
    stripLayout->addWidget(W.btnMenu2);
    // Stretch 1 gives the caption the rest of the strip.
    stripLayout->addWidget(W.lblTaxCaption, 1);
    THalvexMainFormNavigator *navigator = &FNavigator;
    // Both menu buttons pop the same main menu at the top of the pages, 112 pixels in from their
    // right edge and clamped at 0: pages 300 wide give x 188, pages 80 wide give 0. Pages() is
    // read at click time, when CreatePages has already run.
    for (QToolButton *menuButton : {W.btnMenu, W.btnMenu2})
        QObject::connect(menuButton, &QToolButton::clicked, &FSide.Window(), [navigator] {
            const QTabWidget *pages = navigator->Pages();
            navigator->PopupMainMenu(pages->mapToGlobal(QPoint(std::max(0, pages->width() - 112), 0)));
        });
}

void THalvexMainFormBuilder::CreateBottomBar()
{
    W.pnlBottomBar = namedPanel(W.pnlLeft, "pnlBottomBar");
    W.pnlBottomBar->setFixedHeight(30);
    W.pnlBottomBar->setToolTip(QStringLiteral("工具条"));
    W.BottomBarLayout = new QHBoxLayout(W.pnlBottomBar);
    W.BottomBarLayout->setContentsMargins(0, 0, 0, 0);
    // The tool bar goes between the stretches when the catalogue first fills it (BottomToolBar).
    W.BottomBarLayout->addStretch(1);
    // With a stretch on each side, the tool bar inserted between them stays centred in the bottom
    // bar.
    W.BottomBarLayout->addStretch(1);
    W.LeftLayout->addWidget(W.pnlBottomBar);
}

void THalvexMainFormBuilder::CreateClient()
{
    QWidget &form = FSide.Window();
    W.pnlClient = namedPanel(&form, "pnlClient");
    auto *clientLayout = new QVBoxLayout(W.pnlClient);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    // Hidden from the start, so the centre panel alone fills the window until the client panel is
    // shown.
    W.pnlClient->hide();
    W.FormLayout->addWidget(W.pnlClient, 1);
}

void THalvexMainFormBuilder::CreateMenus()
{
    QWidget *form = &FSide.Window();
    // The navigator's menus are built before the state menu and before the tray menu.
    FNavigator.CreateMenus();
    W.pmState = new QMenu(form);
    W.pmState->setObjectName(QStringLiteral("pmState"));
    const QStringList states{QStringLiteral("空闲"), QStringLiteral("请勿打扰"), QStringLiteral("暂时离开"),
                             QStringLiteral("离开"), QStringLiteral("显示为脱机")};
    QAction *changeUserState = W.actChangeUserState;
    // Each entry's index (0 to 4) is its tag, stored as the entry's data and, on click, copied
    // into the state action's data before triggering it, so that action's handler reads the choice
    // from its own data; the fourth entry, for example, sets 3.
    for (int tag = 0; tag < states.size(); ++tag) {
        QAction *state = W.pmState->addAction(states[tag]);
        state->setData(tag);
        // The state action learns which entry was chosen.
        QObject::connect(state, &QAction::triggered, form, [changeUserState, tag] {
            changeUserState->setData(tag);
            changeUserState->trigger();
        });
    }
    QMenu *menu = W.pmState;
    QToolButton *nickName = W.btnNickName;
    // The state menu opens 8 pixels right of and 2 pixels below the nickname button's bottom-left
    // corner.
    QObject::connect(nickName, &QToolButton::clicked, form, [menu, nickName] {
        menu->popup(nickName->mapToGlobal(QPoint(8, nickName->height() + 2)));
    });
    // The tray menu reuses these same action objects, so disabling or relabelling one shows in
    // both places.
    FTray.BuildMenu({W.actHelpAbout, W.actSystemSetting, W.actHelpFile, W.actSystemOpen, W.actSystemExit});
}

// The top picture and the logo, relative to the root whatever the working folder is.
void THalvexMainFormBuilder::ShowConfiguredPictures()
{
    // Only the text true, in any case, shows the top picture; any other value, empty included,
    // hides it.
    W.imgTopBaseBmp->setVisible(globalValue(ConfigKeyName("UI.SHOWMAINFORMTOPBASEBMP")).toLower() ==
                                QLatin1String("true"));
    // isVisibleTo checks the flag just set against the window, which is not shown yet, where
    // isVisible would still be false.
    if (W.imgTopBaseBmp->isVisibleTo(&FSide.Window())) {
        const QPixmap base(rootPath() + toQString(paths::kMainTopBaseBmpFile));
        if (!base.isNull())
            W.imgTopBaseBmp->setPixmap(base);
    }
    const QString logo = HalvexSystemConfig ? HalvexSystemConfig->LogoFileName() : QString();
    // A name containing a slash or backslash is skipped, so only files directly inside the custom
    // images folder load.
    if (!logo.isEmpty() && !logo.contains(QLatin1Char('/')) && !logo.contains(QLatin1Char('\\'))) {
        const QPixmap picture = ReadPicture(rootPath() + toQString(paths::kCustomImagesDir) + logo);
        // An unreadable picture leaves the label unchanged.
        if (!picture.isNull())
            W.imgLogo->setPixmap(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}
