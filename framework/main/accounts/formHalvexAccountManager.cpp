/*
 * Lists the current user's accounts as cards in a table view fed by a THalvexDataSetModel, and
 * shows beside them the editor frame for the selected card's account type or for a new account.
 * Editors come from TAccountEditorFactory on first use, are cached by type code, and only one at a
 * time sits in pnlAccount's layout. FReloading is set while the model's data set is replaced, so
 * the selection signals fired by a reset do not load an account. Save, delete and sync each write
 * through the account helper, reload the cards, refocus the affected account, and finish with
 * SetComponentState, which sets the buttons and the title and passes the action on to the active
 * editor.
 */
#include "framework/main/accounts/formHalvexAccountManager.h"

#include "framework/core/dm/dmAccount.h"
#include "framework/core/dm/dmCustomMain.h"
#include "framework/core/dm/dmHalvex.h"
#include "framework/core/ui/unitHalvexDataSetModel.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "framework/main/accounts/frameHalvexAccountEditor.h"
#include "framework/main/accounts/unitAccountEditorFactory.h"
#include "framework/main/accounts/unitHalvexOnlineAccount.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Registers the form under its class name, the name it is opened by.
THalvexClassRegistrar<THalvexAccountManagerForm>
    g_registerHalvexAccountManagerForm("THalvexAccountManagerForm");

const QString kAccountManagerCaption = QStringLiteral("企业帐号管理");

// Callers compare the returned button with mrYes; without arguments it shows only OK under the
// manager's caption.
int message(TMessageKind Kind, const QString &Text, QWidget *Owner, int Buttons = mbsOK,
            const QString &Caption = kAccountManagerCaption)
{
    return PresentMessage(Kind, Caption, Text, Buttons, Owner);
}

// The card's type row shows the type's description instead of its code.
class TAccountTypeDelegate : public QStyledItemDelegate
{
public:
    // Keeps a reference to the form's FAccountTypes, not a copy, so the map filled in the
    // constructor is the one consulted at each paint.
    TAccountTypeDelegate(const std::map<QString, QString> &Types, QObject *Parent)
        : QStyledItemDelegate(Parent), FTypes(Types)
    {
    }
    QString displayText(const QVariant &value, const QLocale &) const override
    {
        auto it = FTypes.find(value.toString());
        // A code missing from the map shows as an empty cell rather than the raw code.
        return it == FTypes.end() ? QString() : it->second;
    }

private:
    const std::map<QString, QString> &FTypes;
};

THalvexAccountHelper &accounts()
{
    // Every account operation goes through here, so a missing helper becomes an EHalvexError that
    // the callers' catch blocks log and report.
    if (!HalvexAccountHelper)
        throw EHalvexError(QStringLiteral("The account helper is not started"));
    return *HalvexAccountHelper;
}

} // namespace

THalvexAccountManagerForm::THalvexAccountManagerForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setWindowTitle(kAccountManagerCaption);
    resize(760, 520);
    auto *layout = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    // The stretch factors give the card grid two fifths of the width and the editor panel three
    // fifths.
    body->addWidget(BuildCardGrid(), 2);
    pnlAccount = new QFrame(this);
    pnlAccount->setObjectName(QStringLiteral("pnlAccount"));
    // Zero margins and no widgets yet: SwitchAccountEditor adds and removes editor frames in this
    // layout.
    auto *accountLayout = new QVBoxLayout(pnlAccount);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    body->addWidget(pnlAccount, 3);
    layout->addLayout(body, 1);
    layout->addLayout(BuildButtons());

    // The hidden combo box only holds the type codes as item data; index -1 leaves no type chosen,
    // so the New button starts with the default type.
    FAccountTypes = TAccountEditorFactory::GetAccountTypes();
    // Column 3 is AccountType in the column list built by BuildCardGrid.
    gridAccountDBCardView->setItemDelegateForColumn(3, new TAccountTypeDelegate(FAccountTypes, this));
    for (const auto &[code, label] : FAccountTypes)
        ComboBoxAccoutType->addItem(label, code);
    ComboBoxAccoutType->setCurrentIndex(-1);
    InitPMenuAccountTypeList();
    // The menu has one action per type, so an empty menu means the factory offered no account
    // types; this flag then disables the New, Save, Delete, Sync and Reset buttons.
    FNoAccountType = PMenuAccountType->isEmpty();
    ConnectHandlers();
}

