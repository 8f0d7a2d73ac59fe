/*
 * Tests the system configuration store against a real test database. It covers macro expansion in
 * RevertString, the global and per-user value caches with their case folding, typed setters and
 * loading, protected password values, copying and moving rows between users, and reloads under
 * concurrent readers. Each test gets a CorePackage and then a TestDatabase, torn down in reverse,
 * and cfg is taken from HalvexSystemConfig after both exist. The helpers row and setRow read and
 * write the table directly with SQL. Tests can thus change rows behind the store's back and then
 * check what a load, getter or setter does with them.
 */
#include "framework/core/dm/dmSystem.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "platform/DataProtection.h"
#include "platform/Registry.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <QSet>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

using halvex::test::TestDatabase;

namespace {

// A real encrypted database from db/schema.sql and db/seed.sql, the session globals, a fresh
// store and data module, and a private key folder for the protected values.
class ConfigStoreTest : public ::testing::Test
{
protected:
    // The core is built before the database, and cfg is read only after both, so it names this
    // test's store. The fixture does not delete cfg.
    void SetUp() override
    {
        m_core.emplace();
        m_db = std::make_unique<TestDatabase>();
        cfg = HalvexSystemConfig;
    }
    // Reverse of SetUp: the database is dropped while the core still exists.
    void TearDown() override
    {
        m_db.reset();
        m_core.reset();
    }

    // The stored text of a row, as the table holds it.
    QString row(int user, const QString &key) const
    {
        // Looks the row up by the category and name parts of the dotted key. A missing row gives
        // an invalid QVariant whose toString is empty, so "no row" and "empty value" read alike
        // here.
        return m_db
            ->scalar(
                QStringLiteral("SELECT Value FROM SystemConfig WHERE UserID=? AND Category=? AND Name=?"),
                {user, THalvexSytemConfig::CNCategory(key), THalvexSytemConfig::CNName(key)})
            .toString();
    }
    // UPDATE only changes an existing row. Setting a key that has no row for that user leaves the
    // table as it was.
    void setRow(int user, const QString &key, const QString &value) const
    {
        m_db->exec(QStringLiteral("UPDATE SystemConfig SET Value=? WHERE UserID=? AND Category=? AND Name=?"),
                   {value, user, THalvexSytemConfig::CNCategory(key), THalvexSytemConfig::CNName(key)});
    }
    // Logging in only sets the session global; user-scoped reads and writes of the store follow
    // it.
    void login(int user) const { HalvexGlobals->CurrentUser = user; }

