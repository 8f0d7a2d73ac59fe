#include "framework/main/window/formMain.h"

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

// Builds the window's actions and widgets and runs its creation steps.
class THalvexMainFormBuilder
{
public:
    explicit THalvexMainFormBuilder(THalvexMainForm &Form) : F(Form) {}
    void Build();

private:
    void CreateActions();
    void ConnectActions();
    void ConnectDialogActions();
    void CreateCenter();
    void CreateLogoArea();
    void CreateLogoStrip();
    void CreateCategoryPages();
    void CreateBottomBar();
    void CreateClient();
    void CreateMenus();
    void CreateTimers();
    void FormCreate();
    void SelectConfiguredSkin();
    void ShowConfiguredPictures();
    void BecomeApplicationMainForm();

    THalvexMainForm &F;
};

void BuildHalvexMainForm(THalvexMainForm &Form)
{
    THalvexMainFormBuilder(Form).Build();
}

namespace {

QWidget *namedPanel(QWidget *parent, const char *name)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

template <class Layout> Layout *tightLayout(QWidget *on)
{
    auto *layout = new Layout(on);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QString helpFile()
{
    return rootPath() + toQString(paths::kBinDir) + QStringLiteral("help.chm");
}

} // namespace

void THalvexMainFormBuilder::Build()
{
    SelectConfiguredSkin();
    CreateActions();
    ConnectActions();
    ConnectDialogActions();
    tightLayout<QVBoxLayout>(&F);
    CreateCenter();
    CreateLogoArea();
    CreateLogoStrip();
    CreateCategoryPages();
    CreateBottomBar();
    CreateClient();
    CreateMenus();
    CreateTimers();
    FormCreate();
}

void THalvexMainFormBuilder::CreateActions()
{
    const auto make = [this](QAction *&action, const char *name, const QString &caption,
                             const QString &hint = QString()) {
        action = new QAction(caption, &F);
        action->setObjectName(QString::fromLatin1(name));
        if (!hint.isEmpty())
            action->setToolTip(hint);
        F.addAction(action);
    };
    make(F.actNewModule, "actNewModule", QStringLiteral("新建导航"));
    make(F.actEditModule, "actEditModule", QStringLiteral("编辑导航"));
    make(F.actDeleteModule, "actDeleteModule", QStringLiteral("删除导航"));
    make(F.actHideModule, "actHideModule", QStringLiteral("隐藏功能"), QStringLiteral("将选中的功能隐藏"));
    make(F.actActiveAllModules, "actActiveAllModules", QStringLiteral("显示全部功能"),
         QStringLiteral("显示当前栏目的所有隐藏功能"));
    make(F.actSystemExit, "actSystemExit", QStringLiteral("退出(&X)"), QStringLiteral("退出系统"));
    make(F.actLogout, "actLogout", QStringLiteral("注销"));
    make(F.actHelpAbout, "actHelpAbout", QStringLiteral("软件信息(&A)"),
         QStringLiteral("显示版本和版权信息"));
    make(F.actSystemSetting, "actSystemSetting", QStringLiteral("系统配置(&S)"),
         QStringLiteral("修改系统配置"));
    make(F.actNetworkSetting, "actNetworkSetting", QString());
    make(F.actHelpFile, "actHelpFile", QStringLiteral("使用帮助(&H)"), QStringLiteral("打开软件使用帮助"));
    make(F.actSystemOpen, "actSystemOpen", QStringLiteral("打开(&O)"), QStringLiteral("打开Quessa软件窗口"));
    make(F.actHome, "actHome", QString(), QStringLiteral("打开首页"));
    F.actHome->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    make(F.actLogImg, "actLogImg", QString());
    make(F.actUserManage, "actUserManage", QString());
    make(F.actChangeSkin, "actChangeSkin", QString());
    make(F.actMessageManager, "actMessageManager", QString());
    make(F.actStyle, "actStyle", QString());
    make(F.actChangeUserState, "actChangeUserState", QString());
    make(F.actCategoryManager, "actCategoryManager", QString());
    make(F.actAddContact, "actAddContact", QString());
}

// The catalogue's and the session's actions.
void THalvexMainFormBuilder::ConnectActions()
{
    THalvexMainForm *form = &F;
    THalvexMainFormNavigator *navigator = &F.Navigator();
    const auto guarded = [form](QAction *action, std::function<void()> body) {
        QObject::connect(action, &QAction::triggered, form,
                         [form, body = std::move(body)] { HalvexGuard(form, body); });
    };
    guarded(F.actDeleteModule, [navigator] { navigator->DeleteModule(); });
    guarded(F.actHideModule, [form, navigator] {
        if (navigator->ModuleOfTag(form->actHideModule->data().toInt()))
            HalvexModuleHelper->SaveModuleActive(form->actHideModule->data().toInt(), false);
    });
    guarded(F.actActiveAllModules, [navigator] { navigator->ActiveAllModules(); });
    guarded(F.actSystemExit, [form] { form->actSystemExitExecute(); });
    guarded(F.actLogout, [form] { form->actLogoutExecute(); });
    guarded(F.actUserManage, [form] { form->HalvexUserManage(); });
    QObject::connect(F.actSystemOpen, &QAction::triggered, form,
                     [form] { PostMessage(HandleOf(form), WM_TRAY, 0, kTrayLeftButtonDown); });
    guarded(F.actHome, [form] {
        THalvexModule *home =
            HalvexModuleHelper ? HalvexModuleHelper->GetModuleByName(QStringLiteral("HOME")) : nullptr;
        if (home && home->Enabled() && home->Active())
            form->ActiveModule(home->ArrayIndex, false);
    });
    guarded(F.actChangeSkin, [form, navigator] {
        if (THalvexModule *module = navigator->ModuleOfTag(form->actChangeSkin->data().toInt())) {
            form->SelectSkinName(module->URL);
            if (HalvexSystemConfig && form->FSkinName == module->URL)
                HalvexSystemConfig->SetGlobalValue(ConfigKeyName("UI.DEFAULTSKINNAME"), module->URL);
        }
    });
    QObject::connect(F.actMessageManager, &QAction::triggered, form,
                     [] { PostThreadMessage(WM_MESSAGEMANAGER); });
    guarded(F.actNewModule, [form] { ::AddNewModule(form->actNewModule->data().toInt()); });
    guarded(F.actEditModule, [form, navigator] {
        if (THalvexModule *module = navigator->ModuleOfTag(form->actEditModule->data().toInt()))
            ::EditModule(module);
    });
}

// The settings, logo, about and help windows of the menus.
void THalvexMainFormBuilder::ConnectDialogActions()
{
    THalvexMainForm *form = &F;
    THalvexSysSettingDlg::MainLayout = []() -> THalvexLayout * {
        auto *main = qobject_cast<THalvexMainForm *>(HalvexMainForm.data());
        return main ? &main->HalvexLayout() : nullptr;
    };
    const auto guarded = [form](QAction *action, std::function<void()> body) {
        QObject::connect(action, &QAction::triggered, form,
                         [form, body = std::move(body)] { HalvexGuard(form, body); });
    };
    guarded(F.actSystemSetting, [] { ShowHalvexSysSettingDlg(THalvexSysSettingDlg::pgVPN); });
    guarded(F.actNetworkSetting, [] { ShowHalvexSysSettingDlg(THalvexSysSettingDlg::pgService); });
    guarded(F.actLogImg, [form] {
        // Made by class name, as every caller of the logo dialog makes it.
        CustomLogoManagerDlg =
            CreateHalvexObjectAs<TCustomLogoManagerDlg>(QStringLiteral("TCustomLogoManagerDlg"), form);
        if (!CustomLogoManagerDlg)
            return;
        const std::unique_ptr<TCustomLogoManagerDlg, THalvexLaterDeleter> dialog(CustomLogoManagerDlg.data());
        const QString file = dialog->exec() == QDialog::Accepted ? dialog->LogoFileName() : QString();
        CustomLogoManagerDlg = nullptr;
        if (file.isEmpty() || !QFileInfo::exists(file))
            return;
        if (const QPixmap picture(file); !picture.isNull())
            form->imgLogo->setPixmap(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        if (HalvexSystemConfig)
            HalvexSystemConfig->SetLogoFileName(QFileInfo(file).fileName());
    });
    guarded(F.actHelpAbout, [form] {
        // One instance: a second call while it shows brings it to the front.
        if (HalvexAboutDialog && HalvexAboutDialog->isVisible()) {
            HalvexAboutDialog->raise();
            HalvexAboutDialog->activateWindow();
            return;
        }
        if (!HalvexAboutDialog)
            HalvexAboutDialog = NewHalvexForm<THalvexAboutDialog>(form);
        HalvexAboutDialog->ShowModal();
    });
    guarded(F.actHelpFile, [form] {
        if (!QFileInfo::exists(helpFile()) || !LaunchDocument(helpFile()))
            ShowInfo(QStringLiteral("帮助文档不存在"), form);
    });
}

void THalvexMainFormBuilder::CreateCenter()
{
    F.pnlCenter = namedPanel(&F, "pnlCenter");
    auto *centerLayout = new QHBoxLayout(F.pnlCenter);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    F.cxsplMain = new QSplitter(Qt::Horizontal, F.pnlCenter);
    F.cxsplMain->setObjectName(QStringLiteral("cxsplMain"));
    centerLayout->addWidget(F.cxsplMain);
    // The splitter takes its panes while they are empty: it measures every pane it is given, and the
    // filled left pane's measure (fonts, tabs, tool buttons) would be taken long before it shows.
    F.pnlLeft = namedPanel(F.cxsplMain, "pnlLeft");
    F.pnlMain = namedPanel(F.cxsplMain, "pnlMain");
    F.pnlMain->setMinimumWidth(260);
    F.cxsplMain->addWidget(F.pnlLeft);
    F.cxsplMain->addWidget(F.pnlMain);
    F.pnlLeft->resize(285, F.pnlLeft->height());
    tightLayout<QVBoxLayout>(F.pnlLeft);
    static_cast<QBoxLayout *>(F.layout())->addWidget(F.pnlCenter, 1);
}

// The logo area's first sheet: logo, nickname, Home, the hidden menu button, the restore images.
void THalvexMainFormBuilder::CreateLogoArea()
{
    F.pnlLogo = namedPanel(F.pnlLeft, "pnlLogo");
    F.pnlLogo->setFixedHeight(89);
    auto *pageLayout = new QHBoxLayout(F.pnlLogo);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    F.pageTool = new QStackedWidget(F.pnlLogo);
    F.pageTool->setObjectName(QStringLiteral("pageTool"));
    pageLayout->addWidget(F.pageTool);
    F.sheetTool = namedPanel(F.pageTool, "sheetTool");
    F.tabLogo = namedPanel(F.pageTool, "tabLogo");
    F.pageTool->addWidget(F.sheetTool);
    F.pageTool->addWidget(F.tabLogo);
    auto *logoLayout = new QHBoxLayout(F.sheetTool);
    F.imgLogo = new QLabel(F.sheetTool);
    F.imgLogo->setObjectName(QStringLiteral("imgLogo"));
    F.imgLogo->setFixedSize(48, 48);
    F.imgLogo->setToolTip(QStringLiteral("点击弹出系统菜单"));
    F.imgLogo->installEventFilter(&F);
    F.imgTopBaseBmp = new QLabel(F.pnlLogo);
    F.imgTopBaseBmp->setObjectName(QStringLiteral("imgTopBaseBmp"));
    F.imgTopBaseBmp->hide();
    F.btnNickName = new QToolButton(F.sheetTool);
    F.btnNickName->setObjectName(QStringLiteral("btnNickName"));
    F.btnNickName->setText(QStringLiteral("[脱机]"));
    F.btnHome = new QToolButton(F.sheetTool);
    F.btnHome->setObjectName(QStringLiteral("btnHome"));
    F.btnHome->setDefaultAction(F.actHome);
    F.btnHome->hide();
    F.pnlMessageAlter = namedPanel(F.pnlLogo, "pnlMessageAlter");
    for (QLabel **image : {&F.ImgRestore, &F.ImgRRestore}) {
        *image = new QLabel(F.sheetTool);
        (*image)->setObjectName(image == &F.ImgRestore ? QStringLiteral("ImgRestore")
                                                       : QStringLiteral("ImgRRestore"));
        (*image)->hide();
        (*image)->installEventFilter(&F);
    }
    F.btnMenu = new QToolButton(F.sheetTool);
    F.btnMenu->setObjectName(QStringLiteral("btnMenu"));
    F.btnMenu->hide();
    for (QWidget *widget : std::initializer_list<QWidget *>{F.ImgRestore, F.imgLogo, F.btnNickName})
        logoLayout->addWidget(widget);
    logoLayout->addStretch(1);
    for (QWidget *widget : std::initializer_list<QWidget *>{F.btnHome, F.btnMenu, F.ImgRRestore})
        logoLayout->addWidget(widget);
    F.pnlLeft->layout()->addWidget(F.pnlLogo);
}

// The logo area's second sheet, the narrow full style's strip: the menu button and the company.
void THalvexMainFormBuilder::CreateLogoStrip()
{
    auto *stripLayout = new QHBoxLayout(F.tabLogo);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(2);
    F.btnMenu2 = new QToolButton(F.tabLogo);
    F.btnMenu2->setObjectName(QStringLiteral("btnMenu2"));
    F.btnMenu2->setAutoRaise(true);
    F.btnMenu2->setToolTip(QStringLiteral("点击弹出系统菜单"));
    F.lblTaxCaption = new QLabel(F.tabLogo);
    F.lblTaxCaption->setObjectName(QStringLiteral("lblTaxCaption"));
    stripLayout->addWidget(F.btnMenu2);
    stripLayout->addWidget(F.lblTaxCaption, 1);
    THalvexMainForm *form = &F;
    for (QToolButton *menuButton : {F.btnMenu, F.btnMenu2})
        QObject::connect(menuButton, &QToolButton::clicked, form, [form] {
            form->dxBarPopupMainMenu->popup(
                form->pageCategory->mapToGlobal(QPoint(std::max(0, form->pageCategory->width() - 112), 0)));
        });
}

void THalvexMainFormBuilder::CreateCategoryPages()
{
    F.pageCategory = new THalvexCategoryPages(F.pnlLeft);
    F.pageCategory->setObjectName(QStringLiteral("pageCategory"));
    F.pageCategory->setTabPosition(QTabWidget::South);
    static_cast<QBoxLayout *>(F.pnlLeft->layout())->addWidget(F.pageCategory, 1);
    F.Navigator().WatchPages();
}

void THalvexMainFormBuilder::CreateBottomBar()
{
    F.pnlBottomBar = namedPanel(F.pnlLeft, "pnlBottomBar");
    F.pnlBottomBar->setFixedHeight(30);
    F.pnlBottomBar->setToolTip(QStringLiteral("工具条"));
    auto *bottomLayout = new QHBoxLayout(F.pnlBottomBar);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    // The tool bar goes between the stretches when the catalogue first fills it (BottomToolBar).
    bottomLayout->addStretch(1);
    bottomLayout->addStretch(1);
    F.pnlLeft->layout()->addWidget(F.pnlBottomBar);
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
    static_cast<QBoxLayout *>(pnlBottomBar->layout())->insertWidget(1, barBtTool);
    return barBtTool;
}

void THalvexMainFormBuilder::CreateClient()
{
    F.pnlClient = namedPanel(&F, "pnlClient");
    auto *clientLayout = new QVBoxLayout(F.pnlClient);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    F.pnlClient->hide();
    static_cast<QBoxLayout *>(F.layout())->addWidget(F.pnlClient, 1);
}

void THalvexMainFormBuilder::CreateMenus()
{
    THalvexMainForm *form = &F;
    F.dxBarPopupMainMenu = new QMenu(&F);
    F.dxBarPopupMainMenu->setObjectName(QStringLiteral("dxBarPopupMainMenu"));
    F.pmModule = new QMenu(&F);
    F.pmModule->setObjectName(QStringLiteral("pmModule"));
    F.pmModule->addActions(
        {F.actNewModule, F.actEditModule, F.actDeleteModule, F.actHideModule, F.actActiveAllModules});
    F.pmState = new QMenu(&F);
    F.pmState->setObjectName(QStringLiteral("pmState"));
    const QStringList states{QStringLiteral("空闲"), QStringLiteral("请勿打扰"), QStringLiteral("暂时离开"),
                             QStringLiteral("离开"), QStringLiteral("显示为脱机")};
    for (int tag = 0; tag < states.size(); ++tag) {
        QAction *state = F.pmState->addAction(states[tag]);
        state->setData(tag);
        // The state action learns which entry was chosen.
        QObject::connect(state, &QAction::triggered, form, [form, tag] {
            form->actChangeUserState->setData(tag);
            form->actChangeUserState->trigger();
        });
    }
    QObject::connect(F.btnNickName, &QToolButton::clicked, form, [form] {
        form->pmState->popup(form->btnNickName->mapToGlobal(QPoint(8, form->btnNickName->height() + 2)));
    });
    F.pmTray = new QMenu(&F);
    F.pmTray->setObjectName(QStringLiteral("pmTray"));
    F.pmTray->addActions({F.actHelpAbout, F.actSystemSetting, F.actHelpFile});
    F.pmTray->addSeparator();
    F.pmTray->addActions({F.actSystemOpen, F.actSystemExit});
    QObject::connect(F.pmTray, &QMenu::aboutToShow, form, [form] { form->TrayIcon().UpdateTrayMenu(); });
}

void THalvexMainFormBuilder::CreateTimers()
{
    THalvexMainForm *form = &F;
    const auto timer = [form](QTimer *&timer, int interval) {
        timer = new QTimer(form);
        timer->setInterval(interval);
    };
    timer(F.TimerUpdate, 1000);
    timer(F.TimerCheckMousePos, 20);
    timer(F.tmrTrayFlash, 500);
    timer(F.TimerAfterShowMainForm, 500);
    F.TimerAfterShowMainForm->setSingleShot(true);
    F.Edge().Watch();
    QObject::connect(F.TimerAfterShowMainForm, &QTimer::timeout, form, [form] {
        HalvexGuard(form, [form] {
            if (form->OnAfterShowMainform)
                form->OnAfterShowMainform(form);
        });
    });
    QObject::connect(F.TimerUpdate, &QTimer::timeout, form, [form] {
        if (!form->isVisible() || !form->dxStatusBar)
            return;
        const bool running = THalvexMainForm::UpdateOverQuery && !THalvexMainForm::UpdateOverQuery();
        form->StatusPanels[3]->setProperty("UpdateRunning", running);
        form->StatusPanels[3]->setIndent(running ? 18 : -1);
        form->imgUpdate->setVisible(running);
    });
}

void THalvexMainFormBuilder::FormCreate()
{
    F.FIsShowLoginFormWhenAutoLogin =
        globalValue(ConfigKeyName("UI.SHOWLOGFORMWHENAUTOLOGIN")).toLower() != QLatin1String("false");
    ShowConfiguredPictures();
    InstallMessageEventHandlerHook();
    F.TimerUpdate->start();
    if (HalvexSystemConfig) {
        F.setWindowTitle(HalvexSystemConfig->UIMainTitle());
        if (HalvexSystemConfig->UICategoryPageLeftTab())
            F.pageCategory->setTabPosition(QTabWidget::West);
    }
    // Marked explicitly: the first instance while the application has none becomes the main
    // window; every later one (a sub-main window) leaves the application's objects alone.
    if (!ApplicationMainForm())
        BecomeApplicationMainForm();
    if (HalvexSystemConfig)
        F.move(HalvexSystemConfig->CalcMFromIniLeftByIniRight(F.width()), HalvexSystemConfig->FormInitTop());
}

// The style sheet of the configured skin, set before the window's widgets exist: set after them, it
// sends each one a style change, and the splitter's answer measures fonts and panes long before any
// of them shows.
void THalvexMainFormBuilder::SelectConfiguredSkin()
{
    const QString skin = globalValue(ConfigKeyName("UI.DEFAULTSKINNAME"));
    F.SelectSkinName(skin.isEmpty() ? QStringLiteral("Office2007Blue") : skin);
}

// The top picture and the logo, relative to the root whatever the working folder is.
void THalvexMainFormBuilder::ShowConfiguredPictures()
{
    F.imgTopBaseBmp->setVisible(globalValue(ConfigKeyName("UI.SHOWMAINFORMTOPBASEBMP")).toLower() ==
                                QLatin1String("true"));
    if (F.imgTopBaseBmp->isVisibleTo(&F)) {
        const QPixmap base(rootPath() + toQString(paths::kMainTopBaseBmpFile));
        if (!base.isNull())
            F.imgTopBaseBmp->setPixmap(base);
    }
    const QString logo = HalvexSystemConfig ? HalvexSystemConfig->LogoFileName() : QString();
    if (!logo.isEmpty() && !logo.contains(QLatin1Char('/')) && !logo.contains(QLatin1Char('\\'))) {
        const QPixmap picture = ReadPicture(rootPath() + toQString(paths::kCustomImagesDir) + logo);
        if (!picture.isNull())
            F.imgLogo->setPixmap(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

void THalvexMainFormBuilder::BecomeApplicationMainForm()
{
    THalvexMainForm *form = &F;
    F.FIsMainWindow = true;
    SetApplicationMainForm(form);
    if (!HalvexMainForm)
        HalvexMainForm = form;
    TCatchersMit::SetMainFormDestroyingQuery([] { return THalvexMainForm::MainFormDestroying; });
    if (MessageEventHandler)
        MessageEventHandler->RegisterMessageEvent(
            QString::fromLatin1(kUpdateAfterResetExitEvent), [](THalvexMessageParameter *) {
                if (auto *main = qobject_cast<THalvexMainForm *>(HalvexMainForm.data())) {
                    main->SetUpdateResetFlag(true);
                    main->actSystemExitExecute();
                }
            });
    SetHalvexMainFormPort(form);
    // A quit request (a second program, the loader's reset) ends the run through the exit that
    // asks nothing, instead of closing windows that refuse to close.
    qApp->installEventFilter(form);
    F.FNotices = std::make_unique<THalvexMainFormNotices>(F.pnlMessageAlter, [] { return ApplicationTitle; });
    QObject::connect(F.tmrTrayFlash, &QTimer::timeout, form,
                     [form] { HalvexGuard(form, [form] { form->Notices()->FlashTick(); }); });
    F.SetupTrayIcon();
    F.tmrTrayFlash->start();
}
