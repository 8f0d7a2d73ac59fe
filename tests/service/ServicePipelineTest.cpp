// The request pipeline and the online user client against the fake platform server over loopback,
// with the product's full codec on one side and the fake server's own codec on the other.

#include "framework/core/service/unitHalvexHTTPServiceInvoker.h"
#include "framework/core/service/unitHalvexOnlineUser.h"
#include "framework/core/service/unitHalvexXMLBeanServiceInvoker.h"
#include "framework/core/service/unitSoapClient.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitDes.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexMessages.h"
#include "support/ConfigFixture.h"
#include "support/FakePlatformCodec.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <optional>

using namespace halvex::test;

namespace {

class ServicePipeline : public ::testing::Test
{
protected:
    // argc and argv are static because QApplication keeps references to them for as long as it
    // lives. The application is created only when none exists yet, and it is never deleted here.
    // CorePackage is emplaced after the application so that it finds a running Qt instance.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_service";
        static char *argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        core.emplace();
    }
    // Only the core package is released at suite end; the QApplication made in SetUpTestSuite
    // stays alive for any later suite in the process.
    static void TearDownTestSuite() { core.reset(); }
    static inline std::optional<CorePackage> core;

    // Order matters: the log folder is set before the global configuration is loaded, and the fake
    // server must exist before its address can be written into the security service URL. The
    // message hook is installed last and records every posted message's number, wParam and text
    // into posted.
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        logDir = std::make_unique<TempDir>();
        SetLogFolder(QString::fromStdString(logDir->str()) + "/");
        HalvexSystemConfig->LoadGlobalConfig();
        // A plain (non-TLS) fake server, keyed with the deployment's service key so both codecs
        // agree.
        server = std::make_unique<FakePlatformServer>(serverOptions(false));
        SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"), base(*server));
        // The call returns the hook that was installed before; it is kept in hook so TearDown can
        // put it back.
        hook = halvex::msg::SetApplicationMessageHook([this](halvex::msg::THalvexMessage &m, bool &) {
            posted.push_back({m.Msg, m.WParam, m.Text});
        });
    }

    // Runs roughly in reverse of SetUp: the old message hook is restored first, so nothing more
    // lands in posted, and the cookie is dropped while the server still exists.
    void TearDown() override
    {
        halvex::msg::SetApplicationMessageHook(hook);
        DelCookie(base(*server)); // closes the controller's kept connection
        server.reset();
        SetLogFolder(QString());
        db.reset();
    }

    // The fake server's service key is taken from the test deployment, the same key the product
    // codec reads, so requests and replies can be decoded on both sides.
    static FakeServerOptions serverOptions(bool tls)
    {
        FakeServerOptions o;
        o.tls = tls;
        o.serviceKey = TestDatabase::deployment().ServiceKey.toStdString();
        return o;
    }
    static QString base(const FakePlatformServer &s) { return QString::fromStdString(s.baseUrl()); }

    // Every request is marked synchronous; handler and action go through Latin-1, so they are
    // expected to be plain ASCII names.
    static std::unique_ptr<THalvexCommonXmlBean> request(const char *handler, const char *action)
    {
        auto bean = std::make_unique<THalvexCommonXmlBean>(true);
        bean->Service()->Handler = QString::fromLatin1(handler);
        bean->Service()->Action = QString::fromLatin1(action);
        bean->Service()->Synchronize = true;
        return bean;
    }

    // Lets posted messages reach the hook.
    static void pump() { QCoreApplication::processEvents(); }

    struct Posted
    {
        halvex::msg::MessageNumber msg;
        qintptr wParam;
        QString text;
    };
    // Keeps only the messages with the given number, in the order the hook saw them.
    std::vector<Posted> postedOf(halvex::msg::MessageNumber msg) const
    {
        std::vector<Posted> out;
        for (const Posted &p : posted)
            if (p.msg == msg)
                out.push_back(p);
        return out;
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<TempDir> logDir;
    std::unique_ptr<FakePlatformServer> server;
    // The message hook that was active before SetUp, restored in TearDown.
    halvex::msg::ApplicationMessageHook hook;
    // Filled by the hook during a test; tests clear it before a step whose messages they count.
    std::vector<Posted> posted;
};

// Reads the exception log lines of today that this test wrote.
QStringList exceptionLogLines(const TempDir &dir)
{
    QStringList lines;
    // Log files live in a Log subfolder of the test's temporary log directory; each *.ExcLog file
    // is decoded from GBK and split on CRLF, with empty lines dropped.
    QDir log(QString::fromStdString(dir.str()) + "/Log");
    for (const QString &file : log.entryList({"*.ExcLog"}, QDir::Files))
        lines += GbkDecode(QByteArray::fromStdString(readFile((log.filePath(file)).toStdString())))
                     .split("\r\n", Qt::SkipEmptyParts);
    return lines;
}

} // namespace

