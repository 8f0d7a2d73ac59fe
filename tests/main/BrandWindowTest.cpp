// The service-brand main window without its web columns: the presence, the filter flag of the user
// type, the account manager, and contact ids from other programs over the local channel.
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/main/window/formLudraMain.h"
#include "platform/qt/HalvexLocalChannel.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexMessages.h"
#include "support/Guards.h"
#include "support/QtPrinters.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "support/WidgetTestSupport.h"

#include <QFile>
#include <QLocalSocket>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace halvex::test;
using namespace halvex::msg;
using halvex::channel::THalvexLocalChannel;

// The roster of the instant-messaging module, as it docks in the window: it records the contact ids.
class TfrmRosterWindowTec : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    // jids collects the ids of each WM_ROSTERJIDS message whose payload is a QStringList, in
    // arrival order. messages counts every such message, even one without a list, so a test can
    // wait on the count and then compare the ids.
    QStringList jids;
    int messages = 0;

protected:
    // Only halvex messages numbered WM_ROSTERJIDS are taken here, and returning true stops them.
    // Every other event goes to QWidget::event, so the widget otherwise behaves as usual.
    bool event(QEvent *e) override
    {
        if (THalvexMessage *m = AsHalvexMessage(e); m && m->Msg == WM_ROSTERJIDS) {
            ++messages;
            if (auto list = m->ObjectAs<QStringList>())
                jids << *list;
            return true;
        }
        return QWidget::event(e);
    }
};

// The account manager, as its package registers it: it shows modal and records the user.
class TRecordingAccountManager : public THalvexCustomForm
{
    Q_OBJECT
public:
    // Being Q_INVOKABLE lets the form be built through its meta-object, which is why the
    // registration below passes staticMetaObject next to the factory.
    Q_INVOKABLE explicit TRecordingAccountManager(QWidget *owner = nullptr) : THalvexCustomForm(owner) {}
    // shown and user are static because each trigger of the action builds a new instance, and the
    // test reads them after every instance is gone. user starts at -2 so it differs from
    // CurrentUser's reset value of -1.
    static inline int shown = 0;
    static inline int user = -2;

protected:
    // The show count and the UserID property are recorded at the moment the form appears. Then the
    // form closes itself with mrOk, so a trigger that shows it modally returns without any input.
    void showEvent(QShowEvent *e) override
    {
        THalvexCustomForm::showEvent(e);
        ++shown;
        user = property("UserID").toInt();
        // The zero timer sets the modal result from the event loop after showEvent returns, not
        // from inside the show event itself.
        QTimer::singleShot(0, this, [this] { SetModalResult(mrOk); });
    }
};

