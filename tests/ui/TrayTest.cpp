/*
 * Tests the tray port. The tip is cut to 63 characters. A RecordingTray takes the place of the
 * global Tray() while it exists and turns clicks into posted callback messages. The system tray
 * refuses an icon where the desktop has no notification area.
 */
#include "framework/core/ui/unitHalvexTray.h"
#include "support/RecordingTray.h"
#include "support/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace halvex::msg;
using halvex::test::RecordingTray;

TEST(TrayPort, TipIsCutTo63Characters)
{
    const QString hint(100, QLatin1Char('x'));
    // Text longer than 63 characters keeps its first 63. Shorter text is returned as it is.
    EXPECT_EQ(TrayTipText(hint), hint.left(63));
    EXPECT_EQ(TrayTipText(QStringLiteral("短")), QStringLiteral("短"));
}

TEST(TrayPort, FakeIsInstalledWhileItLivesAndReportsClicksAsTheCallbackMessage)
{
    IHalvexTray *before = &Tray();
    std::vector<qintptr> clicks;
    // Keeps the LParam of every callback message, in the order they arrive.
    THalvexMessageReceiver window([&](THalvexMessage &m) {
        if (m.Msg == WM_TRAY)
            clicks.push_back(m.LParam);
    });
    {
        RecordingTray tray;
        EXPECT_EQ(&Tray(), &tray);
        // Clicking before any icon has been added reports failure.
        EXPECT_FALSE(tray.click()) << "no icon yet";
        ASSERT_TRUE(Tray().AddIcon(window.Handle(), WM_TRAY, QIcon(), QString(70, QLatin1Char('t'))));
        // The fake stores the tip already cut, the same way TrayTipText cuts it.
        EXPECT_EQ(tray.tip().size(), 63);
        EXPECT_TRUE(tray.click(kTrayLeftButtonDown));
        EXPECT_TRUE(tray.click(kTrayRightButtonDown));
        // Clicks reach the receiver as queued messages, so events are processed until both have
        // arrived.
        ASSERT_TRUE(halvex::test::processUntil([&] { return clicks.size() == 2; }));
        EXPECT_EQ(clicks, (std::vector<qintptr>{513, 516}));
        Tray().DeleteIcon();
        // Once the icon is deleted, modifying it fails.
        EXPECT_FALSE(Tray().ModifyIcon(QIcon(), QStringLiteral("x")));
    }
    // Destroying the fake puts back whatever tray was installed before it.
    EXPECT_EQ(&Tray(), before);
}

TEST(TrayPort, SystemTrayRefusesAnIconWhereNoNotificationAreaExists)
{
    THalvexSystemTray tray;
    // The refusal can only be checked on a desktop without a notification area.
    if (tray.IsAvailable())
        GTEST_SKIP() << "this desktop has a notification area";
    EXPECT_FALSE(tray.AddIcon(1, WM_TRAY, QIcon(), QStringLiteral("x")));
    EXPECT_FALSE(tray.IconShown());
}