    // These members are declared before m_core and m_db, so the key folder and both environment
    // variables exist before SetUp builds anything.
    halvex::test::TempDir m_keys;
    // Subfolder a is the test's own key home. ProtectedKeysHoldTheProtectedForm briefly switches
    // to b to make a value protected under another key.
    halvex::test::ScopedEnv m_keyHome{"XDG_CONFIG_HOME", m_keys.str() + "/a"};
    halvex::test::ScopedEnv m_registryDir{"HALVEX_REGISTRY_DIR", m_keys.str() + "/registry"};
    std::optional<halvex::test::CorePackage> m_core;
    std::unique_ptr<TestDatabase> m_db;
    THalvexSytemConfig *cfg = nullptr;
};

// A stand-in for the providers other units register (the users unit registers "UI").
class EchoProvider : public THalvexConfigProvider
{
public:
    explicit EchoProvider(QString tag) : m_tag(std::move(tag)) {}
    // FAIL throws so a provider's error can be seen reaching the caller. NESTED returns a macro so
    // expansion of a provider's result can be checked. Any other name returns the tag plus the
    // name, which shows which of two registrations answered.
    QString GetConfig(const QString &Name) override
    {
        if (Name == QLatin1String("FAIL"))
            throw EHalvexError(QStringLiteral("Field 'FAIL' not found"));
        if (Name == QLatin1String("NESTED"))
            return QStringLiteral("<GC:SYSTEM.SUPPORTNAME>");
        return m_tag + Name;
    }

private:
    QString m_tag;
};

TEST_F(ConfigStoreTest, RevertStringExpandsEveryPrefix)
{
    // RootPath ends in a slash, so the macro's text is joined directly. For example,
    // "<EV:ROOTPATH>../x" becomes "/app/bin/../x", and the parent step then drops bin, giving
    // "/app/x".
    HalvexGlobals->RootPath = QStringLiteral("/app/bin/");
    login(1);
    cfg->SetGlobalValue(ConfigKeyName("SYSTEM.SUPPORTNAME"), "Acme");
    setRow(1, "SYSTEM.SINGLEUSER", "user-one");
    namespace reg = halvex::platform::registry;
    ASSERT_TRUE(reg::writeString(reg::Root::CurrentUser, "Software\\Halvex", "Skin", "blue"));
    ASSERT_TRUE(reg::writeString(reg::Root::LocalMachine, "Software\\Halvex", "Skin", "green"));
    // Two providers under one prefix; the cases expect the first one to keep answering.
    cfg->RegisterConfigProvider("ZZ", std::make_unique<EchoProvider>("first:"));
    cfg->RegisterConfigProvider("ZZ", std::make_unique<EchoProvider>("second:"));

    struct Case
    {
        const char *text, *expected;
    } cases[] = {
        {"<EV:ROOTPATH>data/db", "/app/bin/data/db"},
        {"<EV:ROOTPATH>../x", "/app/x"},
        {"<EV:ROOTPATH>..\\x", "/app\\x"},
        {"C:\\App\\bin\\..\\data", "C:\\App\\bin\\..\\data"}, // no macro, nothing to fold
        {"<EV:ROOTPATH>a/b/../../c", "/app/bin/c"},
        {"<EV:ROOTPATH>..x", "/app/bin/..x"}, // a name, not a parent step
        {"x<EV:OTHER>y", "xy"},
        {"[<GC:SYSTEM.SUPPORTNAME>]", "[Acme]"},
        {"<GC:system.supportname>", "Acme"},
        {"<UC:SYSTEM.SINGLEUSER>", "user-one"},
        {"<US:CURRENTUSER>", "1"},
        {"<RG:Software\\Halvex,Skin>", "blue"},
        {"<RG:HKEY_CURRENT_USER,Software\\Halvex,Skin>", "blue"},
        {"<RG:HKEY_LOCAL_MACHINE,software\\halvex,skin>", "green"},
        {"<RG:Software\\Halvex,Missing>", ""},
        {"<RG:Skin>", ""},
        {"<US:OTHER>", ""},
        {"<ZZ:NAME>", "first:NAME"}, // the first registration wins
        {"<zz:NAME>", "first:NAME"},
        {"<ZZ:NESTED>", "Acme"},                                  // a value's own macro expands next
        {"a<QQ:NAME>b", "ab"},                                    // unregistered prefix: dropped
        {"a<b>c", "a<b>c"},                                       // too short: stops
        {"<GC:SYSTEM.SUPPORTNAME><", "<GC:SYSTEM.SUPPORTNAME><"}, // a stray "<" stops all before it
        {"<GC:SYSTEM.SUPPORTNAME>>", "Acme>"},
        {"", ""},
    };
    // Each failure prints its input text.
    for (const Case &c : cases)
        EXPECT_EQ(cfg->RevertString(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;

    // A provider's error reaches the caller.
    EXPECT_THROW(cfg->RevertString("<ZZ:FAIL>"), EHalvexError);
    unsetenv("HALVEX_REGISTRY_DIR");
}

// Expansion must end for a value naming itself, for two keys naming each other, and for a value
// that grows on each pass.
TEST_F(ConfigStoreTest, RevertStringEndsOnSelfReferenceCyclesAndGrowth)
{
    cfg->SetGlobalValue(ConfigKeyName("SYSTEM.SUPPORTNAME"), "<GC:SYSTEM.SUPPORTNAME>");
    // A self-reference comes back as the unexpanded macro rather than looping.
    EXPECT_EQ(cfg->RevertString("<GC:SYSTEM.SUPPORTNAME>"), "<GC:SYSTEM.SUPPORTNAME>");

    cfg->SetGlobalValue(ConfigKeyName("SYSTEM.SUPPORTPHONE"), "<GC:SYSTEM.SUPPORTWEB>");
    cfg->SetGlobalValue(ConfigKeyName("SYSTEM.SUPPORTWEB"), "<GC:SYSTEM.SUPPORTPHONE>");
    const QString cycle = cfg->RevertString("<GC:SYSTEM.SUPPORTPHONE>");
    // Which key of the cycle is left depends on where expansion stops, so either is accepted.
    EXPECT_TRUE(cycle == "<GC:SYSTEM.SUPPORTPHONE>" || cycle == "<GC:SYSTEM.SUPPORTWEB>")
        << cycle.toStdString();

    cfg->SetGlobalValue(ConfigKeyName("SYSTEM.COPYRIGHTINFO"), "ab<GC:SYSTEM.COPYRIGHTINFO>");
    // Each pass puts "ab" in front of the macro again. The result must have expanded at least
    // twice ("abab") yet stay within 40000 characters.
    const QString grown = cfg->RevertString("<GC:SYSTEM.COPYRIGHTINFO>");
    EXPECT_LE(grown.size(), 40000);
    EXPECT_TRUE(grown.startsWith("abab"));
}

TEST_F(ConfigStoreTest, GlobalValuesAndDefaultFallback)
{
    // A value of only blanks counts as empty, so after a load the row's DefaultValue 'dflt' is
    // expected instead.
    m_db->exec("UPDATE SystemConfig SET DefaultValue='dflt', Value='  ' WHERE UserID=0 AND Category='SYSTEM' "
               "AND Name='SUPPORTNAME'");
    setRow(0, "SYSTEM.SUPPORTWEB", "http://x/");
    // Before LoadGlobalConfig the cache is empty and reads do not go to the table.
    EXPECT_EQ(cfg->GetGlobalValue(ConfigKeyName("SYSTEM.SUPPORTNAME")), "")
        << "nothing before the first load";
    cfg->LoadGlobalConfig();
    EXPECT_EQ(cfg->GetGlobalValue(ConfigKeyName("SYSTEM.SUPPORTNAME")), "dflt");
    // A key built with FromData in mixed case reaches the same cached value.
    EXPECT_EQ(cfg->GetGlobalValue(THalvexConfigKeyName::FromData(QStringLiteral("system.SupportWeb"))),
              "http://x/");
    EXPECT_EQ(cfg->GetValueByUCN(0, ConfigKeyName("SYSTEM.SUPPORTNAME")), "dflt");
    EXPECT_EQ(cfg->GetValueByCatName(ConfigKeyName("SYSTEM.SUPPORTWEB")), "http://x/");

    // A key without a row: the cache holds the value until the next load, no row appears.
    const QVariant before = m_db->scalar("SELECT count(*) FROM SystemConfig");
    // Setting a key that has no row changes only the cache. The row count proves nothing was
    // inserted, and the next load drops the value.
    cfg->SetGlobalValue(THalvexConfigKeyName::FromData(QStringLiteral("SYSTEM.NOSUCHKEY")), "v");
    EXPECT_EQ(cfg->GetGlobalValue(THalvexConfigKeyName::FromData(QStringLiteral("SYSTEM.NOSUCHKEY"))), "v");
    EXPECT_EQ(m_db->scalar("SELECT count(*) FROM SystemConfig"), before);
    cfg->LoadGlobalConfig();
    EXPECT_EQ(cfg->GetGlobalValue(THalvexConfigKeyName::FromData(QStringLiteral("SYSTEM.NOSUCHKEY"))), "");

    // Pairs are keyed with the user prefix, as in "0.SYSTEM.SUPPORTNAME", and carry the resolved
    // value including the default.
    const QList<QPair<QString, QString>> all = cfg->GetAllValueByUCN(0);
    EXPECT_TRUE(all.contains(qMakePair(QStringLiteral("0.SYSTEM.SUPPORTNAME"), QStringLiteral("dflt"))));
}

// Cached keys are found whatever the case of the key asked for, letter by letter as toUpper folds them;
// characters next to the letters in ASCII ('@', '[', '`', '{') are not letters.
TEST_F(ConfigStoreTest, GlobalKeysIgnoreCase)
{
    // An 87-character key spans many eight-character runs, so folding is checked well past the
    // first run.
    const QString longName = QStringLiteral("SYSTEM.") + QString(80, u'K');
    cfg->SetGlobalValue(THalvexConfigKeyName::FromData("SYSTEM.SUPPORTWEB"), "web");
    // '@' sits just before 'A' and '[' just after 'Z'. Their case-bit partners '`' and '{' must
    // not match them.
    cfg->SetGlobalValue(THalvexConfigKeyName::FromData("SYSTEM.A@["), "brackets");
    cfg->SetGlobalValue(THalvexConfigKeyName::FromData("SYSTEM.名称é"), "accent");
    // STRASSE is stored so that the lower-case sharp s, which toUpper turns into "SS", can be
    // looked up by it.
    cfg->SetGlobalValue(THalvexConfigKeyName::FromData("SYSTEM.STRASSE"), "street");
    cfg->SetGlobalValue(THalvexConfigKeyName::FromData(longName), "long");
    struct Case
    {
        const char *what;
        QString key;
        QString expected;
    } cases[] = {
        {"as stored", "SYSTEM.SUPPORTWEB", "web"},
        {"lower case", "system.supportweb", "web"},
        {"mixed case", "System.SupportWeb", "web"},
        {"first letter lower", "sYSTEM.SUPPORTWEB", "web"},
        {"last letter lower", "SYSTEM.SUPPORTWEb", "web"},
        {"short key", "s", ""},
        {"empty key", "", ""},
        {"neighbours of the letters stay", "SYSTEM.A`{", ""},
        {"neighbours as stored", "system.a@[", "brackets"},
        {"other letters upper-cased", "system.名称É", "accent"},
        {"other letters lower", "SYSTEM.名称é", "accent"},
        {"a letter that upper-cases to two", QStringLiteral("system.stra\u00DFe"), "street"},
        {"a long key", longName.toLower(), "long"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cfg->GetGlobalValue(THalvexConfigKeyName::FromData(c.key)), c.expected) << c.what;
}

// The probe compares eight characters at a time: a difference in the bit that tells ASCII cases apart
// is a different key unless it makes a letter of the other case, in every place of a run and in the
// last run, which overlaps the one before it.
TEST_F(ConfigStoreTest, GlobalKeysFoldOnlyAsciiLetters)
{
    // Ł and ł are case partners and must match. š differs from Ł in the same bit as ASCII case but
    // is another letter, so it must miss.
    cfg->SetGlobalValue(THalvexConfigKeyName::FromData(QStringLiteral("SYSTEM.\u0141")), "l-stroke");
    EXPECT_EQ(cfg->GetGlobalValue(THalvexConfigKeyName::FromData(QStringLiteral("system.\u0142"))),
              "l-stroke");
    EXPECT_EQ(cfg->GetGlobalValue(THalvexConfigKeyName::FromData(QStringLiteral("SYSTEM.\u0161"))), "")
        << "U+0161 differs from U+0141 only in the case bit";
    // Lengths around the run size of eight: 1 and 7 fit inside one run, 8 and 16 fill runs
    // exactly, and 9 and 17 end in a last run that overlaps the one before it.
    for (int length : {1, 7, 8, 9, 16, 17}) {
        for (int at = 0; at < length; ++at) {
            QString stored(length, u'K');
            // toLower leaves '[' as it is, so the lowered key differs from the stored one only in
            // its letters and must still match at every position.
            stored[at] = u'[';
            const QString value = QStringLiteral("%1/%2").arg(length).arg(at);
            cfg->SetGlobalValue(THalvexConfigKeyName::FromData(stored), value);
            QString lower = stored.toLower();
            EXPECT_EQ(cfg->GetGlobalValue(THalvexConfigKeyName::FromData(lower)), value)
                << value.toStdString();
            // '{' is '[' with the case bit set. The key now differs in that bit at a non-letter
            // and must miss, whichever run the position falls in.
            lower[at] = u'{';
            EXPECT_EQ(cfg->GetGlobalValue(THalvexConfigKeyName::FromData(lower)), "") << value.toStdString();
        }
    }
}

TEST_F(ConfigStoreTest, UserValuesNeedALoggedInUser)
{
    setRow(1, "SYSTEM.SINGLEUSER", "1");
    // Nobody is logged in yet, so the read gives empty and the following write is dropped.
    EXPECT_EQ(cfg->GetUserValue(ConfigKeyName("SYSTEM.SINGLEUSER")), "");
    cfg->SetUserValue(ConfigKeyName("SYSTEM.SINGLEUSER"), "0"); // nobody: no row changes
    EXPECT_EQ(row(1, "SYSTEM.SINGLEUSER"), "1");
    login(1);
    EXPECT_EQ(cfg->GetUserValue(THalvexConfigKeyName::FromData(QStringLiteral("system.singleuser"))), "1");
    cfg->SetUserValue(ConfigKeyName("SYSTEM.SINGLEUSER"), "0");
    EXPECT_EQ(row(1, "SYSTEM.SINGLEUSER"), "0");
    // The user write changed only user 1's row; the global row of the same key still reads empty.
    EXPECT_EQ(row(0, "SYSTEM.SINGLEUSER"), "");

    // Blanks around "true" still give true after LoadUserConfig, and a flag whose row was not
    // touched keeps its false default.
    setRow(1, "KRV.DYNAROW", " true ");
    cfg->LoadUserConfig();
    EXPECT_TRUE(cfg->DynaRow());
    EXPECT_FALSE(cfg->TaxUseWizard());
}

TEST_F(ConfigStoreTest, BooleansReadTheSystemWay)
{
    // Only "1" or "true" in any case, after trimming, read as true. Empty or blank takes each
    // key's default, which is why the two columns differ just on those rows.
    struct Case
    {
        const char *stored;
        bool flag;        // a key whose default is false
        bool simpleStyle; // "UI.SIMPLESTYLE", true when empty
    } cases[] = {
        {"1", true, true},       {" true ", true, true}, {"TRUE", true, true}, {"True", true, true},
        {"0", false, false},     {"", false, true},      {"  ", false, true},  {"yes", false, false},
        {"false", false, false}, {"2", false, false},
    };
    for (const Case &c : cases) {
        setRow(0, "UI.CATEGORYPAGELEFTTAB", c.stored);
        setRow(0, "UI.SIMPLESTYLE", c.stored);
        // Each case reloads so the cached booleans follow the rewritten rows.
        cfg->LoadGlobalConfig();
        EXPECT_EQ(cfg->UICategoryPageLeftTab(), c.flag) << "'" << c.stored << "'";
        EXPECT_EQ(cfg->SimpleStyle(), c.simpleStyle) << "'" << c.stored << "'";
    }
}

TEST_F(ConfigStoreTest, TheSeedLoadsEveryKeyWithItsDefault)
{
    // A fresh store holds the table's defaults; the delivered rows must give the same.
    THalvexSytemConfig fresh;
    // fresh is never loaded, so it holds the built-in defaults. After loading the seed, cfg must
    // give the same value for every defined key.
    cfg->LoadGlobalConfig();
    for (const THalvexConfigKeyDef &def : HalvexConfigKeyDefs())
        EXPECT_EQ(cfg->PropertyValue(def.Id), fresh.PropertyValue(def.Id)) << def.Key;
    EXPECT_TRUE(cfg->HalvexChangedSCs().IsEmpty()) << "empty addresses change nothing";

    // Spot checks of the defaults themselves.
    EXPECT_TRUE(cfg->SimpleStyle());
    EXPECT_EQ(cfg->SimpleStyleFHeight(), 600);
    EXPECT_EQ(cfg->SimpleStyleFWidth(), 300);
    EXPECT_EQ(cfg->SimpleStyleLCWidth(), 315);
    EXPECT_EQ(cfg->FormInitLeft(), 150);
    EXPECT_EQ(cfg->FormInitTop(), 110);
    EXPECT_EQ(cfg->FormInitRight(), -1);
    EXPECT_EQ(cfg->DesktopFormWidth(), 680);
    EXPECT_EQ(cfg->IMDefaultFontSize(), 9);
    EXPECT_EQ(cfg->ProxyType(), "0");
    EXPECT_EQ(cfg->ProxyHost(), "");
    EXPECT_EQ(cfg->MainFormStateWhenMaxDesktopForm(), mwsTooBarToScreenLeft);
    EXPECT_FALSE(cfg->LastUpdateDate().isValid());
    EXPECT_EQ(cfg->CurrentUpadteVersion(), 0);
}

TEST_F(ConfigStoreTest, LoadingConvertsAndMarksAddresses)
{
    // NIL in the title key loads as empty, while the proxy keys treat only lower-case nil that
    // way.
    setRow(0, "UI.LOGINTITLE", "NIL");
    setRow(0, "UI.MAINTITLE", "Main");
    setRow(0, "PROXY.HOST", "NIL");
    setRow(0, "PROXY.PORT", "nil");
    // A non-numeric left edge keeps the default 150. 12345678901 does not fit in 32 bits, so the
    // version must be held as 64-bit.
    setRow(0, "UI.FORMINITLEFT", "abc");
    // A stored "2" maps to mwsHideToTray.
    setRow(0, "UI.MAINFORMSTATEWHENMAXBIZFORM", "2");
    setRow(0, "SYSTEM.CURRENTUPDATEVERSION", "12345678901");
    setRow(0, "SYSTEM.HALVEXSERVICEURLSECURITY", "http://sec/");
    setRow(0, "SYSTEM.HALVEXSERVICEURLQH", "http://qh/");
    // With user 1 logged in, each loaded service address is also written to that user's row.
    login(1);
    cfg->LoadGlobalConfig();

    EXPECT_EQ(cfg->UILoginTitle(), "");
    EXPECT_EQ(cfg->UIMainTitle(), "Main");
    EXPECT_EQ(cfg->ProxyHost(), "NIL") << "the nil rule of the proxy keys counts case";
    EXPECT_EQ(cfg->ProxyPort(), "");
    EXPECT_EQ(cfg->FormInitLeft(), 150);
    EXPECT_EQ(cfg->MainFormStateWhenMaxDesktopForm(), mwsHideToTray);
    EXPECT_EQ(cfg->CurrentUpadteVersion(), Q_INT64_C(12345678901));
    EXPECT_EQ(cfg->HalvexServiceURLSecurity(), "http://sec/");
    // Both address rows were non-empty, so two members are marked: the security address marks its
    // own member and QH marks the tax member.
    THalvexChangedSCs expected;
    expected.Include(scPvURLSecurity);
    expected.Include(scPvURLTax);
    EXPECT_EQ(cfg->HalvexChangedSCs(), expected);
    EXPECT_EQ(row(1, "SYSTEM.HALVEXSERVICEURLSECURITY"), "http://sec/") << "loaded address goes to the user";

    // TestAndExcludeChangedSC reports and clears in one call, so a second call for the same member
    // reads false.
    EXPECT_TRUE(cfg->TestAndExcludeChangedSC(scPvURLTax));
    EXPECT_FALSE(cfg->TestAndExcludeChangedSC(scPvURLTax));
    cfg->LoadGlobalConfig(); // the same addresses again: nothing new is marked
    EXPECT_FALSE(cfg->HalvexChangedSCs().Contains(scPvURLTax));
}

TEST_F(ConfigStoreTest, SettersWriteTheirRowsOnlyWhenChanged)
{
    cfg->LoadGlobalConfig();
    cfg->SetProxyPort("8080");
    EXPECT_EQ(row(0, "PROXY.PORT"), "8080");
    // A proxy change marks every member at once.
    EXPECT_EQ(cfg->HalvexChangedSCs(), THalvexChangedSCs::All());
    EXPECT_EQ(cfg->GetGlobalValue(ConfigKeyName("PROXY.PORT")), "8080");

    // The same value again: no mark, no write (the row changed behind the store's back stays).
    cfg->SetHalvexChangedSCs({});
    // setRow changes the table behind the store's back. Because the cache already holds 8080, the
    // setter must neither mark nor overwrite "behind".
    setRow(0, "PROXY.PORT", "behind");
    cfg->SetProxyPort("8080");
    EXPECT_TRUE(cfg->HalvexChangedSCs().IsEmpty());
    EXPECT_EQ(row(0, "PROXY.PORT"), "behind");

    cfg->SetProxyHost("");
    EXPECT_EQ(row(0, "PROXY.HOST"), "") << "unchanged: empty was held already";
    // Once a real change happens, empty is stored as "nil". The first empty set was no change from
    // the empty already held, so nothing was written.
    cfg->SetProxyHost("h");
    cfg->SetProxyHost("");
    EXPECT_EQ(row(0, "PROXY.HOST"), "nil");

    // Addresses write the current user's row; QH marks the tax member; e-mail marks nothing
    // and writes its own key.
    login(1);
    cfg->SetHalvexChangedSCs({});
    // An address setter writes user 1's row and marks only the tax member.
    cfg->SetHalvexServiceURLQH("http://qh/");
    EXPECT_EQ(cfg->HalvexChangedSCs(), THalvexChangedSCs(1u << scPvURLTax));
    EXPECT_EQ(row(1, "SYSTEM.HALVEXSERVICEURLQH"), "http://qh/");
    cfg->SetHalvexChangedSCs({});
    // The e-mail support setter writes the e-mail security key's row, leaving the support address
    // row empty.
    cfg->SetHalvexEMailServiceURLSupport("http://mail/");
    EXPECT_TRUE(cfg->HalvexChangedSCs().IsEmpty());
    EXPECT_EQ(row(1, "SYSTEM.HALVEXEMAILSERVICEURLSECURITY"), "http://mail/");
    EXPECT_EQ(row(1, "SYSTEM.HALVEXSERVICEURLSUPPORT"), "");

    // Writing always: the IM font keys.
    cfg->SetIMDefaultFontBlod(false);
    EXPECT_EQ(row(0, "UI.IMDEFAULTFONTBOLD"), "0");
    // Writing "x" behind the store's back, then setting the same false value again, rewrites "0".
    // A setter that writes only on change would have skipped it.
    setRow(0, "UI.IMDEFAULTFONTBOLD", "x");
    cfg->SetIMDefaultFontBlod(false);
    EXPECT_EQ(row(0, "UI.IMDEFAULTFONTBOLD"), "0");
    cfg->SetIMDefaultFontBlod(true);
    EXPECT_EQ(row(0, "UI.IMDEFAULTFONTBOLD"), "1");
    // Setting the bold flag leaves the font name row alone.
    EXPECT_EQ(row(0, "UI.IMDEFAULTFONTNAME"), "");

    cfg->SetMainFormStateWhenMaxDesktopForm(mwsTooBarToScreenRight);
    // mwsTooBarToScreenRight is stored as "1".
    EXPECT_EQ(row(0, "UI.MAINFORMSTATEWHENMAXBIZFORM"), "1");

    // A 64-bit version survives a store and a reload.
    cfg->SetCurrentUpadteVersion(Q_INT64_C(9000000000));
    EXPECT_EQ(row(0, "SYSTEM.CURRENTUPDATEVERSION"), "9000000000");
    // A second store reads the row afresh, so the value must round-trip through the table, not
    // only through cfg's cache.
    THalvexSytemConfig other;
    other.LoadGlobalConfig();
    EXPECT_EQ(other.CurrentUpadteVersion(), Q_INT64_C(9000000000));
}

TEST_F(ConfigStoreTest, LastUpdateDateFormats)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(9, 7, 5));
    // Written as year-month-day and 24-hour time with zero padding.
    cfg->SetLastUpdateDate(when);
    EXPECT_EQ(row(0, "SYSTEM.LASTUPDATEDATE"), "2024-03-05 09:07:05");

    // Cases run in order and each reload builds on the last. A row that does not parse, or is
    // empty, keeps the value loaded before it, which is the second case's.
    struct Case
    {
        const char *stored;
        QDateTime expected;
    } cases[] = {
        {"2024-03-05 09:07:05", when},
        {"2023/12/31 23:59:58", QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58))}, // the older locale form
        {"not a date", QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58))},          // leaves it unchanged
        {"", QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58))},
    };
    for (const Case &c : cases) {
        setRow(0, "SYSTEM.LASTUPDATEDATE", c.stored);
        cfg->LoadGlobalConfig();
        EXPECT_EQ(cfg->LastUpdateDate(), c.expected) << c.stored;
    }
}

