#include "framework/main/window/formMain.h"
#include "framework/main/window/formMainEdge.h"
#include "framework/main/window/formMainStatus.h"

#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/desktop/unitDesktopManager.h"
#include "framework/main/formMainShared.h"
#include "framework/main/login/formLogin.h"
#include "framework/main/login/formOfflineHint.h"
#include "framework/main/window/formMainNavigator.h"
#include "platform/HalvexPaths.h"
#include "platform/qt/HalvexX11.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMargins>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <optional>

using halvex::mainform::globalValue;
using halvex::mainform::rootPath;
using halvex::mainform::toQString;
namespace paths = halvex::platform::paths;

namespace {
// The step under way names itself in the error log.
void runStep(QString &StepName, const QString &Step, const std::function<void()> &Body)
{
    StepName = Step;
    Body();
}

// The frame's margins as the window manager states them on the window; Qt's where it states none. Qt
// has not read them for a window that was only ever minimised.
QMargins FrameExtents(const QWidget &Window)
{
    return halvex::x11::frameExtents(Window.winId()).value_or(FrameMargins(Window));
}

// A window hidden to be shown again is mapped anew only once the window manager withdrew it and Qt
// read what it did. Mapped at once, the window manager frames it again while Qt still reads the
// withdrawal's moves: Qt then takes the new frame's first place for the window's, and the next resize
// sends that back as the place the program asks for. Gives the frame's margins once the withdrawal
// was seen, none otherwise.
std::optional<QMargins> HideUntilWithdrawn(QWidget &Window)
{
    // Whether a window manager framed it yet is not known here: Qt may not have read that.
    if (!Window.isVisible() || !halvex::x11::available()) {
        Window.hide();
        return std::nullopt;
    }
    const QMargins frame = FrameExtents(Window);
    const bool withdrawn = halvex::x11::hideUntilWithdrawn(Window.winId(), [&Window] { Window.hide(); });
    // Qt asks the server where the window is when it reads a move, and the withdrawal's move may be read
    // while the window still sits in a frame the window manager is flying to its icon (a minimised
    // window): Qt then keeps a place near the screen's bottom edge and sends it with the next resize.
    // The withdrawn window stands where the server holds it, and is shown there (not asked while the
    // window manager may still hold it in a frame).
    if (!withdrawn)
        return std::nullopt;
    if (const std::optional<QPoint> held = halvex::x11::serverPosition(Window.winId());
        held && *held != Window.geometry().topLeft())
        Window.setGeometry(QRect(*held, Window.size()));
    return frame;
}

// Out of the maximised and full-screen states, the widget and its native window alike. A resize takes
// them off the widget only: the native window kept asking the window manager to maximise it, and a window
// shown normal after it came back maximised.
void LeaveMaximised(QWidget &Window)
{
    constexpr Qt::WindowStates kLarge = Qt::WindowMaximized | Qt::WindowFullScreen;
    Window.setWindowState(Window.windowState() & ~kLarge);
    if (QWindow *native = Window.windowHandle(); native && (native->windowStates() & kLarge))
        native->setWindowStates(native->windowStates() & ~kLarge);
}

// A window shown anew that would not stand whole on its screen's work area is centred there: the window
// manager may have let it go while its frame still flew towards its icon, near the screen's bottom edge.
// Centred, not pushed to the edge: its controls may still widen it once they show.
void KeepOnScreen(QWidget &Window, const QMargins &Frame)
{
    const QScreen *screen = Window.screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect outer = Window.geometry().marginsAdded(Frame);
    if (area.contains(outer))
        return;
    const int x = area.left() + std::max(0, (area.width() - outer.width()) / 2);
    const int y = area.top() + std::max(0, (area.height() - outer.height()) / 2);
    Window.setGeometry(Window.geometry().translated(x - outer.left(), y - outer.top()));
}
} // namespace

void THalvexMainForm::HostLoginForm(QWidget *LoginForm)
{
    FLoginForm = LoginForm;
}

