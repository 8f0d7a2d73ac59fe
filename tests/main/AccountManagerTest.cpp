// The account manager, its editor and property grid over a real database, and the account service
// against the fake platform server.

#include "framework/core/service/unitHalvexAccount.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/main/accounts/formHalvexAccountManager.h"
#include "framework/main/accounts/frameAccountProp.h"
#include "framework/main/accounts/frameHalvexAccountEditor.h"
#include "framework/main/accounts/unitHalvexOnlineAccount.h"
#include "packages/halvex_main/HalvexMainPackage.h"
#include "support/ConfigFixture.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/QtPrinters.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

// Each test gets a fresh database, a fake security service and a presenter that records message
// boxes instead of showing them. The halvex_main package is started once for the whole suite. A
// manager opened through showManager is held by a guarded pointer, so TearDown can delete it
// whether or not the test already did.
class Accounts : public ::testing::Test
{
protected:
    // The package is started here rather than in SetUp, so what it sets up is shared by every test
    // in the suite and only stopped after the last one.
    static void SetUpTestSuite()
    {
        StartSuitePackages({{"halvex_main", halvex_main_initialize, halvex_main_finalize}});
    }
    static void TearDownTestSuite() { StopSuitePackages(); }

    // The database is created first because every statement below runs against it. The encrypt
    // type is written and then LoadGlobalConfig is called, the same pairing the refusal test uses
    // for its own setting.
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        server = StartServiceServer(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"));
        // Stored passwords are digests, so a digest of a digest would show.
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.ACCOUNTPWDENCRYPTTYPE"),
                                           QStringLiteral("MD5"));
        HalvexSystemConfig->LoadGlobalConfig();
        // User 1 is made current, so accounts that account() links to it are the ones the manager
        // lists. User 2 owns the account that the modal test expects to stay hidden.
        db->exec("insert into \"User\" (ID, UserName) values (1, 'zhang'), (2, 'li')");
        HalvexGlobals->CurrentUser = 1;
        // The typed columns of the definitions, which the delivered schema lacks.
        for (const char *column : {"EditType INTEGER", "Required BOOLEAN", "FormEditable BOOLEAN",
                                   "DataFormat VARCHAR(40)", "Size INTEGER"})
            db->exec(QStringLiteral("alter table AccountPropDef add column %1").arg(QLatin1String(column)));
        // Any delivered definitions are removed, so each test sees only the rows it adds through
        // define().
        db->exec("delete from AccountPropDef");
        // The CAT.* rows hold descriptions for the category codes. YN is the code table that the
        // KIND and CHOICE rows name.
        db->exec("insert into CodeTable (Name, Code, Description) values ('CAT.ACC', 'ACC', '帐号信息'), "
                 "('CAT.BASE', 'BASE', '基本'), ('CAT.RATE', 'RATE', '税率'), ('YN', '1', '是'), ('YN', '0', "
                 "'否')");
    }
    void TearDown() override
    {
        // A test that deletes its manager early leaves the QPointer null, and deleting null does
        // nothing. The form goes before the server and database are released.
        delete form.data();
        server.reset();
        db.reset();
    }

    // Adds one definition in category ACC, with Visible and FormEditable set to 1 and the label
    // "L_" plus the name. A null codeTable is bound as SQL NULL. The grid names each row
    // category_sub_name. For example, define("BASE", "NSR_MC", 0, "", true, true, nullptr, 5)
    // gives row ACC_BASE_NSR_MC, a required text row whose editor takes at most 5 characters.
    void define(const char *sub, const char *name, int editType, const char *format, bool required,
                bool editable, const char *codeTable = nullptr, int size = 0)
    {
        db->exec(
            "insert into AccountPropDef (Category, SubCategory, Name, Label, Editable, Visible, CodeTable, "
            "EditType, Required, FormEditable, DataFormat, Size) values ('ACC', ?, ?, ?, ?, 1, ?, ?, ?, 1, "
            "?, ?)",
            {sub, name, QStringLiteral("L_") + QLatin1String(name), editable,
             codeTable ? QVariant(codeTable) : QVariant(), editType, required, format, size});
    }
    // The account is inserted with full name 企业+tpid, login "login"+tpid and type "0", then linked
    // to user 1 so that the current user's manager lists it.
    int account(const QString &tpid, const QString &password = QStringLiteral("STORED"))
    {
        const int aid =
            HalvexAccountHelper->InsertAccount(QStringLiteral("企业") + tpid, tpid, password,
                                               QStringLiteral("login") + tpid, QStringLiteral("0"));
        HalvexAccountHelper->LinkUserAccount(1, aid);
        return aid;
    }
    // A property with no stored row yields a null QVariant, which becomes an empty QString. Tests
    // compare that against QString() to mean "nothing stored".
    QString prop(int aid, const char *name) const
    {
        return db->scalar("select Value from AccountProp where AccountID = ? and Name = ?", {aid, name})
            .toString();
    }
    // The manager is created by class name, and the pointer kept in form is the one TearDown
    // deletes.
    THalvexAccountManagerForm *showManager()
    {
        form = static_cast<THalvexAccountManagerForm *>(
            CreateHalvexObject(QStringLiteral("THalvexAccountManagerForm")));
        form->show();
        return form;
    }
    // Collects the text of every box shown since the presenter was last cleared.
    QStringList messages() const
    {
        QStringList texts;
        for (const TMessageRequest &r : presenter.shown())
            texts << r.Text;
        return texts;
    }

    // Held by unique_ptr so SetUp and TearDown decide when each is created and destroyed.
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<FakePlatformServer> server;
    ScriptedPresenter presenter;
    QPointer<THalvexAccountManagerForm> form;
};

} // namespace

