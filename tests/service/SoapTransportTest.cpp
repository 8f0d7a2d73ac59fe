// The SOAP layer and the CoreService proxy against the fake platform server: what goes on the wire,
// how replies are read, and how failures are told apart (the pipeline maps them to statuses 2 and 3).

#include "framework/core/service/unitHalvexBaseService.h"
#include "framework/core/service/unitHalvexCoreService.h"
#include "framework/core/service/unitHalvexService.h"
#include "framework/core/service/unitSoapClient.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/system/unitGbk.h"
#include "support/FakePlatformServer.h"

#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

// Each test runs under a deployment whose service key and core namespace are fixed, so the wire
// checks can look for "urn:test-core". TearDown clears the default trusted CA file, so trust set
// by one test (TlsPeerIsVerified) does not carry into the next.
class SoapTransport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // RandomHalvexDeployment fills the remaining fields; only the two set here are relied on
        // below.
        THalvexDeployment d = RandomHalvexDeployment();
        d.ServiceKey = "TESTKEY8";
        d.CoreServiceNamespace = "urn:test-core";
        SetHalvexDeployment(d);
    }
    void TearDown() override { SetHttpDefaultTrustedCaFile(QString()); }

    static QString coreUrl(const std::string &base)
    {
        return QString::fromStdString(base) + "/services/CoreService";
    }

    // gtest builds a new fixture object for each test, so each test starts with a fresh proxy.
    THalvexServiceProxy proxy;
};

// The envelope declares both the e and xsi prefixes, so cases can use xsi:nil without declaring it
// themselves.
QByteArray envelopeWith(const QByteArray &bodyInner)
{
    return "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><e:Body>" +
           bodyInner + "</e:Body></e:Envelope>";
}

} // namespace

TEST_F(SoapTransport, InvokeSendsTwoStringArgumentsToTheCorePort)
{
    FakePlatformServer server;
    FakeReply reply;
    reply.wireText = "RESULT";
    server.setDefaultReply(reply);

    // The array is initialized in order, so the three calls reach the server in that order and
    // got[i] pairs with cases[i].
    struct Case
    {
        const char *name;
        QByteArray got;
        // The expected second argument: the encryption and compression types joined as
        // "ENCRYPT:<type>;COMPRESS:<type>", the labels kept even when both types are empty, and an
        // empty string from the overload that takes no types.
        const char *param;
    } cases[] = {
        {"des zip", proxy.InvokeCoreService("PAYLOAD", "DES", "ZIP", coreUrl(server.baseUrl())),
         "ENCRYPT:DES;COMPRESS:ZIP"},
        {"empty types", proxy.InvokeCoreService("PAYLOAD", "", "", coreUrl(server.baseUrl())),
         "ENCRYPT:;COMPRESS:"},
        {"no param", proxy.InvokeCoreService("PAYLOAD", coreUrl(server.baseUrl())), ""},
    };
    std::vector<FakeRequest> got = server.requests();
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].got, "RESULT");
        EXPECT_EQ(got[i].operation, "invoke");
        ASSERT_EQ(got[i].soapArgs.size(), 2u);
        EXPECT_EQ(got[i].soapArgs[0], (std::pair<std::string, std::string>("xml", "PAYLOAD")));
        EXPECT_EQ(got[i].soapArgs[1], (std::pair<std::string, std::string>("param", cases[i].param)));
        EXPECT_EQ(got[i].header("SOAPAction"), "\"\"");
        // The NS1 prefix must be bound to the CoreServiceNamespace set in SetUp.
        EXPECT_NE(got[i].body.find("xmlns:NS1=\"urn:test-core\""), std::string::npos);
    }
}

// The proxy takes and returns GBK bytes while the wire carries Unicode text; the markup characters
// also check that the text is escaped going out and unescaped coming back.
TEST_F(SoapTransport, GbkTextCrossesAsUnicodeBothWays)
{
    FakePlatformServer server;
    FakeReply reply;
    reply.wireText = "答复<&>";
    server.setDefaultReply(reply);
    QByteArray gbk = GbkEncode(QStringLiteral("<a>纳税人 & \"x\"</a>"));
    QByteArray answer = proxy.InvokeCoreService(gbk, coreUrl(server.baseUrl()));
    EXPECT_EQ(server.lastRequest().wireText, "<a>纳税人 & \"x\"</a>");
    EXPECT_EQ(answer, GbkEncode(QStringLiteral("答复<&>")));
}

