// Dynamic modules against the fake platform server and a real database.

#include "framework/core/service/unitClientCustomDynamicModule.h"
#include "framework/core/service/unitHalvexDynamicModule.h"
#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "plugin/PluginTestSupport.h"
#include "support/ConfigFixture.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"

#include <QDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace halvex::test;

namespace {

// Each test starts from a fresh database, a fake service server and a helper switched into dynamic
// mode. The database holds one dynamic and one static row in each of Category and Module. Tests
// judge the result by reading the tables back through names().
class DynamicModules : public ::testing::Test
{
protected:
    // Packages are started once for the whole suite, while the database and server are rebuilt for
    // every test.
    static void SetUpTestSuite() { halvex::test::StartSuitePackages(); }
    static void TearDownTestSuite() { halvex::test::StopSuitePackages(); }
    void SetUp() override
    {
        // A new database per test means rows written by one test never reach the next one.
        db = std::make_unique<TestDatabase>();
        // The fake server is tied to the service URL key, and the first test's request checks show
        // that the helper's calls arrive there.
        server = StartServiceServer(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"));
        // The version must be loaded into the global config before any update, since the first
        // test expects it back as mainVersion "2.0" in the request.
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.HALVEXMAINVERSIONNAME"), "2.0");
        HalvexSystemConfig->LoadGlobalConfig();
        // Both tables are emptied before the known rows go in, so every expectation below can name
        // the full table contents.
        db->exec("delete from Module");
        db->exec("delete from Category");
        // the local dynamic rows and one installed category
        db->exec(
            "insert into Category (Category, CatType, Level, \"Index\", Label, Dynamic, ImageIndex) values "
            "('OLDCAT', 1, 1, 1, 'old', 1, 5), ('STATIC', 1, 1, 2, 'static', 0, 6)");
        // KEEP (Dynamic 0) must survive every update, while OLDMOD (Dynamic 1) is gone after any
        // successful reply and stays after any failed one.
        db->exec("insert into Module (ID, Category, ModuleName, ModuleType, Dynamic, ImageIndex) values "
                 "(10, 'OLDCAT', 'OLDMOD', 1, 1, 7), (11, 'STATIC', 'KEEP', 1, 0, 8)");
        // Without this switch the update sends no request at all, as
        // WithNeitherSwitchTheServiceIsNotAsked shows.
        helper.SetIsDynamicModule(true);
    }
    void TearDown() override
    {
        // Package-check tests change the deployment through setPackageCheck, so it is restored
        // here before the server and database are released.
        SetHalvexDeployment(TestDatabase::deployment());
        server.reset();
        db.reset();
    }

    // Builds absolute links on the fake server for icon and package addresses embedded in replies.
    QString url(const std::string &path) const { return QString::fromStdString(server->baseUrl() + path); }
    // Scripts the next getDynamicModules answer; code "0" is success, and ErrorCodeWritesNothing
    // shows that "1" makes the update write nothing.
    void reply(const std::string &bodyXml, const char *code = "0")
    {
        FakeReply r;
        r.replyCode = code;
        r.bodyXml = bodyXml;
        server->script("halvex.dynamicModule", "getDynamicModules", r);
    }
    // One reply section: entries keyed 0, 1, ... each with its fields as elements.
    static std::string section(const char *name, const std::vector<std::string> &entries)
    {
        // For example, section("module", {"<ModuleName>A</ModuleName>"}) gives <item
        // name="module"><items><item name="0"><ModuleName>A</ModuleName></item></items></item>.
        std::string xml = std::string("<item name=\"") + name + "\"><items>";
        for (size_t i = 0; i < entries.size(); ++i)
            xml += "<item name=\"" + std::to_string(i) + "\">" + entries[i] + "</item>";
        return xml + "</items></item>";
    }
    static std::string items(const std::string &inner) { return "<items>" + inner + "</items>"; }

    // Returns key:Dynamic pairs sorted by key and joined with commas. For the fixture's Module
    // table this is "KEEP:0,OLDMOD:1".
    QString names(const char *table, const char *key) const
    {
        return db
            ->scalar(QStringLiteral("select group_concat(%1 || ':' || Dynamic, ',') from (select * from %2 "
                                    "order by %1)")
                         .arg(key, table))
            .toString();
    }
    // Runs the update on a worker, as the post-login task does, while this thread serves it.
    void updateOnWorker(THalvexDynamicModuleHelper &h)
    {
        // done is set only after the update returns, so processUntil stops pumping events once the
        // work is over. join then reaps the thread, even when processUntil timed out and recorded
        // a failure.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            h.UpdateDynamicModuleFromService();
            done = true;
        });
        EXPECT_TRUE(processUntil([&] { return done.load(); }));
        worker.join();
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<FakePlatformServer> server;
    // Shared by most tests and switched into dynamic mode in SetUp; tests needing another mode
    // build their own helper.
    THalvexDynamicModuleHelper helper;
};

TEST_F(DynamicModules, ReplyReplacesTheDynamicRowsInOneTransaction)
{
    // STATIC is named in the reply while its local row has Dynamic 0, so the test can check that
    // the reply's flag wins.
    reply(items(
        section("category", {"<CategoryName>DC1</CategoryName><CategoryType>1</CategoryType><Level>1</Level>",
                             "<CategoryName>STATIC</CategoryName><CategoryType>1</CategoryType>"}) +
        section("module", {"<ModuleName>DM1</ModuleName><Category>DC1</Category><ModuleType>1</ModuleType>"
                           "<FrameClassName>THalvexDLLFrame</FrameClassName><Active>True</Active>"}) +
        "<item name=\"properties\"><url>http://example.invalid/p</url><title> T </title></item>"));
    updateOnWorker(helper);

    // One request must have gone out, carrying the configured version and exactly one serviceNo.
    EXPECT_TRUE(helper.SuccAccessServer());
    const FakeRequest request = server->lastRequest();
    EXPECT_EQ(request.handler, "halvex.dynamicModule");
    EXPECT_EQ(request.action, "getDynamicModules");
    EXPECT_EQ(request.field("//items/item/mainVersion"), "2.0");
    EXPECT_EQ(request.count("//items/item/serviceNo"), 1);

    // OLDCAT is removed as a dynamic row, and STATIC comes back with Dynamic 1 because the reply
    // lists it.
    EXPECT_EQ(names("Category", "Category"), "DC1:1,STATIC:1")
        << "a local category of a reply's name is rewritten";
    EXPECT_EQ(names("Module", "ModuleName"), "DM1:1,KEEP:0");
    // The reply's Active value True is stored as 1, so the concatenation reads "THalvexDLLFrame1".
    EXPECT_EQ(db->scalar("select FrameClassName || Active from Module where ModuleName = 'DM1'").toString(),
              "THalvexDLLFrame1");
    EXPECT_EQ(helper.LocalDynamicModules().size(), 1u);
    // The title is kept with its surrounding spaces.
    EXPECT_EQ(helper.Properties().GetString("title"), " T ");

    // A failure half way leaves the rows of before.
    db->exec("create trigger refuse before insert on Module when new.ModuleName = 'BAD' "
             "begin select raise(abort, 'refused'); end");
    // The trigger aborts the insert of BAD after DM2 was inserted. Because the tables still show
    // DM1 and no DM2, the delete and both inserts are undone together.
    reply(items(section("module", {"<ModuleName>DM2</ModuleName>", "<ModuleName>BAD</ModuleName>"})));
    updateOnWorker(helper);
    EXPECT_EQ(names("Category", "Category"), "DC1:1,STATIC:1");
    EXPECT_EQ(names("Module", "ModuleName"), "DM1:1,KEEP:0");
    // Two modules parsed from a reply whose write failed shows that parsing and writing are
    // separate steps.
    EXPECT_EQ(helper.HalvexDynamicModules().size(), 2u) << "the reply itself was read";
}

// What a reply holds decides what is written: each case starts from the fixture's rows.
struct ReplyCase
{
    // Used as the generated test name through the instantiation's name lambda.
    const char *name;
    std::string body;
    const char *code;
    // Expected names() of Module after the update, starting from the fixture's KEEP:0 and
    // OLDMOD:1.
    const char *modules;
    // Decides both SuccAccessServer and whether the dynamic OLDCAT row is removed.
    bool succeeded;
};

// Test names and failures show the case by its name, not by its bytes.
void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

// Inherits the fixture's rows and server, and adds a ReplyCase as parameter.
class DynamicModuleReply : public DynamicModules, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P(DynamicModuleReply, DecidesWhatIsWritten)
{
    const ReplyCase &c = GetParam();
    // A fresh helper is used, and it is called on the test thread without a worker.
    THalvexDynamicModuleHelper h;
    h.SetIsDynamicModule(true);
    reply(c.body, c.code);
    h.UpdateDynamicModuleFromService();
    EXPECT_EQ(names("Module", "ModuleName"), c.modules);
    // On success only the static STATIC row stays, unflagged because no reply names it; on failure
    // both category rows are left untouched.
    EXPECT_EQ(names("Category", "Category"), c.succeeded ? "STATIC:0" : "OLDCAT:1,STATIC:0");
    EXPECT_EQ(h.SuccAccessServer(), c.succeeded);
}

// An empty items list and an empty body both count as success and clear every dynamic row. Keys 0
// and 2 with 1 missing, or a nonzero code, make the update fail and write nothing.
INSTANTIATE_TEST_SUITE_P(
    Replies, DynamicModuleReply,
    ::testing::Values(
        ReplyCase{"EmptyItemsRemoveEveryDynamicRow", "<items></items>", "0", "KEEP:0", true},
        ReplyCase{"NoItemsRemoveEveryDynamicRow", "", "0", "KEEP:0", true},
        ReplyCase{"MissingKeyWritesNothing",
                  "<items><item name=\"module\"><items><item name=\"0\"><ModuleName>A</ModuleName></item>"
                  "<item name=\"2\"><ModuleName>B</ModuleName></item></items></item></items>",
                  "0", "KEEP:0,OLDMOD:1", false},
        ReplyCase{"ErrorCodeWritesNothing",
                  "<items><item name=\"module\"><items><item name=\"0\"><ModuleName>A</ModuleName></item>"
                  "</items></item></items>",
                  "1", "KEEP:0,OLDMOD:1", false}),
    [](const ::testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.name); });