QWidget *THalvexAccountManagerForm::BuildCardGrid()
{
    gridAccountDBCardView = new QTableView(this);
    gridAccountDBCardView->setObjectName(QStringLiteral("gridAccountDBCardView"));
    gridAccountDBCardView->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridAccountDBCardView->setSelectionMode(QAbstractItemView::SingleSelection);
    gridAccountDBCardView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridAccountDBCardView->verticalHeader()->hide();
    FModel = new THalvexDataSetModel(this);
    // Column order matters: 0 (ID) and 4 (TaxpayerLoginName) have no caption and are hidden, 3
    // gets the type delegate, and SelectCard targets column 1.
    FModel->SetColumns({{QStringLiteral("ID"), {}},
                        {QStringLiteral("TaxpayerID"), QStringLiteral("税务登记证号")},
                        {QStringLiteral("FullName"), QStringLiteral("全称")},
                        {QStringLiteral("AccountType"), QStringLiteral("帐号类型")},
                        {QStringLiteral("TaxpayerLoginName"), {}}});
    gridAccountDBCardView->setModel(FModel);
    // The key columns stay hidden whenever the cards are read again (a reset shows every column).
    const auto hideKeys = [this] {
        gridAccountDBCardView->setColumnHidden(0, true);
        gridAccountDBCardView->setColumnHidden(4, true);
    };
    hideKeys();
    // Both a reset and a layout change can bring hidden columns back, so both re-run hideKeys.
    connect(FModel, &QAbstractItemModel::modelReset, this, hideKeys);
    connect(FModel, &QAbstractItemModel::layoutChanged, this, hideKeys);
    return gridAccountDBCardView;
}

QLayout *THalvexAccountManagerForm::BuildButtons()
{
    cbSaveToServer = new QCheckBox(QStringLiteral("保存时,同步保存到服务器"), this);
    ComboBoxAccoutType = new QComboBox(this);
    ComboBoxAccoutType->hide();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cbSaveToServer);
    buttons->addStretch(1);
    btnNew = new QToolButton(this);
    btnNew->setText(QStringLiteral("新建"));
    btnNew->setPopupMode(QToolButton::MenuButtonPopup);
    PMenuAccountType = new QMenu(btnNew);
    btnNew->setMenu(PMenuAccountType);
    buttons->addWidget(btnNew);
    // Takes the member pointer by reference, so each call both creates the button and stores it in
    // its field.
    auto button = [&](QPushButton *&b, const QString &text) {
        b = new QPushButton(text, this);
        buttons->addWidget(b);
    };
    button(btnDelete, QStringLiteral("删除"));
    button(btnReset, QStringLiteral("重置"));
    button(btnSave, QStringLiteral("保存"));
    button(btnClose, QStringLiteral("关闭"));
    button(btnSync, QStringLiteral("从服务器同步"));
    return buttons;
}

void THalvexAccountManagerForm::ConnectHandlers()
{
    connect(btnNew, &QToolButton::clicked, this, [this] {
        const QString type = ComboBoxAccoutType->currentData().toString();
        // An empty item data (no type chosen) becomes -1, which NewAccount turns into the
        // configured default type.
        NewAccount(type.isEmpty() ? -1 : type.toInt());
    });
    // The warning appears when the arrow is opened on an empty menu; the menu still opens empty.
    connect(PMenuAccountType, &QMenu::aboutToShow, this, [this] {
        if (PMenuAccountType->isEmpty())
            message(TMessageKind::Warning, QStringLiteral("企业帐号类型不存在,不能进行新建企业帐号操作!"),
                    this);
    });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
    connect(btnSync, &QPushButton::clicked, this, [this] { btnSyncClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { Close(); });
    connect(gridAccountDBCardView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // While the data set is being replaced, row changes are ignored; a cleared
                // selection arrives as an invalid index and is passed as -1.
                if (!FReloading)
                    cardChanged(current.isValid() ? current.row() : -1);
            });
    // Choosing a type swaps the editor and re-reads the cards for that type; FReloading is set
    // directly here because the lookup and the reload run inline.
    connect(ComboBoxAccoutType, &QComboBox::currentIndexChanged, this, [this] {
        const QString type = ComboBoxAccoutType->currentData().toString();
        if (type.isEmpty() || FReloading)
            return;
        SwitchAccountEditor(type);
        FReloading = true;
        accounts().PrepareUserAccountLookup(HalvexGlobals ? HalvexGlobals->CurrentUser : -1, type.toInt());
        FModel->SetDataSet(AccountDM ? AccountDM->qAccountPropByAccType() : nullptr);
        FCurrentRecord = -1;
        FReloading = false;
        SetComponentState(aaNone);
    });
}