// Every editor type through load, entry and save, with the styles of its row.
TEST_F(Accounts, PropertyGridLoadsEntersAndSavesEachEditorType)
{
    // One row per editor type. Each numeric row's DataFormat decides how its stored value is
    // shown.
    define("BASE", "FLAG", 2, "", false, true);
    define("BASE", "SHARE", 7, "0.00%", false, true);
    define("BASE", "AMOUNT", 7, "0.00", false, true);
    define("BASE", "MONEY", 6, "", false, true);
    define("BASE", "START", 8, "", false, true);
    // Required, limited to 5 characters, and given no stored value, so it loads as Invalidated.
    define("BASE", "NSR_MC", 0, "", true, true, nullptr, 5);
    define("BASE", "KIND", 3, "", false, true, "YN");
    define("BASE", "CHOICE", 0, "", false, true, "YN");
    // A non-editable row in its own sub-category; it loads Disabled and with no value.
    define("RATE", "FIXED", 0, "", false, false);
    const int aid = account(QStringLiteral("T1"));
    // Values are stored in raw form. The grid is expected to reformat them, for example "0.15"
    // under "0.00%" and "2.5" under "0.00".
    for (const auto &[name, value] :
         std::vector<std::pair<const char *, const char *>>{{"FLAG", "1"},
                                                            {"SHARE", "0.15"},
                                                            {"AMOUNT", "2.5"},
                                                            {"MONEY", "1234.5"},
                                                            {"START", "2024-03-01"},
                                                            {"KIND", "0"},
                                                            {"CHOICE", "1"}})
        HalvexAccountHelper->SaveAccountProp(aid, QStringLiteral("ACC"), QStringLiteral("BASE"),
                                             QString::fromLatin1(name), QString::fromLatin1(value));

    TAccountPropFrame frame;
    ASSERT_TRUE(frame.LoadAccountProps(aid, QString(), true, false, nullptr, QString()));
    // With a single category, no ACC row exists. The sub-categories stand at the top level as
    // ACC_BASE and ACC_RATE.
    EXPECT_EQ(frame.GetCategoryRow(QStringLiteral("ACC")), nullptr)
        << "one category: sub-categories at the top";
    ASSERT_NE(frame.GetCategoryRow(QStringLiteral("ACC_RATE")), nullptr);

    using Style = TAccountPropFrame::TRowStyle;
    struct Case
    {
        const char *row, *shown;
        Style style;
    };
    // Worked values: SHARE 0.15 times 100 gives 15.00 under "0.00%". AMOUNT 2.5 and MONEY 1234.5
    // are padded to two decimals.
    const Case loaded[] = {
        {"ACC_BASE_FLAG", "1", Style::Content},           {"ACC_BASE_SHARE", "15.00", Style::Content},
        {"ACC_BASE_AMOUNT", "2.50", Style::Content},      {"ACC_BASE_MONEY", "1234.50", Style::Content},
        {"ACC_BASE_START", "2024-03-01", Style::Content}, {"ACC_BASE_NSR_MC", "", Style::Invalidated},
        {"ACC_BASE_KIND", "0", Style::Content},           {"ACC_BASE_CHOICE", "1", Style::Content},
        {"ACC_RATE_FIXED", "", Style::Disabled},
    };
    for (const Case &c : loaded) {
        const QString row = QString::fromLatin1(c.row);
        EXPECT_EQ(frame.vgProps->Value(row), QString::fromLatin1(c.shown)) << c.row;
        EXPECT_EQ(frame.RowStyle(row), c.style) << c.row;
    }
    // NSR_MC is the sixth BASE definition inserted, hence child(5). A required row's label carries
    // "(*)".
    EXPECT_EQ(frame.vgProps->topLevelItem(0)->child(5)->text(0), QStringLiteral("L_NSR_MC(*)"));
    EXPECT_EQ(qobject_cast<QLineEdit *>(frame.GetEditorRow(QStringLiteral("ACC_BASE_NSR_MC")))->maxLength(),
              5);

    // An impossible date is refused with a message, and the row keeps its earlier value.
    EXPECT_EQ(frame.EnterValue(QStringLiteral("ACC_BASE_START"), QStringLiteral("2024-13-40")),
              QStringLiteral("日期非法"));
    EXPECT_EQ(frame.vgProps->Value(QStringLiteral("ACC_BASE_START")), QStringLiteral("2024-03-01"));
    // Validation fails while the required NSR_MC row is empty.
    EXPECT_FALSE(frame.ValidateData()) << "the required row is empty";
    QStringList edited;
    // The hook is installed after the refused entry. The single accepted entry below must then
    // report exactly one row.
    frame.OnEditValueChanged = [&](const QString &row) { edited << row; };
    EXPECT_EQ(frame.EnterValue(QStringLiteral("ACC_BASE_NSR_MC"), QStringLiteral("ABC")), QString());
    EXPECT_EQ(frame.RowStyle(QStringLiteral("ACC_BASE_NSR_MC")), Style::Content);
    EXPECT_EQ(edited, QStringList{QStringLiteral("ACC_BASE_NSR_MC")});
    // Emptying a required row brings the Invalidated style back. The row is filled again before
    // ValidateData.
    frame.EnterValue(QStringLiteral("ACC_BASE_NSR_MC"), QString());
    EXPECT_EQ(frame.RowStyle(QStringLiteral("ACC_BASE_NSR_MC")), Style::Invalidated);
    frame.EnterValue(QStringLiteral("ACC_BASE_NSR_MC"), QStringLiteral("ABC"));
    frame.EnterValue(QStringLiteral("ACC_BASE_FLAG"), QStringLiteral("0"));
    // "17" is entered as a percent. It is stored as 0.17 and reloads as 17.00.
    frame.EnterValue(QStringLiteral("ACC_BASE_SHARE"), QStringLiteral("17"));
    ASSERT_TRUE(frame.ValidateData());

    THalvexAccoutPropList list;
    // Writes every row without validating and fills list with entries keyed category.sub.name, in
    // row order, so ACC.BASE.FLAG comes first.
    frame.SaveAccountPropsByNotValidate(aid, &list);
    const std::pair<const char *, const char *> stored[] = {
        {"FLAG", "0"},           {"SHARE", "0.17"}, {"AMOUNT", "2.50"}, {"MONEY", "1234.50"},
        {"START", "2024-03-01"}, {"NSR_MC", "ABC"}, {"KIND", "0"},      {"CHOICE", "1"},
    };
    // Formatted values are what get stored, so AMOUNT becomes "2.50" rather than the original
    // "2.5".
    for (const auto &[name, value] : stored)
        EXPECT_EQ(prop(aid, name), QString::fromLatin1(value)) << name;
    // Row ACC_BASE_NSR_MC must split into sub-category BASE and name NSR_MC. It must not split at
    // the last underscore.
    EXPECT_EQ(db->scalar("select SubCategory from AccountProp where Name = 'NSR_MC'").toString(),
              QStringLiteral("BASE"))
        << "a name holding \"_\" stays whole";
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().first, QStringLiteral("ACC.BASE.FLAG"));

    // Reloaded, the percent value comes back as it was entered.
    frame.LoadAccountProps(aid, QString(), true, false, nullptr, QString());
    EXPECT_EQ(frame.vgProps->Value(QStringLiteral("ACC_BASE_SHARE")), QStringLiteral("17.00"));
}

