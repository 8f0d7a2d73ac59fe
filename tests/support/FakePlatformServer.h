#pragma once

// A stand-in for the platform's servers: a real HTTP/1.1 server (or its TLS twin) on 127.0.0.1 with an
// ephemeral port. It serves the SOAP ports ("/services/<Port>", operation "invoke" of "CoreService" and
// any other port or operation a test hands a handler for) and the XML controller ("/xmlController.do"),
// answers as each test scripts it per service handler and action, and records every request decoded
// with its own codec (FakePlatformCodec.h).
//
// Typical use:
//   FakePlatformServer server;                      // or FakePlatformServer server({.tls = true});
//   FakeReply ok;  ok.sessionId = "S1";  ok.createTime = 1700000000000;
//   server.script("halvex.securityService", "loginCheck", ok);
//   ... point the client at server.baseUrl() ...
//   EXPECT_EQ(server.lastRequest().field("/root/head/user/loginName"), "zhangsan");

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace halvex::test {

enum class FakeAnswer
{
    Reply,       // the scripted reply document
    EmptyReturn, // a SOAP reply whose return value is the empty text (the client sees no answer)
    NilReturn,   // a SOAP reply whose return value is xsi:nil
    Garbage,     // status 200 with a body that is neither a SOAP envelope nor a reply
    Drop,        // the connection closes halfway through the reply body
    HttpError,   // status httpStatus with an HTML page
    Fault,       // a SOAP fault (status 500) carrying faultString
};

struct FakeReply
{
    FakeAnswer answer = FakeAnswer::Reply;
    std::string replyCode = "0";
    std::string replyMsg;     // UTF-8
    std::string sessionId;    // head/service/sessionId when not empty
    long long createTime = 0; // head/createTime when not 0
    std::string bodyXml;      // UTF-8 XML placed inside <body> (SOAP) or after the service item (controller)
    std::optional<std::string>
        plainXml; // the whole plain reply text (UTF-8) instead of one built from the fields
    std::optional<std::string> wireText; // the return value exactly as sent, past the codec (damaged replies)
    bool gbkReply = true;                // the encoded SOAP reply carries GBK bytes (else UTF-8)
    bool paddedInnerBase64 = false;
    bool multiRef = false; // the return value travels as an href to a multiRef element
    int httpStatus = 500;  // for HttpError
    std::string faultString = "fake fault";
    std::string setCookie; // a Set-Cookie header value, e.g. "JSESSIONID=abc; Path=/"
    std::chrono::milliseconds delay{0};
    std::string gate; // the answer waits until releaseGate(gate) (or the server stops)
    // When set: the SOAP return value is that many Base64 letters, written out as they are sent (a
    // reply larger than anyone should hold), with a Content-Length or, when streamed, in chunks
    // without one.
    size_t oversizedReturnBytes = 0;
    bool streamed = false;
    // When paceBytes is set: the SOAP reply goes out paceBytes at a time, one piece every paceEvery (a
    // slow but live server); after stallAfterBytes it goes silent until the server stops (at most 30 s),
    // then drops the connection.
    size_t paceBytes = 0;
    std::chrono::milliseconds paceEvery{0};
    size_t stallAfterBytes = SIZE_MAX;
};

struct FakeRequest
{
    std::string method;
    std::string path;      // "/services/CoreService", "/xmlController.do"
    std::string query;     // raw query text after "?"
    std::string port;      // SOAP port name taken from the path ("CoreService")
    std::string operation; // SOAP operation ("invoke")
    std::vector<std::pair<std::string, std::string>> soapArgs; // argument element name and text, in order
    std::map<std::string, std::string> headers;                // names in lower case
    std::string body;                                          // the HTTP body as received
    std::string wireText; // first SOAP argument, or the posted text of the controller
    std::string param;    // second argument of invoke ("ENCRYPT:DES;COMPRESS:ZIP")
    bool encoded = false; // the request carried the DES/ZIP form
    bool decoded = false; // the plain document was recovered
    std::string decodeError;
    std::string xml;     // the plain request document, UTF-8
    std::string handler; // head/service/handler (or the sid's handler part)
    std::string action;
    std::string sessionId;

    // Text of the first node the XPath expression selects in the plain document; empty when none.
    std::string field(const std::string &xpath) const;
    // Number of nodes the XPath expression selects (0 when the document does not parse).
    int count(const std::string &xpath) const;
    std::string header(const std::string &name) const;
};

// What a SOAP port's handler answers: the return value's text, or a record written as it is, or a
// fault, or an HTTP error page.
struct FakeSoapAnswer
{
    std::string text;      // the return value's text (escaped, typed xsd:string)
    std::string recordXml; // when set: the return element's content as written (a record's elements, items)
    std::string fault;     // when set: a SOAP fault with this string
    int httpStatus = 200;  // another status: an HTML error page
};

// Scripted answer of a plain route (downloads, feeds, pages).
struct FakeHttpReply
{
    int status = 200;
    std::string body;
    std::string contentType = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};
    std::string gate;
};

