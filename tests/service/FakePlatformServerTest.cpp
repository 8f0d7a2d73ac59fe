// The fake platform server is the other side of every service test, so its codec and its SOAP answers
// are pinned here on their own, against fixed vectors and a plain HTTP client.

#include "support/FakePlatformServer.h"
#include "support/FakePlatformCodec.h"

#include <gtest/gtest.h>
#include <httplib.h>

using namespace halvex::test;

namespace {

// Key shared by every encode and decode call below; the request test uses "OTHERKEY" to show that
// a mismatched key is refused.
const char *const kKey = "TESTKEY8";

// Wraps already encoded text as the single invoke call of a SOAP envelope, which is the form the
// server reads on its CoreService path. Only '<' and '&' are replaced, which is enough for
// character data, so '>' stays as it is. The param text goes in unchanged, so callers pass text
// without markup.
std::string soapInvoke(const std::string &text, const std::string &param)
{
    std::string xml;
    for (char c : text)
        xml += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><SOAP-ENV:Body><NS1:invoke "
           "xmlns:NS1=\"urn:test\"><xml>" +
           xml + "</xml><param>" + param + "</param></NS1:invoke></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Takes the text of the first invokeReturn element out of a SOAP answer. Searching for the '>'
// after the opening name skips any attributes the element carries, so only its content up to the
// closing tag is returned.
std::string returnText(const std::string &envelope)
{
    size_t open = envelope.find("<invokeReturn");
    size_t start = envelope.find('>', open) + 1;
    return envelope.substr(start, envelope.find("</invokeReturn>") - start);
}

} // namespace

TEST(FakePlatformCodec, FixedVectors)
{
    // The expected strings are fixed outputs, so any change in padding, key use or block layout
    // changes them.
    EXPECT_EQ(fakeEncodeRequest("abc", kKey), "tNkPTZJGLi87t/pDsVQdwg==");
    // The third argument selects between two reply encodings; the loop below decodes both back to
    // the same plain text.
    EXPECT_EQ(fakeEncodeReply("abc", kKey, false), "tNkPTZJGLi9mL1b1u4Q3Wg==");
    EXPECT_EQ(fakeEncodeReply("abc", kKey, true), "tNkPTZJGLi/j2Iv397eaIQ==");
    for (const char *wire : {"tNkPTZJGLi9mL1b1u4Q3Wg==", "tNkPTZJGLi/j2Iv397eaIQ=="}) {
        FakeCodecResult r = fakeDecodeReply(wire, kKey);
        EXPECT_TRUE(r.ok) << wire;
        EXPECT_EQ(r.text, "abc");
    }
    FakeCodecResult r = fakeDecodeRequest("tNkPTZJGLi87t/pDsVQdwg==", kKey);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.text, "abc");
}

TEST(FakePlatformCodec, RequestRoundTripAndCountByteCheck)
{
    // The cases are empty input, one byte, a longer run and an embedded NUL. The length
    // constructor keeps the NUL, which a plain C string would cut off, so the round trip shows
    // that the codec carries the length and not a terminator.
    for (std::string plain :
         {std::string(""), std::string("x"), std::string(64, 'q'), std::string("a\0b", 3)}) {
        FakeCodecResult r = fakeDecodeRequest(fakeEncodeRequest(plain, kKey), kKey);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.text, plain);
    }
    // The zero-padded reply form has no count block: read as a request it must be refused, not misread.
    FakeCodecResult wrongForm = fakeDecodeRequest(fakeEncodeReply("abc", kKey), kKey);
    EXPECT_FALSE(wrongForm.ok);
    // A request decoded with a key other than the one it was encoded with is refused rather than
    // returned as garbled text.
    EXPECT_FALSE(fakeDecodeRequest(fakeEncodeRequest("abc", kKey), "OTHERKEY").ok);
}

TEST(FakePlatformServer, DecodesInvokeAndAnswersInKind)
{
    FakePlatformServer server;
    FakeReply reply;
    // Replies are scripted per handler and action pair; each field set here must reappear in the
    // reply XML checked at the end.
    reply.replyMsg = "成功";
    reply.sessionId = "S-1";
    // This value is beyond the 32-bit range, so the check below shows that it is written out in
    // full.
    reply.createTime = 1700000000123;
    server.script("halvex.securityService", "loginCheck", reply);

    // The login name is sent as GBK bytes while the test file is UTF-8; the field check below
    // shows the server converts the decoded request before reading it.
    std::string plain =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root identity=\"\" version=\"1.0\"><head><service>"
        "<handler>halvex.securityService</handler><action>loginCheck</action></service><user>"
        "<loginName>\xd5\xc5\xc8\xfd</loginName></user></head><body/></root>"; // GBK "张三"
    httplib::Client client(server.baseUrl());
    // The SOAPAction header holds an empty quoted string; the param comes back unchanged in
    // lastRequest().param.
    auto res =
        client.Post("/services/CoreService", {{"SOAPAction", "\"\""}},
                    soapInvoke(fakeEncodeRequest(plain, kKey), "ENCRYPT:DES;COMPRESS:ZIP"), "text/xml");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    FakeRequest got = server.lastRequest();
    EXPECT_TRUE(got.decoded) << got.decodeError;
    // The port is the last path segment of the URL, and the operation is the element name inside
    // the SOAP body.
    EXPECT_EQ(got.port, "CoreService");
    EXPECT_EQ(got.operation, "invoke");
    EXPECT_EQ(got.param, "ENCRYPT:DES;COMPRESS:ZIP");
    EXPECT_EQ(got.action, "loginCheck");
    EXPECT_EQ(got.field("/root/head/user/loginName"), "张三");

    // The answer is encoded the same way and, once decoded, is GBK text, so it is converted to
    // UTF-8 before the searches below.
    FakeCodecResult answer = fakeDecodeReply(returnText(res->body), kKey);
    ASSERT_TRUE(answer.ok) << answer.error;
    std::string utf8;
    ASSERT_TRUE(fakeGbkToUtf8(answer.text, &utf8));
    EXPECT_NE(utf8.find("<replyMsg>成功</replyMsg>"), std::string::npos);
    EXPECT_NE(utf8.find("<sessionId>S-1</sessionId>"), std::string::npos);
    EXPECT_NE(utf8.find("<createTime>1700000000123</createTime>"), std::string::npos);
}