// Saving with the check: an empty required row is told and nothing is stored, neither in the database
// nor in the list; once it is filled, every row is.
TEST_F(Accounts, SavingWithTheCheckStoresNothingWhileARequiredRowIsEmpty)
{
    define("BASE", "FLAG", 2, "", false, true);
    define("BASE", "NSR_MC", 0, "", true, true);
    const int aid = account(QStringLiteral("T1"));
    TAccountPropFrame frame;
    ASSERT_TRUE(frame.LoadAccountProps(aid, QString(), true, false, nullptr, QString()));
    frame.EnterValue(QStringLiteral("ACC_BASE_FLAG"), QStringLiteral("1"));

    THalvexAccoutPropList list;
    // This save validates first. One warning is shown, and neither the database nor the list
    // receives the FLAG value already entered.
    EXPECT_FALSE(frame.SaveAccountProps(aid, &list));
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.last().Kind, TMessageKind::Warning);
    EXPECT_EQ(presenter.last().Caption, QStringLiteral("数据检查"));
    EXPECT_EQ(presenter.last().Text, QStringLiteral("显示为红色的输入框为必填项，请填写后再保存。"));
    EXPECT_EQ(prop(aid, "FLAG"), QString());
    EXPECT_TRUE(list.empty());

    frame.EnterValue(QStringLiteral("ACC_BASE_NSR_MC"), QStringLiteral("ABC"));
    EXPECT_TRUE(frame.SaveAccountProps(aid, &list));
    // The count stays at 1, so a successful save adds no box of its own.
    EXPECT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(prop(aid, "FLAG"), QStringLiteral("1"));
    EXPECT_EQ(prop(aid, "NSR_MC"), QStringLiteral("ABC"));
    EXPECT_EQ(list.size(), 2u);
}