THalvexAccountManagerForm::~THalvexAccountManagerForm()
{
    // Detaches the model from the data set before the editors are deleted.
    FModel->SetDataSet(nullptr);
    FreeAllAccountEditor();
}

void THalvexAccountManagerForm::InitPMenuAccountTypeList()
{
    PMenuAccountType->clear();
    for (const auto &[code, label] : FAccountTypes) {
        QAction *item = PMenuAccountType->addAction(label);
        const int tag = code.toInt();
        // The type code is captured by value, so each action starts a new account of its own type.
        connect(item, &QAction::triggered, this, [this, tag] { NewAccount(tag); });
    }
}

void THalvexAccountManagerForm::showEvent(QShowEvent *event)
{
    THalvexCustomForm::showEvent(event);
    // Spontaneous shows come from the window system, such as an un-minimise; only a show from the
    // program re-reads the cards.
    if (event->spontaneous())
        return; // restored from a minimise: the account being edited stays
    try {
        if (FNoAccountType) {
            message(TMessageKind::Warning, QStringLiteral("企业帐号类型不存在,不能进行任何帐号管理操作!"),
                    this);
            SetComponentState(aaNone);
            return;
        }
        IsAccountChanged = false;
        // Read before the cards are reloaded, so a form shown with SetIsNewAccount(true) opens on
        // a new account instead of the first card.
        const bool makeNew = FIsNewAccount;
        PrepareUserAccountLookup();
        if (makeNew)
            NewAccount(-1);
        else if (recordCount() == 0)
            SetComponentState(aaNone);
        else
            SelectCard(0);
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("THalvexAccountManagerForm::showEvent"), e);
        message(TMessageKind::Error, QStringLiteral("企业帐号信息读取失败!"), this);
    }
}

void THalvexAccountManagerForm::reloadCards()
{
    FReloading = true;
    FModel->SetDataSet(AccountDM ? AccountDM->qAccountPropByAccType() : nullptr);
    // Reset to -1 so that the next current-row change always counts as a new card and loads it.
    FCurrentRecord = -1;
    FReloading = false;
}

void THalvexAccountManagerForm::PrepareUserAccountLookup()
{
    FReloading = true; // the model's set is replaced below
    // Passes -1 as the type, where the combo handler passes the chosen type code.
    accounts().PrepareUserAccountLookup(HalvexGlobals ? HalvexGlobals->CurrentUser : -1, -1);
    reloadCards();
}

int THalvexAccountManagerForm::recordCount() const
{
    return FModel->rowCount();
}

// Scans the rows linearly and returns the row whose ID matches, or -1 when no card has that id.
int THalvexAccountManagerForm::GetCardViewRecordIdByAID(int aid) const
{
    for (int r = 0; r < FModel->rowCount(); ++r)
        if (FModel->Value(r, QStringLiteral("ID")).toInt() == aid)
            return r;
    return -1;
}

void THalvexAccountManagerForm::SelectCard(int Record)
{
    // Column 1 is the first visible column, so the index is a cell the view can show as current.
    gridAccountDBCardView->setCurrentIndex(FModel->index(Record, 1));
}

void THalvexAccountManagerForm::focusAccount(int aid)
{
    const int record = GetCardViewRecordIdByAID(aid);
    if (record >= 0)
        SelectCard(record);
}

void THalvexAccountManagerForm::cardChanged(int Record)
{
    if (Record < 0) {
        FCurrentRecord = -1;
        SetComponentState(aaNone);
        return;
    }
    const bool changed = Record != FCurrentRecord;
    FCurrentRecord = Record;
    // Re-selecting the same row only reloads it when a new account is pending. For example, with
    // FCurrentRecord 2 and FIsNewAccount true, a click on row 2 loads that account and drops the
    // new one.
    if (!changed && !FIsNewAccount)
        return;
    loadAccount(Record);
    SetComponentState(aaEdit);
}

