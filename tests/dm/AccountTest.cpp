/*
 * Tests the account store and helper against a new test database for each test: deleting a user's
 * related data and single accounts, importing taxpayer XML into Account and AccountProp rows,
 * password digests, single sign-on tokens and the lookups. The fixture starts the suite packages
 * once per suite and resets CurrentUser to -1 around each test. OnAccountDeleted pushes each
 * reported account id into deleted, so a test can compare what the helper reports removed with
 * what the tables still hold. links() reads UserAccount in a fixed order so that lists compare
 * stably.
 */
#include "framework/core/dm/dmAccount.h"
#include "framework/core/service/unitHalvexAccount.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/data/unitHalvexDataSet.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitHalvexList.h"
#include "framework/core/xml/XXmlDom.h"
#include "framework/core/xml/unitHalvexCommonXmlBean.h"
#include "support/ErrorMessage.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <vector>

using halvex::test::errorOf;
using halvex::test::TestDatabase;

namespace {

class Accounts : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { halvex::test::StartSuitePackages(); }
    static void TearDownTestSuite() { halvex::test::StopSuitePackages(); }

    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        HalvexGlobals->CurrentUser = -1;
        helper = HalvexAccountHelper;
        // The callback captures this; TearDown clears it so the shared helper never calls into a
        // fixture that no longer exists.
        helper->OnAccountDeleted = [this](int aid) { deleted.push_back(aid); };
    }
    void TearDown() override
    {
        helper->OnAccountDeleted = nullptr;
        HalvexGlobals->CurrentUser = -1;
        db.reset();
    }

    // Adds an account with the given taxpayer id and empty password and login, and returns its new
    // id.
    int addAccount(const QString &tpid, const QString &name = QStringLiteral("n"))
    {
        return helper->InsertAccount(name, tpid, QString(), QString(), QStringLiteral("0"));
    }
    int count(const char *sql, const QVariantList &params = {}) const
    {
        return db->scalar(QString::fromUtf8(sql), params).toInt();
    }
    // "user:account" links, in order.
    QStringList links() const
    {
        QStringList out;
        auto rows = std::make_unique<THalvexDataSet>();
        db->dm().Execute(
            QStringLiteral("select UserID, AccountID from UserAccount order by UserID, AccountID"), {},
            rows.get());
        for (; !rows->Eof(); rows->Next())
            out << rows->Fields(0)->AsString() + ":" + rows->Fields(1)->AsString();
        return out;
    }
    int importStream(int aid, const QByteArray &xml, bool isNew)
    {
        // An in-memory read-only stream; the fixed password "pw" and login "ln" are checked back
        // by the import test.
        QBuffer stream;
        stream.setData(xml);
        stream.open(QIODevice::ReadOnly);
        return HalvexAccountImporter->ImportAccountInfoFromStream(aid, QStringLiteral("pw"),
                                                                  QStringLiteral("ln"), &stream, isNew);
    }
    QString prop(int aid, const char *sub, const char *name)
    {
        return helper->QueryPropValueByACSN(aid, QStringLiteral("TAX"), QString::fromLatin1(sub),
                                            QString::fromLatin1(name));
    }

    std::unique_ptr<TestDatabase> db;
    THalvexAccountHelper *helper = nullptr;
    // A vector: QList's comparison of two empty lists hands memcmp null pointers.
    std::vector<int> deleted;
};

} // namespace