struct FakeServerOptions
{
    bool tls = false;
    std::string serviceKey = "TESTKEY8";
};

class FakePlatformServer
{
public:
    FakePlatformServer();
    explicit FakePlatformServer(FakeServerOptions options);
    ~FakePlatformServer();
    FakePlatformServer(const FakePlatformServer &) = delete;
    FakePlatformServer &operator=(const FakePlatformServer &) = delete;

    std::string baseUrl() const; // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>"
    int port() const { return m_port; }
    std::string
    caFile() const; // PEM of the TLS twin's certificate, to be trusted by the client; empty without TLS
    const std::string &serviceKey() const { return m_options.serviceKey; }

    // Replaces what (handler, action) answers; an empty action stands for every action of the handler.
    void script(const std::string &handler, const std::string &action, FakeReply reply);
    // Queues answers: each request takes the front one, the last one stays for every later request.
    void enqueue(const std::string &handler, const std::string &action, FakeReply reply);
    // Answer of everything not scripted (by default a reply with code "0").
    void setDefaultReply(FakeReply reply);
    // Any SOAP port and operation: the handler returns the text of the return value. The request's
    // envelope is its plain document (`field` reads it).
    void setSoapHandler(const std::string &port, const std::string &operation,
                        std::function<std::string(const FakeRequest &)> handler);
    // The same with a whole answer: records, faults and HTTP errors.
    void setSoapHandler(const std::string &port, const std::string &operation,
                        std::function<FakeSoapAnswer(const FakeRequest &)> handler);
    // A plain route for GET or POST of exactly this path.
    void serve(const std::string &path, FakeHttpReply reply);

    std::vector<FakeRequest> requests() const;
    FakeRequest lastRequest() const;
    size_t requestCount() const;
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void clearRequests();

    void releaseGate(const std::string &gate);

    // A base address on which nothing listens (connection refused).
    static std::string refusedUrl();

private:
    void handleSoap(const httplib::Request &req, httplib::Response &res);
    void handleController(const httplib::Request &req, httplib::Response &res);
    void handlePlain(const httplib::Request &req, httplib::Response &res);
    FakeReply replyFor(const std::string &handler, const std::string &action);
    void record(const FakeRequest &request);
    void waitBeforeAnswer(std::chrono::milliseconds delay, const std::string &gate);
    void answerPaced(std::string body, const FakeReply &reply, httplib::Response &res);
    std::string buildReplyDocument(const FakeReply &reply, const FakeRequest &request) const;

    FakeServerOptions m_options;
    TempDir m_dir;
    std::string m_caFile;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::vector<FakeRequest> m_requests;
    std::map<std::pair<std::string, std::string>, std::deque<FakeReply>> m_scripts;
    FakeReply m_default;
    std::map<std::pair<std::string, std::string>, std::function<FakeSoapAnswer(const FakeRequest &)>>
        m_soapHandlers;
    std::map<std::string, FakeHttpReply> m_routes;
    std::map<std::string, bool> m_openGates;
};

} // namespace halvex::test