namespace {

// Packages start once for the whole suite. Each test gets a fresh database holding one category,
// TAX, and one module, ADMINONLY, whose VisibleFilter sets only its thirteenth flag. Each test
// also installs its own module helper in place of the global one.
class BrandWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { StartSuitePackages(); }
    static void TearDownTestSuite() { StopSuitePackages(); }

    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        // Clearing these tables first means the catalogue sees only the rows inserted below.
        for (const char *table : {"Module", "Category", "ModuleProps"})
            db->exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        db->exec("insert into Category (Category, CatType, Level, \"Index\", Label, ImageIndex2, MenuIndex) "
                 "values ('TAX', 1, 1, 0, 'TAX', -1, 0)");
        // The thirteenth flag hides it.
        db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, "
                 "VisibleFilter) "
                 "values (1, 'TAX', 'ADMINONLY', 'admin', 0, 1, '0000000000001')");
        // The global helper pointer is saved so TearDown can put it back after the fixture's own
        // helper is released.
        previousHelper = HalvexModuleHelper;
        HalvexModuleHelper = helper.get();
    }
    void TearDown() override
    {
        // form is a QPointer, so it is already null if a test deleted the window, and deleting
        // null does nothing. The window goes first, while the helper, current user and database it
        // was created with are still in place.
        delete form.data();
        HalvexModuleHelper = previousHelper;
        helper.reset();
        HalvexGlobals->CurrentUser = -1;
        HalvexUserHelper->SetCurrentUserProfile(nullptr);
        db.reset();
    }
    // Creates a user with fixed credentials, the given registration flag and the given user type,
    // makes it the current user, and clears the current profile.
    void login(bool registered, const QString &userType = QStringLiteral("1"))
    {
        THalvexUserProfile p;
        p.userName = QStringLiteral("88000001");
        p.name = QStringLiteral("张三");
        p.password = QStringLiteral("pw123456");
        p.userType = userType;
        p.enabled = true;
        p.RegInServ = registered;
        HalvexGlobals->CurrentUser = HalvexUserHelper->CreateUser(p);
        HalvexUserHelper->SetCurrentUserProfile(nullptr);
    }
    // Builds the main window from its registered class name. qobject_cast gives null if the name
    // is not registered or names another class, which the presence test checks with ASSERT_NE.
    TLudraMainForm &create()
    {
        form = qobject_cast<TLudraMainForm *>(CreateHalvexObject(QStringLiteral("TLudraMainForm")));
        return *form;
    }
    // Lists the data tag of each checked action in the pmState menu, in menu order, so the pressed
    // state entries can be compared with one list.
    QList<int> checkedTags() const
    {
        QList<int> tags;
        for (QAction *a : Child<QMenu>(*form, "pmState")->actions())
            if (a->isChecked())
                tags << a->data().toInt();
        return tags;
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<THalvexModuleHelper> helper = std::make_unique<THalvexModuleHelper>();
    THalvexModuleHelper *previousHelper = nullptr;
    QPointer<TLudraMainForm> form;
    // presenter.shown() is how the account-manager test counts the single message shown when no
    // manager class is registered.
    ScriptedPresenter presenter;
};

TEST_F(BrandWindow, PresenceFollowsTheTable)
{
    login(true);
    TLudraMainForm &w = create();
    ASSERT_NE(form, nullptr) << "registered by its class name";
    // The caption is read only after RefreshForm, when it must show the offline text before any
    // presence arrives.
    w.RefreshForm();
    EXPECT_EQ(Child<QToolButton>(w, "btnNickName")->text(), QStringLiteral("张三 [脱机]"));
    // Each row pairs a show value from the instant-messaging module with the caption, checked menu
    // tags and online flag expected after it. For example, "xa" checks only the entry tagged 3 and
    // reports online.
    struct Case
    {
        const char *show;
        QString caption;
        QList<int> pressed;
        bool online;
    } cases[] = {
        {"xa", QStringLiteral("张三[离开]"), {3}, true},
        {"dnd", QStringLiteral("张三[忙碌]"), {1}, true},
        {"busy", QStringLiteral("张三[空闲]"), {}, false},
        {"offline", QStringLiteral("张三 [脱机]"), {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.show);
        w.OnPresenceChanged(QString::fromLatin1(c.show));
        EXPECT_EQ(Child<QToolButton>(w, "btnNickName")->text(), c.caption);
        // For "offline" only the caption is checked; the menu tags and the online flag are left as
        // the previous row set them.
        if (QLatin1String(c.show) != QLatin1String("offline")) {
            EXPECT_EQ(checkedTags(), c.pressed);
            EXPECT_EQ(w.IsOnline(), c.online);
        }
    }

    // A chosen entry reaches the instant-messaging module; the invisible one goes its own way.
    QStringList calls;
    // Each hook records its arguments joined with slashes. Triggering menu entry 1 must produce
    // show "dnd" with priority 1. Entry 4 must call only the invisible hook and leave LoginState
    // at "unavailable".
    w.OnSetPresence = [&](const QString &show, const QString &status, int priority) {
        calls << show + u'/' + status + u'/' + QString::number(priority);
    };
    w.OnSetInvisiablePresence = [&] { calls << QStringLiteral("invisible"); };
    Child<QMenu>(w, "pmState")->actions()[1]->trigger();
    Child<QMenu>(w, "pmState")->actions()[4]->trigger();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("dnd/忙碌/1"), QStringLiteral("invisible")}));
    EXPECT_EQ(HalvexGlobals->LoginState, QStringLiteral("unavailable"));
}