// Each case builds a fresh database with three accounts, one INFO property each, plus the given
// links, then deletes c.user's related data. Account numbers in a case are 1-based positions in
// ids. In "mixed", user 5 holds accounts 1 and 2 and user 7 holds 2 and 3; only account 1 belongs
// to user 5 alone, so deleted is {ids[0]}, links 7:ids[1] and 7:ids[2] remain, and both tables
// keep 3 - 1 = 2 rows.
TEST_F(Accounts, DeletedUserTakesOnlyAccountsNoOtherUserWorksFor)
{
    struct Case
    {
        const char *name;
        QList<QPair<int, int>> links; // user, account number (1-based) of three accounts
        int user;
        QList<int> deletedAccounts;
        QStringList linksLeft; // "user:account number"
    };
    const Case cases[] = {
        {"an account of the user alone goes", {{5, 1}}, 5, {1}, {}},
        {"an account shared with another user stays", {{5, 1}, {7, 1}}, 5, {}, {"7:1"}},
        {"mixed", {{5, 1}, {5, 2}, {7, 2}, {7, 3}}, 5, {1}, {"7:2", "7:3"}},
        {"a user without accounts changes nothing", {{7, 3}}, 5, {}, {"7:3"}},
    };
    for (const Case &c : cases) {
        // The old database goes before the new one opens, and deleted is cleared, so no case sees
        // another case's rows or callbacks.
        db.reset();
        db = std::make_unique<TestDatabase>();
        deleted.clear();
        const int ids[] = {addAccount("A"), addAccount("B"), addAccount("C")};
        for (const int id : ids)
            helper->InsertAccountProp(id, "TAX", "INFO", "NSRSBH", "x");
        for (const auto &[user, account] : c.links)
            helper->LinkUserAccount(user, ids[account - 1]);

        HalvexUserHelper->DeleteUserRelatedInfo(c.user, true);

        std::vector<int> expectDeleted;
        for (const int n : c.deletedAccounts)
            expectDeleted.push_back(ids[n - 1]);
        EXPECT_EQ(deleted, expectDeleted) << c.name;
        QStringList expectLinks;
        // Maps "7:2" to "7:" followed by the real id ids[1].
        for (const QString &l : c.linksLeft)
            expectLinks << l.section(':', 0, 0) + ":" + QString::number(ids[l.section(':', 1).toInt() - 1]);
        EXPECT_EQ(links(), expectLinks) << c.name;
        EXPECT_EQ(count("select count(*) from Account"), 3 - c.deletedAccounts.size()) << c.name;
        EXPECT_EQ(count("select count(*) from AccountProp"), 3 - c.deletedAccounts.size()) << c.name;
        // Deleting leaves no transaction open behind it.
        EXPECT_FALSE(db->dm().InTransaction()) << c.name;
    }
}

TEST_F(Accounts, FailedDeleteRollsBackAndReports)
{
    const int a = addAccount("A");
    helper->LinkUserAccount(5, a);
    helper->InsertAccountProp(a, "TAX", "INFO", "NSRSBH", "x");
    // The temporary trigger aborts every AccountProp delete with the text "refused", so the
    // deletion fails partway through.
    db->exec(
        "CREATE TEMP TRIGGER refuse BEFORE DELETE ON AccountProp BEGIN SELECT RAISE(ABORT, 'refused'); END");

    EXPECT_TRUE(errorOf([&] { HalvexUserHelper->DeleteUserRelatedInfo(5, true); }).contains("refused"));
    // The link and the account survive, so the work already done was rolled back.
    EXPECT_EQ(links(), QStringList{"5:" + QString::number(a)});
    EXPECT_EQ(count("select count(*) from Account"), 1);
    EXPECT_FALSE(db->dm().InTransaction());

    // The store alone, in its own transaction: the same.
    HalvexGlobals->CurrentUser = 5;
    EXPECT_TRUE(errorOf([&] { AccountDM->DeleteAccount(a, true); }).contains("refused"));
    EXPECT_EQ(count("select count(*) from Account"), 1);
    EXPECT_EQ(links().size(), 1);
}

TEST_F(Accounts, StoreDeletesTheCurrentUsersLinkOnly)
{
    const int a = addAccount("A");
    helper->LinkUserAccount(5, a);
    helper->LinkUserAccount(7, a);
    helper->InsertAccountProp(a, "TAX", "INFO", "NSRSBH", "x");
    HalvexGlobals->CurrentUser = 5;
    // Both users link account a, and the current user is 5: only user 5's link goes, while the
    // account row and its properties are deleted and a is reported.
    helper->DeleteAccount(a, true);
    EXPECT_EQ(links(), QStringList{"7:" + QString::number(a)});
    EXPECT_EQ(count("select count(*) from Account"), 0);
    EXPECT_EQ(count("select count(*) from AccountProp"), 0);
    EXPECT_EQ(deleted, std::vector<int>{a});
}