TEST_F(ConfigStoreTest, ProtectedKeysHoldTheProtectedForm)
{
    // The row must start with "HVXP1:" and not contain the clear text, yet every read path returns
    // the clear value.
    cfg->SetLoginPassword("s3cret");
    const QString stored = row(0, "LOGIN.LOGINPASSWORD");
    EXPECT_TRUE(stored.startsWith("HVXP1:")) << stored.toStdString();
    EXPECT_FALSE(stored.contains("s3cret"));
    EXPECT_EQ(cfg->LoginPassword(), "s3cret");
    EXPECT_EQ(cfg->GetGlobalValue(ConfigKeyName("LOGIN.LOGINPASSWORD")), "s3cret");
    // A separate store loading from the table proves the protected row decodes, not just a cached
    // clear value.
    THalvexSytemConfig reader;
    reader.LoadGlobalConfig();
    EXPECT_EQ(reader.LoginPassword(), "s3cret");
    EXPECT_EQ(reader.GetValueByUCN(0, ConfigKeyName("LOGIN.LOGINPASSWORD")), "s3cret");

    // Written by key, as the settings dialog writes the VPN password.
    cfg->SetGlobalValue(ConfigKeyName("VPN.TRESKVPNPASSWORD"), "vpn-pw");
    EXPECT_TRUE(row(0, "VPN.TRESKVPNPASSWORD").startsWith("HVXP1:"));
    EXPECT_EQ(cfg->GetTreskVPNPassword(), "vpn-pw");

    // "nil" and empty stay as they are.
    cfg->SetProxyPassword("p");
    EXPECT_TRUE(row(0, "PROXY.PASSWORD").startsWith("HVXP1:"));
    // Clearing writes the plain "nil" marker, not a protected form of it.
    cfg->SetProxyPassword("");
    EXPECT_EQ(row(0, "PROXY.PASSWORD"), "nil");

    // A clear row of an older installation still reads.
    setRow(0, "LOGIN.LOGINPASSWORD", "legacy");
    reader.LoadGlobalConfig();
    EXPECT_EQ(reader.LoginPassword(), "legacy");

    // A row protected under another user's key reads empty, never raw.
    setenv("XDG_CONFIG_HOME", (m_keys.str() + "/b").c_str(), 1);
    std::string foreign;
    ASSERT_TRUE(halvex::platform::protectString("theirs", &foreign));
    setenv("XDG_CONFIG_HOME", (m_keys.str() + "/a").c_str(), 1);
    setRow(0, "LOGIN.LOGINPASSWORD", QString::fromStdString(foreign));
    login(1);
    setRow(1, "PROXY.PASSWORD", QString::fromStdString(foreign));
    reader.LoadGlobalConfig();
    EXPECT_EQ(reader.LoginPassword(), "");
    EXPECT_EQ(reader.GetGlobalValue(ConfigKeyName("LOGIN.LOGINPASSWORD")), "");
    EXPECT_EQ(reader.GetUserValue(ConfigKeyName("PROXY.PASSWORD")), "");
    // Listing the rows must not hand out the protected text either.
    for (const TSystemConfigRow &r : reader.SystemConfig(0, "LOGIN"))
        EXPECT_FALSE(r.Value.startsWith("HVXP1:")) << r.Name.toStdString();
}