// Moving into a row calls OnPropertyEdit whether the move is a click or a key, a radio row included.
TEST_F(Accounts, AKeyboardMoveIntoARadioRowIsAPropertyEdit)
{
    // A plain text row next to a radio row is the starting point for the key move.
    define("BASE", "NOTE", 0, "", false, true);
    define("BASE", "KIND", 3, "", false, true, "YN");
    const int aid = account(QStringLiteral("K1"));
    TAccountPropFrame frame;
    ASSERT_TRUE(frame.LoadAccountProps(aid, QString(), true, false, nullptr, QString()));
    QStringList edited;
    frame.OnPropertyEdit = [&](const QString &name) { edited << name; };
    // Focus changes and key navigation act only in an active window, so the test waits for
    // activation.
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    const QStringList names = frame.vgProps->RowNames();
    const qsizetype radio = names.indexOf(QStringLiteral("ACC_BASE_KIND"));
    ASSERT_GE(radio, 0);
    const qsizetype other = names.indexOf(QStringLiteral("ACC_BASE_NOTE"));
    QWidget *start = frame.vgProps->Editor(names[other]);
    start->setFocus();
    ASSERT_TRUE(processUntil([&] { return start->hasFocus(); }));
    // Focusing the start row already reports it as an edit. Without this, a later match could come
    // from the setFocus call rather than the key.
    ASSERT_EQ(edited.value(edited.size() - 1), names[other]);
    // Tab or Backtab is chosen by row order, so a single key press lands in the radio row.
    QTest::keyClick(start, radio > other ? Qt::Key_Tab : Qt::Key_Backtab);
    ASSERT_TRUE(processUntil([&] { return edited.value(edited.size() - 1) == names[radio]; }))
        << edited.join(QLatin1Char(',')).toStdString();
    // Focus must end inside the radio row's editor, not just trigger the hook.
    EXPECT_TRUE(frame.vgProps->Editor(names[radio])->isAncestorOf(QApplication::focusWidget()));
}