// Zip's first flag picks the direction: true compresses before DES encoding, false expands after
// Base64 DES decryption. Both reply vectors must come back as the same plain text "abc" under the
// same key.
TEST(ServiceCodec, FixedVectorsOfTheProductCodec)
{
    EXPECT_EQ(OSDesEncode("TESTKEY8", Zip("abc", true, true)), "tNkPTZJGLi87t/pDsVQdwg==");
    for (const char *reply : {"tNkPTZJGLi/j2Iv397eaIQ==", "tNkPTZJGLi9mL1b1u4Q3Wg=="})
        EXPECT_EQ(Zip(DecryptStrBase64(reply, "TESTKEY8"), false, true), "abc") << reply;
}

// The service session id, the credentials text, the encrypted password, the password prop's value
// and text, and the new login password must all be removed. The login name, the principal and the
// GBK name bytes must survive. The password prop is rewritten as an empty self-closing element.
TEST(ServiceCodec, SecretsAreBlankedInLogForms)
{
    QByteArray xml = "<root><head><service><sessionId>S-9</sessionId><security><principal>p</principal>"
                     "<credentials>c</credentials></security></service><user><loginName>zs</loginName>"
                     "<encryptedPassword>90E801F65CC603F9</encryptedPassword></user></head><body><request>"
                     "<items><item name=\"HalvexUser\"><prop name=\"password\" value=\"v1\">t1</prop>"
                     "<prop name=\"name\">\xd5\xc5</prop></item></items><encryptedNewLoginPassword>N"
                     "</encryptedNewLoginPassword></request></body></root>";
    QByteArray masked = MaskServiceSecrets(xml);
    // The one-letter secrets are checked with their angle brackets, so they cannot match letters
    // inside tag names.
    for (const char *secret : {"S-9", ">c<", "90E801F65CC603F9", "v1", "t1", ">N<"})
        EXPECT_FALSE(masked.contains(secret)) << secret;
    for (const char *kept : {"<loginName>zs</loginName>", "<principal>p</principal>", "\xd5\xc5",
                             "<prop name=\"password\" value=\"\"/>"})
        EXPECT_TRUE(masked.contains(kept)) << kept;
}

// The fake server encodes "abc" with the service key, and the invoker must decode it back through
// the whole reply path. The request side is checked too: the fake codec decoded it, and the param
// header names DES encryption with ZIP compression.
TEST_F(ServicePipeline, ReplyVectorDecodesThroughTheWholePath)
{
    FakeReply r;
    r.wireText = fakeEncodeReply("abc", TestDatabase::deployment().ServiceKey.toStdString(), true);
    server->setDefaultReply(r);
    THalvexXMLBeanServiceInvoker invoker;
    invoker.InvokeService(request("h", "a"));
    EXPECT_EQ(invoker.GetResponseXml(), "abc");
    EXPECT_EQ(invoker.ServiceStatus(), SERVICE_STATUS_REPLY_HANDLING)
        << "the plain text abc is no reply document";
    FakeRequest got = server->lastRequest();
    EXPECT_TRUE(got.decoded) << got.decodeError;
    EXPECT_EQ(got.param, "ENCRYPT:DES;COMPRESS:ZIP");
}

// A successful login stores the session id and the server time in global state. Later invokers in
// the same process reuse both: the first request carries no session id, and the next one carries
// SID-42.
TEST_F(ServicePipeline, SuccessKeepsSessionAndServerTimeAndSendsTheIdNext)
{
    FakeReply r;
    r.sessionId = "SID-42";
    r.createTime = 1700000000123;
    r.replyMsg = "好";
    server->script("halvex.securityService", "loginCheck", r);

    THalvexXMLBeanServiceInvoker first;
    EXPECT_TRUE(first.InvokeService(request("halvex.securityService", "loginCheck")));
    EXPECT_EQ(first.ServiceStatus(), SERVICE_STATUS_SUCCESS);
    EXPECT_EQ(first.ServiceMessage(), QStringLiteral("好"));
    EXPECT_EQ(HalvexGlobals->LastServiceTimeMillis.load(), 1700000000123);
    EXPECT_EQ(server->lastRequest().sessionId, "");

    FakeReply zero;
    zero.createTime = 0;
    server->script("h", "", zero);
    THalvexXMLBeanServiceInvoker second;
    EXPECT_TRUE(second.InvokeService(request("h", "next")));
    EXPECT_EQ(server->lastRequest().sessionId, "SID-42");
    EXPECT_EQ(HalvexGlobals->LastServiceTimeMillis.load(), 1700000000123)
        << "a zero createTime changes nothing";
    // The zero reply sets no reply message, so the service message is empty.
    EXPECT_EQ(second.ServiceMessage(), "");
}