TEST_F(ConfigStoreTest, NewUsersCopyUserOneButNotItsPasswords)
{
    // User 1 acts as the template. The global row gets a different value so the copy can be shown
    // to come from user 1.
    setRow(0, "SYSTEM.SINGLEUSER", "global");
    setRow(1, "SYSTEM.SINGLEUSER", "template");
    // An installation whose template user remembers a password.
    m_db->exec("INSERT INTO SystemConfig (UserID, Category, Name, DefaultValue, Value, Internal) "
               "VALUES (1, 'LOGIN', 'LOGINPASSWORD', '', '', 1)");
    login(1);
    cfg->SetUserValue(ConfigKeyName("LOGIN.LOGINPASSWORD"), "user-one-secret");
    ASSERT_TRUE(row(1, "LOGIN.LOGINPASSWORD").startsWith("HVXP1:"));
    EXPECT_EQ(cfg->GetUserValue(ConfigKeyName("LOGIN.LOGINPASSWORD")), "user-one-secret");

    // Every row of user 1 is copied to user 7, so the counts match. The password row is copied
    // with an empty value rather than user 1's secret.
    cfg->InitSystemConfig(7);
    EXPECT_EQ(row(7, "SYSTEM.SINGLEUSER"), "template");
    EXPECT_EQ(
        m_db->scalar("SELECT count(*) FROM SystemConfig WHERE UserID=7 AND Name='LOGINPASSWORD'").toInt(), 1);
    EXPECT_EQ(row(7, "LOGIN.LOGINPASSWORD"), "");
    EXPECT_EQ(m_db->scalar("SELECT count(*) FROM SystemConfig WHERE UserID=7"),
              m_db->scalar("SELECT count(*) FROM SystemConfig WHERE UserID=1"));
}