TEST_F(BrandWindow, UnregisteredUserStaysOfflineAndGetsNoMenu)
{
    login(false);
    TLudraMainForm &w = create();
    // The window is shown so that the menu's isVisible later reflects whether a click on the
    // nickname really popped it up.
    w.show();
    w.RefreshForm();
    // Even a "chat" presence must leave an unregistered user's caption at the offline text.
    w.OnPresenceChanged(QStringLiteral("chat"));
    EXPECT_EQ(Child<QToolButton>(w, "btnNickName")->text(), QStringLiteral("张三 [脱机]"));
    Child<QToolButton>(w, "btnNickName")->click();
    EXPECT_FALSE(Child<QMenu>(w, "pmState")->isVisible());
}

TEST_F(BrandWindow, UserTypeFlagHoldsOnTheFirstRefresh)
{
    // User type "1" must hide ADMINONLY, whose thirteenth filter flag is set, and type "4" must
    // show it, both already after the first RefreshForm.
    for (const auto &[type, visible] :
         {std::pair{QStringLiteral("1"), false}, std::pair{QStringLiteral("4"), true}}) {
        SCOPED_TRACE(type.toStdString());
        login(true, type);
        TLudraMainForm &w = create();
        w.RefreshForm();
        THalvexModule *module = HalvexModuleHelper->GetModuleByName(QStringLiteral("ADMINONLY"));
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->Visible(), visible);
        // The window and the user rows are removed so the next iteration logs in and builds a
        // window from scratch.
        delete form.data();
        db->exec("delete from \"User\"");
    }
}

TEST_F(BrandWindow, AccountManagerIsMadeByNameAndShownWithTheUser)
{
    login(true);
    TLudraMainForm &w = create();
    {
        // For this block only, the account manager's class name is unregistered, so the trigger
        // can show a message and nothing else.
        ScopedClassRemoval none(QStringLiteral("THalvexAccountManagerForm"));
        Child<QAction>(w, "actHalvexAccountManage")->trigger();
    }
    EXPECT_EQ(presenter.shown().size(), 1u) << "not registered: a message and nothing else";
    {
        ScopedClassRegistration manager(
            QStringLiteral("THalvexAccountManagerForm"),
            [](QWidget *parent) -> QObject * { return new TRecordingAccountManager(parent); },
            &TRecordingAccountManager::staticMetaObject);
        // Two triggers mean two separate instances, each recording itself in the static counters.
        Child<QAction>(w, "actHalvexAccountManage")->trigger();
        Child<QAction>(w, "actHalvexAccountManage")->trigger();
    }
    EXPECT_EQ(TRecordingAccountManager::shown, 2);
    EXPECT_EQ(TRecordingAccountManager::user, HalvexGlobals->CurrentUser);
}

