// Plugin libraries and the plugin frame, with real test plugins and widgets offscreen.

#include "framework/core/plugin/frameDLL.h"
#include "framework/core/plugin/unitPlugin.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "plugin/PluginTestSupport.h"
#include "support/Guards.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

// The two plugin libraries are installed as libtestplug.so and libtestmin.so, which the plugins
// reach as testplug.dll and testmin.dll. Each plugin appends its calls to the log file named in
// HALVEX_TEST_PLUGIN_LOG.
class Plugins : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { halvex::test::StartSuitePackages(); }
    static void TearDownTestSuite() { halvex::test::StopSuitePackages(); }
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        installLibrary(*db, "libhalvex_testplugin.so", "libtestplug.so");
        installLibrary(*db, "libhalvex_testplugin_min.so", "libtestmin.so");
        logFile = QString::fromStdString(logDir.str()) + "/calls.log";
        qputenv("HALVEX_TEST_PLUGIN_LOG", logFile.toLocal8Bit());
        // Cleared so that a NO_WINDOW setting from one test never changes the next.
        qunsetenv("HALVEX_TEST_PLUGIN_NO_WINDOW");
    }
    void TearDown() override
    {
        qunsetenv("HALVEX_TEST_PLUGIN_LOG");
        SetHalvexDeployment(TestDatabase::deployment());
        db.reset();
    }
    // The calls the plugins recorded since the last look.
    QStringList calls()
    {
        const QStringList all = QString::fromUtf8(fileBytes(logFile)).split('\n', Qt::SkipEmptyParts);
        const QStringList fresh = all.mid(seen);
        seen = int(all.size());
        return fresh;
    }
    // Builds an unloaded plugin; nothing is read from disk until Load.
    static std::unique_ptr<THalvexPlugin> plugin(const QString &name, const QString &file)
    {
        auto p = std::make_unique<THalvexPlugin>();
        p->PluginName = name;
        p->DLLFileName = file;
        return p;
    }
    static QString loadError(THalvexPlugin &p)
    {
        try {
            p.Load();
        } catch (const EHalvexError &e) {
            return e.Message();
        }
        return QString();
    }

    std::unique_ptr<TestDatabase> db;
    TempDir logDir;
    QString logFile;
    int seen = 0;
};