// The address list is tried in order. The first entry refuses connections, so the second server
// answers and the third is never contacted. SetWebServicesURL first points at the list's first
// entry, and a successful call moves WebServiceURL to the address that answered. The base of that
// address is written to SYSTEM.TRESKAVALIDATEURL, so a new invoker starts there directly.
TEST_F(ServicePipeline, FailOverReachesTheAnsweringAddressAndRemembersIt)
{
    FakePlatformServer c(serverOptions(false));
    const QString a = QString::fromStdString(FakePlatformServer::refusedUrl());
    const QString list = a + ";" + base(*server) + ";" + base(c);
    SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLTAX"), list);
    // Cleared so the first invoker has no remembered address and must start at the head of the
    // list.
    SetGlobalConfig(ConfigKeyName("SYSTEM.TRESKAVALIDATEURL"), "");

    THalvexXMLBeanServiceInvoker first;
    first.SetWebServicesURL(list);
    EXPECT_EQ(first.WebServiceURL, a + "/services/CoreService");
    EXPECT_TRUE(first.InvokeService(request("h", "a")));
    EXPECT_EQ(first.WebServiceURL, base(*server) + "/services/CoreService");
    EXPECT_EQ(server->requestCount(), 1u);
    EXPECT_EQ(c.requestCount(), 0u);
    EXPECT_EQ(HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.TRESKAVALIDATEURL")), base(*server))
        << "the tax list's answering address is kept in the configuration";

    THalvexXMLBeanServiceInvoker next;
    next.SetWebServicesURL(list);
    EXPECT_EQ(next.WebServiceURL, base(*server) + "/services/CoreService");
    EXPECT_TRUE(next.InvokeService(request("h", "a")));
    EXPECT_EQ(server->requestCount(), 2u);

    // After a restart the stored address is taken while it is still in the list, never "nil".
    THalvexXMLBeanServiceInvoker controller(stXMLController);
    controller.SetWebServicesURL(list);
    EXPECT_EQ(controller.WebServiceURL, base(*server) + "/xmlController.do")
        << "each type has its own suffix";
    // The stored address is set to "nil", and the new list holds neither that value nor the
    // earlier answering address. The fresh invoker therefore falls back to the first entry of the
    // new list.
    SetGlobalConfig(ConfigKeyName("SYSTEM.TRESKAVALIDATEURL"), "nil");
    const QString other = base(c) + ";" + a;
    SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLTAX"), other);
    THalvexXMLBeanServiceInvoker fresh;
    fresh.SetWebServicesURL(other);
    EXPECT_EQ(fresh.WebServiceURL, base(c) + "/services/CoreService");
}

// Each scripted failure maps to one status and one user message. A reply error with a text shows
// that text, while one without a text gets the generic error text. Faults, empty answers,
// undecodable or non-XML replies and a reply as large as the SOAP envelope cap get the generic
// unknown-error text. HTTP errors and dropped connections get the network text.
TEST_F(ServicePipeline, StatusesFromScriptedFailures)
{
    struct Case
    {
        const char *name;
        FakeReply reply;
        int status;
        const char *message;
    };
    // Starts from a default FakeReply and lets each case change only the fields it needs.
    auto reply = [](auto change) {
        FakeReply r;
        change(r);
        return r;
    };
    std::vector<Case> cases = {
        {"error reply", reply([](FakeReply &r) {
             r.replyCode = "7";
             r.replyMsg = "拒绝";
         }),
         SERVICE_STATUS_REPLY_ERROR, "拒绝"},
        {"error reply without text", reply([](FakeReply &r) { r.replyCode = "9"; }),
         SERVICE_STATUS_REPLY_ERROR, "调用服务返回错误"},
        {"SOAP fault", reply([](FakeReply &r) { r.answer = FakeAnswer::Fault; }), SERVICE_STATUS_UNKNOWN,
         "系统出现未知错误，请重试"},
        {"empty answer", reply([](FakeReply &r) { r.answer = FakeAnswer::EmptyReturn; }),
         SERVICE_STATUS_UNKNOWN, "系统出现未知错误，请重试"},
        {"HTTP failure", reply([](FakeReply &r) {
             r.answer = FakeAnswer::HttpError;
             r.httpStatus = 503;
         }),
         SERVICE_STATUS_NETWORK, "网络连接失败，请检查网络设置或稍候再试"},
        {"dropped connection", reply([](FakeReply &r) { r.answer = FakeAnswer::Drop; }),
         SERVICE_STATUS_NETWORK, "网络连接失败，请检查网络设置或稍候再试"},
        {"reply not decodable", reply([](FakeReply &r) { r.wireText = "@@not base64@@"; }),
         SERVICE_STATUS_REPLY_HANDLING, "系统出现未知错误，请重试"},
        {"reply not XML", reply([](FakeReply &r) { r.plainXml = "<root><unclosed>"; }),
         SERVICE_STATUS_REPLY_HANDLING, "系统出现未知错误，请重试"},
        {"reply over the envelope cap", reply([](FakeReply &r) {
             // A streamed return exactly at TSoapClient::MaxEnvelopeBytes already counts as too
             // large.
             r.oversizedReturnBytes = size_t(TSoapClient::MaxEnvelopeBytes);
             r.streamed = true;
         }),
         SERVICE_STATUS_REPLY_HANDLING, "系统出现未知错误，请重试"},
    };
    // A fresh invoker per case keeps status and message from carrying over. The default reply
    // answers this unscripted request.
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        server->setDefaultReply(c.reply);
        THalvexXMLBeanServiceInvoker invoker;
        EXPECT_FALSE(invoker.InvokeService(request("h", "a")));
        EXPECT_EQ(invoker.ServiceStatus(), c.status);
        EXPECT_EQ(invoker.ServiceMessage(), QString::fromUtf8(c.message));
    }

    // The request is broken on the client side, so the server's request count must not move.
    auto broken = request("h", "a");
    broken->Request()->BizXmlString = "<unclosed>";
    const size_t before = server->requestCount();
    THalvexXMLBeanServiceInvoker prepare;
    EXPECT_FALSE(prepare.InvokeService(std::move(broken)));
    EXPECT_EQ(prepare.ServiceStatus(), SERVICE_STATUS_PREPARE)
        << "business XML that does not parse fails before sending";
    EXPECT_EQ(server->requestCount(), before);

    // An HTTP-type invoker given a null object throws EHalvexError instead of returning a status.
    THalvexXMLBeanServiceInvoker http(stHTTP);
    EXPECT_THROW(http.InvokeService(static_cast<QObject *>(nullptr)), EHalvexError);
}