void THalvexMainForm::SetDisplay(const QString &Caption, const QString &UserText, const QString &Company)
{
    setWindowTitle(Caption);
    btnNickName->setText(UserText);
    btnNickName->setToolTip(UserText);
    FTaxCaption = Company;
    lblTaxCaption->setText(Company);
    lblTaxCaption->setToolTip(Company);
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
        runStep(FStepName, QStringLiteral("pnlLogo.Height"), [&] {
            if (pnlMessageAlter->isVisible())
                pnlLogo->setFixedHeight(pnlLogo->height() - (pnlMessageAlter->height() - 2));
            pnlMessageAlter->hide();
        });
        runStep(FStepName, QStringLiteral("pnlCenter.Visible"), [&] {
            FStatus->Create();
            FStatus->Bar()->show();
            pnlCenter->show();
            pnlClient->hide();
            if (FLoginForm)
                FLoginForm->hide();
        });
        runStep(FStepName, QStringLiteral("HalvexLayout.OnLayoutTypeChanging"), [&] {
            FHalvexLayout.OnLayoutTypeChanging = [this](THalvexLayout &Layout) {
                FEdge->LayoutChanging(Layout);
            };
        });
        runStep(FStepName, QStringLiteral("ChangeMainFormStyle"),
                [&] { ChangeMainFormStyle(HalvexSystemConfig ? HalvexSystemConfig->SimpleStyle() : true); });
        runStep(FStepName, QStringLiteral("HalvexDesktopManager.RecurActiveModuleContext"), [&] {
            if (FDesktopManager)
                FDesktopManager->RecurActiveModuleContext();
        });
        runStep(FStepName, QStringLiteral("HalvexDesktopManager.InitLayout"), [&] {
            // A work-area window that the refresh's start-up modules opened docks beside the window
            // as it shows now, not as it stood behind the login.
            if (FDesktopManager && FDesktopManager->DesktopForm() &&
                FDesktopManager->DesktopForm()->isVisible())
                FDesktopManager->InitLayout();
        });
        runStep(FStepName, QStringLiteral("TimerAfterShowMainForm.Enabled := True"),
                [&] { TimerAfterShowMainForm->start(); });
        runStep(FStepName, QStringLiteral("ShowOffLineHint"), [&] {
            if (HalvexGlobals && HalvexGlobals->OfflineLogin && TOfflineHintForm::ShouldShow()) {
                THalvexFormPtr<TOfflineHintForm> hint(NewHalvexForm<TOfflineHintForm>(this));
                hint->ShowModal();
            }
        });
        runStep(FStepName, QStringLiteral("SetSupportInfos"), [&] { SetSupportInfos(); });
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ShowMainForm执行出错：【") + FStepName + QStringLiteral("】") +
                 QString::fromUtf8(e.what()));
        PresentMessage(TMessageKind::Error, QStringLiteral("错误信息"),
                       QStringLiteral("非常抱歉，程序在运行过程中出现了错误，请重试您的操作。"));
    }
}