TEST_F(Plugins, CallsReachTheLibraryAndUnloadingEndsInOrder)
{
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.HALVEXMAINVERSIONNAME"), "v-9");
    HalvexSystemConfig->LoadGlobalConfig();
    QWidget panel;
    auto p = plugin("P1", "testplug.dll");
    p->Load();
    EXPECT_TRUE(p->Loaded());
    EXPECT_EQ(p->Init(0, 0), 1);
    EXPECT_EQ(p->GetVersion(), 7);
    EXPECT_EQ(p->Refresh(), 3);
    EXPECT_EQ(p->GetDescription(), QStringLiteral("测试插件"));
    EXPECT_EQ(p->GetVendor(), QStringLiteral("Halvex tests"));
    // The callback expands the configuration macros; its text stays the host's.
    EXPECT_EQ(p->Exec("env:<GC:SYSTEM.HALVEXMAINVERSIONNAME>/x"), QStringLiteral("v-9/x"));
    EXPECT_EQ(p->Exec("env:<EV:ROOTPATH>"), db->rootPath());

    p->DLLMainFormHandle = p->Active(&panel);
    p->DLLParentHandle = &panel;
    EXPECT_TRUE(p->IsActive());
    QWidget *window = p->PluginWidget();
    ASSERT_NE(window, nullptr);
    // The handle given by Active is the widget's own address, which PluginWidget resolves back.
    EXPECT_EQ(reinterpret_cast<THalvexPluginHandle>(window), p->DLLMainFormHandle);
    p->DLLMainFormHandle += 8; // an address that is not the panel's child is never followed
    EXPECT_EQ(p->PluginWidget(), nullptr);

    p->Unload();
    EXPECT_FALSE(p->Loaded());
    EXPECT_EQ(p->PluginHandle(), nullptr);
    // By the time the library is gone the panel holds no plugin widgets.
    EXPECT_TRUE(panel.findChildren<QWidget *>().isEmpty()) << "the plugin's widgets go before its library";
    // Inactive comes before Fini, and nothing is logged for Load or the info getters.
    EXPECT_EQ(calls(), QStringList({"Init", "Refresh", "Exec", "Exec", "Active", "Inactive", "Fini"}));
    p->Unload(); // nothing loaded: nothing happens
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(Plugins, LoadErrorsCarryTheExactTexts)
{
    auto loaded = plugin("P1", "testplug.dll");
    loaded->Load();
    // A second Load of the same plugin fails with a message naming both the plugin and its file.
    EXPECT_EQ(loadError(*loaded),
              QStringLiteral("加载插件失败： \"插件 \"P1（testplug.dll）\" 已经调入！\""));
    const struct
    {
        const char *file;
        QString expected;
    } cases[] = {
        {"nope.dll", QStringLiteral("加载插件失败： \"加载插件失败： \"nope.dll\"\"")},
        {"../bin/libtestplug.so",
         QStringLiteral("加载插件失败： \"加载插件失败： \"../bin/libtestplug.so\"\"")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(loadError(*plugin("P2", c.file)), c.expected);
}

TEST_F(Plugins, MissingExportsGiveTheErrorResults)
{
    QWidget panel;
    auto p = plugin("MIN", "testmin.dll");
    p->Load();
    EXPECT_EQ(p->Init(0, 0), 1);
    // The minimal library lacks these exports, so the calls return their error values: -1, no
    // string, and 0 for Inactive.
    EXPECT_EQ(p->GetVersion(), -1);
    EXPECT_EQ(p->Refresh(), -1);
    EXPECT_EQ(p->Exec("x"), std::nullopt);
    EXPECT_GT(p->Active(&panel), 0);
    EXPECT_EQ(p->Inactive(), 0);
    EXPECT_TRUE(p->IsActive()) << "without an Inactive export nothing happens";
    p.reset(); // the destructor unloads
    EXPECT_EQ(calls(), QStringList({"Init", "Active", "Fini"}));

    auto none = plugin("NONE", "testplug.dll");
    // Calls on a plugin that was never loaded get the same error results as missing exports.
    EXPECT_EQ(none->Init(0, 0), -1) << "not loaded: no export";
    EXPECT_EQ(none->GetDescription(), std::nullopt);
}

TEST_F(Plugins, LibraryNamedByTheServerLoadsOnlyWhenItsDigestIsListed)
{
    auto p = plugin("P1", "testplug.dll");
    // With the check required, loading needs the digest listed under the library's file name.
    p->RequireCheck = true;
    EXPECT_FALSE(loadError(*p).isEmpty());
    setPackageCheck({{"libtestplug.so", sha256(fileBytes(db->rootPath() + "bin/libtestplug.so"))}});
    EXPECT_EQ(loadError(*p), QString());
}

TEST_F(Plugins, RegistryFindsIgnoringCaseAndUnloadsWhatItHolds)
{
    THalvexPluginHelper registry;
    // Both names are kept although they differ only by case; lookup ignores case and returns the
    // first one put in.
    THalvexPlugin *first = registry.PutPlugin(plugin("BG_IM", "testplug.dll"));
    registry.PutPlugin(plugin("bg_im", "testmin.dll"));
    first->Load();
    first->Init(0, 0);
    EXPECT_EQ(registry.GetPlugin("Bg_Im"), first);
    EXPECT_EQ(registry.GetPlugin("other"), nullptr);
    std::unique_ptr<THalvexPlugin> removed = registry.RemovePlugin("bg_IM");
    EXPECT_EQ(removed.get(), first);
    // Once the first is removed, the same lookup reaches the second plugin.
    EXPECT_EQ(registry.GetPlugin("BG_IM")->DLLFileName, "testmin.dll");
    registry.PutPlugin(std::move(removed));
    // Drops the calls logged so far, so only what the inner registry's destruction logs is
    // checked.
    calls();
    {
        THalvexPluginHelper doomed;
        doomed.PutPlugin(registry.RemovePlugin("BG_IM"))->Load();
    }
    EXPECT_EQ(calls(), QStringList({"Fini"})) << "freeing the registry unloads what it holds";
}

// Modules are held through unique_ptr, so the pointers given to frames stay valid as the vector
// grows.
class PluginFrame : public Plugins
{
protected:
    THalvexModule &module(const QString &name, const QString &url)
    {
        auto m = std::make_unique<THalvexModule>();
        m->ModuleName = name;
        m->URL = url;
        modules.push_back(std::move(m));
        return *modules.back();
    }
    std::unique_ptr<THalvexDLLFrame> frame(THalvexModule &m)
    {
        std::unique_ptr<THalvexDLLFrame> f(CreateHalvexObjectAs<THalvexDLLFrame>("THalvexDLLFrame"));
        f->SetModule(&m);
        f->resize(300, 200);
        return f;
    }
    std::vector<std::unique_ptr<THalvexModule>> modules;
};

TEST_F(PluginFrame, ResidentPluginStaysLoadedOthersUnloadWhenThePageIsLeft)
{
    struct Case
    {
        const char *name;
        QStringList firstVisit, leave, secondVisit, leaveAgain;
    };
    const Case cases[] = {
        {"BG_IM", {"Init", "Active"}, {"Inactive"}, {"Active"}, {"Inactive"}},
        // the name compares with case: this one is not resident
        {"bg_im", {"Init", "Active"}, {"Inactive", "Fini"}, {"Init", "Active"}, {"Inactive", "Fini"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        THalvexModule &m = module(c.name, "testplug.dll");
        auto f = frame(m);
        f->SetActive(true);
        EXPECT_EQ(calls(), c.firstVisit);
        ASSERT_NE(f->Plugin, nullptr);
        const bool resident = QLatin1String(c.name) == QLatin1String("BG_IM");
        // The registry's lookup ignores case, so this comparison shows that only the resident
        // plugin is placed in it.
        EXPECT_EQ(HalvexPluginHelper->GetPlugin(c.name) == f->Plugin, resident);
        f->SetActive(false);
        EXPECT_EQ(calls(), c.leave);
        f->SetActive(true);
        EXPECT_EQ(calls(), c.secondVisit);
        f->SetActive(false);
        EXPECT_EQ(calls(), c.leaveAgain);
        f.reset();
        // Only the resident plugin is still held, and it is still loaded once the frame is gone.
        std::unique_ptr<THalvexPlugin> kept = HalvexPluginHelper->RemovePlugin(c.name);
        EXPECT_EQ(kept != nullptr && kept->Loaded(), resident)
            << "the registry keeps the resident plugin loaded";
        kept.reset();
        calls();
    }
}

TEST_F(PluginFrame, PluginWindowFillsTheClientPanel)
{
    auto f = frame(module("P1", "testplug.dll"));
    f->show();
    f->SetActive(true);
    QWidget *window = f->Plugin->PluginWidget();
    ASSERT_NE(window, nullptr);
    f->resize(420, 260);
    // The window is resized after the frame, so the test waits for the sizes to match before
    // checking geometry.
    processUntil([&] { return window->size() == f->pnlClient->size(); });
    EXPECT_EQ(window->geometry(), QRect(QPoint(0, 0), f->pnlClient->size()));

    // A plugin whose Active gives no window is never placed.
    f->SetActive(false);
    qputenv("HALVEX_TEST_PLUGIN_NO_WINDOW", "1");
    f->SetActive(true);
    // With NO_WINDOW set, Active gives 0, so there is no widget to place and the later resize has
    // nothing to move.
    EXPECT_EQ(f->Plugin->DLLMainFormHandle, 0);
    EXPECT_EQ(f->Plugin->PluginWidget(), nullptr);
    f->resize(100, 100);
    f->SetActive(false);
}

TEST_F(PluginFrame, RefreshOfAnOpenPageKeepsItsLoadedPlugin)
{
    auto f = frame(module("P1", "testplug.dll"));
    f->SetActive(true);
    THalvexPlugin *first = f->Plugin;
    f->DoRefresh();
    EXPECT_EQ(f->Plugin, first);
    // A refresh calls Active again without a new Init, so the library is not loaded a second time.
    EXPECT_EQ(calls(), QStringList({"Init", "Active", "Active"})) << "no second copy of the library";
    f.reset(); // the frame's own plugin goes with it
    EXPECT_EQ(calls(), QStringList({"Inactive", "Fini"}));
}

TEST_F(PluginFrame, LoadFailureLeavesTheRefresh)
{
    auto f = frame(module("P9", "nope.dll"));
    // A missing library throws out of SetActive before any call reaches a plugin.
    EXPECT_THROW(f->SetActive(true), EHalvexError);
    EXPECT_TRUE(calls().isEmpty());
    auto noUrl = frame(module("P8", ""));
    // A module with no URL gets no plugin and does not throw.
    noUrl->SetActive(true);
    EXPECT_EQ(noUrl->Plugin, nullptr);
}

} // namespace