TEST_F(DynamicModules, WithNeitherSwitchTheServiceIsNotAsked)
{
    // Never switched on, this helper must send no request and leave the rows unchanged.
    THalvexDynamicModuleHelper idle;
    idle.UpdateDynamicModuleFromService();
    EXPECT_EQ(server->requestCount(), 0u);
    EXPECT_EQ(names("Module", "ModuleName"), "KEEP:0,OLDMOD:1");
}

// 100.png is the only top-level numbered icon, so icon32 yields 101. 120.txt does not count, and
// neither does abc.gif. The test pins 150 for an empty existing folder and 100 for a folder that
// does not exist.
TEST_F(DynamicModules, NewImageNumberIsAboveEveryNumberedIcon)
{
    const QString root = db->rootPath();
    QDir().mkpath(root + "images/icon32/sub");
    QDir().mkpath(root + "images/icon16");
    for (const char *file : {"images/icon32/100.png", "images/icon32/sub/7.ico", "images/icon32/abc.gif",
                             "images/icon32/120.txt"})
        writeFile((root + file).toStdString(), "x");
    EXPECT_EQ(helper.GetNewImageIndex(root + "images/icon32/"), 101);
    EXPECT_EQ(helper.GetNewImageIndex(root + "images/icon16/"), 150);
    EXPECT_EQ(helper.GetNewImageIndex(root + "images/icon48"), 100);
}