// Every row of a key becomes the user's; the table's key leaves one row of it: the user's own, else the
// first. The global cache follows the table.
TEST_F(ConfigStoreTest, MovingAKeyToAUserLeavesOneRowWithTheValue)
{
    // Each case rebuilds the key's rows from nothing, labelled with their user id, so the
    // surviving Label shows which row was kept.
    struct Case
    {
        const char *name;
        std::vector<int> rows; // users with a row of the key, in insertion order
        int user;
        int remaining; // the user whose row (label) remains
    } cases[] = {
        {"the user's own row remains", {0, 1, 7}, 7, 7},
        {"else the first row", {1, 0}, 5, 1},
        {"a single row moves", {1}, 0, 1},
    };
    const THalvexConfigKeyName key = ConfigKeyName("SYSTEM.SINGLEUSER");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_db->exec("DELETE FROM SystemConfig WHERE Category='SYSTEM' AND Name='SINGLEUSER'");
        for (int user : c.rows)
            m_db->exec(QStringLiteral("INSERT INTO SystemConfig (UserID, Category, Name, Label, Value) "
                                      "VALUES (?, 'SYSTEM', 'SINGLEUSER', ?, 'old')"),
                       {user, QString::number(user)});
        cfg->LoadGlobalConfig();
        // A lower-case key checks that this path folds case too.
        cfg->SetUidValueByCN(c.user, THalvexConfigKeyName::FromData("system.singleuser"), "moved");
        EXPECT_EQ(
            m_db->scalar("SELECT count(*) FROM SystemConfig WHERE Category='SYSTEM' AND Name='SINGLEUSER'")
                .toInt(),
            1);
        EXPECT_EQ(row(c.user, "SYSTEM.SINGLEUSER"), "moved");
        EXPECT_EQ(m_db->scalar("SELECT Label FROM SystemConfig WHERE Category='SYSTEM' AND Name='SINGLEUSER'")
                      .toString(),
                  QString::number(c.remaining));
        // The global cache keeps the value only when the target is user 0. For example, in the
        // first case the key moves to user 7, so the global read is empty.
        EXPECT_EQ(cfg->GetGlobalValue(key), c.user == 0 ? "moved" : "");
        EXPECT_EQ(cfg->GetValueByUCN(c.user, key), "moved");
    }
    // A password key keeps its protected form; a key without rows changes nothing.
    cfg->SetUidValueByCN(3, ConfigKeyName("LOGIN.LOGINPASSWORD"), "pw");
    EXPECT_TRUE(row(3, "LOGIN.LOGINPASSWORD").startsWith("HVXP1:"));
    EXPECT_EQ(cfg->GetValueByUCN(3, ConfigKeyName("LOGIN.LOGINPASSWORD")), "pw");
    const QVariant before = m_db->scalar("SELECT count(*) FROM SystemConfig");
    // NOSUCH.KEY has no rows anywhere, so nothing is inserted.
    cfg->SetUidValueByCN(3, THalvexConfigKeyName::FromData("NOSUCH.KEY"), "x");
    EXPECT_EQ(m_db->scalar("SELECT count(*) FROM SystemConfig"), before);
}

