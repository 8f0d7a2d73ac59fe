/*
 * Tests the exception catcher that HalvexGuard and application event delivery send errors to. Each
 * caught error is written to the system log. Depending on what is thrown, and on whether a
 * debugger or a closing main window is reported, it may also be shown in a box that the scripted
 * presenter records. A fixture installs a fresh log writer in a temporary folder, a catcher and a
 * debugger query. It clears these global hooks afterwards, so every test starts with them in
 * place.
 */
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/config/unitHalvexLog.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "support/ScriptedPresenter.h"
#include "support/TestSupport.h"

#include "unit/CodecTestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using codec_test::app;
using codec_test::q;

// A catcher with its own log writer, presenter and debugger answer.
class Catcher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app();
        THalvexDeployment d = RandomHalvexDeployment();
        // The log writer made below uses this fixed log key in place of the random one.
        d.LogKey = "87654321";
        SetHalvexDeployment(d);
        m_log = std::make_unique<THalvexLogHelper>(QString::fromStdString(m_dir.str()),
                                                   QString::fromStdString(m_dir.str()));
        HalvexLogHelper = m_log.get();
        CatchersMit = &m_catcher;
        // The query reads m_debugger at each call, so a test can change the answer after SetUp.
        TCatchersMit::SetDebuggerQuery([this] { return m_debugger; });
    }
    void TearDown() override
    {
        // The globals point at fixture members, so they are reset before those members are
        // destroyed.
        TCatchersMit::SetDebuggerQuery(nullptr);
        TCatchersMit::SetMainFormDestroyingQuery(nullptr);
        CatchersMit = nullptr;
        HalvexLogHelper = nullptr;
    }
    QStringList logged() const
    {
        auto lines = m_log->ReadLog(m_log->SystemLogFile());
        QStringList contents;
        // The log reads back four lines per entry with the message third, so stepping from index 2
        // by 4 collects each message. A missing log gives an empty list.
        for (qsizetype i = 2; lines && i < lines->size(); i += 4)
            contents << (*lines)[i];
        return contents;
    }

    halvex::test::TempDir m_dir;
    std::unique_ptr<THalvexLogHelper> m_log;
    TCatchersMit m_catcher;
    halvex::test::ScriptedPresenter m_presenter;
    bool m_debugger = false;
};

TEST_F(Catcher, ButtonClickExceptionIsLoggedAndShowsTheGenericBox)
{
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, &button,
                     [&] { HalvexGuard(&button, [] { throw EHalvexError("x"); }); });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(logged(), QStringList{QStringLiteral("系统捕获错误:[QPushButton]x")});
    ASSERT_EQ(m_presenter.shown().size(), 1u);
    EXPECT_EQ(m_presenter.last().Caption, QStringLiteral("错误信息"));
    EXPECT_EQ(m_presenter.last().Text,
              QStringLiteral("非常抱歉，程序在运行过程中出现了错误，请重试您的操作。"));
    EXPECT_EQ(m_presenter.last().Buttons, mbsOK);
    // The box has no owner, even though the button was passed to the guard.
    EXPECT_EQ(m_presenter.last().Owner, nullptr);
}

TEST_F(Catcher, BranchesOfTheHandler)
{
    struct Case
    {
        const char *what;
        bool debugger;
        bool destroying;
        std::function<void()> raise;
        int logs;
        const char *caption;
    };
    // The known tab-range message is logged with no box, and the debugger case shows its own
    // caption. A closing main window and Abort log and show nothing, and a thrown int is logged
    // with the generic box.
    const Case cases[] = {
        {"harmless page-control error", false, false,
         [] { throw EHalvexError("TcxVisibleTabList.GetTab: TabVisibleIndex (-1) out of range"); }, 1,
         nullptr},
        {"under a debugger", true, false, [] { throw std::runtime_error("raw"); }, 1, "异常信息"},
        {"main window going", false, true, [] { throw EHalvexError("late"); }, 0, nullptr},
        {"abort", false, false, [] { Abort(); }, 0, nullptr},
        {"unknown type", false, false, [] { throw 42; }, 1, "错误信息"},
    };
    for (const Case &c : cases) {
        // Removing the Log folder empties the log, so each case counts only its own entries.
        std::filesystem::remove_all(m_dir.path() / "Log");
        m_presenter.clear();
        m_debugger = c.debugger;
        TCatchersMit::SetMainFormDestroyingQuery([&c] { return c.destroying; });
        // HalvexGuard returns false whenever the code throws, Abort included, and true when the
        // code completes.
        EXPECT_FALSE(HalvexGuard(nullptr, c.raise)) << c.what;
        EXPECT_EQ(logged().size(), c.logs) << c.what;
        EXPECT_EQ(m_presenter.shown().size(), c.caption ? 1u : 0u) << c.what;
        if (c.caption && !m_presenter.shown().empty()) {
            EXPECT_EQ(m_presenter.last().Caption, QString::fromUtf8(c.caption)) << c.what;
        }
    }
    EXPECT_TRUE(HalvexGuard(nullptr, [] {}));
}

// An event handler that lets an exception through: the application's event delivery stops it.
class ThrowingReceiver : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw EHalvexError("from a handler");
        return QObject::event(e);
    }
};

TEST_F(Catcher, ApplicationEventDeliveryIsTheLastBackstop)
{
    ThrowingReceiver receiver;
    QEvent event(QEvent::User);
    // ThrowingReceiver has no Q_OBJECT, so its class name reads as QObject in the logged message.
    EXPECT_FALSE(QCoreApplication::sendEvent(&receiver, &event));
    EXPECT_EQ(logged(), QStringList{QStringLiteral("系统捕获错误:[QObject]from a handler")});
    EXPECT_EQ(m_presenter.shown().size(), 1u);
}

TEST_F(Catcher, DebuggerBoxCarriesTheMessage)
{
    m_debugger = true;
    HalvexGuard(nullptr, [] { throw EHalvexError(QStringLiteral("细节")); });
    // Under a debugger the box text carries the exception message after a line break.
    EXPECT_EQ(m_presenter.last().Text, QStringLiteral("程序在运行过程中出现了异常，异常信息：\r\n细节"));
}

} // namespace