void THalvexAccountManagerForm::loadAccount(int Record)
{
    FWorkingAccount = FModel->Value(Record, QStringLiteral("ID")).toInt();
    // The new-account flag is cleared before the editor check, so a missing editor still leaves
    // the form out of new-account mode.
    FIsNewAccount = false;
    FWorkingAccountType = FModel->Value(Record, QStringLiteral("AccountType")).toInt();
    // When either check fails the editor is not filled and FWorkingAccount already names the
    // card's account.
    if (!SwitchAccountEditor(QString::number(FWorkingAccountType)) || !IsExistAccountEditor())
        return;
    const THalvexAccoutPropList props = accounts().QueryAllPropsByID(FWorkingAccount);
    FActiveAccountEditor->ShowAccountInfo(
        FModel->Value(Record, QStringLiteral("TaxpayerID")).toString(),
        FModel->Value(Record, QStringLiteral("TaxpayerLoginName")).toString(),
        FModel->Value(Record, QStringLiteral("FullName")).toString(), &props);
}

bool THalvexAccountManagerForm::SwitchAccountEditor(const QString &AccountType)
{
    THalvexAccountEditorFrame *editor = nullptr;
    // The QPointer reads null if the cached frame was destroyed elsewhere; such an entry is then
    // replaced by a fresh frame from the factory.
    if (auto it = FAccountEditorMap.find(AccountType); it != FAccountEditorMap.end())
        editor = it->second;
    if (!editor) {
        editor = TAccountEditorFactory::GetAccountEditor(AccountType);
        // An unknown type leaves the current editor in place and reports false.
        if (!editor)
            return false;
        editor->SetAccountManageForm(this);
        editor->hide();
        FAccountEditorMap[AccountType] = editor;
    }
    if (editor != FActiveAccountEditor) {
        if (FActiveAccountEditor) {
            FActiveAccountEditor->hide();
            // A frame that is swapped out is hidden and taken out of the layout but stays in the
            // cache, parented to pnlAccount, for the next switch.
            pnlAccount->layout()->removeWidget(FActiveAccountEditor);
        }
        editor->setParent(pnlAccount);
        pnlAccount->layout()->addWidget(editor);
        editor->show();
        FActiveAccountEditor = editor;
    }
    return true;
}

bool THalvexAccountManagerForm::IsExistAccountEditor()
{
    auto it = FAccountEditorMap.find(QString::number(FWorkingAccountType));
    // True only when the cached editor for FWorkingAccountType is also the one on screen;
    // otherwise the user is told, and the button pressed is ignored.
    if (it != FAccountEditorMap.end() && it->second && it->second == FActiveAccountEditor)
        return true;
    message(TMessageKind::Error, QStringLiteral("帐号类型对应的属性编辑器不存在!"), this, mbsYesNo);
    return false;
}

void THalvexAccountManagerForm::FreeAllAccountEditor()
{
    for (auto &[type, editor] : FAccountEditorMap)
        delete editor.data();
    FAccountEditorMap.clear();
    FActiveAccountEditor = nullptr;
}

void THalvexAccountManagerForm::NewAccount(int Type)
{
    // Under a single-account configuration, New is refused once any card exists.
    if (HalvexSystemConfig && HalvexSystemConfig->SingleAccount() && recordCount() >= 1) {
        message(
            TMessageKind::Info,
            QStringLiteral(
                "您目前使用的软件版本只能创建单一企业帐号。如果您有创建和管理多个企业帐号的需求请与客户服务"
                "人员联系。"),
            this);
        return;
    }
    if (Type < 0)
        Type = HalvexSystemConfig ? HalvexSystemConfig->HalvexDefaultAccoutType().trimmed().toInt() : 0;
    // Set even when no editor exists for the type, so IsExistAccountEditor checks this very type.
    FWorkingAccountType = Type;
    SwitchAccountEditor(QString::number(Type));
    if (!IsExistAccountEditor())
        return;
    FIsNewAccount = true;
    SetComponentState(aaNew);
}