TEST_F(ConfigStoreTest, CategoriesWithAndWithoutFilter)
{
    // The filter is a comma list of categories. The returned map is keyed and ordered by category,
    // hence LOGIN before PROXY.
    const QMap<QString, QString> some = cfg->SystemConfigCategory("PROXY,LOGIN");
    EXPECT_EQ(some.keys(), QStringList({"LOGIN", "PROXY"}));
    // With an empty item in the middle, only PROXY is returned.
    EXPECT_EQ(cfg->SystemConfigCategory("PROXY,,LOGIN").keys(), QStringList({"PROXY"}));
    EXPECT_EQ(cfg->SystemConfigCategory("PROXY' OR 1=1 --").size(), 0)
        << "a filter item is a value, never SQL";
    // A blank filter returns every category, each with its label as the value.
    const QMap<QString, QString> all = cfg->SystemConfigCategory("  ");
    EXPECT_GT(all.size(), some.size());
    EXPECT_EQ(all.value("SYSTEM"), "系统参数");

    const QList<TSystemConfigRow> rows = cfg->SystemConfig(0, "PROXY");
    // The seed holds six PROXY rows for user 0.
    EXPECT_EQ(rows.size(), 6);
}

TEST_F(ConfigStoreTest, MainWindowLeftEdge)
{
    cfg->LoadGlobalConfig();
    // FormInitRight defaults to -1, and then the left edge is the FormInitLeft setting.
    EXPECT_EQ(cfg->CalcMFromIniLeftByIniRight(800, 1920), 150) << "no right distance: the left setting";
    setRow(0, "UI.FORMINITRIGHT", "20");
    setRow(0, "UI.SIMPLESTYLEWIDTH", "320");
    cfg->LoadGlobalConfig();
    // With a right distance of 20, the left edge is screen width minus the window width setting
    // minus the distance: 1920 - 320 - 20 = 1580, whatever left value is passed in.
    EXPECT_EQ(cfg->CalcMFromIniLeftByIniRight(800, 1920), 1920 - 320 - 20);
    EXPECT_EQ(cfg->CalcMFromIniLeftByIniRight(-5, 1920), 1920 - 320 - 20);
}

