/*
 * Tests how THalvexModuleForm opens catalogue modules. It covers external programs, which are
 * checked by the argument recorder they start as, browser pages, which go through the browser hook
 * or else the launcher, frame modules in windows of their own, and sized or modal windows built
 * from a frame's meta-object. ModuleWindow gives each test an emptied Module table and puts its
 * own helper in the global HalvexModuleHelper. A test adds rows with module() and must call
 * helper->Init() afterwards so the catalogue holds them before ShowModule looks a name up.
 * TearDown deletes leftover module forms and puts the previous helper back.
 */
#include "framework/core/ui/formHalvexModule.h"
#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "support/ArgRecorder.h"
#include "support/Guards.h"
#include "support/QtPrinters.h"
#include "support/RecordingLauncher.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;
using namespace halvex::test;

// A module frame that counts its refreshes.
class TCountingFrame : public THalvexCustomFrame
{
    Q_OBJECT
public:
    // Q_INVOKABLE lets the constructor be reached through staticMetaObject, which the sized-window
    // test hands to ShowModule in place of an instance.
    Q_INVOKABLE explicit TCountingFrame(QWidget *owner = nullptr) : THalvexCustomFrame(owner) {}
    void DoRefresh() override
    {
        // Counted before the base refresh runs. The tests expect exactly one refresh once a window
        // has shown its frame.
        ++refreshes;
        THalvexCustomFrame::DoRefresh();
    }
    int refreshes = 0;
};

namespace {

// Registers the class under the name that the "frame" and "other" rows give as FrameClassName.
// "TNoSuchFrame" is registered nowhere, so the "noframe" row finds no class.
THalvexClassRegistrar<TCountingFrame> g_counting("TCountingFrame");

// Stands in for the browser package: hands out counting frames.
struct FakeBrowser : IHalvexBrowserHook
{
    // Installing in the constructor and restoring in the destructor ties the hook to this object's
    // lifetime. The web-page test relies on this by declaring it only after its no-browser block.
    FakeBrowser() { previous = SetBrowserHook(this); }
    ~FakeBrowser() override { SetBrowserHook(previous); }
    // Gives counting frames, so the test can qobject_cast window->Frame() and check the module the
    // frame was handed.
    QWidget *CreateBrowserFrame(QWidget *parent) override { return new TCountingFrame(parent); }
    void ShowURL(const QString &, bool, const QString &, int, int) override {}
    IHalvexBrowserHook *previous = nullptr;
};

// Windows free themselves with deleteLater, which a test's own loop does not run by itself.
template <class T> bool freed(const QPointer<T> &widget)
{
    // Runs the pending deleteLater requests at once. The QPointer becomes null as soon as its
    // object is deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return widget.isNull();
}

// The exact text shown for a program that is missing or refused, compared word for word with what
// the presenter recorded.
const QString kMissingText = QStringLiteral("系统无法正常打开软件，请检查该软件是否已经正确安装。");

// The package's globals, a real root and database, and a catalogue made of the rows a test adds.
class ModuleWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { halvex::test::StartSuitePackages(); }
    static void TearDownTestSuite() { halvex::test::StopSuitePackages(); }
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        // Each test starts from an empty Module table, so ShowModule only finds rows that test
        // added.
        db->exec("delete from Module");
        // The global is swapped for the fixture's helper and restored in TearDown, so catalogue
        // lookups during a test see only this helper.
        previousHelper = HalvexModuleHelper;
        HalvexModuleHelper = helper.get();
        ::setenv("HALVEX_RECORD_FILE", record().c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("HALVEX_RECORD_FILE");
        // qobject_cast gives null for top-level widgets that are not module forms, and deleting
        // null does nothing. topLevelWidgets returns a list by value, so deleting while looping
        // does not disturb it.
        for (QWidget *window : QApplication::topLevelWidgets())
            delete qobject_cast<THalvexModuleForm *>(window);
        // The global is restored before the helper is destroyed, so it never points at a freed
        // helper.
        HalvexModuleHelper = previousHelper;
        helper.reset();
        db.reset();
    }
    // The ActionType value chooses how ShowModule opens the row. DisplayName is the name plus
    // "窗口", which is why the frame test expects the title "frame窗口".
    void module(const QString &name, int actionType, const QString &url, const QString &extProps = {},
                const QString &frameClass = {})
    {
        // Static, so IDs keep rising across every test in the process (101, 102, ...) even though
        // each test clears the table.
        static int id = 100;
        db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, URL, "
                 "ExtProps, "
                 "ActionType, FrameClassName) values (?, 'C', ?, ?, 1, 1, ?, ?, ?, ?)",
                 {++id, name, name + "窗口", url, extProps, actionType, frameClass});
    }
    // Joined by plain concatenation, as in root() + "bin/tools", so the tests expect the root path
    // to end with a separator.
    std::string root() const { return db->rootPath().toStdString(); }
    // Sits inside the test's temporary directory. SetUp exports it as HALVEX_RECORD_FILE for the
    // recorder to write to.
    std::string record() const { return (dir.path() / "record").string(); }
    // The recorder installed as a program of the root.
    std::string install(const std::string &relative)
    {
        // Creates any missing folders and overwrites an earlier copy. The full path is returned
        // because the recorder reports it as its first argument.
        const fs::path target = fs::path(root()) / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(argRecorderPath(), target, fs::copy_options::overwrite_existing);
        return target.string();
    }

    TempDir dir;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<THalvexModuleHelper> helper = std::make_unique<THalvexModuleHelper>();
    THalvexModuleHelper *previousHelper = nullptr;
};

} // namespace

