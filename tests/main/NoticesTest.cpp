/*
 * These tests cover the notification list, the tray message box that mirrors it, the alert sound
 * rule, the cutting of tip text to its GBK byte limit, the notice board and its database row, the
 * pop notice address filter and the message thread's start and stop. The Notifications fixture
 * points the global list and alert pointers at its own members before it creates the box, so the
 * box works on the test's list, and it restores the old pointers after deleting the box. Most
 * checks add notifications and then read the box's line captions, the list's items and the box
 * height.
 */
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/main/notices/formTrayMessageBox.h"
#include "framework/main/notices/threadMessage.h"
#include "framework/main/notices/unitHalvexNoticeBoard.h"
#include "framework/main/notices/unitMessageNotify.h"
#include "framework/main/sounds/unitHalvexIMAlter.h"
#include "framework/main/widgets/HalvexNavBar.h"
#include "framework/web/formHalvexPopNotice.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexMessages.h"
#include "support/Guards.h"
#include "support/QtPrinters.h"
#include "support/RecordingSoundPlayer.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <atomic>
#include <future>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

// The package's notification globals over a real root: the list, the alert sounds (recorded), and
// the tray message box following the list.
class Notifications : public ::testing::Test
{
protected:
    // Suite packages start once for all the fixture's tests rather than once per test.
    static void SetUpTestSuite() { halvex::test::StartSuitePackages(); }
    static void TearDownTestSuite() { halvex::test::StopSuitePackages(); }

    // The database comes first so that the global configuration has something to load. The globals
    // are swapped before the box is made, so the box follows this test's list and alert.
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        HalvexSystemConfig->LoadGlobalConfig();
        previousList = std::exchange(MessageNotifys, &list);
        previousAlter = std::exchange(HalvexIMAlter, &alter);
        box = NewHalvexForm<TTrayMessageBoxForm>();
    }
    void TearDown() override
    {
        // The box is deleted while the test's list is still installed. The guarded pointer is null
        // if the box is already gone, and deleting null does nothing.
        delete box.data();
        MessageNotifys = previousList;
        HalvexIMAlter = previousAlter;
        db.reset();
    }
    // The captions of the box's lines, in order.
    QStringList lines() const
    {
        QStringList captions;
        // Walks the box's lines by position, maps each to its notification id and reads that
        // line's caption.
        for (int i = 0; i < box->LineCount(); ++i)
            captions.append(box->LineOf(box->LineNotifyID(i))->text());
        return captions;
    }

    std::unique_ptr<TestDatabase> db;
    TMessageNotifys list;
    THalvexIMAlter alter;
    // Collects the sound paths played, which the checks read after the posted events are
    // delivered.
    RecordingSoundPlayer player;
    QPointer<TTrayMessageBoxForm> box;
    TMessageNotifys *previousList = nullptr;
    THalvexIMAlter *previousAlter = nullptr;
};

} // namespace