TEST(FakePlatformServer, ScriptedFailuresQueueAndController)
{
    FakePlatformServer server;
    FakeReply fault;
    fault.answer = FakeAnswer::Fault;
    FakeReply ok;
    // Two answers queued for the same pair are used in order, one per request.
    server.enqueue("h", "a", fault);
    server.enqueue("h", "a", ok);

    std::string plain = "<root><head><service><handler>h</handler><action>a</action></service></head></root>";
    httplib::Client client(server.baseUrl());
    auto first = client.Post("/services/CoreService", soapInvoke(plain, ""), "text/xml");
    auto second = client.Post("/services/CoreService", soapInvoke(plain, ""), "text/xml");
    auto third = client.Post("/services/CoreService", soapInvoke(plain, ""), "text/xml");
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->status, 500);
    EXPECT_NE(first->body.find("faultstring"), std::string::npos);
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(third->status, 200) << "the last queued answer stays";

    FakeReply dropped;
    dropped.answer = FakeAnswer::Drop;
    // script replaces whatever is queued. The next request gets a dropped connection, so Post
    // gives an empty result instead of a status.
    server.script("h", "a", dropped);
    EXPECT_FALSE(client.Post("/services/CoreService", soapInvoke(plain, ""), "text/xml"));

    FakeReply controller;
    controller.replyCode = "7";
    controller.replyMsg = "bad";
    controller.setCookie = "JSESSIONID=abc; Path=/";
    server.script("halvex.AccountService", "list", controller);
    // On the controller path the handler and action come from the sid query, split at the colon.
    // The body is plain XML rather than a SOAP envelope, and field() reads it directly.
    auto posted = client.Post("/xmlController.do?sid=halvex.AccountService:list",
                              "<request><a>1</a></request>", "text/xml");
    ASSERT_TRUE(posted);
    EXPECT_NE(posted->body.find("<replyCode>7</replyCode>"), std::string::npos);
    EXPECT_EQ(posted->get_header_value("Set-Cookie"), "JSESSIONID=abc; Path=/");
    EXPECT_EQ(server.lastRequest().field("/request/a"), "1");
    EXPECT_EQ(server.lastRequest().action, "list");
}

TEST(FakePlatformServer, GateHoldsTheAnswerUntilReleased)
{
    FakePlatformServer server;
    FakeReply held;
    held.gate = "g";
    // An empty action matches a request whose head names only the handler, as the plain text below
    // does.
    server.script("h", "", held);
    std::string plain = "<root><head><service><handler>h</handler></service></head></root>";
    std::thread caller([&] {
        httplib::Client client(server.baseUrl());
        auto res = client.Post("/services/CoreService", soapInvoke(plain, ""), "text/xml");
        EXPECT_TRUE(res && res->status == 200);
    });
    // Release the gate only after the server holds the request. Joining the caller afterwards
    // makes its expectation run before the server is destroyed.
    ASSERT_TRUE(server.waitForRequests(1));
    server.releaseGate("g");
    caller.join();
}

TEST(FakePlatformServer, TlsTwinIsTrustedThroughItsCaFile)
{
    // With tls set, the server has its own certificate authority and writes it to caFile.
    FakePlatformServer server(FakeServerOptions{.tls = true});
    ASSERT_FALSE(server.caFile().empty());
    FakeHttpReply pong;
    pong.body = "pong";
    server.serve("/ping", pong);

    httplib::SSLClient trusting("127.0.0.1", server.port());
    trusting.set_ca_cert_path(server.caFile().c_str());
    trusting.enable_server_certificate_verification(true);
    auto res = trusting.Get("/ping");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "pong");

    httplib::SSLClient plain("127.0.0.1", server.port());
    plain.enable_server_certificate_verification(true);
    // Without the CA file the same verification fails the handshake, so Get returns no result.
    EXPECT_FALSE(plain.Get("/ping")) << "an unknown certificate must not verify";
}