// The cards' key columns stay hidden once the cards are read; reading the cards or syncing that
// fails says so.
TEST_F(Accounts, ManagerHidesTheKeyColumnsAndTellsFailures)
{
    account(QStringLiteral("H1"));
    THalvexAccountManagerForm *m = showManager();
    ASSERT_EQ(m->gridAccountDBCardView->model()->rowCount(), 1);
    // Column 0 is ID and column 4 is TaxpayerLoginName. Column 1, the taxpayer ID, stays shown.
    EXPECT_TRUE(m->gridAccountDBCardView->isColumnHidden(0)) << "ID";
    EXPECT_TRUE(m->gridAccountDBCardView->isColumnHidden(4)) << "TaxpayerLoginName";
    EXPECT_FALSE(m->gridAccountDBCardView->isColumnHidden(1));

    // A replyCode of "1" is how the fake server answers a refusal.
    FakeReply refused;
    refused.replyCode = "1";
    server->script("halvex.AccountService", "getAccountInfo", refused);
    presenter.clear();
    QTest::mouseClick(m->btnSync, Qt::LeftButton);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("帐号信息同步失败!")});
    // The form is deleted so that the next showManager reads the cards afresh. The QPointer nulls
    // itself, so TearDown does not delete it twice.
    delete form.data();

    // Renaming the link table makes reading the cards fail. The rename is undone afterwards so
    // later statements find the table.
    db->exec("alter table UserAccount rename to UserAccountGone");
    presenter.clear();
    showManager();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("企业帐号信息读取失败!")});
    db->exec("alter table UserAccountGone rename to UserAccount");
}

// The manager opened by class name, as the main window does: a new account saved through the editor,
// a failure half way rolled back, the stored password kept when the box was not edited.
TEST_F(Accounts, ManagerSavesNewAccountInOneTransaction)
{
    // A required property, so the save must also carry the property entered through the editor.
    define("BASE", "NOTE", 0, "", true, true);
    THalvexAccountManagerForm *m = showManager();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->windowTitle(), QStringLiteral("企业帐号管理"));
    EXPECT_FALSE(m->btnDelete->isEnabled()) << "no cards yet";

    m->NewAccount(0);
    ASSERT_TRUE(m->IsNewAccount());
    THalvexAccountEditorFrame *editor = m->ActiveAccountEditor();
    ASSERT_NE(editor, nullptr);
    editor->edtTPID->setText(QStringLiteral("9100"));
    editor->edtTPLN->setText(QStringLiteral("li"));
    editor->edtFullName->setText(QStringLiteral("甲公司"));
    // The password is typed key by key, the way a user enters it, rather than set.
    QTest::keyClicks(editor->edtTPPWD, QStringLiteral("secret"));
    editor->AccountPropEditor()->EnterValue(QStringLiteral("ACC_BASE_NOTE"), QStringLiteral("n1"));

    // The trigger aborts only the property insert. The zero counts below show that the account row
    // and its user link, written in the same save, were rolled back as well.
    db->exec("create trigger refuse before insert on AccountProp begin select raise(abort, 'refused'); end");
    QTest::mouseClick(m->btnSave, Qt::LeftButton);
    EXPECT_EQ(presenter.last().Text, QStringLiteral("帐号保存失败!"));
    EXPECT_EQ(db->scalar("select count(*) from Account").toInt(), 0);
    EXPECT_EQ(db->scalar("select count(*) from UserAccount").toInt(), 0);
    // The editor stays in new-account mode, so the next save inserts again.
    EXPECT_TRUE(m->IsNewAccount());

    db->exec("drop trigger refuse");
    QTest::mouseClick(m->btnSave, Qt::LeftButton);
    EXPECT_EQ(presenter.last().Text, QStringLiteral("帐号保存成功!"));
    const int aid = db->scalar("select ID from Account where TaxpayerID = '9100'").toInt();
    ASSERT_GT(aid, 0);
    EXPECT_EQ(m->WorkingAccount(), aid);
    // The stored password is EncryptPassword of the typed text, under the MD5 type set in SetUp.
    EXPECT_EQ(db->scalar("select TaxpayerPWD from Account").toString(),
              THalvexAccountHelper::EncryptPassword(QStringLiteral("secret")));
    EXPECT_EQ(prop(aid, "NOTE"), QStringLiteral("n1"));
    EXPECT_EQ(db->scalar("select UserID from UserAccount where AccountID = ?", {aid}).toInt(), 1);
    EXPECT_EQ(m->gridAccountDBCardView->currentIndex().row(), 0) << "the saved card is focused";
    EXPECT_EQ(m->windowTitle(), QStringLiteral("修改企业帐户"));

    // The box shows the marker text; saving without touching it keeps the stored password.
    editor->edtFullName->setText(QStringLiteral("乙公司"));
    // The password box is not touched after the first save, so its marker text must not be taken
    // as a new password.
    QTest::mouseClick(m->btnSave, Qt::LeftButton);
    EXPECT_EQ(db->scalar("select FullName || '/' || TaxpayerPWD from Account").toString(),
              QStringLiteral("乙公司/") + THalvexAccountHelper::EncryptPassword(QStringLiteral("secret")));
    // A password typed as that very text is a new password.
    editor->edtTPPWD->clear();
    QTest::keyClicks(editor->edtTPPWD, QStringLiteral("AFNBNFQQKFHAK"));
    QTest::mouseClick(m->btnSave, Qt::LeftButton);
    EXPECT_EQ(db->scalar("select TaxpayerPWD from Account").toString(),
              THalvexAccountHelper::EncryptPassword(QStringLiteral("AFNBNFQQKFHAK")));
    // All three saves after the first success updated the same single row.
    EXPECT_EQ(db->scalar("select count(*) from Account").toInt(), 1);
}