TEST_F(DynamicModules, IconsAreFetchedOnceAndNumberedIntoTheImageFolder)
{
    FakeHttpReply png;
    png.body = "PNGDATA";
    // Only these three paths are served; the test later counts how many /icons/ requests were
    // made.
    server->serve("/icons/m.png", png);
    server->serve("/icons/c.png", png);
    server->serve("/icons/x.jpeg", png);
    const QString root = db->rootPath();
    // A local file of the name in OLDCAT's link counts as already fetched.
    writeFile((root + "images/moduledynamicicon/old.png").toStdString(), "OLD");
    reply(
        items(section("category", {"<CategoryName>OLDCAT</CategoryName><IconUrl>" +
                                       url("/icons/old.png").toStdString() + "</IconUrl>",
                                   "<CategoryName>TOP</CategoryName><IconUrl>" +
                                       url("/icons/c.png?v=2").toStdString() + "</IconUrl>"}) +
              section("module", {"<ModuleName>M1</ModuleName><IconUrl>" + url("/icons/m.png").toStdString() +
                                     "</IconUrl><ExtProps>3;x</ExtProps>",
                                 "<ModuleName>M2</ModuleName><IconUrl>" + url("/icons/x.jpeg").toStdString() +
                                     "</IconUrl>"})));
    helper.UpdateDynamicModuleFromService();

    auto image = [&](const char *sql) { return db->scalar(QString::fromLatin1(sql)).toInt(); };
    // old.png is never served, so a value of 5 comes from the existing row, not from a download.
    EXPECT_EQ(image("select ImageIndex from Category where Category = 'OLDCAT'"), 5)
        << "an icon already fetched keeps the local row's number";
    // TOP gets 100 from the empty icon48 folder, which shows that the link's query string "?v=2"
    // does not stop the fetch.
    EXPECT_EQ(image("select ImageIndex from Category where Category = 'TOP'"), 100);
    EXPECT_EQ(readFile((root + "images/icon48/100.png").toStdString()), "PNGDATA");
    // M1 also gets 100 because it lands in a different folder (icon32), whose count starts on its
    // own.
    EXPECT_EQ(image("select ImageIndex from Module where ModuleName = 'M1'"), 100)
        << "ExtProps 3: the 32 folder";
    EXPECT_TRUE(QFile::exists(root + "images/icon32/100.png"));
    // An unusable name gets image 0 and no request.
    EXPECT_EQ(image("select ImageIndex from Module where ModuleName = 'M2'"), 0)
        << "x.jpeg is not an icon name";
    int fetched = 0;
    for (const FakeRequest &r : server->requests())
        fetched += r.path.rfind("/icons/", 0) == 0 ? 1 : 0;
    EXPECT_EQ(fetched, 2) << "the existing icon and the unusable name are not fetched";
}

