/*
 * Shows a small window telling a logged-out user that online service needs a login, with links to
 * log in again or to register. The register link is shown only when the login view shows a
 * placeholder user.
 */
#include "framework/main/profile/formHalvexReLoginOrdRegisterEntry.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/main/login/formHalvexUserRegister.h"
#include "framework/main/login/unitLoginLogic.h"
#include "framework/main/unitMainFormPort.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Registers the form under its class name so it can be created by that name.
THalvexClassRegistrar<THalvexReLoginOrdRegisterEntryForm>
    g_registerHalvexReLoginOrdRegisterEntryForm("THalvexReLoginOrdRegisterEntryForm");

QLabel *link(const QString &text, const char *name, QWidget *parent)
{
    // The "#" target is never used; only the linkActivated signal matters.
    auto *label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(text), parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

THalvexReLoginOrdRegisterEntryForm::THalvexReLoginOrdRegisterEntryForm(QWidget *AOwner)
    : THalvexCustomForm(AOwner)
{
    setWindowTitle(QStringLiteral("登录注册"));
    auto *layout = new QVBoxLayout(this);
    lblNote = new QLabel(QStringLiteral("您尚未登录，不能使用在线客服"), this);
    lblReLogin = link(QStringLiteral("点击这里登录"), "lblReLogin", this);
    lblRegister = link(QStringLiteral("点击这里注册"), "lblRegister", this);
    layout->addWidget(lblNote);
    layout->addWidget(lblReLogin);
    layout->addWidget(lblRegister);
    connect(lblReLogin, &QLabel::linkActivated, this,
            [this](const QString &) { HalvexGuard(this, [this] { ReLoginClick(); }); });
    connect(lblRegister, &QLabel::linkActivated, this,
            [this](const QString &) { HalvexGuard(this, [this] { RegisterClick(); }); });
}

void THalvexReLoginOrdRegisterEntryForm::showEvent(QShowEvent *event)
{
    THalvexCustomForm::showEvent(event);
    IHalvexLoginView *view = HalvexLoginView();
    // The check is repeated on every show, and the link is hidden when no login view exists.
    lblRegister->setVisible(view && view->ShowsPlaceholderUser());
}

void THalvexReLoginOrdRegisterEntryForm::ReLoginClick()
{
    // The window closes first, then the login view logs out and the main window completes the
    // logout.
    close();
    if (IHalvexLoginView *view = HalvexLoginView())
        view->LogOutFromWindow();
    if (IHalvexMainFormPort *main = HalvexMainFormPort())
        main->Logout();
}

void THalvexReLoginOrdRegisterEntryForm::RegisterClick()
{
    close();
    // Opens registration in "NewUserReg" mode, passing -1 and an empty string.
    OpenUserRegistration(QStringLiteral("NewUserReg"), -1, QString());
}
