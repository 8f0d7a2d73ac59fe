/*
 * Default editor of one account: line edits for taxpayer id, login name, password and full name
 * above a TAccountPropFrame in pnlAccountProp. ShowAccountInfo, or SetComponentState with aaNew,
 * fills the boxes and loads the grid for the manager's working account or for defaults. Validate
 * checks the boxes and, while the panel is visible, the grid. SaveAccountInfo hands the boxes to
 * the manager, and CustomizedSaveProps then writes the grid rows. FPasswordUnchanged tells the
 * manager whether the password box still holds the placeholder rather than a typed password.
 */
#include "framework/main/accounts/frameHalvexAccountEditor.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "framework/main/accounts/frameAccountProp.h"

#include <QFormLayout>
#include <QFrame>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

THalvexClassRegistrar<THalvexAccountEditorFrame>
    g_registerHalvexAccountEditorFrame("THalvexAccountEditorFrame");

// What the password box shows for a stored password it has not been told.
const QString kUnchangedPasswordText = QStringLiteral("AFNBNFQQKFHAK");
const QString kCaption = QStringLiteral("企业帐号管理");

// Shows the error over the box's window, focuses the box and returns false, so each check in
// Validate can end with return refuse(...).
bool refuse(QLineEdit *box, const QString &text)
{
    PresentMessage(TMessageKind::Error, kCaption, text, mbsOK, box->window());
    box->setFocus();
    return false;
}

} // namespace

IHalvexAccountManager::~IHalvexAccountManager() = default;

THalvexAccountEditorFrame::THalvexAccountEditorFrame(QWidget *AOwner) : THalvexCustomFrame(AOwner)
{
    auto *layout = new QVBoxLayout(pnlClient);
    auto *form = new QFormLayout;
    // Creates each box parented to the frame and adds it to the form under its label.
    auto box = [&](QLineEdit *&edit, const char *name, const QString &label) {
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        form->addRow(label, edit);
    };
    box(edtTPID, "edtTPID", QStringLiteral("税务登记证号*"));
    box(edtTPLN, "edtTPLN", QStringLiteral("帐号登录名*"));
    box(edtTPPWD, "edtTPPWD", QStringLiteral("帐号密码*"));
    box(edtFullName, "edtFullName", QStringLiteral("全称*"));
    // textEdited fires only for user input, never for setText, so the placeholder written by
    // ShowAccountInfo does not clear the flag.
    edtTPPWD->setEchoMode(QLineEdit::Password);
    // Any edit of the box replaces the stored password, whatever text it then holds.
    connect(edtTPPWD, &QLineEdit::textEdited, this, [this] { FPasswordUnchanged = false; });
    layout->addLayout(form);
    pnlAccountProp = new QFrame(this);
    pnlAccountProp->setObjectName(QStringLiteral("pnlAccountProp"));
    auto *propLayout = new QVBoxLayout(pnlAccountProp);
    propLayout->setContentsMargins(0, 0, 0, 0);
    FAccountPropEditor = new TAccountPropFrame(pnlAccountProp);
    FAccountPropEditor->afterConstruction();
    propLayout->addWidget(FAccountPropEditor);
    layout->addWidget(pnlAccountProp, 1);
    FAccountPropEditor->show();
}

void THalvexAccountEditorFrame::ShowAccountInfo(const QString &tpid, const QString &tpln,
                                                const QString &FullName, const THalvexAccoutPropList *List)
{
    // The list is not used. The grid reloads the properties from the store for the manager's
    // working account, all editable and unfiltered, or the defaults when no manager is set.
    Q_UNUSED(List);
    edtTPID->setText(tpid);
    edtTPLN->setText(tpln);
    edtFullName->setText(FullName);
    edtTPPWD->setText(kUnchangedPasswordText);
    FPasswordUnchanged = true;
    const int aid = FAccountManageForm ? FAccountManageForm->WorkingAccount() : -1;
    FAccountPropEditor->LoadAccountProps(aid, QString(), true, false, nullptr, QString());
}

void THalvexAccountEditorFrame::SetComponentState(int Action)
{
    // Only a new account resets the editor; any other action leaves the boxes and the grid as they
    // are.
    if (Action != aaNew)
        return;
    edtTPID->clear();
    edtTPLN->clear();
    edtTPPWD->clear();
    edtFullName->clear();
    // Whatever is typed for a new account is sent as a typed password.
    FPasswordUnchanged = false;
    FAccountPropEditor->LoadAccountProps(-1, QString(), true, false, nullptr, QString());
}

bool THalvexAccountEditorFrame::Validate()
{
    // Login name and password are required only when online transactions are allowed. The password
    // is not trimmed, so the placeholder passes as a value. Checks run in this order, and the
    // first failing box gets the focus.
    if (HalvexSystemConfig && HalvexSystemConfig->AllowOnlineTxn()) {
        if (edtTPLN->text().trimmed().isEmpty())
            return refuse(edtTPLN, QStringLiteral("帐号登录名不能为空，记录未保存。"));
        if (edtTPPWD->text().isEmpty())
            return refuse(edtTPPWD, QStringLiteral("帐号密码不能为空，记录未保存。"));
    }
    if (edtFullName->text().trimmed().isEmpty())
        return refuse(edtFullName, QStringLiteral("全称不能为空，记录未保存。"));
    if (edtTPID->text().trimmed().isEmpty())
        return refuse(edtTPID, QStringLiteral("税务登记证号不能为空，记录未保存。"));
    // The grid is checked only when its panel is not hidden.
    if (!pnlAccountProp->isHidden() && !FAccountPropEditor->ValidateData()) {
        PresentMessage(TMessageKind::Warning, QStringLiteral("数据检查"),
                       QStringLiteral("显示为红色的输入框为必填项，请填写后再保存。"), mbsOK, window());
        return false;
    }
    return true;
}

int THalvexAccountEditorFrame::SaveAccountInfo()
{
    // Returns 0 when a check fails or no manager is set. Otherwise the manager receives no
    // property list and false for NotCustomizedSaveProps.
    if (!Validate() || !FAccountManageForm)
        return 0;
    return FAccountManageForm->SaveAccountInfo(
        edtTPID->text(), edtTPLN->text(), edtFullName->text(), edtTPPWD->text(), nullptr, false,
        FPasswordUnchanged ? TAccountPasswordForm::Unchanged : TAccountPasswordForm::Typed);
}

bool THalvexAccountEditorFrame::CustomizedSaveProps()
{
    // A hidden panel leaves the properties to the caller. Otherwise the rows are written for the
    // working account without a new check, since Validate covered them. With no manager the id is
    // -1, so nothing is stored.
    if (pnlAccountProp->isHidden())
        return true;
    FAccountPropEditor->SaveAccountPropsByNotValidate(
        FAccountManageForm ? FAccountManageForm->WorkingAccount() : -1, nullptr);
    return false;
}
