/*
 * Tests the main window's decision functions directly, with no window: filter strings, module
 * filtering, the choice of startup modules, system-command and exit decisions, the order of the
 * session-end steps, layout type changes and icon numbers. Most tests feed a table of cases to one
 * function and compare each result. Catalogue fills a module helper in memory, and RecordingSteps
 * implements the session-end interface, logging each step and each thread message once that
 * message has been processed. Because posted messages count only once they are delivered, the
 * session tests compare a log taken after the pending events are sent.
 */
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/main/formMainLogic.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace halvex::msg;

TEST(MainFormFilter, SetFilterPadsAndNeverGrowsOnClear)
{
    // As the cases trace, the index counts from 1: "" with index 9 set gives eight zeros and a 1,
    // and "1" with index 3 gives "101". Clearing past the end leaves "01" unchanged, and index 0
    // changes nothing.
    struct Case
    {
        QString start;
        int index;
        bool on;
        QString expected;
    } cases[] = {
        {"", 9, true, "000000001"}, {"01", 9, false, "01"}, {"01", 1, true, "11"},
        {"11", 2, false, "10"},     {"", 0, true, ""},      {"1", 3, true, "101"},
    };
    for (const Case &c : cases) {
        QString filter = c.start;
        HalvexSetFilter(filter, c.index, c.on);
        EXPECT_EQ(filter, c.expected) << c.start.toStdString() << " " << c.index << " " << c.on;
    }
}