// The first reply is taken whatever its element name; an href is followed to the multiRef with the
// matching id; xsi:nil gives empty text with IsNil set; entities are resolved.
TEST_F(SoapTransport, ReplyForms)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        QString text;
        bool nil;
    } cases[] = {
        {"plain return of any name", "<n:opResponse xmlns:n=\"u\"><anything>abc</anything></n:opResponse>",
         "abc", false},
        {"href to multiRef",
         "<n:opResponse xmlns:n=\"u\"><r href=\"#id0\"/></n:opResponse><multiRef "
         "id=\"id0\">viaRef</multiRef>",
         "viaRef", false},
        {"xsi:nil", "<n:opResponse xmlns:n=\"u\"><r xsi:nil=\"true\"/></n:opResponse>", "", true},
        {"entity-escaped text", "<n:opResponse xmlns:n=\"u\"><r>a&lt;b&amp;c</r></n:opResponse>", "a<b&c",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSoapResult r = ParseSoapReply(envelopeWith(c.body));
        EXPECT_EQ(r.Text, c.text);
        EXPECT_EQ(r.IsNil, c.nil);
    }

    // A fault raises ESoapFault carrying both faultstring and faultcode rather than returning a
    // result.
    try {
        ParseSoapReply(envelopeWith(
            "<e:Fault><faultcode>e:Server</faultcode><faultstring>boom</faultstring></e:Fault>"));
        FAIL() << "a fault must raise";
    } catch (const ESoapFault &f) {
        EXPECT_EQ(f.Message(), "boom");
        EXPECT_EQ(f.FaultCode(), "e:Server");
    }
    // Text that is not XML, an envelope without a Body, a DTD declaring an entity, and an href
    // with no target are each refused with ESoapError.
    EXPECT_THROW(ParseSoapReply("not xml"), ESoapError);
    EXPECT_THROW(ParseSoapReply("<Envelope/>"), ESoapError);
    EXPECT_THROW(ParseSoapReply("<!DOCTYPE x [<!ENTITY a \"b\">]>" + envelopeWith("<r>&a;</r>")), ESoapError);
    EXPECT_THROW(ParseSoapReply(envelopeWith("<n:x xmlns:n=\"u\"><r href=\"#missing\"/></n:x>")), ESoapError);
}

// Each answer kind must land on one exception type; handlers are tried in order, so each case is
// counted under the first type it matches.
TEST_F(SoapTransport, FailuresAreToldApart)
{
    FakePlatformServer server;
    enum Expect
    {
        Http,
        Fault,
        Other
    };
    struct Case
    {
        const char *name;
        FakeAnswer answer;
        Expect expect;
    } cases[] = {
        {"HTTP status without fault", FakeAnswer::HttpError, Http},
        {"dropped connection", FakeAnswer::Drop, Http},
        {"SOAP fault", FakeAnswer::Fault, Fault},
        {"garbage with status 200", FakeAnswer::Garbage, Other},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeReply reply;
        reply.answer = c.answer;
        // Status 404 is set on every reply; the garbage case is still the one named for status
        // 200, so the status is not used by every answer kind.
        reply.httpStatus = 404;
        server.setDefaultReply(reply);
        try {
            proxy.InvokeCoreService("x", "DES", "ZIP", coreUrl(server.baseUrl()));
            // ADD_FAILURE rather than FAIL, because FAIL returns from the test and would skip the
            // remaining cases.
            ADD_FAILURE() << "no exception";
        } catch (const ESoapHttpError &) {
            EXPECT_EQ(c.expect, Http);
        } catch (const ESoapFault &) {
            EXPECT_EQ(c.expect, Fault);
        } catch (const ESoapError &) {
            EXPECT_EQ(c.expect, Other);
        }
    }
    // A refused connection counts as an HTTP failure, like a dropped one.
    EXPECT_THROW(proxy.InvokeCoreService("x", QString::fromStdString(FakePlatformServer::refusedUrl()) +
                                                  "/services/CoreService"),
                 ESoapHttpError);
}

