#include "framework/main/window/formMain.h"

#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/login/formLogin.h"
#include "framework/main/formMainShared.h"
#include "framework/main/login/formOfflineHint.h"

#include <QLabel>
#include <QLayout>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

using halvex::mainform::globalValue;

void THalvexMainForm::RunStep(const QString &Step, const std::function<void()> &Body)
{
    FStepName = Step;
    Body();
}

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
        RunStep(QStringLiteral("pnlLogo.Height"), [&] {
            if (pnlMessageAlter->isVisible())
                pnlLogo->setFixedHeight(pnlLogo->height() - (pnlMessageAlter->height() - 2));
            pnlMessageAlter->hide();
        });
        RunStep(QStringLiteral("pnlCenter.Visible"), [&] {
            CreateStatusBar();
            dxStatusBar->show();
            pnlCenter->show();
            pnlClient->hide();
            if (FLoginForm)
                FLoginForm->hide();
        });
        RunStep(QStringLiteral("HalvexLayout.OnLayoutTypeChanging"), [&] {
            FHalvexLayout.OnLayoutTypeChanging = [this](THalvexLayout &Layout) { LayoutChanging(Layout); };
        });
        RunStep(QStringLiteral("ChangeMainFormStyle"),
                [&] { ChangeMainFormStyle(HalvexSystemConfig ? HalvexSystemConfig->SimpleStyle() : true); });
        RunStep(QStringLiteral("HalvexDesktopManager.RecurActiveModuleContext"),
                [&] { RecurActiveModuleContext(); });
        RunStep(QStringLiteral("TimerAfterShowMainForm.Enabled := True"),
                [&] { TimerAfterShowMainForm->start(); });
        RunStep(QStringLiteral("ShowOffLineHint"), [&] {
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
    const bool autoLogin = HalvexSystemConfig && HalvexSystemConfig->AutoLogin();
    if (FShowLoginFormCount == 0 && autoLogin && !FIsShowLoginFormWhenAutoLogin) {
        ++FShowLoginFormCount;
        return;
    }
    try {
        RunStep(QStringLiteral("ShowLoginForm"), [&] {
            if (dxStatusBar)
                dxStatusBar->hide();
            pnlCenter->hide();
        });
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
    if (IsSimpleStyle == FIsSimpleFormStyle) {
        if (isMinimized()) {
            pnlMain->show();
            showMaximized();
        }
        return;
    }
    hide();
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
    cxsplMain->handle(1)->hide();
    DoOnHideMainCategory(FIsMainCategoryHide);
    if (IsSimpleStyle && HalvexSystemConfig)
        resize(HalvexSystemConfig->SimpleStyleFWidth(), HalvexSystemConfig->SimpleStyleFHeight());
    if (IsSimpleStyle)
        showNormal();
    else
        showMaximized();
    FIsSimpleFormStyle = IsSimpleStyle;
}

void THalvexMainForm::DoOnHideMainCategory(bool IsHide)
{
    // The strip's icon is read when the strip first shows: reading it loads the image plug-ins.
    if (IsHide && btnMenu2->icon().isNull())
        btnMenu2->setIcon(style()->standardIcon(QStyle::SP_TitleBarMenuButton));
    pageTool->setCurrentWidget(IsHide ? tabLogo : sheetTool);
    pnlLogo->setFixedHeight(IsHide ? 26 : 70);
    pnlBottomBar->setVisible(!IsHide && !barBtTool->actions().isEmpty());
}

void THalvexMainForm::SetSupportInfos()
{
    FSupportName = globalValue(ConfigKeyName("SYSTEM.SUPPORTNAME"));
    FHyperlinks = globalValue(ConfigKeyName("SYSTEM.SUPPORTWEB"));
    FPhone = globalValue(ConfigKeyName("SYSTEM.SUPPORTPHONE"));
    const auto given = [](const QString &value) { return !value.isEmpty() && value != QLatin1String("nil"); };
    if (given(FSupportName))
        StatusPanels[0]->setText(FSupportName);
    StatusPanels[2]->setText(given(FPhone) ? QStringLiteral("服务热线：") + FPhone : QString());
    StatusPanels[3]->setText(given(FHyperlinks) ? QStringLiteral("服务网站：") + FHyperlinks : QString());
}

void THalvexMainForm::StatusPanelClicked(int Panel)
{
    if (Panel == 0)
        ChangeMainFormStyle(StatusPanels[0]->text() != QStringLiteral("简约模式"));
    else if (Panel == 3 && FHyperlinks != QLatin1String("nil") && !FHyperlinks.isEmpty())
        LaunchUrl(FHyperlinks); // http or https only
}