// "重置" and "删除" ask first and act only on Yes; a deletion takes the account with its links and
// properties, a failed one keeps all of it; the hidden type list narrows the cards to its type.
TEST_F(Accounts, ResetAndDeleteAskFirstAndTheTypeListFiltersTheCards)
{
    // Registers type 1 so the type list can offer it.
    db->exec(
        "insert into CodeTable (Name, Code, Description) values ('HALVEX.ACCOUNT.TYPE', '1', '个人帐号')");
    define("BASE", "NOTE", 0, "", false, true);
    const int first = account(QStringLiteral("D1"));
    const int second = account(QStringLiteral("D2"));
    // Gives the first account a property, so the deletion below can be checked for removing it
    // too.
    db->exec(
        "insert into AccountProp (AccountID, Category, SubCategory, Name, Value) values (?, 'ACC', 'BASE', "
        "'NOTE', 'kept')",
        {first});
    THalvexAccountManagerForm *m = showManager();
    ASSERT_EQ(m->WorkingAccount(), first);
    THalvexAccountEditorFrame *editor = m->ActiveAccountEditor();
    ASSERT_NE(editor, nullptr);
    const auto cards = [&] { return m->gridAccountDBCardView->model()->rowCount(); };

    editor->edtFullName->setText(QStringLiteral("改过"));
    // The scripted answer is what the next question returns.
    presenter.answer(mrNo);
    QTest::mouseClick(m->btnReset, Qt::LeftButton);
    EXPECT_EQ(presenter.last().Text, QStringLiteral("放弃所有未保存的修改？"));
    EXPECT_EQ(m->ActiveAccountEditor()->edtFullName->text(), QStringLiteral("改过"));
    presenter.answer(mrYes);
    QTest::mouseClick(m->btnReset, Qt::LeftButton);
    // Yes reloads the stored full name and drops the edit.
    EXPECT_EQ(m->ActiveAccountEditor()->edtFullName->text(), QStringLiteral("企业D1"));
    EXPECT_EQ(m->windowTitle(), QStringLiteral("修改企业帐户"));

    presenter.answer(mrNo);
    QTest::mouseClick(m->btnDelete, Qt::LeftButton);
    EXPECT_EQ(presenter.last().Text, QStringLiteral("删除选定帐号以及所有相关数据（不可恢复）？"));
    EXPECT_EQ(cards(), 2);

    // The trigger blocks only the Account delete. The property surviving shows the whole deletion
    // runs as one unit.
    db->exec("create trigger refuse before delete on Account begin select raise(abort, 'refused'); end");
    presenter.answer(mrYes);
    QTest::mouseClick(m->btnDelete, Qt::LeftButton);
    EXPECT_EQ(presenter.last().Text, QStringLiteral("帐号删除失败!"));
    EXPECT_EQ(db->scalar("select count(*) from Account where ID = ?", {first}).toInt(), 1);
    EXPECT_EQ(prop(first, "NOTE"), QStringLiteral("kept")) << "a failed deletion keeps the properties too";
    EXPECT_EQ(cards(), 2);

    db->exec("drop trigger refuse");
    presenter.answer(mrYes);
    QTest::mouseClick(m->btnDelete, Qt::LeftButton);
    EXPECT_EQ(presenter.last().Text, QStringLiteral("帐号删除成功!"));
    EXPECT_EQ(db->scalar("select count(*) from Account where ID = ?", {first}).toInt(), 0);
    EXPECT_EQ(db->scalar("select count(*) from UserAccount where AccountID = ?", {first}).toInt(), 0);
    EXPECT_EQ(db->scalar("select count(*) from AccountProp where AccountID = ?", {first}).toInt(), 0);
    EXPECT_EQ(cards(), 1);
    EXPECT_EQ(db->scalar("select count(*) from Account where ID = ?", {second}).toInt(), 1);

    // A type-1 account linked to the current user, so the type list has a card to narrow to.
    const int personal = HalvexAccountHelper->InsertAccount(QStringLiteral("个人"), QStringLiteral("P1"),
                                                            QString(), QString(), QStringLiteral("1"));
    HalvexAccountHelper->LinkUserAccount(1, personal);
    // The combo is selected by its item data, the type code, not by its position.
    m->ComboBoxAccoutType->setCurrentIndex(m->ComboBoxAccoutType->findData(QStringLiteral("1")));
    ASSERT_EQ(cards(), 1);
    // Column 1 holds the taxpayer ID, so P1 identifies the personal card.
    EXPECT_EQ(m->gridAccountDBCardView->model()->index(0, 1).data().toString(), QStringLiteral("P1"));
    m->ComboBoxAccoutType->setCurrentIndex(m->ComboBoxAccoutType->findData(QStringLiteral("0")));
    ASSERT_EQ(cards(), 1);
    EXPECT_EQ(m->gridAccountDBCardView->model()->index(0, 1).data().toString(), QStringLiteral("D2"));
}