TEST(MainFormFilter, DoFilterMatchesOnlyWithinTheShorterString)
{
    // A hit needs a position inside the shorter string where both strings hold '1': "01" against
    // "11" meets at position 2, while the 1 at position 10 of "0000000001" lies past the end of
    // the nine-character form string.
    struct Case
    {
        QString item, form;
        bool hit;
    } cases[] = {
        {"1", "0000001", false}, {"0000001", "0000001", true}, {"0000000001", "000000000", false},
        {"", "1111", false},     {"01", "11", true},           {"10", "01", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HalvexDoFilter(c.item, c.form), c.hit)
            << c.item.toStdString() << " / " << c.form.toStdString();
}

TEST(MainFormFilter, SubMainFilterTakesTheSessionFactsAndLeavesFlagFiveClear)
{
    THalvexSessionFacts facts;
    facts.SingleUser = true;
    facts.NoNetwork = true;
    facts.OfflineLogin = true;
    // The result is nine characters long whatever the input length. The second call shows that an
    // all-ones input gives nine zeros when no session fact is set, so the output comes from the
    // facts, not from the input.
    EXPECT_EQ(SubMainFormFilter(QStringLiteral("0000111"), facts), QStringLiteral("100001001"));
    EXPECT_EQ(SubMainFormFilter(QStringLiteral("111111111"), THalvexSessionFacts{}),
              QStringLiteral("000000000"));
}

namespace {

// A catalogue held in memory: modules and categories added in catalogue order.
struct Catalogue
{
    // The helper's lists are filled directly: the vectors own the items, and the maps point into
    // them.
    THalvexModuleHelper helper;

    THalvexCategory &category(const QString &name, TModuelAndCatPos position, int page)
    {
        auto c = std::make_unique<THalvexCategory>();
        c->Category = name;
        c->Position = position;
        c->PageIndex = page;
        // ArrayIndex is the item's position in its vector, so the second category added gets 1.
        c->ArrayIndex = int(helper.Categories.size());
        c->SetActive(true);
        c->SetVisible(true);
        c->SetEnabled(true);
        // Keys are lower-cased, so "A" is stored under "a".
        helper.CategoryList.insert(name.toLower(), c.get());
        helper.Categories.push_back(std::move(c));
        return *helper.Categories.back();
    }
    THalvexModule &module(const QString &name, const QString &category, int startup,
                          TModuelAndCatPos position = psMForm)
    {
        auto m = std::make_unique<THalvexModule>();
        m->ModuleName = name;
        m->Category = category;
        m->StartupIndex = startup;
        m->Position = position;
        m->ArrayIndex = int(helper.Modules.size());
        m->SetActive(true);
        m->SetVisible(true);
        m->SetEnabled(true);
        helper.ModuleList.insert(name.toLower(), m.get());
        helper.Modules.push_back(std::move(m));
        return *helper.Modules.back();
    }
};

// Answers every page as shown, for tests where a hidden tab must not matter.
const auto allTabsShown = [](int) { return true; };

} // namespace

TEST(MainFormFilter, FilterModulesHidesDisablesAndSkipsTheOtherWindowsItems)
{
    Catalogue cat;
    THalvexModule &hidden = cat.module("hidden", "A", 0);
    hidden.VisibleFilter = "0000001";
    THalvexModule &disabled = cat.module("disabled", "A", 0);
    disabled.EnabledFilter = "01";
    THalvexModule &inactive = cat.module("inactive", "A", 0);
    inactive.VisibleFilter = "0000001";
    inactive.SetActive(false);
    THalvexModule &subOnly = cat.module("sub", "A", 0, psSForm);
    subOnly.VisibleFilter = "1";
    THalvexModule &unplaced = cat.module("unplaced", "A", 0);
    unplaced.ArrayIndex = -1;
    THalvexCategory &category = cat.category("A", psMForm, 0);
    category.EnabledFilter = "0000001";

    // Against "0100001", hidden's "0000001" meets at position 7, so it is hidden, and disabled's
    // "01" meets at position 2, so it is disabled. A category's matching EnabledFilter disables it
    // but leaves it visible. A module with ArrayIndex -1 ends up hidden even with no filter.
    HalvexFilterModules(cat.helper, QStringLiteral("0100001"), THalvexFormKind{false});
    EXPECT_FALSE(hidden.Visible());
    EXPECT_TRUE(disabled.Visible());
    EXPECT_FALSE(disabled.Enabled());
    EXPECT_TRUE(inactive.Visible()) << "an inactive module keeps its visibility";
    EXPECT_TRUE(subOnly.Visible()) << "a sub-main window's module is not the main window's business";
    EXPECT_FALSE(unplaced.Visible());
    EXPECT_TRUE(category.Visible());
    EXPECT_FALSE(category.Enabled());

    // With the sub-main kind, the psSForm module is filtered too: "1" against "1" hides it.
    HalvexFilterModules(cat.helper, QStringLiteral("1"), THalvexFormKind{true});
    EXPECT_FALSE(subOnly.Visible());
}

TEST(MainFormStartup, LowestPositiveStartupIndexWinsAndNegativeOnesOpenInTheBackground)
{
    Catalogue cat;
    cat.category("A", psMForm, 0);
    cat.category("B", psMForm, 1);
    cat.module("never", "A", 0);
    cat.module("later", "A", 5);
    THalvexModule &first = cat.module("first", "B", 2);
    THalvexModule &background = cat.module("background", "A", -1);
    cat.module("tie", "A", 2); // not below the best
    THalvexModule &subOnly = cat.module("sub", "A", 1, psSForm);

    // Among main-window modules the lowest positive startup index is 2, and "first" holds it;
    // "tie", also 2, does not replace it. The page is the page of first's category B, which is 1.
    // Each negative index is gathered into Background, and the psSForm module's 1 is skipped for
    // the main window.
    const THalvexStartupChoice choice =
        ChooseStartupModules(cat.helper, THalvexFormKind{false}, 2, allTabsShown);
    EXPECT_EQ(choice.Module, &first);
    EXPECT_EQ(choice.Page, 1);
    EXPECT_EQ(choice.Background, std::vector<int>{background.ArrayIndex});
    EXPECT_EQ(choice.PageModule, nullptr);

    // For the sub-main kind the psSForm module's 1 wins, on page 0 from category A.
    const THalvexStartupChoice sub = ChooseStartupModules(cat.helper, THalvexFormKind{true}, 1, allTabsShown);
    EXPECT_EQ(sub.Module, &subOnly);
    EXPECT_EQ(sub.Page, 0);
}

TEST(MainFormStartup, PassesOverUnusableCategoriesAndTakesAModuleWithoutOne)
{
    Catalogue cat;
    THalvexCategory &disabled = cat.category("D", psMForm, 0);
    disabled.SetEnabled(false);
    THalvexCategory &direct = cat.category("P", psMForm, 1);
    THalvexCategory &otherWindow = cat.category("O", psSForm, 2);
    cat.module("inDisabled", "D", 1);
    direct.Module = &cat.module("pageModule", "P", 2);
    cat.module("behindHiddenTab", "O", 3);
    THalvexModule &loose = cat.module("loose", "NOSUCH", 4);

    // Category D is disabled, so "inDisabled" (1) is passed over. P's own module goes to
    // PageModule, with PageControlPage 1. Page 2 is reported hidden, so "behindHiddenTab" (3) is
    // skipped. That leaves "loose" (4), whose category does not exist, with Page -1.
    THalvexStartupChoice choice =
        ChooseStartupModules(cat.helper, THalvexFormKind{false}, 3, [](int page) { return page != 2; });
    EXPECT_EQ(choice.Module, &loose);
    EXPECT_EQ(choice.Page, -1);
    EXPECT_EQ(choice.PageModule, direct.Module) << "a category's own module is the page choice";
    EXPECT_EQ(choice.PageControlPage, 1);

    // With every tab shown, "behindHiddenTab" (3) beats "loose" (4), and its page is category O's
    // page index, 2.
    choice = ChooseStartupModules(cat.helper, THalvexFormKind{false}, 3, allTabsShown);
    EXPECT_EQ(choice.Module->ModuleName, QStringLiteral("behindHiddenTab"));
    EXPECT_EQ(otherWindow.PageIndex, choice.Page);
}

TEST(MainFormCloseBox, SystemCommandDecisions)
{
    using O = TSysCommandOutcome;
    // These ints shadow the message constants so the cases can use them as plain numbers. As the
    // cases show, SC_RESTORE + 2 still counts as restore and SC_CLOSE + 3 as close, while 0xF000
    // falls to the default.
    const int SC_MINIMIZE = int(halvex::msg::SC_MINIMIZE), SC_CLOSE = int(halvex::msg::SC_CLOSE),
              SC_RESTORE = int(halvex::msg::SC_RESTORE);
    struct Case
    {
        int command;
        bool allowed;
        int closeModal;
        bool tray;
        O outcome;
    } cases[] = {
        {SC_MINIMIZE, true, 0, true, O::Minimise}, {SC_RESTORE + 2, true, 0, true, O::Restore},
        {SC_CLOSE, true, 1, true, O::Exit},        {SC_CLOSE, true, 0, true, O::HideToTray},
        {SC_CLOSE, true, 0, false, O::Minimise},   {SC_CLOSE, false, 1, true, O::Nothing},
        {SC_CLOSE + 3, true, 1, false, O::Exit},   {0xF000, true, 0, true, O::Default},
    };
    // Close with closeModal 1 exits. With closeModal 0 it hides to the tray when the tray is on
    // and minimises when it is off. A close that is not allowed does nothing.
    for (const Case &c : cases)
        EXPECT_EQ(DecideSysCommand(c.command, c.allowed, c.closeModal, c.tray), c.outcome)
            << std::hex << c.command << " " << c.allowed << " " << c.closeModal << " " << c.tray;
}

TEST(MainFormCloseBox, CloseTrayAsksOnlyALoggedInUserWhoWantsTheQuestion)
{
    // Asks only when the user is logged in, the setting is "1" and the do-not-ask-again value is
    // not "1".
    EXPECT_TRUE(CloseTrayMustAsk(true, "1", ""));
    EXPECT_FALSE(CloseTrayMustAsk(false, "1", ""));
    EXPECT_FALSE(CloseTrayMustAsk(true, "0", ""));
    EXPECT_FALSE(CloseTrayMustAsk(true, "1", "1")) << "do not ask again";
}

TEST(MainFormExit, QuestionsBeforeExit)
{
    using Q = TExitQuestion;
    struct Case
    {
        bool reset, waring, updateOver, loggedIn, confirmed;
        Q question;
    } cases[] = {
        {false, true, true, true, false, Q::Confirm}, {false, true, false, true, true, Q::UpdateRunning},
        {false, true, true, true, true, Q::None},     {true, true, false, true, false, Q::None},
        {false, false, false, true, false, Q::None},  {false, true, true, false, false, Q::None},
    };
    // Confirm is asked only when not resetting, waring is set, the update is over, the user is
    // logged in and has not confirmed yet. If the update is not over, UpdateRunning is asked even
    // after confirming. Resetting, waring clear or nobody logged in gives None.
    for (const Case &c : cases)
        EXPECT_EQ(DecideExitQuestion(c.reset, c.waring, c.updateOver, c.loggedIn, c.confirmed), c.question);
    EXPECT_EQ(ExitQuestionText(Q::Confirm, QStringLiteral("税务助手")),
              QStringLiteral("确认退出税务助手吗？"));
    EXPECT_EQ(ExitQuestionText(Q::UpdateRunning, {}), QStringLiteral("系统正在下载更新，确认要退出吗？"));
}

namespace {

// Records the steps of logout and exit, with the thread messages as a receiver on the bus sees
// them: a message counts once it has been processed.
struct RecordingSteps : IHalvexSessionEndSteps
{
    std::vector<QString> log;
    bool refuse = false;
    bool failOther = false;
    bool notifyPlugin = true;
    // The constructor installs a hook that logs each processed message number, and the destructor
    // puts back the hook it replaced. Two live instances must therefore end in reverse order of
    // creation, and while the newer one lives, the older one logs nothing.
    ApplicationMessageHook previousHook;

    RecordingSteps()
    {
        previousHook = SetApplicationMessageHook(
            [this](THalvexMessage &m, bool &) { log.push_back(QString::number(m.Msg)); });
    }
    ~RecordingSteps() override { SetApplicationMessageHook(previousHook); }

    // The message goes on the real queue, so its number is logged only after ProcessMessages or
    // flushed delivers it.
    void PostThreadMessage(MessageNumber Msg) override { halvex::msg::PostThreadMessage(Msg); }
    void ProcessMessages() override { QCoreApplication::sendPostedEvents(); }
    void SuspendSession() override { log.push_back("suspend"); }
    void ResumeSession() override { log.push_back("resume"); }
    void DoBeforeCloseForm(bool force) override
    {
        log.push_back(force ? "close(force)" : "close");
        // Refusing calls Abort, which the runners treat as a module refusing to close. failOther
        // instead throws EHalvexError, which the exit runner ignores.
        if (refuse)
            Abort();
        if (failOther)
            throw EHalvexError(QStringLiteral("x"));
    }
    void LoginLogOut() override { log.push_back("logout"); }
    void AfterLogout() override { log.push_back("after"); }
    void RemoveTrayIcon() override { log.push_back("tray off"); }
    void RestoreTrayIcon() override { log.push_back("tray on"); }
    void FreePlugins() override { log.push_back("plugins"); }
    bool NotifyPlugin() override { return notifyPlugin; }
    void DeleteNotifyAtom() override { log.push_back("atom"); }
    void Terminate(int code) override { log.push_back("end " + QString::number(code)); }
    std::vector<QString> flushed()
    {
        // Pending posted events are delivered first, so a message posted as the last step, such as
        // 7310, also appears.
        QCoreApplication::sendPostedEvents();
        return log;
    }
};

using Log = std::vector<QString>;

} // namespace

TEST(MainFormSessionEnd, LogoutOrder)
{
    RecordingSteps steps;
    // Because a message is logged only once processed, 7316 coming before "suspend" shows the
    // runner processes messages before it suspends the session.
    EXPECT_TRUE(RunHalvexLogout(steps));
    // 7310 is posted after the logout: its listeners run once the login is shown again.
    EXPECT_EQ(steps.flushed(), (Log{"7316", "suspend", "close", "logout", "after", "7310"}));
}

TEST(MainFormSessionEnd, ExitOrder)
{
    RecordingSteps steps;
    EXPECT_TRUE(RunHalvexExit(steps));
    // With notifyPlugin on, 7311 is followed by deleting the notify atom before terminating with
    // code 1; with it off, "atom" is left out and six entries remain.
    EXPECT_EQ(steps.flushed(), (Log{"7316", "tray off", "close(force)", "plugins", "7311", "atom", "end 1"}));
    RecordingSteps noAtom;
    noAtom.notifyPlugin = false;
    RunHalvexExit(noAtom);
    EXPECT_EQ(noAtom.flushed().size(), 6u);
}

TEST(MainFormSessionEnd, ARefusingModuleStopsLogoutAndExitAndPutsTheSessionBack)
{
    RecordingSteps logout;
    logout.refuse = true;
    EXPECT_FALSE(RunHalvexLogout(logout));
    // A refusal stops everything after the close step: logout resumes the session, exit turns the
    // tray icon back on, and neither reaches logout or terminate.
    EXPECT_EQ(logout.flushed(), (Log{"7316", "suspend", "close", "resume"}));

    RecordingSteps exit;
    exit.refuse = true;
    EXPECT_FALSE(RunHalvexExit(exit));
    EXPECT_EQ(exit.flushed(), (Log{"7316", "tray off", "close(force)", "tray on"}));
}

TEST(MainFormSessionEnd, OtherFailuresWhileClosingAreIgnored)
{
    RecordingSteps exit;
    exit.failOther = true;
    // The EHalvexError thrown while closing does not stop the exit, which still ends with "end 1".
    EXPECT_TRUE(RunHalvexExit(exit));
    EXPECT_EQ(exit.flushed().back(), QStringLiteral("end 1"));
}

TEST(MainFormLayout, TypeChangeIsAnnouncedWhileTheOldTypeIsSet)
{
    THalvexLayout layout;
    // By default only the akLeft bit is set in Anchors.
    EXPECT_EQ(layout.Anchors, 1u << THalvexLayout::akLeft);
    std::vector<TLayoutType> seen;
    layout.OnLayoutTypeChanging = [&](THalvexLayout &l) { seen.push_back(l.LayoutType()); };
    layout.SetLayoutType(LayDeskTop);
    layout.SetLayoutType(LayDeskTop);
    layout.SetLayoutType(LayToolBar);
    // The handler runs only on a real change, and sees the type being replaced: first the default
    // LayMagnetic, then LayDeskTop. Setting LayDeskTop twice announces once.
    EXPECT_EQ(seen, (std::vector<TLayoutType>{LayMagnetic, LayDeskTop}));
    EXPECT_EQ(layout.LayoutType(), LayToolBar);
}

TEST(MainFormIcons, IconNumbersAreBounded)
{
    struct Case
    {
        const char *name;
        int index;
    } cases[] = {{"12.ico", 12}, {"0.bmp", 0}, {"9999.ico", 9999},      {"10000.ico", -1}, {"-3.ico", -1},
                 {"a1.bmp", -1}, {".ico", -1}, {"99999999999.bmp", -1}, {"٣.ico", -1}};
    // Only names whose stem is a whole number from 0 to 9999, followed by ".ico" or ".bmp", give
    // an index. Over 9999, negative, prefixed with a letter, empty, too long to fit, or written
    // with a non-ASCII digit gives -1.
    for (const Case &c : cases)
        EXPECT_EQ(IconIndexOfFileName(QString::fromUtf8(c.name)), c.index) << c.name;
}