TEST_F(Notifications, TheSameMessageIdGrowsOneLineAndOnlyAnonymousOnesSound)
{
    // The file's content does not matter; it only needs to exist at the configured default alert
    // path, which is relative to the root's sound folder.
    writeFile(std::filesystem::path(db->rootPath().toStdString()) / "sound" / "msg.wav", "RIFF");
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.ALERTSOUNDDEFAULTPATH"),
                                       QStringLiteral("msg.wav"));
    const int height = box->height();
    const int first = list.AddMessageNotify(QStringLiteral("alice@im"), QStringLiteral("张三"), nullptr,
                                            mntGeneralIM, nullptr, nullptr);
    const int second = list.AddMessageNotify(QStringLiteral("alice@im"), QStringLiteral("张三说"), nullptr,
                                             mntGeneralIM, nullptr, nullptr);
    // A second message with the same contact id joins the first notification. Count stays 1 while
    // ExtInfoList holds both extra entries, and the caption shows the newer text.
    EXPECT_EQ(first, second);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->Count, 1);
    EXPECT_EQ(list.Items(0)->ExtInfoList.size(), 2u);
    EXPECT_EQ(lines(), QStringList{QStringLiteral("张三说(1)")});
    EXPECT_TRUE(list.IsExistIMNotify(QStringLiteral("alice@im")));
    // Sounds are queued as posted events, so they are delivered before the recorded list is read.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(player.played.isEmpty()); // instant messages carry their own sound

    list.AddMessageNotify(QStringLiteral("申报提醒"), nullptr, nullptr, mntDefault, nullptr);
    EXPECT_EQ(lines().last(), QStringLiteral("申报提醒"));
    EXPECT_EQ(list.Items(1)->Count, 1);
    // The height was taken before either notification, so two lines mean two line heights of
    // growth.
    EXPECT_EQ(box->height(), height + 2 * TTrayMessageBoxForm::kLineHeight);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(player.played, QStringList{db->rootPath() + QStringLiteral("sound/msg.wav")});

    // Removal by id drops the map entry too; an unknown id reports -1.
    EXPECT_EQ(list.RemoveMessageNotify(list.Items(0)->MsgNotifyID), 0);
    EXPECT_FALSE(list.IsExistIMNotify(QStringLiteral("alice@im")));
    EXPECT_EQ(list.RemoveMessageNotify(QStringLiteral("no such id")), -1);
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(Notifications, OpeningRunsCallbacksAndAlwaysRemovesTheLine)
{
    QStringList opened;
    // The callback runs while the notification is still attached to the box, which the container
    // check shows.
    auto callback = [&](TMessageNotify *n) {
        opened.append(n->MsgNotifyContent);
        EXPECT_EQ(n->MsgNotifyContainer, box.data());
    };
    list.AddMessageNotify(QStringLiteral("一"), nullptr, nullptr, mntDefault, callback);
    list.AddMessageNotify(QStringLiteral("二"), nullptr, nullptr, mntDefault, nullptr); // no callback
    list.AddMessageNotify(QStringLiteral("三"), nullptr, nullptr, mntDefault, callback);

    // A line without callback still goes, and so does its notification.
    box->show();
    // The middle line has no callback, yet clicking it removes both the line and the notification
    // and hides the box.
    box->LineOf(list.Items(1)->MsgNotifyID)->click();
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("一"), QStringLiteral("三")}));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_FALSE(box->isVisible());

    // Message 7364 names the notification by its id.
    halvex::msg::THalvexMessage message;
    message.Window = halvex::msg::HandleOf(box.data());
    message.Msg = halvex::msg::WM_ACTIVEMSGNOTIFY;
    // After that removal, position 1 holds the third notification, which is the one that opens.
    message.Text = list.Items(1)->MsgNotifyID;
    halvex::msg::SendMessage(message);
    EXPECT_EQ(opened, QStringList{QStringLiteral("三")});
    EXPECT_EQ(list.Count(), 1);

    // ... or gives it as the message's object (the list keeps owning it).
    list.AddMessageNotify(QStringLiteral("三b"), nullptr, nullptr, mntDefault, callback);
    halvex::msg::THalvexMessage byObject;
    byObject.Window = halvex::msg::HandleOf(box.data());
    byObject.Msg = halvex::msg::WM_ACTIVEMSGNOTIFY;
    // The no-op deleter keeps the message from freeing a notification the list still owns.
    byObject.SetObject(std::shared_ptr<TMessageNotify>(list.Items(1), [](TMessageNotify *) {}));
    halvex::msg::SendMessage(byObject);
    EXPECT_EQ(opened, (QStringList{QStringLiteral("三"), QStringLiteral("三b")}));
    EXPECT_EQ(list.Count(), 1);
    // Drops the last opened caption, so the next checks compare against a single earlier entry.
    opened.removeLast();

    // Opening all without callbacks (logout) drops them unopened; with callbacks opens each.
    list.AddMessageNotify(QStringLiteral("四"), nullptr, nullptr, mntDefault, callback);
    // False opens none of the callbacks: the fourth notification is dropped without being opened.
    box->OpenAll(false);
    EXPECT_EQ(opened, QStringList{QStringLiteral("三")});
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(box->LineCount(), 0);
    list.AddMessageNotify(QStringLiteral("五"), nullptr, nullptr, mntDefault, callback);
    list.AddMessageNotify(QStringLiteral("六"), nullptr, nullptr, mntDefault, callback);
    // The box's "全部打开" link (laid out once the box shows) opens all with their callbacks.
    box->show();
    ASSERT_TRUE(box->lblOpenAll->text().contains(QStringLiteral("全部打开")));
    // Emitting the link signal stands in for a click on the link. Both remaining notifications run
    // their callbacks in list order.
    emit box->lblOpenAll->linkActivated(QStringLiteral("#"));
    EXPECT_EQ(opened, (QStringList{QStringLiteral("三"), QStringLiteral("五"), QStringLiteral("六")}));
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(Notifications, AnIMDisconnectionDropsTheInstantMessageKindsOnly)
{
    const int height = box->height();
    list.AddMessageNotify(QStringLiteral("a@im"), QStringLiteral("聊天"), nullptr, mntGeneralIM, nullptr,
                          nullptr);
    list.AddMessageNotify(QStringLiteral("g@im"), QStringLiteral("群聊"), nullptr, mntGroupIM, nullptr,
                          nullptr);
    list.AddMessageNotify(QStringLiteral("申请"), nullptr, nullptr, mntOlServerApply, nullptr);
    list.AddMessageNotify(QStringLiteral("系统"), nullptr, nullptr, mntDefault, nullptr);
    list.AddMessageNotify(QStringLiteral("通知"), nullptr, nullptr, mmtHalvexIMNotify, nullptr);
    // The chat, group chat and online-service apply kinds go, while the default kind and
    // mmtHalvexIMNotify stay. The box shrinks to two lines above its starting height.
    box->OnIMDisconnect(nullptr);
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("系统"), QStringLiteral("通知")}));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(box->height(), height + 2 * TTrayMessageBoxForm::kLineHeight);
    EXPECT_FALSE(list.IsExistIMNotify(QStringLiteral("a@im")));
}

