#pragma once

#include "framework/core/service/unitHalvexAccount.h"
#include "framework/core/ui/formHalvexCustom.h"
#include "framework/main/HalvexMainExport.h"
#include "framework/main/accounts/frameHalvexAccountEditor.h"

#include <QPointer>
#include <QString>
#include <map>

class QCheckBox;
class QComboBox;
class QFrame;
class QLayout;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;
class THalvexDataSetModel;

// "企业帐号管理": the current user's accounts as cards and the editor of the selected or a new one.
// Opened modal by name ("THalvexAccountManagerForm") with the logged-in user set.
class HALVEX_MAIN_EXPORT THalvexAccountManagerForm : public THalvexCustomForm, public IHalvexAccountManager
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexAccountManagerForm(QWidget *AOwner = nullptr);
    ~THalvexAccountManagerForm() override;

    int WorkingAccount() const override { return FWorkingAccount; }
    int WorkingAccountType() const { return FWorkingAccountType; }
    bool IsNewAccount() const { return FIsNewAccount; }
    void SetIsNewAccount(bool Value) { FIsNewAccount = Value; }
    THalvexAccountEditorFrame *ActiveAccountEditor() const { return FActiveAccountEditor; }
    bool IsAccountChanged = false;

    // The account id saved, or -1. Runs in one transaction with the property rows.
    int SaveAccountInfo(const QString &tpid, const QString &tpln, const QString &FullName, const QString &pwd,
                        const THalvexAccoutPropList *List, bool NotCustomizedSaveProps,
                        TAccountPasswordForm PasswordForm = TAccountPasswordForm::Typed) override;
    bool SwitchAccountEditor(const QString &AccountType);
    bool IsExistAccountEditor();
    bool DeleteAccount();
    int SynchronizeFromServer();
    void PrepareUserAccountLookup();
    void InitPMenuAccountTypeList();
    int GetCardViewRecordIdByAID(int aid) const;
    void SetComponentState(int Action);
    void FreeAllAccountEditor();
    // The new-account action: Type below 0 takes the default account type.
    void NewAccount(int Type);
    // Makes a card the current one (as a click on it does).
    void SelectCard(int Record);

    QTableView *gridAccountDBCardView = nullptr;
    QFrame *pnlAccount = nullptr;
    QToolButton *btnNew = nullptr;
    QPushButton *btnDelete = nullptr, *btnReset = nullptr, *btnSave = nullptr, *btnClose = nullptr,
                *btnSync = nullptr;
    QCheckBox *cbSaveToServer = nullptr;
    QMenu *PMenuAccountType = nullptr;
    QComboBox *ComboBoxAccoutType = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void btnSaveClick();
    void btnDeleteClick();
    void btnResetClick();
    void btnSyncClick();
    void cardChanged(int Record);
    void loadAccount(int Record);
    void focusAccount(int aid);
    void sendToServer(int aid);
    int recordCount() const;
    QWidget *BuildCardGrid();
    QLayout *BuildButtons();
    void ConnectHandlers();
    void reloadCards();

    int FWorkingAccount = -1;
    bool FIsNewAccount = false;
    QPointer<THalvexAccountEditorFrame> FActiveAccountEditor;
    std::map<QString, QPointer<THalvexAccountEditorFrame>> FAccountEditorMap;
    bool FNoAccountType = false;
    int FWorkingAccountType = -1;
    std::map<QString, QString> FAccountTypes;
    THalvexDataSetModel *FModel = nullptr;
    int FCurrentRecord = -1;
    bool FReloading = false;
};