TEST_F(DynamicModules, DownloadedPackageLoadsOnlyWithTheListedDigest)
{
    // The .bpl link stands for this library, matching the bin/lib<name>.so mapping that
    // PackageFilePath shows.
    const QByteArray package = fileBytes(testLibDir() + "libhalvex_testpackage.so");
    FakeHttpReply served;
    served.body = package.toStdString();
    server->serve("/pkg/halvex_testpackage.bpl", served);
    const QString root = db->rootPath();
    const QString target = root + "bin/libhalvex_testpackage.so";
    reply(items(
        section("module", {"<ModuleName>PKG</ModuleName><FrameClassName>TTestPackageFrame</FrameClassName>"
                           "<ResourceUrl>" +
                           url("/pkg/halvex_testpackage.bpl").toStdString() + "</ResourceUrl>"})));
    // Three ways to fail the check: no section at all, the right digest under another name, and
    // the digest of different bytes.
    const struct
    {
        const char *name;
        QMap<QString, QByteArray> check;
    } refused[] = {
        {"no section", {}},
        {"unlisted", {{"libother.so", sha256(package)}}},
        {"tampered", {{"libhalvex_testpackage.so", sha256(package + "x")}}},
    };
    // Each test runs in its own process under CTest; run together, an earlier test loaded it.
    const bool loadedBefore = HalvexClasses().IsRegistered("TTestPackageFrame");
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        setPackageCheck(c.check);
        updateOnWorker(helper);
        EXPECT_FALSE(QFile::exists(target));
        // Hidden files are listed too, so no partial download may remain in update.
        EXPECT_TRUE(QDir(root + "update").entryList(QDir::Files | QDir::Hidden).isEmpty())
            << "the download is deleted";
        EXPECT_EQ(HalvexClasses().IsRegistered("TTestPackageFrame"), loadedBefore);
        // A refused package still lets the module row be written.
        EXPECT_EQ(db->scalar("select count(*) from Module where ModuleName = 'PKG'").toInt(), 1)
            << "the row is written all the same";
    }
    // Only a digest listed under the library's own name lets the file reach bin and its classes
    // register.
    setPackageCheck({{"libhalvex_testpackage.so", sha256(package)}});
    updateOnWorker(helper);
    EXPECT_EQ(fileBytes(target), package);
    EXPECT_TRUE(HalvexClasses().IsRegistered("TTestPackageFrame"));
}