TEST_F(ModuleWindow, ExternalProgramStartsFromTheRootsBinWithItsArgumentsAndFolder)
{
    // The row names "tools\\Reader.exe", but the file is bin/tools/Reader. The test thus expects
    // the URL to resolve under the root's bin with backslashes as separators and without the
    // ".exe".
    const std::string program = install("bin/tools/Reader");
    module("reader", THalvexModuleForm::atExternalProgram, "tools\\Reader.exe", "-open \"季度 报表.xls\"");
    helper->Init();
    ScriptedPresenter presenter;
    // An external program opens no module window, so the call gives nullptr even when the program
    // starts.
    EXPECT_EQ(THalvexModuleForm::ShowModule(QStringLiteral("reader")), nullptr);
    // The recorder runs as a separate process, so the test waits for the record file rather than
    // reading it at once.
    const auto got = waitForArgRecord(record());
    ASSERT_TRUE(got);
    // The working directory is the program's own folder under bin.
    EXPECT_EQ(got->workDir, root() + "bin/tools");
    EXPECT_EQ(got->args, (std::vector<std::string>{program, "-open", "季度 报表.xls"}));
    EXPECT_TRUE(presenter.shown().empty());
}

TEST_F(ModuleWindow, ProgramsOutsideBinStartNothingAndMissingOnesAreReported)
{
    // Present exists, so the "climbing out of bin" and "arguments hidden in the name" cases point
    // at a real file name and are still refused.
    install("bin/Present");
    struct Case
    {
        const char *name;
        QString url;
        bool reported;
    };
    // reported says whether the user sees kMissingText. An absolute path to a real program
    // elsewhere is refused without any message.
    const Case cases[] = {
        {"missing program", QStringLiteral("NotInstalled.exe"), true},
        {"a program elsewhere, by absolute path", QString::fromStdString(argRecorderPath()), false},
        {"a name found on PATH only", QStringLiteral("sh"), true},
        {"climbing out of bin", QStringLiteral("..\\..\\bin\\Present"), true},
        {"a drive-letter path", QStringLiteral("C:\\Windows\\notepad.exe"), true},
        {"arguments hidden in the name", QStringLiteral("Present -evil"), true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        THalvexModule row;
        // Every case gets its own module name: m1, m2, and so on.
        row.ModuleName = QStringLiteral("m%1").arg(++n);
        row.URL = c.url;
        RecordingLauncher launcher;
        ScriptedPresenter presenter;
        EXPECT_FALSE(THalvexModuleForm::ExecuteExternalAppModule(&row));
        // In no case does anything reach the launcher.
        EXPECT_TRUE(launcher.launches().empty());
        // ASSERT rather than EXPECT, so last() is read only when exactly one message was shown.
        ASSERT_EQ(presenter.shown().size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(presenter.last().Caption, QStringLiteral("提示信息"));
            EXPECT_EQ(presenter.last().Text, kMissingText);
            EXPECT_EQ(presenter.last().Kind, TMessageKind::Info);
        }
    }
}

TEST_F(ModuleWindow, WebPagesOpenThroughTheBrowserHookOrElseTheLauncher)
{
    // <EV:ROOTPATH> stands for the database root path, expanded when the page is shown.
    module("portal", THalvexModuleForm::atBrowserPage, "https://portal.example/start?root=<EV:ROOTPATH>");
    module("local", THalvexModuleForm::atBrowserPage, "file://<EV:ROOTPATH>data/x.html");
    helper->Init();
    const QString expanded = QStringLiteral("https://portal.example/start?root=") + db->rootPath();
    {
        RecordingLauncher launcher;
        // With no browser hook installed, an http or https page is handed to the desktop launcher
        // as a URL.
        EXPECT_EQ(THalvexModuleForm::ShowModule(QStringLiteral("portal")), nullptr) << "no browser installed";
        EXPECT_EQ(THalvexModuleForm::ShowModule(QStringLiteral("local")), nullptr);
        ASSERT_EQ(launcher.launches().size(), 1u) << "only http and https reach the desktop";
        EXPECT_EQ(launcher.launches()[0].kind, RecordingLauncher::Kind::Url);
        EXPECT_EQ(launcher.launches()[0].target, expanded);
        // The expanded URL is written back into the catalogue row itself.
        EXPECT_EQ(helper->GetModuleByName(QStringLiteral("portal"))->URL, expanded);
    }
    // From here the hook is installed, so the page opens as a module window holding the frame the
    // hook made, and the launcher is left unused.
    FakeBrowser browser;
    RecordingLauncher launcher;
    THalvexModuleForm *window = THalvexModuleForm::ShowModule(QStringLiteral("portal"));
    ASSERT_TRUE(window);
    auto *frame = qobject_cast<TCountingFrame *>(window->Frame());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Module(), helper->GetModuleByName(QStringLiteral("portal")));
    // The row already holds the expanded URL from the first block, and showing it again must not
    // expand it a second time.
    EXPECT_EQ(frame->Module()->URL, expanded) << "expanded once, not again";
    EXPECT_TRUE(frame->Active());
    EXPECT_TRUE(launcher.launches().empty());
}