TEST_F(ConfigStoreTest, ReadersNeverSeeAHalfMadeReload)
{
    // Readers in worker threads while the main thread reloads values that change together.
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    // Each read must give one of the two loaded values, so an empty or missing value seen during a
    // reload counts as bad.
    auto reader = [&] {
        while (!stop.load()) {
            const QString name = cfg->GetGlobalValue(ConfigKeyName("SYSTEM.SUPPORTNAME"));
            const int height = cfg->SimpleStyleFHeight();
            if ((name != "A" && name != "B") || (height != 100 && height != 200))
                ++bad;
            ++reads;
        }
    };
    setRow(0, "SYSTEM.SUPPORTNAME", "A");
    setRow(0, "UI.SIMPLESTYLEHEIGHT", "100");
    cfg->LoadGlobalConfig();
    std::thread r1(reader), r2(reader);
    // Forty reloads alternate between B/200 and A/100 in the same row pair.
    for (int i = 0; i < 40; ++i) {
        // Both rows in one statement (one disk flush).
        m_db->exec("UPDATE SystemConfig SET Value = CASE Name WHEN 'SUPPORTNAME' THEN ? ELSE ? END "
                   "WHERE UserID=0 AND Name IN ('SUPPORTNAME', 'SIMPLESTYLEHEIGHT')",
                   {i % 2 ? "A" : "B", i % 2 ? "100" : "200"});
        cfg->LoadGlobalConfig();
    }
    stop = true;
    r1.join();
    r2.join();
    EXPECT_EQ(bad.load(), 0);
    // At least one read must have happened, or zero bad reads would prove nothing.
    EXPECT_GT(reads.load(), 0);
}