// Code SS-0001 posts WM_SERVICEDENIED with wParam 1, whether or not the action is a login, and
// SS-0002 posts 2. Code 7 with the disabled-taxpayer text posts 4 with status unknown. For the
// action "Login", the same reply posts nothing and leaves the reply-error status. The same text
// with code 0 is a plain success and posts nothing.
TEST_F(ServicePipeline, ServiceDenialsPostTheirMessage)
{
    struct Case
    {
        const char *name;
        const char *action;
        const char *code;
        const char *message;
        int status;
        qintptr wParam; // 0: nothing posted
    } cases[] = {
        {"SS-0001", "query", "SS-0001", "", SERVICE_STATUS_UNKNOWN, 1},
        {"SS-0001 on login", "login", "SS-0001", "", SERVICE_STATUS_UNKNOWN, 1},
        {"SS-0002", "query", "SS-0002", "", SERVICE_STATUS_UNKNOWN, 2},
        {"disabled taxpayer", "query", "7", "该纳税人已被停用", SERVICE_STATUS_UNKNOWN, 4},
        {"disabled taxpayer at login", "Login", "7", "该纳税人已被停用", SERVICE_STATUS_REPLY_ERROR, 0},
        {"disabled text with success", "query", "0", "该纳税人已被停用", SERVICE_STATUS_SUCCESS, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeReply r;
        r.replyCode = c.code;
        r.replyMsg = c.message;
        server->setDefaultReply(r);
        // Cleared per case so messages from earlier cases are not counted.
        posted.clear();
        THalvexXMLBeanServiceInvoker invoker;
        invoker.InvokeService(request("h", c.action));
        // The denial is posted, not sent directly, so the event queue must run before the hook has
        // seen it.
        pump();
        EXPECT_EQ(invoker.ServiceStatus(), c.status);
        std::vector<Posted> denied = postedOf(halvex::msg::WM_SERVICEDENIED);
        if (c.wParam == 0) {
            EXPECT_TRUE(denied.empty());
        } else {
            ASSERT_EQ(denied.size(), 1u);
            EXPECT_EQ(denied[0].wParam, c.wParam);
        }
    }
}

// With SYSTEM.TRESKENCRYPTXML set to "1", the request goes out as plain XML with an empty param
// header, and its fields can be read directly. With "true", the request is encoded again.
TEST_F(ServicePipeline, PlainXmlWhenEncryptionIsSwitchedOff)
{
    SetGlobalConfig(ConfigKeyName("SYSTEM.TRESKENCRYPTXML"), "1");
    THalvexXMLBeanServiceInvoker plain;
    EXPECT_TRUE(plain.InvokeService(request("h", "a")));
    FakeRequest got = server->lastRequest();
    EXPECT_FALSE(got.encoded);
    EXPECT_EQ(got.param, "");
    EXPECT_EQ(got.field("/root/head/service/action"), "a");

    SetGlobalConfig(ConfigKeyName("SYSTEM.TRESKENCRYPTXML"), "true");
    THalvexXMLBeanServiceInvoker coded;
    EXPECT_TRUE(coded.InvokeService(request("h", "a")));
    EXPECT_TRUE(server->lastRequest().encoded);
    // The value is put back to "0" because the global configuration outlives this test.
    SetGlobalConfig(ConfigKeyName("SYSTEM.TRESKENCRYPTXML"), "0");
}

// The scripted reply is held behind the gate "go" until the test releases it. The threaded call
// therefore cannot finish before the test has checked that InvokeService returned at once.
TEST_F(ServicePipeline, ThreadedCallCompletesOnTheMainThread)
{
    FakeReply held;
    held.gate = "go";
    server->script("h", "slow", held);
    THalvexXMLBeanServiceInvoker invoker;
    QThread *completedOn = nullptr;
    bool done = false;
    // Records the thread on which OnCompleted runs, to prove completion is handed back to the main
    // thread.
    invoker.OnCompleted = [&](QObject *) {
        completedOn = QThread::currentThread();
        done = true;
    };
    invoker.InvokeService(request("h", "slow"), true);
    EXPECT_TRUE(invoker.IsUseThread());
    ASSERT_TRUE(server->waitForRequests(1));
    EXPECT_FALSE(done) << "without the progress window the call returns at once";
    server->releaseGate("go");
    QElapsedTimer timer;
    timer.start();
    // WaitForMoreEvents blocks for up to 50 ms per round instead of spinning, and the whole wait
    // is bounded at 10 s.
    while (!done && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(done);
    EXPECT_EQ(completedOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(invoker.ServiceStatus(), SERVICE_STATUS_SUCCESS);
}

// A login that the server rejects with code 222 still sends the real digest on the wire. No
// exception log line may contain it, either as plain text or inside a logged request. Each logged
// request is decoded with the fake codec and must keep the login name but not the digest. Exactly
// one request line is expected.
TEST_F(ServicePipeline, FailingLoginLogsNoPasswordDigest)
{
    FakeReply wrong;
    wrong.replyCode = "222";
    wrong.replyMsg = "密码错误";
    server->script("halvex.securityService", "loginCheck", wrong);
    Principal p;
    p.loginName = "zhangsan";
    p.password = "90DAD17FCFF9DC007EECF3757E79146E";
    std::unique_ptr<THalvexCommonXmlBean> reply = HalvexOnlineUserHelper->LoginCheck(p, 0);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Service()->ReplyCode, "222");
    EXPECT_EQ(server->lastRequest().field("/root/head/user/encryptedPassword"), p.password.toStdString());

    QStringList lines = exceptionLogLines(*logDir);
    const std::string key = TestDatabase::deployment().ServiceKey.toStdString();
    int requests = 0;
    for (const QString &line : lines) {
        EXPECT_FALSE(line.contains(p.password)) << "the log holds no plain digest";
        // 14 is the length of "Request : XML=", so mid() starts right after the marker.
        int at = line.indexOf("Request : XML=");
        if (at < 0)
            continue;
        ++requests;
        FakeCodecResult logged = fakeDecodeRequest(line.mid(at + 14).toStdString(), key);
        ASSERT_TRUE(logged.ok) << logged.error;
        EXPECT_EQ(logged.text.find(p.password.toStdString()), std::string::npos);
        EXPECT_NE(logged.text.find("<loginName>zhangsan</loginName>"), std::string::npos);
    }
    EXPECT_EQ(requests, 1);
}

// The XML-controller invoker posts to /xmlController.do with sid=handler:action in the query. Its
// business XML is rooted at /request, with no root/head envelope. On success, the reply's service
// item is removed from the items of the body. The ScriptedPresenter collects the message boxes
// shown during the test.
TEST_F(ServicePipeline, XmlControllerVariant)
{
    ScriptedPresenter presenter;
    FakeReply ok;
    ok.bodyXml = "<item name=\"HalvexUser\"><userId>12</userId></item>";
    server->script("halvex.AccountService", "list", ok);
    THalvexXMLBeanServiceInvoker invoker(stXMLController);
    auto bean = request("halvex.AccountService", "list");
    // A non-ASCII value, checked on the server side to arrive unchanged.
    bean->Request()->AddSimpleProperty("taxNO", "纳税");
    EXPECT_TRUE(invoker.InvokeService(std::move(bean)));
    FakeRequest got = server->lastRequest();
    EXPECT_EQ(got.path, "/xmlController.do");
    EXPECT_EQ(got.query, "sid=halvex.AccountService:list");
    EXPECT_EQ(got.field("/request/taxNO"), "纳税");
    ASSERT_TRUE(invoker.ResponseXmlBean());
    EXPECT_EQ(invoker.ResponseXmlBean()->Service()->ReplyCode, "0");
    TItem *items = invoker.ResponseXmlBean()->Body()->GetSubItem("items");
    ASSERT_TRUE(items);
    EXPECT_EQ(items->GetSubItem("service"), nullptr) << "the service item is taken out";

    // A controller reply with a nonzero code leaves the status at success. Instead, it shows one
    // box whose text is a fixed prefix followed by the server's message.
    FakeReply refused;
    refused.replyCode = "5";
    refused.replyMsg = "不允许";
    server->script("halvex.AccountService", "list", refused);
    THalvexXMLBeanServiceInvoker failing(stXMLController);
    failing.InvokeService(request("halvex.AccountService", "list"));
    pump();
    EXPECT_EQ(failing.ServiceStatus(), SERVICE_STATUS_SUCCESS)
        << "the status stays 0; the box tells the user";
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.last().Text, QStringLiteral("调用服务器返回失败： 不允许"));

    // A reply that sets a new JSESSIONID cookie makes the call throw EAbort and marks the
    // invoker's session as new. It also posts one WM_HALVEXCOMMON message with the text
    // ServiceNewSession.
    FakeReply session;
    session.setCookie = "JSESSIONID=new; Path=/";
    server->script("halvex.AccountService", "list", session);
    posted.clear();
    THalvexXMLBeanServiceInvoker renewed(stXMLController);
    EXPECT_THROW(renewed.InvokeService(request("halvex.AccountService", "list")), EAbort);
    EXPECT_TRUE(renewed.IsNewServiceSession());
    pump();
    std::vector<Posted> events = postedOf(halvex::msg::WM_HALVEXCOMMON);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "ServiceNewSession");
}