// Modal with the logged-in user's accounts, the way the service-brand window opens it.
TEST_F(Accounts, ManagerOpensModalByClassNameWithTheUsersCards)
{
    account(QStringLiteral("A1"));
    const int other = HalvexAccountHelper->InsertAccount(QStringLiteral("别人"), QStringLiteral("B1"),
                                                         QString(), QString(), QStringLiteral("0"));
    // Linked to user 2, so it must not appear among the current user's cards.
    HalvexAccountHelper->LinkUserAccount(2, other);
    std::unique_ptr<THalvexCustomForm> window(
        CreateHalvexObjectAs<THalvexCustomForm>(QStringLiteral("THalvexAccountManagerForm")));
    ASSERT_NE(window, nullptr);
    auto *m = qobject_cast<THalvexAccountManagerForm *>(window.get());
    ASSERT_NE(m, nullptr);
    QStringList cards;
    QString shownTaxpayer;
    // Runs while the modal loop is running. It reads the grid and editor, then closes the window
    // so that ShowModal returns.
    whenModal([&](QWidget *) {
        for (int r = 0; r < m->gridAccountDBCardView->model()->rowCount(); ++r)
            cards << m->gridAccountDBCardView->model()->index(r, 1).data().toString() + QLatin1Char('/') +
                         m->gridAccountDBCardView->model()->index(r, 3).data().toString();
        shownTaxpayer = m->ActiveAccountEditor() ? m->ActiveAccountEditor()->edtTPID->text() : QString();
        QTest::mouseClick(m->btnClose, Qt::LeftButton);
    });
    // Closing through btnClose ends the modal loop with mrCancel.
    EXPECT_EQ(window->ShowModal(), mrCancel);
    // Each card is joined as taxpayer ID/type code, with column 1 and column 3 respectively.
    EXPECT_EQ(cards, QStringList{QStringLiteral("A1/0")});
    // Column 3 holds the raw code. Its delegate displays the code's description instead.
    EXPECT_EQ(static_cast<QStyledItemDelegate *>(m->gridAccountDBCardView->itemDelegateForColumn(3))
                  ->displayText(QStringLiteral("0"), QLocale()),
              QStringLiteral("企业帐号"));
    EXPECT_EQ(shownTaxpayer, QStringLiteral("A1"));
}