// A SOAP call has the services' limit on time without data and none on the whole call: a reply that
// keeps coming slowly, for longer than that limit (shortened here), arrives whole; one that stops halfway
// is cut at the limit, as a time-out.
TEST_F(SoapTransport, ASlowReplyArrivesAndAStalledOneTimesOut)
{
    // The limit on time without data is cut to 2000 ms so the test runs quickly; the previous
    // value is put back at the end.
    const int previous = SetServiceReadTimeoutMs(2000);
    FakePlatformServer server;
    FakeReply reply;
    reply.wireText = std::string(6000, 'R');
    reply.paceBytes = 400;
    // Pieces 250 ms apart stay well inside the 2000 ms limit, while the whole reply is checked to
    // take longer than it.
    reply.paceEvery = std::chrono::milliseconds(250);
    server.setDefaultReply(reply);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(proxy.InvokeCoreService("x", "DES", "ZIP", coreUrl(server.baseUrl())), QByteArray(6000, 'R'));
    EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000))
        << "the reply took longer than the limit on time without data";

    // Sending stops after 1200 bytes, so the silence exceeds 2000 ms and the client gives up with
    // an ESoapHttpError.
    reply.stallAfterBytes = 1200;
    server.setDefaultReply(reply);
    try {
        proxy.InvokeCoreService("x", "DES", "ZIP", coreUrl(server.baseUrl()));
        ADD_FAILURE() << "a stalled reply was taken";
    } catch (const ESoapHttpError &e) {
        // The message must carry the time-out text; it is printed on a mismatch.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("网络请求超时"))) << e.Message().toStdString();
    }
    SetServiceReadTimeoutMs(previous);
}

TEST_F(SoapTransport, TlsPeerIsVerified)
{
    FakePlatformServer server(FakeServerOptions{.tls = true});
    FakeReply reply;
    reply.wireText = "secure";
    server.setDefaultReply(reply);
    // The server's certificate comes from its own CA, which the client has not been told to trust
    // yet.
    EXPECT_THROW(proxy.InvokeCoreService("x", coreUrl(server.baseUrl())), ESoapHttpError)
        << "a certificate nobody trusts must be refused";
    SetHttpDefaultTrustedCaFile(QString::fromStdString(server.caFile()));
    EXPECT_EQ(proxy.InvokeCoreService("x", coreUrl(server.baseUrl())), "secure");
}

TEST_F(SoapTransport, GetCoreServiceWithWsdlAddressCallsThePort)
{
    FakePlatformServer server;
    FakeReply reply;
    reply.wireText = "ok";
    server.setDefaultReply(reply);
    // Given the WSDL address, the call still goes to the CoreService path.
    auto service = GetCoreService(true, coreUrl(server.baseUrl()) + "?wsdl");
    EXPECT_EQ(service->invoke("a", "b"), "ok");
    EXPECT_EQ(server.lastRequest().path, "/services/CoreService");
}

TEST(BaseServiceProxy, ConnectedAndServiceException)
{
    THalvexBaseServiceProxy base;
    base.SetConnected(true);
    // With automatic testing on, Connected() answers from Ping, which the base proxy answers
    // False, whatever SetConnected stored.
    EXPECT_TRUE(base.AutoTestConnected());
    EXPECT_FALSE(base.Connected()) << "the base Ping answers False";
    // With automatic testing off, Connected() returns the value last passed to SetConnected.
    base.SetAutoTestConnected(false);
    base.SetConnected(true);
    EXPECT_TRUE(base.Connected());

    EXPECT_EQ(TPvException(QStringLiteral("x")).Message(), QStringLiteral("[服务错误]x"));
    EXPECT_EQ(TPvException().Message(),
              QStringLiteral("[服务错误]发生未知错误，确认网络连接是否正常，请稍后再试；"));
    // The "%2" in the information text comes out unchanged, so that text is not itself used as a
    // format pattern.
    EXPECT_EQ(THalvexServiceProxy::FormatErrorMessage("E1", QStringLiteral("失败%2")),
              QStringLiteral("结果代码：E1；结果信息：失败%2。"));
}