int THalvexAccountManagerForm::SaveAccountInfo(const QString &tpid, const QString &tpln,
                                               const QString &FullName, const QString &pwd,
                                               const THalvexAccoutPropList *List, bool NotCustomizedSaveProps,
                                               TAccountPasswordForm PasswordForm)
{
    // Restored in the catch block so that a failed insert does not leave the form pointing at the
    // new id.
    const int previousAccount = FWorkingAccount;
    try {
        if (!HalvexDM)
            return -1;
        THalvexAccountHelper &helper = accounts();
        const QString type = QString::number(FWorkingAccountType);
        // Chooses the password to write. Unchanged keeps the stored password of an existing
        // account (aid > 0) and encrypts pwd for a new one; Stored writes pwd as given; Typed
        // encrypts pwd.
        const auto stored = [&](int aid) {
            switch (PasswordForm) {
            case TAccountPasswordForm::Unchanged:
                return aid > 0 ? helper.QueryAccountTaxPayerPWD(aid)
                               : THalvexAccountHelper::EncryptPassword(pwd);
            case TAccountPasswordForm::Stored:
                return pwd;
            case TAccountPasswordForm::Typed:
                break;
            }
            return THalvexAccountHelper::EncryptPassword(pwd);
        };
        // Commit is reached only after every step succeeds; each early return and each exception
        // leaves the scope without it.
        THalvexTransaction transaction(*HalvexDM);
        if (!FIsNewAccount) {
            // An update needs a positive working id and a positive result from UpdateAccount.
            if (FWorkingAccount <= 0 || helper.UpdateAccount(FWorkingAccount, FullName, tpid,
                                                             stored(FWorkingAccount), tpln, type) <= 0)
                return -1;
        } else {
            const int aid = helper.InsertAccount(FullName, tpid, stored(-1), tpln, type);
            if (aid <= 0)
                return -1;
            FWorkingAccount = aid;
            // A new account is linked to the current user, or to -1 when no globals are set.
            helper.LinkUserAccount(HalvexGlobals ? HalvexGlobals->CurrentUser : -1, aid);
        }
        // Property rows are written when the caller demands it, when there is no active editor, or
        // when the active editor's CustomizedSaveProps() returns true.
        const bool storeList =
            NotCustomizedSaveProps || !FActiveAccountEditor || FActiveAccountEditor->CustomizedSaveProps();
        if (storeList && List)
            for (const auto &[key, prop] : *List)
                helper.SaveAccountProp(FWorkingAccount, prop->Category, prop->SubCategory, prop->Name,
                                       prop->Value);
        transaction.Commit();
        // Cleared only after a commit, so a failed first save can be retried as an insert.
        FIsNewAccount = false;
        return FWorkingAccount;
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("SaveAccountInfo"), e);
        FWorkingAccount = previousAccount;
        return -1;
    }
}

void THalvexAccountManagerForm::btnSaveClick()
{
    if (!FActiveAccountEditor)
        return;
    const int aid = FActiveAccountEditor->SaveAccountInfo();
    // The editor's result has three cases: 0 means it refused and told the user why, below 0 means
    // the save failed, and above 0 is the saved id.
    if (aid == 0)
        return; // the editor refused and said why
    if (aid < 0) {
        message(TMessageKind::Error, QStringLiteral("帐号保存失败!"), this, mbsOK,
                QStringLiteral("帐号管理"));
        return;
    }
    message(TMessageKind::Info, QStringLiteral("帐号保存成功!"), this);
    IsAccountChanged = true;
    PrepareUserAccountLookup();
    // The reload has reset FCurrentRecord, so selecting the saved card through currentRowChanged
    // reloads it into the editor.
    focusAccount(aid);
    SetComponentState(aaEdit);
    // Runs after the local save is committed; a server failure only adds its own message and
    // leaves the local save standing.
    if (cbSaveToServer->isChecked())
        sendToServer(aid);
}

void THalvexAccountManagerForm::sendToServer(int aid)
{
    THalvexAccountHelper &helper = accounts();
    THalvexAccount account;
    // Every field is read back from the database, not taken from the editor, so the server
    // receives exactly what was stored.
    account.TaxpayerID = helper.QueryAccountTaxPayerID(aid);
    account.TaxpayerLoginName = helper.QueryAccountTaxPayerLoginName(aid);
    account.FullName = helper.QueryAccountFullName(aid);
    account.AccoutProps = helper.QueryAllPropsByID(aid);
    account.AccountType = helper.QueryAccountAccountType(aid);
    account.TaxpayerPwd = helper.QueryAccountTaxPayerPWD(aid);
    account.LudraPwd = helper.QueryAccountLudraPWD(aid);
    if (!HalvexOnlineAccountHelper || !HalvexOnlineAccountHelper->SaveAccountInfo(account))
        message(TMessageKind::Error, QStringLiteral("企业信息保存到服务器失败!"), this);
}