// A thread reads through the cache it saw last until the store changes: a change made in another thread
// after its read, and a store made after the one it read, are seen on its next read.
TEST_F(ConfigStoreTest, ThreadsSeeChangesMadeAfterTheirLastRead)
{
    const THalvexConfigKeyName key = ConfigKeyName("SYSTEM.SUPPORTNAME");
    cfg->SetGlobalValue(key, "one");
    std::optional<QString> first, second;
    std::atomic<int> step{0};
    // The step counter orders the threads: first read, then the main thread's write, then the
    // second read.
    std::thread reader([&] {
        first = cfg->GetGlobalValue(key);
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
        second = cfg->GetGlobalValue(key);
    });
    while (step.load() != 1)
        std::this_thread::yield();
    cfg->SetGlobalValue(key, "two");
    step = 2;
    reader.join();
    EXPECT_EQ(first, QStringLiteral("one"));
    EXPECT_EQ(second, QStringLiteral("two"));

    // This thread read the old store last; the next store starts empty.
    EXPECT_EQ(cfg->GetGlobalValue(key), "two");
    // Rebuilding core and database in fixture order gives a new store, which must not show the key
    // set on the old one.
    m_db.reset();
    m_core.reset();
    m_core.emplace();
    m_db = std::make_unique<TestDatabase>();
    EXPECT_EQ(HalvexSystemConfig->GetGlobalValue(key), "");
}

TEST_F(ConfigStoreTest, SeedAndKeyTableAgree)
{
    QSet<QString> expected;
    // Per-user keys need seed rows for users 0 and 1, and other keys for user 0 only. Each row
    // must carry the key table's default.
    for (const THalvexConfigRowDef &def : HalvexConfigRowDefs()) {
        const QString key = QString::fromLatin1(def.Key);
        for (int user : def.PerUser ? QList<int>{0, 1} : QList<int>{0}) {
            expected.insert(QString::number(user) + u'.' + key);
            const QVariant dflt =
                m_db->scalar("SELECT DefaultValue FROM SystemConfig WHERE UserID=? AND Category=? AND Name=?",
                             {user, THalvexSytemConfig::CNCategory(key), THalvexSytemConfig::CNName(key)});
            EXPECT_TRUE(dflt.isValid()) << "db/seed.sql lacks the row of user " << user << " for " << def.Key;
            EXPECT_EQ(dflt.toString(), QString::fromUtf8(def.Default)) << def.Key;
        }
    }
    // The reverse check: every seeded pair must come from the key table, and no seeded row belongs
    // to any user other than 0 or 1.
    const QList<QPair<QString, QString>> seeded =
        SystemDM->GetAllValueByUCN(0) + SystemDM->GetAllValueByUCN(1);
    for (const auto &pair : seeded)
        EXPECT_TRUE(expected.contains(pair.first))
            << pair.first.toStdString() << " is seeded but not in the key table";
    EXPECT_EQ(m_db->scalar("SELECT count(*) FROM SystemConfig WHERE UserID NOT IN (0, 1)").toInt(), 0);
}

} // namespace