TEST_F(ModuleWindow, FrameModulesShowInTheirOwnWindowThatClosesWithTheFrame)
{
    // The three rows are: one that opens, one whose class is unregistered, and one with action
    // type 3 and a registered class.
    module("frame", THalvexModuleForm::atFrame, {}, {}, "TCountingFrame");
    module("noframe", THalvexModuleForm::atFrame, {}, {}, "TNoSuchFrame");
    module("other", 3, {}, {}, "TCountingFrame");
    helper->Init();
    // An unknown name, an unregistered frame class and a row whose action type is not atFrame each
    // give nullptr.
    EXPECT_EQ(THalvexModuleForm::ShowModule(QStringLiteral("nosuchmodule")), nullptr);
    EXPECT_EQ(THalvexModuleForm::ShowModule(QStringLiteral("noframe")), nullptr);
    EXPECT_EQ(THalvexModuleForm::ShowModule(QStringLiteral("other")), nullptr);

    // A QPointer lets the test see when the window has been freed.
    QPointer<THalvexModuleForm> window = THalvexModuleForm::ShowModule(QStringLiteral("frame"));
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("frame窗口"));
    // With no size given the window is 600x450, the size the sized-window test calls the design
    // size.
    EXPECT_EQ(window->size(), QSize(600, 450));
    QPointer<TCountingFrame> frame = qobject_cast<TCountingFrame *>(window->Frame());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->refreshes, 1);
    EXPECT_EQ(frame->ParentForm(), window.data());
    EXPECT_EQ(frame->Module()->ModuleName, QStringLiteral("frame"));
    EXPECT_EQ(frame->geometry(), window->rect()) << "fills the window";

    // Closing the frame closes its window. Both go by deleteLater, so the check keeps processing
    // events until both pointers are null.
    frame->CloseFrame(frame, true);
    ASSERT_TRUE(processUntil([&] { return freed(window) && frame.isNull(); }));
}

TEST_F(ModuleWindow, SizedWindowsKeepOrChangeTheirSizeBorderAndModality)
{
    struct Case
    {
        const char *name;
        int width, height;
        bool sizeable;
        QSize expected;
    };
    // A width or height of 0 keeps that side of the design size. Not sizeable gives a fixed
    // Qt::Dialog whose minimum and maximum sizes are equal.
    const Case cases[] = {
        {"design size", 0, 0, true, QSize(600, 450)},
        {"width only", 800, 0, true, QSize(800, 450)},
        {"fixed dialog", 300, 200, false, QSize(300, 200)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The non-modal overload returns mrNone at once and leaves the window shown.
        EXPECT_EQ(THalvexModuleForm::ShowModule(TCountingFrame::staticMetaObject, QStringLiteral("标题"),
                                                false, c.width, c.height, c.sizeable),
                  mrNone);
        THalvexModuleForm *window = nullptr;
        // The window from each earlier case is deleted at the end of its pass, so the visible
        // module form found here is the one just opened.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *w = qobject_cast<THalvexModuleForm *>(top); w && w->isVisible())
                window = w;
        }
        ASSERT_TRUE(window);
        EXPECT_EQ(window->size(), c.expected);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("标题"));
        EXPECT_EQ(window->windowType() == Qt::Dialog, !c.sizeable);
        EXPECT_EQ(window->minimumSize() == window->maximumSize(), !c.sizeable);
        auto *frame = qobject_cast<TCountingFrame *>(window->Frame());
        ASSERT_TRUE(frame);
        // A window made from a bare frame class has no catalogue row behind it.
        EXPECT_EQ(frame->Module(), nullptr);
        EXPECT_EQ(frame->refreshes, 1);
        delete window;
    }

    // Modal: the call returns once the frame has closed the window.
    QPointer<TCountingFrame> frame = new TCountingFrame;
    // whenModal runs its callback once the modal loop is running. Closing the frame there is what
    // ends that loop.
    whenModal([&](QWidget *) { frame->CloseFrame(frame, true); });
    // A modal window closed by its frame returns mrCancel.
    EXPECT_EQ(THalvexModuleForm::ShowModule(frame, QStringLiteral("模态"), true, 0, 0, true), mrCancel);
    ASSERT_TRUE(processUntil([&] { return freed(frame); })) << "freed with its window";
}

#include "ModuleFormTest.moc"