// Ids by position follow removals; clearing all frees what the notifications held and forgets the
// contacts, so a later message of one starts a new notification.
TEST_F(Notifications, IdsByPositionAndClearingAllForgetsEveryContact)
{
    // The weak pointer observes the extra object after ownership moves into the list, so freeing
    // it can be seen.
    auto extInfo = std::make_shared<int>(7);
    const std::weak_ptr<int> held = extInfo;
    list.AddMessageNotify(QStringLiteral("a@im"), QStringLiteral("聊天"), std::move(extInfo), mntGeneralIM,
                          nullptr, nullptr);
    list.AddMessageNotify(QStringLiteral("系统"), nullptr, nullptr, mntDefault, nullptr);
    list.AddMessageNotify(QStringLiteral("b@im"), QStringLiteral("群聊"), nullptr, mntGroupIM, nullptr,
                          nullptr);
    const QString first = list.GetAMsgNotifyIDByIndex(0);
    const QString last = list.GetAMsgNotifyIDByIndex(2);
    EXPECT_EQ(first, list.GetAMsgNotifyIDByMsgID(QStringLiteral("a@im")));
    EXPECT_EQ(last, list.GetAMsgNotifyIDByMsgID(QStringLiteral("b@im")));
    EXPECT_NE(list.GetAMsgNotifyIDByIndex(1), first);
    // Positions below zero or past the end give an empty id, not a failure.
    for (const int outside : {-1, 3})
        EXPECT_EQ(list.GetAMsgNotifyIDByIndex(outside), QString()) << outside;
    list.RemoveMessageNotify(list.GetAMsgNotifyIDByIndex(1));
    // Ids by position follow removals: after the middle one goes, the last moves to position 1.
    EXPECT_EQ(list.GetAMsgNotifyIDByIndex(1), last);

    list.FreeAndClearAll();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(held.expired()) << "the notifications' objects are freed";
    EXPECT_EQ(list.GetAMsgNotifyIDByIndex(0), QString());
    EXPECT_FALSE(list.IsExistIMNotify(QStringLiteral("a@im")));
    EXPECT_EQ(list.GetAMsgNotifyIDByMsgID(QStringLiteral("b@im")), QString());
    // After clearing, the same contact starts a new notification with one extra entry, not an
    // entry added to a forgotten one.
    list.AddMessageNotify(QStringLiteral("a@im"), QStringLiteral("又来"), nullptr, mntGeneralIM, nullptr,
                          nullptr);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->ExtInfoList.size(), 1u);
}