// The host hands every text of the channel to the main window as WM_COPYDATA.
TEST_F(BrandWindow, ContactIdOverTheChannelReachesTheRoster)
{
    login(true);
    TLudraMainForm &w = create();
    // The dock holds an empty widget first and then the roster. A second roster sits directly in
    // pnlClient after the dock, and only the first roster found depth first must get the ids.
    auto *dock = new QWidget(Child<QWidget>(w, "pnlClient"));
    new QWidget(dock);
    auto *roster = new TfrmRosterWindowTec(dock);
    auto *second = new TfrmRosterWindowTec(Child<QWidget>(w, "pnlClient"));

    // A fresh UUID in the name keeps this channel apart from any other channel left over or
    // running at the same time.
    const QString name = QStringLiteral("brand-") + QUuid::createUuid().toString(QUuid::Id128);
    THalvexLocalChannel channel(name);
    ASSERT_TRUE(channel.Acquire());
    // Each text the channel receives is posted to the window as WM_COPYDATA, as the host would do.
    // The window's own handling must then route it to the roster.
    channel.OnText = [&](const QString &text) {
        THalvexMessage m;
        m.Window = HandleOf(&w);
        m.Msg = WM_COPYDATA;
        m.Text = text;
        PostMessage(std::move(m));
    };
    // delivered stays -1 until the sender finishes, then becomes 1 or 0, so the wait below can
    // tell "not yet" from "failed".
    std::atomic<int> delivered{-1};
    // SendText runs on another thread because it blocks while the receiving side needs this
    // thread's event loop to accept the text.
    std::thread sender(
        [&] { delivered = THalvexLocalChannel::SendText(name, QStringLiteral("李四@im.example")) ? 1 : 0; });
    EXPECT_TRUE(processUntil([&] { return roster->messages > 0 && delivered >= 0; }));
    sender.join();
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(roster->jids, QStringList{QStringLiteral("李四@im.example")})
        << "the first roster, depth first";
    EXPECT_EQ(second->messages, 0);
    // Each 'x' is one UTF-8 byte, so kMaxTextBytes + 1 of them is one byte over the cap, and
    // SendText must refuse it.
    EXPECT_FALSE(THalvexLocalChannel::SendText(name, QString(int(halvex::channel::kMaxTextBytes) + 1, u'x')))
        << "an oversized text is not sent";

    // What another program may write: the stated length is checked first, the bytes must be UTF-8.
    auto frame = [](quint32 length, const QByteArray &bytes) {
        // The frame is an 8-byte header, a big-endian message kind followed by a big-endian
        // length, with the payload appended. The stated length can disagree with the payload, to
        // test the receiver's checks.
        QByteArray data(8, Qt::Uninitialized);
        qToBigEndian(halvex::channel::kTextMessage, data.data());
        qToBigEndian(length, data.data() + 4);
        return data + bytes;
    };
    // The first row states 1 << 30 = 1073741824 bytes but sends only one, and must get "N" without
    // the payload being awaited. The second sends two bytes that are not valid UTF-8 and gets "N".
    // Only "abc" with length 3 gets "K" and reaches the roster.
    struct Case
    {
        const char *name;
        QByteArray data;
        QByteArray answer;
    } cases[] = {
        {"stated length over the cap", frame(1u << 30, "x"), "N"},
        {"invalid UTF-8", frame(2, "\xC3\x28"), "N"},
        {"a text", frame(3, "abc"), "K"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> done{false};
        QByteArray answer;
        // The peer thread connects, writes the raw frame and reads a one-byte answer. Each step
        // waits at most 5000 ms, and answer stays empty if any step times out.
        std::thread peer([&] {
            // As another program reaches it, also from a long temporary folder.
            const halvex::test::SocketPath server(
                QFile::encodeName(THalvexLocalChannel::ServerName(name)).toStdString());
            QLocalSocket socket;
            socket.connectToServer(QFile::decodeName(server.str().c_str()));
            if (socket.waitForConnected(5000)) {
                socket.write(c.data);
                socket.waitForBytesWritten(5000);
                if (socket.waitForReadyRead(5000))
                    answer = socket.read(1);
            }
            done = true;
        });
        // This thread keeps pumping events while the peer runs, because the channel answers only
        // from here.
        EXPECT_TRUE(processUntil([&] { return done.load(); }));
        peer.join();
        EXPECT_EQ(answer, c.answer);
    }
    // The invalid frames never produce a roster message, so the roster holds the first id followed
    // by "abc" and nothing else.
    processUntil([&] { return roster->messages >= 2; });
    EXPECT_EQ(roster->jids, (QStringList{QStringLiteral("李四@im.example"), QStringLiteral("abc")}));
}

} // namespace

#include "BrandWindowTest.moc"