bool THalvexAccountManagerForm::DeleteAccount()
{
    try {
        accounts().DeleteAccount(FWorkingAccount, true);
        accounts().RefreshUserHalvexAccountLookup();
        // The cards are re-read on both paths, so the grid matches the database even after a
        // partial failure.
        reloadCards();
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("DeleteAccount"), e);
        reloadCards();
        message(TMessageKind::Error, QStringLiteral("帐号删除失败!"), this);
        return false;
    }
    IsAccountChanged = true;
    PrepareUserAccountLookup();
    SetComponentState(aaDeleted);
    message(TMessageKind::Warning, QStringLiteral("帐号删除成功!"), this);
    return true;
}

void THalvexAccountManagerForm::btnDeleteClick()
{
    if (message(TMessageKind::Warning, QStringLiteral("删除选定帐号以及所有相关数据（不可恢复）？"), this,
                mbsYesNo) == mrYes)
        DeleteAccount();
}

void THalvexAccountManagerForm::btnResetClick()
{
    // Any answer but Yes keeps the edits.
    if (message(TMessageKind::Question, QStringLiteral("放弃所有未保存的修改？"), this, mbsYesNo) != mrYes)
        return;
    const int record = GetCardViewRecordIdByAID(FWorkingAccount);
    // A working account without a card, such as an unsaved new one, leaves the editor as it is.
    if (record < 0)
        return;
    loadAccount(record);
    SetComponentState(aaEdit);
}

int THalvexAccountManagerForm::SynchronizeFromServer()
{
    if (!HalvexOnlineAccountHelper) {
        message(TMessageKind::Error, QStringLiteral("帐号信息同步失败!"), this);
        return -1;
    }
    THalvexAccountHelper &helper = accounts();
    // The server is asked by the working account's taxpayer ID and type; the result is saved
    // through SaveAccountInfo, which updates or inserts according to FIsNewAccount.
    const std::unique_ptr<THalvexAccount> account = HalvexOnlineAccountHelper->GetAccountInfo(
        helper.QueryAccountTaxPayerID(FWorkingAccount), QString::number(FWorkingAccountType));
    if (!account) {
        message(TMessageKind::Error, QStringLiteral("帐号信息同步失败!"), this);
        return -1;
    }
    // The service hands the password in its stored form: it is kept as it comes.
    const int aid =
        SaveAccountInfo(account->TaxpayerID, account->TaxpayerLoginName, account->FullName,
                        account->TaxpayerPwd, &account->AccoutProps, true, TAccountPasswordForm::Stored);
    if (aid <= 0) {
        message(TMessageKind::Error, QStringLiteral("帐号信息同步失败!"), this);
        return -1;
    }
    PrepareUserAccountLookup();
    focusAccount(aid);
    SetComponentState(aaEdit);
    message(TMessageKind::Warning, QStringLiteral("帐号同步成功成功!"), this);
    return aid;
}

void THalvexAccountManagerForm::btnSyncClick()
{
    try {
        // SynchronizeFromServer reports its own failures; this catch adds logging and a message
        // for exceptions it does not catch.
        SynchronizeFromServer();
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("SynchronizeFromServer"), e);
        message(TMessageKind::Error, QStringLiteral("帐号信息同步失败!"), this);
    }
}

void THalvexAccountManagerForm::SetComponentState(int Action)
{
    // Only aaEdit and aaNew change the title and the Reset button here; aaNone and aaDeleted fall
    // through to the card-count rules.
    if (Action == aaEdit) {
        btnReset->setEnabled(!FNoAccountType);
        setWindowTitle(QStringLiteral("修改企业帐户"));
    } else if (Action == aaNew) {
        btnReset->setEnabled(false);
        setWindowTitle(QStringLiteral("新建企业帐号"));
    }
    // With no cards, Save is enabled only for aaNew. For example, aaNone on an empty list disables
    // everything but New and restores the manager caption.
    if (recordCount() == 0) {
        btnNew->setEnabled(!FNoAccountType);
        btnReset->setEnabled(false);
        btnDelete->setEnabled(false);
        btnSync->setEnabled(false);
        btnSave->setEnabled(Action == aaNew && !FNoAccountType);
        setWindowTitle(Action == aaNew ? QStringLiteral("新建企业帐号") : kAccountManagerCaption);
    } else {
        btnNew->setEnabled(!FNoAccountType);
        btnSave->setEnabled(!FNoAccountType);
        btnDelete->setEnabled(!FNoAccountType);
        btnSync->setEnabled(!FNoAccountType);
    }
    if (FActiveAccountEditor)
        FActiveAccountEditor->SetComponentState(Action);
}