// Each helper call is checked against the request the fake server last received: its action,
// handler, head fields, and the number and names of props per item group. The customer calls reuse
// one Customer object, so each step depends on the fields set before it.
TEST_F(ServicePipeline, OnlineUserActionsSendWhatTheirTableSays)
{
    // Re-reads the server each time, so every check sees the most recent request.
    auto sent = [&]() { return server->lastRequest(); };
    // Builds the XPath of one prop inside the item with the given name attribute.
    auto prop = [](const char *group, const char *name) {
        return std::string("/root/body/request/items/item[@name='") + group + "']/prop[@name='" + name + "']";
    };
    Principal principal;
    principal.loginName = "13800000000";
    principal.password = "DIGEST";
    // The login type 2 ends up as the loginType text. Everything travels in head/user, with no
    // body request element.
    HalvexOnlineUserHelper->LoginCheck(principal, 2);
    EXPECT_EQ(sent().action, "loginCheck");
    EXPECT_EQ(sent().handler, "halvex.securityService");
    EXPECT_EQ(sent().field("/root/head/service/synchronize"), "true");
    EXPECT_EQ(sent().field("/root/head/user/loginName"), "13800000000");
    EXPECT_EQ(sent().field("/root/head/user/encryptedPassword"), "DIGEST");
    EXPECT_EQ(sent().field("/root/head/user/loginType"), "2");
    EXPECT_EQ(sent().count("/root/body/request"), 0);

    HalvexOnlineUserHelper->CheckLoginName("zhangsan");
    EXPECT_EQ(sent().action, "checkLoginName");
    EXPECT_EQ(sent().field("/root/body/request/loginName"), "zhangsan");

    HalvexOnlineUserHelper->FetchPassword("a@b.cn", "139");
    EXPECT_EQ(sent().action, "fetchPassword");
    EXPECT_EQ(sent().field("/root/body/request/userEmail"), "a@b.cn");
    EXPECT_EQ(sent().field("/root/body/request/userMobile"), "139");

    HalvexOnlineUserHelper->ModifyPassword("zs", "OLD", "NEW");
    EXPECT_EQ(sent().action, "modifyPassword");
    EXPECT_EQ(sent().field("/root/body/request/encryptedOldLoginPassword"), "OLD");
    EXPECT_EQ(sent().field("/root/body/request/encryptedNewLoginPassword"), "NEW");

    HalvexUser user;
    user.userId = 7;
    user.name = "张三";
    user.enabled = true;
    user.admin = true;
    user.gender = 1;
    HalvexOnlineUserHelper->ModifyUser(user);
    EXPECT_EQ(sent().action, "modifyUser");
    // ModifyUser sends all 21 HalvexUser wire properties, from userId first to ntaxNO last, the
    // same count as the class table in ServiceTypeTest.
    EXPECT_EQ(sent().count("/root/body/request/items/item[@name='HalvexUser']/prop"), 21);
    EXPECT_EQ(sent().field(prop("HalvexUser", "userId")), "7");
    EXPECT_EQ(sent().field(prop("HalvexUser", "name")), "张三");
    EXPECT_EQ(sent().field(prop("HalvexUser", "isAdmin")), "true");
    EXPECT_EQ(sent().field(prop("HalvexUser", "enabled")), "true");
    EXPECT_EQ(sent().count(prop("HalvexUser", "birthday")), 1);
    EXPECT_EQ(sent().field(prop("HalvexUser", "birthday")), "") << "a user without birthday sends it empty";
    EXPECT_EQ(sent().field("/root/body/request/items/item[@name='HalvexUser']/prop[1]/@name"), "userId");
    EXPECT_EQ(sent().field("/root/body/request/items/item[@name='HalvexUser']/prop[21]/@name"), "ntaxNO");

    HalvexOnlineUserHelper->registerUser(user, "admin@x.cn");
    EXPECT_EQ(sent().action, "registerUser");
    // registerUser sends 13 of the user's props, plus a separate AdminUserEmail item holding the
    // administrator address.
    EXPECT_EQ(sent().count("/root/body/request/items/item[@name='HalvexUser']/prop"), 13);
    EXPECT_EQ(sent().count("/root/body/request/items/item[@name='AdminUserEmail']/prop"), 1);
    EXPECT_EQ(sent().field(prop("AdminUserEmail", "adminUserEmail")), "admin@x.cn");

    Customer customer;
    customer.customerName = "某公司";
    customer.regionId = "3301";
    customer.taxNO = "TAX1";
    customer.superiors = QStringList{"s1", "s2"};
    // The one-argument registerCustomer without an administrator uses action
    // registerUserKestrinV1. It sends only company and region as user props, and the superiors as
    // numbered props starting at superiors1.
    HalvexOnlineUserHelper->registerCustomer(customer);
    EXPECT_EQ(sent().action, "registerUserKestrinV1");
    EXPECT_EQ(sent().count("/root/body/request/items/item[@name='HalvexUser']/prop"), 2)
        << "without an administrator only company and region";
    EXPECT_EQ(sent().field(prop("HalvexUser", "company")), "某公司");
    EXPECT_EQ(sent().field(prop("superiors", "superiors2")), "s2");

    HalvexExternalUser external;
    external.halvexUserName = "ext";
    customer.adminUser = std::make_unique<HalvexUser>(user);
    customer.servicerENO = "E9";
    // Now with an administrator and an external user: 12 user props, including the customer's
    // taxNO, plus the external user's own item.
    HalvexOnlineUserHelper->simplifyregisterCustomer(customer, &external);
    EXPECT_EQ(sent().count("/root/body/request/items/item[@name='HalvexUser']/prop"), 12);
    EXPECT_EQ(sent().field(prop("HalvexUser", "taxNO")), "TAX1");
    EXPECT_EQ(sent().field(prop("HalvexExternalUser", "halvexUserName")), "ext");

    // The two-argument form uses action registerCustomer. It sends all 24 Customer props, and 14
    // user props that include the customer's servicerENO.
    HalvexOnlineUserHelper->registerCustomer(customer, nullptr);
    EXPECT_EQ(sent().action, "registerCustomer");
    EXPECT_EQ(sent().count("/root/body/request/items/item[@name='Customer']/prop"), 24);
    EXPECT_EQ(sent().field(prop("Customer", "property")), "");
    EXPECT_EQ(sent().count("/root/body/request/items/item[@name='HalvexUser']/prop"), 14);
    EXPECT_EQ(sent().field(prop("HalvexUser", "servicerENO")), "E9");
    customer.adminUser.reset();
    HalvexOnlineUserHelper->registerCustomer(customer, nullptr);
    EXPECT_EQ(sent().count("/root/body/request/items/item[@name='HalvexUser']"), 0)
        << "the full form without administrator sends only the customer";

    // The second region has no NAME element, which must yield an empty name without dropping the
    // entry.
    FakeReply regions;
    regions.bodyXml =
        "<response><items><item><ID>1</ID><CODE>A</CODE><NAME>浙江</NAME></item>"
        "<item><ID>2</ID><CODE>B</CODE></item><item><ID>3</ID><CODE>C</CODE><NAME>N</NAME></item>"
        "</items></response>";
    server->script("halvex.securityService", "getRegion", regions);
    std::vector<std::unique_ptr<RegionEntity>> list = HalvexOnlineUserHelper->getRegion();
    EXPECT_EQ(sent().field("/root/body/request/rootRegionId"), "");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->NAME, QStringLiteral("浙江"));
    EXPECT_EQ(list[1]->NAME, "");
    EXPECT_EQ(list[2]->CODE, "C");

    // The reply spells USERNAME in capitals and gives a gender that is not a number. The lookup
    // still fills userName, and leaves gender at 0.
    FakeReply info;
    info.bodyXml = "<response><items><item name=\"HalvexUser\"><prop name=\"userId\">12</prop>"
                   "<prop name=\"USERNAME\">li</prop><prop name=\"enabled\">true</prop>"
                   "<prop name=\"gender\">x</prop></item></items></response>";
    server->script("halvex.securityService", "getUserInfo", info);
    std::unique_ptr<HalvexUser> fetched = HalvexOnlineUserHelper->GetUserInfo("li", "D");
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->userId, 12);
    EXPECT_EQ(fetched->userName, "li") << "names match ignoring case";
    EXPECT_TRUE(fetched->enabled);
    EXPECT_EQ(fetched->gender, 0) << "a value that does not convert is skipped";
    // The same body with reply code 1 makes GetUserInfo return null.
    info.replyCode = "1";
    server->script("halvex.securityService", "getUserInfo", info);
    EXPECT_EQ(HalvexOnlineUserHelper->GetUserInfo("li", "D"), nullptr);
}