TEST_F(Accounts, ImportNewAndExistingTaxpayerInsideAnOpenTransaction)
{
    // The older account shares taxpayer id 9100 with the document imported next.
    const int older = addAccount("9100", "older");
    const QByteArray newDoc =
        "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<taxml>\r\n"
        " <INFO><NSRSBH>9100</NSRSBH><NSRMC>first</NSRMC><NSRMC>\xC6\xF3\xD2\xB5</NSRMC>"
        "<USER_TYPE>2</USER_TYPE></INFO>\r\n"
        " <QYSDSND><ND>2025</ND><ND>2026</ND></QYSDSND>\r\n</taxml>";
    THalvexDM &dm = db->dm();
    // The import runs inside this caller's transaction and must not commit or end it.
    dm.StartTransaction();
    const int created = importStream(0, newDoc, true);
    // The row just inserted, not the older account with the same taxpayer id.
    EXPECT_GT(created, older);
    EXPECT_TRUE(dm.InTransaction());
    // Of the two NSRMC elements, the later one becomes the full name.
    EXPECT_EQ(helper->QueryAccountFullName(created), QString::fromUtf8("企业"));
    EXPECT_EQ(helper->QueryAccountTaxPayerID(created), "9100");
    EXPECT_EQ(helper->QueryAccountTaxPayerPWD(created), "pw");
    EXPECT_EQ(helper->QueryAccountTaxPayerLoginName(created), "ln");
    EXPECT_EQ(prop(created, "INFO", "USER_TYPE"), "2");
    EXPECT_EQ(prop(created, "QYSDSND", "ND"), "2026");
    // Two ND elements leave one row holding the later value.
    EXPECT_EQ(count("select count(*) from AccountProp where AccountID = ? and Name = 'ND'", {created}), 1);

    // An existing account: rewritten, defaults reset, then the items stored.
    db->exec("update Account set AccountType = '3' where ID = ?", {older});
    const QByteArray updateDoc = "<t><INFO><NSRSBH>9200</NSRSBH><NSRMC>renamed</NSRMC></INFO><QYSDSND/></t>";
    // AccountType '3' and USER_TYPE '7' are set first, so the "0" values checked below show that
    // importing into an existing account resets them.
    helper->SaveAccountProp(older, "TAX", "INFO", "USER_TYPE", "7");
    EXPECT_EQ(importStream(older, updateDoc, false), older);
    EXPECT_EQ(helper->QueryAccountFullName(older), "renamed");
    EXPECT_EQ(helper->QueryAccountTaxPayerID(older), "9200");
    EXPECT_EQ(helper->QueryAccountAccountType(older), "0");
    EXPECT_EQ(prop(older, "INFO", "USER_TYPE"), "0");
    EXPECT_EQ(prop(older, "INFO", "NSRMC"), "renamed");
    dm.Commit();
    EXPECT_FALSE(dm.InTransaction());
    EXPECT_EQ(count("select count(*) from Account"), 2);

    // An outer rollback takes an import with it.
    dm.StartTransaction();
    // The new account exists only inside this transaction, so the rollback leaves the count at 2.
    importStream(0, newDoc, true);
    dm.Rollback();
    EXPECT_EQ(count("select count(*) from Account"), 2);
}

// The document form reads its groups from body/TAX and stores every child group, including one
// named OTHER, as properties.
TEST_F(Accounts, ImportFromDocumentObjectStoresEveryGroup)
{
    const int aid = addAccount("1");
    TXmlDDocument doc;
    doc.LoadXML("<taxml><head/><body><TAX><INFO><NSRSBH>77</NSRSBH><NSRMC>doc</NSRMC></INFO>"
                "<XFS><SL>0.1</SL></XFS><OTHER><K>v</K></OTHER></TAX></body></taxml>");
    EXPECT_EQ(HalvexAccountImporter->ImportAccountInfoFromXML(aid, "p", "l", &doc, false), aid);
    EXPECT_EQ(helper->QueryAccountTaxPayerID(aid), "77");
    EXPECT_EQ(prop(aid, "XFS", "SL"), "0.1");
    EXPECT_EQ(prop(aid, "OTHER", "K"), "v");
    EXPECT_NE(doc.DocumentElement(), nullptr); // the caller's document stays

    // The group importers overwrite existing values: SL goes from 0.1 to 0.2.
    doc.LoadXML(
        "<taxml><body><TAX><XFS><SL>0.2</SL></XFS><QYSDSND><ND>1</ND></QYSDSND></TAX></body></taxml>");
    HalvexAccountImporter->ImportXFSInfoFromXML(aid, &doc);
    HalvexAccountImporter->ImportQYSDSNDInfoFromXML(aid, &doc);
    EXPECT_EQ(prop(aid, "XFS", "SL"), "0.2");
    EXPECT_EQ(prop(aid, "QYSDSND", "ND"), "1");
}