// "从服务器同步" stores what the service holds, its password form untouched; "保存" with the box checked
// sends the stored account.
TEST_F(Accounts, SyncStoresTheServersPasswordAsItCame)
{
    const int aid = account(QStringLiteral("S1"));
    FakeReply reply;
    // The reply holds one Account item and one Prop_0 item. The password field is a fixed string
    // that the test compares as it stands.
    reply.bodyXml = "<item name=\"Account\"><fullName>服务器企业</fullName><taxpayerId>S1</taxpayerId>"
                    "<taxpayerLoginName>srv</taxpayerLoginName><taxpayerPwd>E10ADC3949BA59ABBE56E057F20F883E"
                    "</taxpayerPwd><accountType>0</accountType></item>"
                    "<item name=\"Prop_0\"><category>ACC</category><subCategory>BASE</subCategory>"
                    "<name>NOTE</name><value>from server</value></item>";
    server->script("halvex.AccountService", "getAccountInfo", reply);
    // An empty default reply lets the later save to the server succeed.
    server->script("halvex.AccountService", "saveAccountInfo", FakeReply{});
    THalvexAccountManagerForm *m = showManager();
    ASSERT_EQ(m->WorkingAccount(), aid);

    QTest::mouseClick(m->btnSync, Qt::LeftButton);
    EXPECT_EQ(presenter.last().Text, QStringLiteral("帐号同步成功成功!"));
    // The sync request names the working account's taxpayer ID.
    EXPECT_EQ(server->lastRequest().field("//taxpayerId"), "S1");
    EXPECT_EQ(db->scalar("select FullName || '/' || TaxpayerLoginName || '/' || TaxpayerPWD from Account")
                  .toString(),
              QStringLiteral("服务器企业/srv/E10ADC3949BA59ABBE56E057F20F883E"));
    EXPECT_EQ(prop(aid, "NOTE"), QStringLiteral("from server"));

    // With the box checked, saving also sends the account to the service.
    m->cbSaveToServer->setChecked(true);
    QTest::mouseClick(m->btnSave, Qt::LeftButton);
    const FakeRequest sent = server->lastRequest();
    EXPECT_EQ(sent.action, "saveAccountInfo");
    // The password sent is the stored one, unchanged.
    EXPECT_EQ(sent.field("//item[@name='Account']/prop[@name='taxpayerPwd']"),
              "E10ADC3949BA59ABBE56E057F20F883E");
    EXPECT_EQ(sent.field("//item[@name='Prop_0']/prop[@name='value']"), "from server");
    EXPECT_FALSE(messages().contains(QStringLiteral("企业信息保存到服务器失败!")));

    FakeReply refused;
    refused.replyCode = "1";
    server->script("halvex.AccountService", "getAccountInfo", refused);
    // On a refused reply the call returns -1 instead of an account ID.
    EXPECT_EQ(m->SynchronizeFromServer(), -1) << "a refusing reply gives no account";
}

// One refused NewAccount. single is the SYSTEM.SINGLEACCOUNT setting, type is passed to
// NewAccount, and message is the one box expected.
struct RefusalCase
{
    const char *name;
    const char *single;
    int type;
    const char *message;
};

// Test names and failures show the case by its name, not by its bytes.
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

// Reuses the Accounts fixture, so each parameter gets its own fresh database and server.
class AccountRefusals : public Accounts, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(AccountRefusals, NewAccountIsRefused)
{
    const RefusalCase &c = GetParam();
    account(QStringLiteral("R1"));
    // Type 5 is mapped to an editor class name that nothing creates. The single-account case
    // instead asks for type 0 while account R1 already exists.
    db->exec("insert into CodeTable (Name, Code, Description) values ('HALVEX.ACCOUNT.TYPE', '5', '其他'), "
             "('HALVEX.ACCOUNTEDITOR.CLASS', '5', 'TNoSuchAccountEditorFrame')");
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.SINGLEACCOUNT"), QString::fromLatin1(c.single));
    // Reloaded so the manager created next sees the SINGLEACCOUNT value.
    HalvexSystemConfig->LoadGlobalConfig();
    THalvexAccountManagerForm *m = showManager();
    presenter.clear();
    m->NewAccount(c.type);
    EXPECT_EQ(messages(), QStringList{QString::fromUtf8(c.message)});
    // After a refusal the manager is not left in new-account mode.
    EXPECT_FALSE(m->IsNewAccount());
}

// The name generator uses each case's name, so generated test names stay readable.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountRefusals,
    ::testing::Values(RefusalCase{"UnregisteredEditorClass", "0", 5, "帐号类型对应的属性编辑器不存在!"},
                      RefusalCase{
                          "SingleAccount", "1", 0,
                          "您目前使用的软件版本只能创建单一企业帐号。如果您有创建和管理多个企业帐号的需求请"
                          "与客户服务人员联系。"}),
    [](const auto &info) { return std::string(info.param.name); });