// A reply that expands past the invoker's cap, or does not decode at all, leaves no reply text and the
// reply-handling status; one within the cap is read whole.
TEST_F(ServicePipeline, RepliesPastTheCapOrUndecodableLeaveNoText)
{
    // The default ReplyExpandLimit must lie below the general ZipExpandLimit.
    EXPECT_LT(THalvexXMLBeanServiceInvoker().ReplyExpandLimit, ZipExpandLimit())
        << "replies have a cap of their own";
    // kCap is 1 MiB (1048576 bytes). The readable case uses a 524288-byte body and the oversized
    // case a 3145728-byte one.
    constexpr qint64 kCap = 1 << 20;
    struct Case
    {
        const char *name;
        std::optional<std::string> wireText; // set: sent as it is
        size_t bodyBytes;                    // else a reply document with a body this large
        bool readable;
    };
    const Case cases[] = {
        {"within the cap", std::nullopt, size_t(kCap) / 2, true},
        {"expands past the cap", std::nullopt, size_t(kCap) * 3, false},
        {"no Base64 at all", std::string("%%% not a reply %%%"), 0, false},
        {"deciphers to no zlib stream", std::string("tNkPTZJGLi87t/pDsVQdwg=="), 0, false},
    };
    for (const Case &c : cases) {
        FakeReply reply;
        reply.wireText = c.wireText;
        // For the wireText cases the body is zero bytes, leaving just "<big></big>".
        reply.bodyXml = "<big>" + std::string(c.bodyBytes, 'a') + "</big>";
        server->setDefaultReply(reply);
        THalvexXMLBeanServiceInvoker invoker;
        // Each invoker's limit is lowered to kCap so the oversized case stays small enough to send
        // quickly.
        invoker.ReplyExpandLimit = kCap;
        invoker.InvokeService(request("halvex.securityService", "loginCheck"));
        if (c.readable) {
            EXPECT_EQ(invoker.ServiceStatus(), SERVICE_STATUS_SUCCESS) << c.name;
            // The response holds the body plus its surrounding reply document, so it must be
            // longer than the body alone.
            EXPECT_GT(invoker.GetResponseXml().size(), qsizetype(c.bodyBytes)) << c.name;
        } else {
            EXPECT_EQ(invoker.ServiceStatus(), SERVICE_STATUS_REPLY_HANDLING) << c.name;
            EXPECT_TRUE(invoker.GetResponseXml().isEmpty()) << c.name;
            EXPECT_EQ(invoker.ResponseXmlBean(), nullptr) << c.name;
        }
    }
}