TEST(NotifyTip, LongTextsAreCutWithinTheGbkBytesAndNeverInsideACharacter)
{
    const QString forty = QString(40, QChar(0x7A0E)); // 40 GBK characters, 80 bytes
    struct Case
    {
        const char *name;
        QString content;
        QString tip;
    };
    // Texts up to 32 GBK bytes stay whole. Longer ones keep at most 28 bytes and add four dots,
    // giving at most 32. For example, 40 two-byte characters keep 14 (28 bytes), while 40 ASCII
    // letters keep 28.
    const Case cases[] = {
        {"short text kept", QStringLiteral("新消息"), QStringLiteral("新消息")},
        {"32 bytes kept", QString(16, QChar(0x7A0E)), QString(16, QChar(0x7A0E))},
        {"40 GBK characters: 14 kept", forty, QString(14, QChar(0x7A0E)) + QStringLiteral("....")},
        // One ASCII letter first: byte 28 falls inside a character, which is dropped whole.
        {"odd start", QStringLiteral("a") + forty,
         QStringLiteral("a") + QString(13, QChar(0x7A0E)) + QStringLiteral("....")},
        {"ASCII", QString(40, u'x'), QString(28, u'x') + QStringLiteral("....")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString tip = NotifyTipText(c.content);
        EXPECT_EQ(tip, c.tip);
        EXPECT_LE(GbkEncode(tip).size(), 32);
        // A round trip through GBK gives back the same text only if no character was split.
        EXPECT_EQ(GbkDecode(GbkEncode(tip)), tip); // no half character
    }
}

TEST(NoticeBoard, ANameHoldsOneNoticeAndSavedNoticesReadBack)
{
    CorePackage core;
    TestDatabase db;
    QWidget container;
    // The board lays out labels on the container inside the 60 x 100 rectangle.
    THalvexNoticeBoard board(&container, QRect(0, 0, 60, 100));
    std::weak_ptr<THalvexNotice> first;
    {
        auto a = std::make_shared<THalvexNotice>();
        a->Caption = QStringLiteral("旧公告");
        first = a;
        board.AddNotice(QStringLiteral("N"), a);
        auto b = std::make_shared<THalvexNotice>();
        b->Caption = QStringLiteral("新公告");
        // Adding under an existing name replaces the older notice. Once the local pointer leaves
        // the block, the old notice is freed.
        board.AddNotice(QStringLiteral("N"), b);
        auto c = std::make_shared<THalvexNotice>();
        c->Caption = QStringLiteral("另一个较长的公告");
        board.AddNotice(QStringLiteral("M"), c);
    }
    EXPECT_TRUE(first.expired()); // replaced and freed
    ASSERT_EQ(board.Count(), 2);
    EXPECT_EQ(board.Notice(QStringLiteral("N"))->Caption, QStringLiteral("新公告"));
    board.RenderNotices();
    QLabel *one = board.Notices(0)->Control();
    QLabel *two = board.Notices(1)->Control();
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->parentWidget(), &container);
    EXPECT_EQ(one->pos(), QPoint(0, 0));
    // The second label does not fit beside the first in 60 pixels: it starts a new line.
    EXPECT_EQ(two->pos(), QPoint(0, one->height()));
    board.RemoveNotice(QStringLiteral("N"));
    EXPECT_EQ(board.Count(), 1);

    THalvexNotice notice;
    notice.Receiver = QStringLiteral("user@im");
    notice.id = QStringLiteral("m-1");
    // The quote and SQL tail in the sender must come back unchanged from the FROM column.
    notice.Sender = QStringLiteral("税务局'); DROP TABLE systemMessage; --");
    notice.ReceiveTime = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    notice.url = QStringLiteral("https://example.test/n?id=1");
    notice.Title = QStringLiteral("标题");
    notice.saveToDB();
    // Reads one column expression for the saved row. FROM is quoted below because it is an SQL
    // keyword.
    const auto row = [&](const char *column) {
        return db.scalar(
            QStringLiteral("SELECT %1 FROM systemMessage WHERE messageID = ?").arg(QLatin1String(column)),
            {QStringLiteral("m-1")});
    };
    EXPECT_EQ(row("JID").toString(), notice.Receiver);
    EXPECT_EQ(row("\"FROM\"").toString(), notice.Sender);
    EXPECT_EQ(row("CAST(receiveTime AS TEXT)").toString(), QStringLiteral("2024-01-02 03:04:05"));
    EXPECT_EQ(row("URL").toString(), notice.url);
    // A freshly saved notice is stored as unread.
    EXPECT_EQ(row("readMark").toInt(), 0);
    EXPECT_EQ(row("Title").toString(), notice.Title);
}

TEST(PopNotice, OnlyHttpAddressesCanBeShown)
{
    struct Case
    {
        QString url;
        bool shown;
    };
    const Case cases[] = {
        {QString(), false},
        {QStringLiteral("http://notice.example.test/a"), true},
        {QStringLiteral("https://notice.example.test/a"), true},
        {QStringLiteral("HTTP://notice.example.test/a"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("http://"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(THalvexPopNoticeForm::CanShowNoticeUrl(c.url), c.shown) << c.url.toStdString();
}

TEST(MessageThread, StartsOnceLooksWhileLoggedInAndStopsAtOnce)
{
    // The global thread must be absent at the start, so that the first start is what creates it.
    ASSERT_EQ(MessageThread, nullptr);
    StartMessageThread();
    TMessageThread *thread = MessageThread;
    // A second start keeps the running thread instead of making another.
    StartMessageThread();
    EXPECT_EQ(MessageThread, thread);
    StopMessageThread();
    EXPECT_EQ(MessageThread, nullptr);

    // Without the start delay: one look while logged in, then the 30-minute sleep, which a stop ends.
    TMessageThread own;
    // Zero removes the start delay, and the stubs stand in for the login check and the fetch.
    own.FirstDelayMs = 0;
    std::atomic<int> looks{0};
    own.LoggedIn = [] { return true; };
    own.OnGetMessages = [&] { ++looks; };
    own.Start();
    ASSERT_TRUE(processUntil([&] { return looks.load() == 1; }));
    // Stop blocks until the thread ends, so it runs on another thread and the wait below can time
    // out.
    auto stopped = std::async(std::launch::async, [&] { own.Stop(); });
    // The bound only turns a hang into a failure.
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(own.Running());
    // One look proves the stop ended the sleep before a second look ran.
    EXPECT_EQ(looks.load(), 1);
}