TEST_F(Accounts, MissingElementsAreNamedAndNothingIsWritten)
{
    struct Case
    {
        const char *xml;
        int variant; // 0 stream, 1 document, 2 XFS group
        const char *missing;
    };
    // Each document lacks one required element; the stream form names the element alone, and the
    // document form names its path under body. "<t><TAX/></t>" fails on body before TAX is
    // reached.
    const Case cases[] = {
        {"<t><QYSDSND/></t>", 0, "INFO"},
        {"<t><INFO><NSRSBH>1</NSRSBH></INFO></t>", 0, "QYSDSND"},
        {"<t><body><TAX><XFS/></TAX></body></t>", 1, "body/TAX/INFO"},
        {"<t><TAX/></t>", 1, "body"},
        {"<t><body><TAX/></body></t>", 2, "body/TAX/XFS"},
    };
    for (const Case &c : cases) {
        const QString error = errorOf([&] {
            if (c.variant == 0) {
                importStream(0, c.xml, true);
                return;
            }
            TXmlDDocument doc;
            doc.LoadXML(c.xml);
            if (c.variant == 1)
                HalvexAccountImporter->ImportAccountInfoFromXML(0, "", "", &doc, true);
            else
                HalvexAccountImporter->ImportXFSInfoFromXML(1, &doc);
        });
        // The error ends in a full-width colon followed by the missing name, and no Account or
        // AccountProp row is written.
        EXPECT_TRUE(error.endsWith(QString::fromUtf8("：") + c.missing))
            << c.xml << " " << error.toStdString();
        EXPECT_EQ(count("select count(*) from Account"), 0) << c.xml;
        EXPECT_EQ(count("select count(*) from AccountProp"), 0) << c.xml;
    }
}

TEST_F(Accounts, PasswordDigestBySetting)
{
    struct Case
    {
        const char *setting;
        const char *stored;
    };
    const Case cases[] = {
        {"SHA1", "A9:99:3E:36:47:06:81:6A:BA:3E:25:71:78:50:C2:6C:9C:D0:D8:9D"},
        {"MD5", "900150983CD24FB0D6963F7D28E17F72"},
        {"md5", "abc"},
        {"", "abc"},
    };
    for (const Case &c : cases) {
        // The setting is saved and reloaded before each check so that EncryptPassword sees it.
        // SHA1 gives colon-separated hex pairs and MD5 plain uppercase hex. The name is matched
        // case-sensitively, so "md5" and an empty setting store the password as given.
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.ACCOUNTPWDENCRYPTTYPE"), c.setting);
        HalvexSystemConfig->LoadGlobalConfig();
        EXPECT_EQ(THalvexAccountHelper::EncryptPassword("abc"), QString::fromLatin1(c.stored)) << c.setting;
    }
}

TEST_F(Accounts, SingleSignOnTokens)
{
    // An account with no password or login gives the same token for both portals.
    const int empty = addAccount("1");
    const int full = helper->InsertAccount("n", "2", "pw", "user", "0");
    // The Ludra login and password are set only through SQL, since InsertAccount doesn't write
    // them.
    db->exec("update Account set LudraLoginName = ?, LudraPWD = ? where ID = ?",
             {QString::fromUtf8("用户"), "x", full});
    EXPECT_EQ(helper->GetTaxPortalSSOToken(empty), "QA");
    EXPECT_EQ(helper->GetLudraPortalSSOToken(empty), "QA");
    EXPECT_EQ(helper->GetTaxPortalSSOToken(full), "dXNlckBwdw");
    EXPECT_EQ(helper->GetLudraPortalSSOToken(full), "08O7p0B4"); // GBK bytes of the login name
}

