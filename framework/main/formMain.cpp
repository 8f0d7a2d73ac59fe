#include "framework/main/formMain.h"

#include "framework/core/unit/unitHalvexGlobals.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

QPointer<THalvexCustomForm> HalvexMainForm;

namespace {
THalvexClassRegistrar<THalvexMainForm> registrar("THalvexMainForm");
} // namespace

THalvexMainForm::THalvexMainForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    resize(800, 560);
    FClient = new QVBoxLayout(this);
    lblUser = new QLabel(this);
    lblCompany = new QLabel(this);
    FClient->addWidget(lblUser);
    FClient->addWidget(lblCompany);
    lblUser->hide();
    lblCompany->hide();
    SetHalvexMainFormPort(this);
}

THalvexMainForm::~THalvexMainForm()
{
    if (HalvexMainFormPort() == this)
        SetHalvexMainFormPort(nullptr);
}

void THalvexMainForm::SetFilter(int Index, bool Value)
{
    if (Index > 0 && Index < 10)
        FFilters[Index] = Value;
}

void THalvexMainForm::SetTrayIconHint(const QString &Hint)
{
    FTrayHint = Hint;
}

void THalvexMainForm::SetDisplay(const QString &Caption, const QString &UserText, const QString &Company)
{
    setWindowTitle(Caption);
    lblUser->setText(UserText);
    lblUser->setToolTip(UserText);
    lblCompany->setText(Company);
}

void THalvexMainForm::RefreshForm()
{
    FInitialized = true;
}

void THalvexMainForm::ShowMainForm()
{
    if (FLoginForm)
        FLoginForm->hide();
    lblUser->show();
    lblCompany->show();
    show();
}

void THalvexMainForm::ShowForm()
{
    const bool loggedIn = HalvexGlobals && HalvexGlobals->LoggedIn;
    if (FLoginForm && !loggedIn)
        FLoginForm->show();
    show();
}

void THalvexMainForm::HostLoginForm(QWidget *LoginForm)
{
    FLoginForm = LoginForm;
    LoginForm->setParent(this, Qt::Widget);
    FClient->insertWidget(0, LoginForm, 1);
}

void THalvexMainForm::SystemExit()
{
    QApplication::quit();
}

void THalvexMainForm::RestoreRequest()
{
    showNormal();
    raise();
    activateWindow();
}
