#pragma once

#include "framework/core/service/unitHalvexAccount.h"
#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/main/HalvexMainExport.h"

#include <QString>

class QFrame;
class QLineEdit;
class TAccountPropFrame;

// What the account manager is doing, handed to its editor.
enum TAccountAction
{
    aaDeleted = 0,
    aaEdit = 1,
    aaNew = 2,
    aaNone = 3
};

// How the manager's SaveAccountInfo treats the password it is given.
enum class TAccountPasswordForm
{
    Typed,     // as typed: stored as its digest
    Unchanged, // the stored password stays
    Stored     // already in the stored form (from the account service): stored as it is
};

// What an editor needs of the window it sits in (the account manager).
class HALVEX_MAIN_EXPORT IHalvexAccountManager
{
public:
    virtual ~IHalvexAccountManager();
    // The account in the editor (-1: none yet).
    virtual int WorkingAccount() const = 0;
    // Saves the account with its properties; its id, or -1.
    virtual int SaveAccountInfo(const QString &tpid, const QString &tpln, const QString &FullName,
                                const QString &pwd, const THalvexAccoutPropList *List,
                                bool NotCustomizedSaveProps, TAccountPasswordForm PasswordForm) = 0;
};

// The default editor of one account: taxpayer id, login name, password, full name and the property
// grid. Editor classes of other account types derive from it and register by name.
class HALVEX_MAIN_EXPORT THalvexAccountEditorFrame : public THalvexCustomFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexAccountEditorFrame(QWidget *AOwner = nullptr);

    // The manager owns its editors, so it outlives them.
    IHalvexAccountManager *AccountManageForm() const { return FAccountManageForm; }
    void SetAccountManageForm(IHalvexAccountManager *Form) { FAccountManageForm = Form; }
    TAccountPropFrame *AccountPropEditor() const { return FAccountPropEditor; }

    QLineEdit *edtTPID = nullptr;     // 税务登记证号*
    QLineEdit *edtTPLN = nullptr;     // 帐号登录名*
    QLineEdit *edtTPPWD = nullptr;    // 帐号密码* (hidden input)
    QLineEdit *edtFullName = nullptr; // 全称*
    QFrame *pnlAccountProp = nullptr;

    // The account id saved, 0 or less when nothing was saved.
    virtual int SaveAccountInfo();
    // Shows an account; the password box stands for the stored password until it is edited.
    virtual void ShowAccountInfo(const QString &tpid, const QString &tpln, const QString &FullName,
                                 const THalvexAccoutPropList *List);
    virtual void SetComponentState(int Action);
    virtual bool Validate();
    // True when the caller stores the property list itself; false after the grid saved the rows.
    virtual bool CustomizedSaveProps();

    // The password box still stands for the stored password.
    bool PasswordUnchanged() const { return FPasswordUnchanged; }

protected:
    IHalvexAccountManager *FAccountManageForm = nullptr;
    TAccountPropFrame *FAccountPropEditor = nullptr;

private:
    bool FPasswordUnchanged = false;
};