TEST_F(Accounts, StoreQueriesAndLookups)
{
    EXPECT_TRUE(helper->GetAllAccounts().empty());
    const int a = helper->InsertAccount("a", "T1", "", "login", "0");
    const int b = helper->InsertAccount("b", "T1", "", "login", "2");
    // Both accounts have taxpayer id T1, and the lookup returns the first; a login lookup with "2"
    // picks b.
    EXPECT_EQ(helper->QueryAccountIDByTPID("T1"), a);
    EXPECT_EQ(helper->QueryAccountIDByFullName("b"), b);
    EXPECT_EQ(helper->QueryAccountIDByTLoginName("login", "2"), b);
    EXPECT_EQ(helper->QueryAccountIDByTPID("none"), -1);
    EXPECT_EQ(helper->QueryAccountFullName(999), "");
    // A column argument carrying SQL text throws EHalvexError rather than running.
    EXPECT_THROW(helper->QueryAccountString(a, "ID; drop table Account"), EHalvexError);

    helper->LinkUserAccount(5, a);
    helper->LinkUserAccount(5, b);
    EXPECT_EQ(helper->QuerylinkUserAccount(5, a), 1);
    EXPECT_EQ(helper->QuerylinkUserAccount(7, a), 0);
    EXPECT_EQ(helper->QueryUserIDByAccountID(b), 5);
    EXPECT_EQ(helper->QueryLinkAccountIDsByUserID(5), (TAccountIDs{a, b}));
    EXPECT_EQ(helper->GetUnlinkAccount(5), QStringList());
    EXPECT_EQ(helper->GetUnlinkAccount(7), (QStringList{QString::number(a), QString::number(b)}));

    // User is quoted because it is an SQL keyword; PrepareUserAccountLookup needs this user row.
    db->exec("insert into \"User\" (ID, UserName) values (5, 'u5')");
    // With the default argument the lookup returns 1 and positions tabAccount on a. With -1 it
    // returns 2, with 2 it returns 1 on b, and with 3 it returns 0 and leaves no table.
    EXPECT_EQ(helper->PrepareUserAccountLookup(5), 1);
    EXPECT_EQ(AccountDM->tabAccount()->FieldByName("ID")->AsInteger(), a);
    EXPECT_EQ(helper->PrepareUserAccountLookup(5, -1), 2);
    EXPECT_EQ(helper->PrepareUserAccountLookup(5, 2), 1);
    EXPECT_EQ(AccountDM->tabAccount()->FieldByName("ID")->AsInteger(), b);
    EXPECT_EQ(helper->PrepareUserAccountLookup(5, 3), 0);
    EXPECT_EQ(AccountDM->tabAccount(), nullptr);

    // Properties: every visible definition with the account's value, empty when it has none.
    auto rows = helper->AccountProp(a, "TAX", "INFO");
    QStringList shown;
    for (; !rows->Eof(); rows->Next())
        shown << rows->FieldByName("Name")->AsString() + "=" + rows->FieldByName("Value")->AsString();
    EXPECT_EQ(shown, (QStringList{"NSRSBH=", "NSRMC="}));
    // Saving a property twice updates one row rather than adding a second.
    helper->SaveAccountProp(a, "TAX", "INFO", "NSRMC", "one");
    helper->SaveAccountProp(a, "TAX", "INFO", "NSRMC", "two");
    EXPECT_EQ(count("select count(*) from AccountProp where AccountID = ?", {a}), 1);
    // Keys join category, subcategory and name with no separator, DefaultValue carries the
    // account's saved value, and the property is not editable.
    const auto defs = helper->QueryAccountPropsWithDef(a, "TAX", "INFO");
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_EQ(defs[1].first, "TAXINFONSRMC");
    EXPECT_EQ(defs[1].second->DefaultValue, "two");
    EXPECT_FALSE(defs[1].second->Editable);
    // Only stored values are listed, under dotted keys.
    const auto all = helper->QueryAllPropsByID(a);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].first, "TAX.INFO.NSRMC");
    EXPECT_EQ(helper->GetAccountProps(a)->GetString("NSRMC"), "two");
    EXPECT_EQ(helper->QueryAccountPropDef().count("TAXINFOUSER_TYPE"), 1u);

    // An empty category lists all categories; OTHER has no definition.
    const auto cats = helper->AccountPropCategory("");
    EXPECT_EQ(cats.at("TAX"), QString::fromUtf8("税务信息"));
    EXPECT_TRUE(helper->AccountPropCategory("OTHER").empty());
    EXPECT_EQ(helper->AccountPropSubCategory("TAX", "INFO").size(), 1u);

    // The category is matched case-sensitively, so "tax" has no default subcategory.
    EXPECT_EQ(THalvexAccountHelper::GetDefaultSubCategory("TAX"), "INFO");
    EXPECT_EQ(THalvexAccountHelper::GetDefaultSubCategory("tax"), "");
    EXPECT_EQ(helper->GetAllAccounts().size(), 2u);

    // The bean's service gets the account service handler, synchronous calls and the given action.
    const auto bean = THalvexAccountHelper::CreateXMLBeanAccount("query");
    EXPECT_EQ(bean->Service()->Handler, "Halvex.TaxpayerAccountService");
    EXPECT_TRUE(bean->Service()->Synchronize);
    EXPECT_EQ(bean->Service()->Action, "query");
}