void THalvexMainForm::ShowLoginForm()
{
    const bool autoLogin = HalvexSystemConfig && HalvexSystemConfig->AutoLogin();
    if (FShowLoginFormCount == 0 && autoLogin && !FIsShowLoginFormWhenAutoLogin) {
        ++FShowLoginFormCount;
        return;
    }
    try {
        runStep(FStepName, QStringLiteral("ShowLoginForm"), [&] {
            if (QStatusBar *bar = FStatus->Bar())
                bar->hide();
            pnlCenter->hide();
        });
        runStep(FStepName, QStringLiteral("ShowWindow(Handle, SW_HIDE)"), [&] {
            // Withdrawn and out of the logged-in style's maximised state before it shows again, so the
            // window manager frames the login anew, normal.
            const std::optional<QMargins> frame = HideUntilWithdrawn(*this);
            LeaveMaximised(*this);
            pnlClient->show();
            if (FLoginForm) {
                setWindowTitle(FLoginForm->windowTitle());
                FLoginForm->setParent(pnlClient);
                FLoginForm->setWindowFlags(Qt::Widget);
                if (pnlClient->layout()->indexOf(FLoginForm) < 0)
                    pnlClient->layout()->addWidget(FLoginForm);
            }
            // Sized once the login's content stands in the logged-in content's place: the logged-in
            // content's minimum kept the login wider after a logout.
            layout()->activate();
            if (HalvexSystemConfig)
                resize(HalvexSystemConfig->SimpleStyleFWidth(), HalvexSystemConfig->SimpleStyleFHeight());
            if (frame)
                KeepOnScreen(*this, *frame);
        });
        // An anonymous first login runs unattended: the window stays minimised while it works.
        if (GetStartupParam(QStringLiteral("HALVEXANLG")) == QLatin1String("True") && HalvexGlobals &&
            HalvexGlobals->LoginTimes == 0) {
            runStep(FStepName, QStringLiteral("Self.Show"), [&] {
                showMinimized();
                if (FLoginForm)
                    FLoginForm->setWindowState(FLoginForm->windowState() | Qt::WindowMinimized);
            });
            runStep(FStepName, QStringLiteral("HalvexLoginForm.Show"), [&] {
                if (FLoginForm)
                    FLoginForm->show();
            });
            runStep(FStepName, QStringLiteral("ShowWindow(Handle, SW_SHOW)"), [&] {
                setVisible(true);
                if (FLoginForm)
                    FLoginForm->setWindowState(FLoginForm->windowState() & ~Qt::WindowMinimized);
            });
        } else {
            runStep(FStepName, QStringLiteral("Self.Show;"), [&] {
                if (FFormLoginTop != 0 && FFormLoginLeft != 0)
                    move(FFormLoginLeft, FFormLoginTop);
                show();
                if (FLoginForm && FLoginForm->y() != 0) {
                    FFormLoginTop = y();
                    FFormLoginLeft = x();
                }
            });
            runStep(FStepName, QStringLiteral("HalvexLoginForm.Show;"), [&] {
                if (FLoginForm)
                    FLoginForm->show();
            });
            runStep(FStepName, QStringLiteral("ShowWindow(Handle, SW_SHOW)"), [&] { setVisible(true); });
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
    if (IsSimpleStyle == FIsSimpleFormStyle) {
        if (isMinimized()) {
            pnlMain->show();
            showMaximized();
        }
        return;
    }
    const std::optional<QMargins> frame = HideUntilWithdrawn(*this);
    if (IsSimpleStyle) {
        pnlMain->hide();
        pnlLeft->setMinimumWidth(0);
        pnlLeft->setMaximumWidth(QWIDGETSIZE_MAX);
        FIsMainCategoryHide = false;
    } else {
        pnlMain->show();
        FIsMainCategoryHide = true;
    }
    // The splitter shows its handle again whenever a pane shows: a handle without width leaves no gap
    // between the column and the work area.
    cxsplMain->setHandleWidth(0);
    cxsplMain->handle(1)->hide();
    DoOnHideMainCategory(FIsMainCategoryHide);
    if (IsSimpleStyle)
        LeaveMaximised(*this);
    if (IsSimpleStyle && HalvexSystemConfig)
        resize(HalvexSystemConfig->SimpleStyleFWidth(), HalvexSystemConfig->SimpleStyleFHeight());
    if (IsSimpleStyle && frame)
        KeepOnScreen(*this, *frame);
    if (IsSimpleStyle)
        showNormal();
    else
        showMaximized();
    FIsSimpleFormStyle = IsSimpleStyle;
}

void THalvexMainForm::DoOnHideMainCategory(bool IsHide)
{
    // The strip's icon is read when the strip first shows: reading it loads the image plug-ins. It is
    // the system's own picture, as on the tray and the windows, not the toolkit's.
    if (IsHide && btnMenu2->icon().isNull())
        btnMenu2->setIcon(SkinApplicationIcon());
    FNavigator->SetNarrowColumn(IsHide);
    if (IsHide)
        FitNarrowColumn();
    pageTool->setCurrentWidget(IsHide ? tabLogo : sheetTool);
    pnlLogo->setFixedHeight(IsHide ? 26 : 70);
    pnlBottomBar->setVisible(!IsHide && barBtTool && !barBtTool->actions().isEmpty());
}

// The narrow column is as wide as the category tabs down its side: wider, the page's navigation bar
// shows in a sliver between the tabs and the work area. Tabs on top or none keep the fixed width.
void THalvexMainForm::FitNarrowColumn()
{
    QTabWidget *pages = FNavigator->Pages();
    const QTabBar *tabs = pages->tabBar();
    const bool sideTabs =
        pages->tabPosition() == QTabWidget::West && pages->count() > 0 && tabs->isVisibleTo(pages);
    pnlLeft->setFixedWidth(sideTabs ? tabs->sizeHint().width() : 45);
}

void THalvexMainForm::SetSupportInfos()
{
    FStatus->SetSupportInfos();
}

bool THalvexMainForm::SelectSkinName(const QString &Name)
{
    // A skin is a base name: a style sheet of that name in the skin folder, else in the
    // program's resources. A name with a folder in it is refused.
    const QString name = Name.trimmed();
    if (name.isEmpty() || name.compare(QLatin1String("NONE"), Qt::CaseInsensitive) == 0) {
        FSkinName.clear();
        qApp->setStyleSheet(QString());
        return FSkinName == Name;
    }
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.startsWith(QLatin1Char('.')))
        return false;
    QString sheet;
    const QDir dir(rootPath() + toQString(paths::kSkinStyleDir));
    const QString wanted = name + QStringLiteral(".qss");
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
    return FSkinName == Name;
}

void THalvexMainForm::HalvexUserManage()
{
    // Made by name: the profile windows sit beside the main window, not below it.
    const std::unique_ptr<THalvexCustomForm> form(
        CreateHalvexObjectAs<THalvexCustomForm>(QStringLiteral("THalvexUserInfoForm")));
    if (form)
        form->ShowModal();
}