TEST_F(DynamicModules, FailedServiceHidesAndDisablesTheFlaggedEntries)
{
    db->exec("delete from Module");
    // The expected states show that only the ninth character matters. A '1' there hides or
    // disables a dynamic row, so HIDE is hidden and OFF is disabled. SHORT has only eight
    // characters and is unaffected. STAY has Dynamic 0 and is untouched, and empty filters change
    // nothing.
    db->exec("insert into Module (ID, Category, ModuleName, ModuleType, Dynamic, VisibleFilter, "
             "EnabledFilter) values "
             "(1, 'C', 'HIDE', 1, 1, '000000001', ''), (2, 'C', 'SHORT', 1, 1, '00000001', '00000001'), "
             "(3, 'C', 'OFF', 1, 1, '', '0000000010'), (4, 'C', 'STAY', 1, 0, '000000001', '000000001')");
    THalvexModuleHelper catalogue;
    // The global catalogue is swapped for a local one so the filter acts on it, and the old
    // pointer is put back at the end.
    THalvexModuleHelper *previous = std::exchange(HalvexModuleHelper, &catalogue);
    catalogue.Init();
    helper.FilterDynamicMouduleWhenInvokServiceFailed();
    QStringList state;
    for (const auto &m : catalogue.Modules)
        state << QString("%1:%2%3").arg(m->ModuleName).arg(m->Visible()).arg(m->Enabled());
    state.sort();
    EXPECT_EQ(state, QStringList({"HIDE:01", "OFF:10", "SHORT:11", "STAY:11"}));
    HalvexModuleHelper = previous;
}

TEST_F(DynamicModules, ClientVariantMarksItsRowsByType)
{
    // Only the exact lowercase "true" turns the client variant on; "1" and "TRUE" do not.
    for (const auto &[value, wanted] :
         {std::pair{"1", false}, std::pair{"true", true}, std::pair{"TRUE", false}}) {
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.ISDYNAMICMODULE"), value);
        EXPECT_EQ(TClientCustomDynamicModuleHelper().IsDynamicModule(), wanted) << value;
    }
    TClientCustomDynamicModuleHelper custom;
    custom.SetIsDynamicModule(true);
    // T101 has type 101 but Dynamic 0, and OLDMOD has Dynamic 1.
    db->exec("insert into Module (ID, Category, ModuleName, ModuleType, Dynamic) values (20, 'C', 'T101', "
             "101, 0)");
    reply(items(section("module", {"<ModuleName>NEW</ModuleName><ModuleType>101</ModuleType>"})));
    custom.UpdateDynamicModuleFromService();
    // T101 is replaced while OLDMOD stays, so this variant selects rows by module type 101 instead
    // of the Dynamic flag, and writes them with Dynamic 0.
    EXPECT_EQ(names("Module", "ModuleName"), "KEEP:0,NEW:0,OLDMOD:1");
}

// Records each page as url|modal|caption|WxH, and whether ShowURL ran on the application's main
// thread.
struct RecordingBrowserHook : IHalvexBrowserHook
{
    QWidget *CreateBrowserFrame(QWidget *) override { return nullptr; }
    void ShowURL(const QString &url, bool modal, const QString &caption, int width, int height) override
    {
        shown << QString("%1|%2|%3|%4x%5").arg(url).arg(modal).arg(caption).arg(width).arg(height);
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    QStringList shown;
    bool onMainThread = false;
};

TEST_F(DynamicModules, PageOfTheReplyIsShownByTheMainThread)
{
    RecordingBrowserHook hook;
    IHalvexBrowserHook *previous = SetBrowserHook(&hook);
    const struct
    {
        std::string properties;
        const char *shown;
    } cases[] = {
        {"<url> http://h/notice </url><title> Notice </title><width>640</width>",
         "http://h/notice|1|Notice|640x300"},
        {"<url>file:///etc/passwd</url>", ""},
        {"<title>no address</title>", ""},
    };
    for (const auto &c : cases) {
        hook.shown.clear();
        reply(items("<item name=\"properties\">" + c.properties + "</item>"));
        // The update and the follow-up both run off the main thread, as after login, so any page
        // must be queued for the main thread.
        std::thread worker([&] {
            helper.UpdateDynamicModuleFromService();
            helper.AfterUpdateDynamicModuleFromService();
        });
        worker.join();
        QCoreApplication::processEvents(); // the page was handed over before the worker ended
        EXPECT_EQ(hook.shown.join(';'), QString::fromUtf8(c.shown));
        // An empty list passes without the thread check, since nothing was shown.
        EXPECT_TRUE(hook.shown.isEmpty() || hook.onMainThread);
    }
    // The hook is restored even though the local one goes out of scope, so later tests do not call
    // a dead object.
    SetBrowserHook(previous);
}

} // namespace
