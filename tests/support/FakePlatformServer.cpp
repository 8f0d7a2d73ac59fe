/*
 * Runs an in-process HTTP or HTTPS server on a loopback port that plays the platform's SOAP
 * service, its XML controller and plain routes for tests. The constructor registers three handlers
 * and starts the accept loop on its own thread. Each handler turns the HTTP request into a
 * FakeRequest, records it, and picks an answer from what the test set up: scripts keyed by handler
 * and action, SOAP handlers keyed by port and operation, or routes keyed by path. It then writes
 * that answer, either normal or deliberately broken. One mutex guards all of that state and the
 * request list, and one condition variable wakes waiters on new requests, opened gates and
 * shutdown. The destructor raises the stopping flag before stopping the server, so delayed, gated
 * and paced answers let their threads go.
 */
#include "support/FakePlatformServer.h"

#include "support/FakePlatformCodec.h"

#include <httplib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace halvex::test {

namespace {

const char *const kSoapEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
const char *const kSoapEncNs = "http://schemas.xmlsoap.org/soap/encoding/";

// Lowercases byte by byte through unsigned char, so bytes above 127 never reach tolower as
// negative values; header names are stored and looked up in this form.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Escapes the four characters that matter in element text and in double-quoted attribute values,
// which are the only places this file puts escaped text; every other byte, including non-ASCII
// UTF-8, passes through unchanged.
std::string escapeXml(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Owns a parsed libxml2 document and frees it on scope exit; doc stays null for empty text and for
// text that does not parse, and each user in this file checks it before use. Copying is deleted so
// the document is freed exactly once.
struct XmlDoc
{
    explicit XmlDoc(const std::string &text)
    {
        // Empty text is skipped rather than parsed. The flags keep libxml2 off the network,
        // silence its error output and read the bytes as UTF-8 whatever the declaration says.
        if (!text.empty())
            doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                    XML_PARSE_IGNORE_ENC);
    }
    ~XmlDoc()
    {
        if (doc)
            xmlFreeDoc(doc);
    }
    XmlDoc(const XmlDoc &) = delete;
    XmlDoc &operator=(const XmlDoc &) = delete;
    xmlDocPtr doc = nullptr;
};

// Returns the concatenated text of the node and all its descendants, so an element with child
// elements yields all their text run together; a null result becomes the empty string.
std::string nodeText(xmlNodePtr node)
{
    xmlChar *content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char *>(content) : "";
    xmlFree(content);
    return text;
}

// With ns given, only an attribute in that namespace URI matches, whatever prefix the request
// used; a missing attribute gives the empty string.
std::string attribute(xmlNodePtr node, const char *name, const char *ns = nullptr)
{
    xmlChar *value = ns ? xmlGetNsProp(node, BAD_CAST name, BAD_CAST ns) : xmlGetProp(node, BAD_CAST name);
    std::string text = value ? reinterpret_cast<const char *>(value) : "";
    xmlFree(value);
    return text;
}

// libxml2 keeps the prefix apart from the name, so this is the unprefixed name and the comparisons
// below ignore which prefix a request chose. The node must not be null.
std::string localName(xmlNodePtr node)
{
    return reinterpret_cast<const char *>(node->name);
}

// Accepts a null node and then returns null, as childNamed does, so lookups can be chained without
// checks in between; text, comment and whitespace nodes are skipped.
xmlNodePtr firstElement(xmlNodePtr node)
{
    for (xmlNodePtr c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            return c;
    return nullptr;
}

// First child element with this local name in document order; later siblings of the same name are
// never reached.
xmlNodePtr childNamed(xmlNodePtr node, const std::string &name)
{
    for (xmlNodePtr c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && localName(c) == name)
            return c;
    return nullptr;
}

// Parses the XML afresh on each call, evaluates the expression over the whole document and hands
// the result object to fn; fallback, of fn's own return type, comes back when the text does not
// parse or the expression fails to evaluate.
template <typename Fn>
auto withXPath(const std::string &xml, const std::string &xpath, Fn fn, decltype(fn(nullptr)) fallback)
{
    XmlDoc doc(xml);
    if (!doc.doc)
        return fallback;
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc.doc);
    xmlXPathObjectPtr obj = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), ctx);
    auto result = obj ? fn(obj) : fallback;
    xmlXPathFreeObject(obj);
    xmlXPathFreeContext(ctx);
    return result;
}

// Copies handler, action and sessionId from head/service under the root of the plain request
// document; any missing level leaves the fields empty because the child lookups pass null along.
// The root's own name is not checked.
void fillHeadFields(FakeRequest &r)
{
    XmlDoc doc(r.xml);
    xmlNodePtr root = doc.doc ? xmlDocGetRootElement(doc.doc) : nullptr;
    xmlNodePtr service = childNamed(childNamed(root, "head"), "service");
    auto text = [&](const char *name) {
        xmlNodePtr node = childNamed(service, name);
        return node ? nodeText(node) : std::string();
    };
    r.handler = text("handler");
    r.action = text("action");
    r.sessionId = text("sessionId");
}

// A self-signed certificate for 127.0.0.1 and localhost, made fresh for each TLS server.
struct TlsIdentity
{
    X509 *cert = nullptr;
    EVP_PKEY *key = nullptr;
    // Frees whatever was made, also after a makeTlsIdentity that threw; the OpenSSL free functions
    // accept null.
    ~TlsIdentity()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

// Fills id with a fresh P-256 key and a certificate signed by that same key, usable both as the
// server certificate and as the CA the client trusts. Throws on key or signing failure, with id
// still owning what was made.
void makeTlsIdentity(TlsIdentity &id)
{
    id.key = EVP_EC_gen("P-256");
    id.cert = X509_new();
    if (!id.key || !id.cert)
        throw std::runtime_error("fake server: cannot make a key");
    // The value 2 selects X.509 v3, which the extensions below need.
    X509_set_version(id.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(id.cert), static_cast<long>(std::time(nullptr)));
    // Valid from an hour ago to a day ahead, so a small clock difference cannot make the
    // certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(id.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(id.cert), 86400);
    X509_set_pubkey(id.cert, id.key);
    X509_NAME *name = X509_get_subject_name(id.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"),
                               -1, -1, 0);
    // Issuer equals subject: the certificate is self-signed.
    X509_set_issuer_name(id.cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are both this certificate, so extensions that refer to the issuer resolve
    // against itself.
    X509V3_set_ctx(&ctx, id.cert, id.cert, nullptr, nullptr, 0);
    // The alternative names cover both ways a client may name the server; CA:TRUE and keyCertSign
    // let the same certificate be trusted as a root.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                              std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(id.cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (!X509_sign(id.cert, id.key, EVP_sha256()))
        throw std::runtime_error("fake server: cannot sign the certificate");
}

} // namespace

// A string-valued expression such as string(/root/head/service/action) returns its value directly;
// a node-set gives the text of its first node; numbers, booleans, empty sets and unparsable
// documents give the empty string.
std::string FakeRequest::field(const std::string &xpath) const
{
    return withXPath(
        xml, xpath,
        [](xmlXPathObjectPtr obj) -> std::string {
            if (obj->type == XPATH_STRING)
                return reinterpret_cast<const char *>(obj->stringval);
            if (obj->type != XPATH_NODESET || !obj->nodesetval || obj->nodesetval->nodeNr == 0)
                return {};
            return nodeText(obj->nodesetval->nodeTab[0]);
        },
        std::string());
}

// Only node-set results are counted: count(/root/body/item) evaluates to a number and so returns 0
// here, while /root/body/item returns how many item elements there are.
int FakeRequest::count(const std::string &xpath) const
{
    return withXPath(
        xml, xpath,
        [](xmlXPathObjectPtr obj) -> int {
            return obj->type == XPATH_NODESET && obj->nodesetval ? obj->nodesetval->nodeNr : 0;
        },
        0);
}

// Case-insensitive because recordOf stores every header name lowercased; an absent header gives
// the empty string.
std::string FakeRequest::header(const std::string &name) const
{
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

FakePlatformServer::FakePlatformServer() : FakePlatformServer(FakeServerOptions{}) {}

FakePlatformServer::FakePlatformServer(FakeServerOptions options) : m_options(std::move(options))
{
    // With TLS the certificate goes to a PEM file in the server's temporary directory for clients
    // to trust; the key stays in memory only.
    if (m_options.tls) {
        TlsIdentity id;
        makeTlsIdentity(id);
        m_caFile = (m_dir.path() / "fake-server-ca.pem").string();
        FILE *f = std::fopen(m_caFile.c_str(), "w");
        // The file is written before any server or thread exists, so a failure here throws with
        // nothing to stop.
        if (!f || !PEM_write_X509(f, id.cert))
            throw std::runtime_error("fake server: cannot write the certificate");
        std::fclose(f);
        m_server = std::make_unique<httplib::SSLServer>(id.cert, id.key);
    } else {
        m_server = std::make_unique<httplib::Server>();
    }

    // A kept-alive connection holds a server thread until it times out, and stop() waits for it.
    m_server->set_keep_alive_timeout(1);
    // As a production server, keep a connection for many requests (cpp-httplib closes after five).
    m_server->set_keep_alive_max_count(100);
    // Headers and body go out in separate writes; Nagle would hold the body back for an ACK.
    m_server->set_tcp_nodelay(true);
    // cpp-httplib tries the routes of one method in registration order, so the SOAP and controller
    // routes must come before the catch-all patterns; this capture group becomes
    // FakeRequest::port.
    m_server->Post(R"(/services/([A-Za-z0-9_]+))",
                   [this](const httplib::Request &req, httplib::Response &res) { handleSoap(req, res); });
    m_server->Post("/xmlController.do", [this](const httplib::Request &req, httplib::Response &res) {
        handleController(req, res);
    });
    m_server->Get(".*",
                  [this](const httplib::Request &req, httplib::Response &res) { handlePlain(req, res); });
    m_server->Post(".*",
                   [this](const httplib::Request &req, httplib::Response &res) { handlePlain(req, res); });

    // cpp-httplib binds an ephemeral port and returns it, or a negative value on failure.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("fake server: cannot bind a loopback port");
    // The socket listens from here on; connections queue until the accept loop runs.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() does nothing before the accept loop runs, so a server destroyed at once would
    // leave its thread in accept() for good: return only once the loop is running.
    for (int i = 0; i < 10000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Sets m_stopping and wakes every waiter first, so handler threads held by a delay, a gate or a
// paced reply return; only then does stop() end the accept loop, and the join waits for the
// listening thread.
FakePlatformServer::~FakePlatformServer()
{
    {
        std::scoped_lock lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string FakePlatformServer::baseUrl() const
{
    return std::string(m_options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

std::string FakePlatformServer::caFile() const
{
    return m_caFile;
}

// Replaces any queue for this key with a single reply, which then answers every request for it.
void FakePlatformServer::script(const std::string &handler, const std::string &action, FakeReply reply)
{
    std::scoped_lock lock(m_mutex);
    m_scripts[{handler, action}] = {std::move(reply)};
}

// Appends to the key's queue; replyFor pops only while more than one reply remains. Example:
// enqueue A then B, and successive requests get A, B, B, B.
void FakePlatformServer::enqueue(const std::string &handler, const std::string &action, FakeReply reply)
{
    std::scoped_lock lock(m_mutex);
    m_scripts[{handler, action}].push_back(std::move(reply));
}

void FakePlatformServer::setDefaultReply(FakeReply reply)
{
    std::scoped_lock lock(m_mutex);
    m_default = std::move(reply);
}

// Wraps the text handler into a whole-answer handler with status 200 and no fault, so handleSoap
// sees one kind of handler; a later call for the same port and operation replaces the earlier one.
void FakePlatformServer::setSoapHandler(const std::string &port, const std::string &operation,
                                        std::function<std::string(const FakeRequest &)> handler)
{
    setSoapHandler(port, operation, [handler = std::move(handler)](const FakeRequest &r) {
        FakeSoapAnswer answer;
        answer.text = handler(r);
        return answer;
    });
}

void FakePlatformServer::setSoapHandler(const std::string &port, const std::string &operation,
                                        std::function<FakeSoapAnswer(const FakeRequest &)> handler)
{
    std::scoped_lock lock(m_mutex);
    m_soapHandlers[{port, operation}] = std::move(handler);
}

// Keyed by the exact path without query string; a second call for the same path replaces the
// reply.
void FakePlatformServer::serve(const std::string &path, FakeHttpReply reply)
{
    std::scoped_lock lock(m_mutex);
    m_routes[path] = std::move(reply);
}

// Returns a copy taken under the lock, so the test can read it while handler threads keep
// recording.
std::vector<FakeRequest> FakePlatformServer::requests() const
{
    std::scoped_lock lock(m_mutex);
    return m_requests;
}

// An empty FakeRequest when nothing was recorded since construction or the last clearRequests.
FakeRequest FakePlatformServer::lastRequest() const
{
    std::scoped_lock lock(m_mutex);
    return m_requests.empty() ? FakeRequest{} : m_requests.back();
}

size_t FakePlatformServer::requestCount() const
{
    std::scoped_lock lock(m_mutex);
    return m_requests.size();
}

// Waits until the total recorded since the last clearRequests reaches count, not for count new
// ones; returns false when the timeout passes first. record notifies m_changed after each request.
bool FakePlatformServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

void FakePlatformServer::clearRequests()
{
    std::scoped_lock lock(m_mutex);
    m_requests.clear();
}

// A released gate stays open: nothing resets m_openGates, so every later answer naming the same
// gate passes at once.
void FakePlatformServer::releaseGate(const std::string &gate)
{
    {
        std::scoped_lock lock(m_mutex);
        m_openGates[gate] = true;
    }
    m_changed.notify_all();
}

std::string FakePlatformServer::refusedUrl()
{
    // Bind an ephemeral port and close it again: nothing listens there afterwards.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 1;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return "http://127.0.0.1:" + std::to_string(port);
}

// Looks for the exact (handler, action) key first, then (handler, empty action) as the
// handler-wide script, skipping empty queues. The front reply is copied and popped only if another
// follows, so the last queued reply repeats; otherwise a copy of m_default answers.
FakeReply FakePlatformServer::replyFor(const std::string &handler, const std::string &action)
{
    std::scoped_lock lock(m_mutex);
    for (const auto &key : {std::pair{handler, action}, std::pair{handler, std::string()}}) {
        auto it = m_scripts.find(key);
        if (it == m_scripts.end() || it->second.empty())
            continue;
        FakeReply reply = it->second.front();
        if (it->second.size() > 1)
            it->second.pop_front();
        return reply;
    }
    return m_default;
}

// Notifies after releasing the lock so woken waiters can take it at once.
void FakePlatformServer::record(const FakeRequest &request)
{
    {
        std::scoped_lock lock(m_mutex);
        m_requests.push_back(request);
    }
    m_changed.notify_all();
}

// The delay ends early when the server stops; then a named gate blocks, with no time limit, until
// releaseGate opens it or the server stops. Both waits release m_mutex while sleeping, and looking
// up an unknown gate inserts it as closed.
void FakePlatformServer::waitBeforeAnswer(std::chrono::milliseconds delay, const std::string &gate)
{
    std::unique_lock lock(m_mutex);
    if (delay.count() > 0)
        m_changed.wait_for(lock, delay, [&] { return m_stopping; });
    if (!gate.empty())
        m_changed.wait(lock, [&] { return m_stopping || m_openGates[gate]; });
}

// plainXml is returned verbatim and overrides every other field. Otherwise the head echoes the
// request's handler and action, sessionId and createTime appear only when set, and bodyXml is
// inserted unescaped because it is already XML.
std::string FakePlatformServer::buildReplyDocument(const FakeReply &reply, const FakeRequest &request) const
{
    if (reply.plainXml)
        return *reply.plainXml;
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root identity=\"\" version=\"1.0\"><head><service>";
    xml += "<handler>" + escapeXml(request.handler) + "</handler>";
    xml += "<handleTime></handleTime>";
    xml += "<action>" + escapeXml(request.action) + "</action>";
    xml += "<replyCode>" + escapeXml(reply.replyCode) + "</replyCode>";
    xml += "<replyMsg>" + escapeXml(reply.replyMsg) + "</replyMsg>";
    xml += "<synchronize>true</synchronize>";
    if (!reply.sessionId.empty())
        xml += "<sessionId>" + escapeXml(reply.sessionId) + "</sessionId>";
    xml += "</service>";
    if (reply.createTime != 0)
        xml += "<createTime>" + std::to_string(reply.createTime) + "</createTime>";
    xml += "</head><body>" + reply.bodyXml + "</body></root>";
    return xml;
}

namespace {

// What every recorded request keeps of the HTTP exchange.
FakeRequest recordOf(const httplib::Request &req)
{
    FakeRequest r;
    r.method = req.method;
    r.path = req.path;
    r.body = req.body;
    // Names are lowercased for header(); with a repeated header the last one in cpp-httplib's
    // order wins.
    for (const auto &[name, value] : req.headers)
        r.headers[lower(name)] = value;
    // The query is rebuilt from the parsed parameters, which cpp-httplib keeps decoded in a map
    // ordered by name: ?b=2&a=1 is recorded as a=1&b=2.
    for (const auto &[name, value] : req.params)
        r.query += (r.query.empty() ? "" : "&") + name + "=" + value;
    return r;
}

// Writes only the three broken kinds; any other answer leaves res untouched.
void answerBroken(FakeAnswer answer, int httpStatus, httplib::Response &res)
{
    if (answer == FakeAnswer::Garbage) {
        res.status = 200;
        // The length is passed explicitly so the literal's control bytes are kept exactly as
        // written.
        res.set_content(std::string("\x01\x02not a reply\xff<<<", 17), "text/xml; charset=utf-8");
    } else if (answer == FakeAnswer::HttpError) {
        res.status = httpStatus;
        res.set_content("<html><body>error</body></html>", "text/html");
    } else if (answer == FakeAnswer::Drop) {
        // Promise more than is ever written; the server closes the connection mid-body.
        res.set_content_provider(4096, "text/xml; charset=utf-8",
                                 [](size_t offset, size_t, httplib::DataSink &sink) {
                                     // Only the first call writes, 38 bytes; returning false on
                                     // the next call makes cpp-httplib abandon the response with
                                     // 4058 of the promised 4096 bytes unsent.
                                     if (offset == 0)
                                         sink.write("<?xml version=\"1.0\"?><soapenv:Envelope", 38);
                                     return offset == 0;
                                 });
    }
}

// Head, Letters Base64 letters and Tail, made piece by piece as the client takes them, so the server holds
// none of it; a client that stops reading ends the transfer.
void answerOversized(std::string Head, std::string Tail, size_t Letters, bool Streamed,
                     httplib::Response &res)
{
    // Generates the body on demand: at(offset) returns the rest of head, then a run of at most 64
    // KiB of 'A', then the rest of tail, and an empty view past the end. Example: head 100, 200000
    // letters, tail 50: offsets 0, 100, 65636, 131172 and 196708 yield 100, 65536, 65536, 65536
    // and 3392 bytes, then 200100 yields the tail and 200150 nothing.
    struct Body
    {
        std::string head, tail;
        size_t letters;
        std::string block = std::string(64 * 1024, 'A');
        size_t size() const { return head.size() + letters + tail.size(); }
        // The bytes from Offset on, at most one block.
        std::string_view at(size_t offset) const
        {
            if (offset < head.size())
                return std::string_view(head).substr(offset);
            if (offset < head.size() + letters)
                return std::string_view(block).substr(0,
                                                      std::min(block.size(), head.size() + letters - offset));
            return std::string_view(tail).substr(std::min(tail.size(), offset - head.size() - letters));
        }
    };
    // Shared ownership keeps the body alive for as long as cpp-httplib holds the provider copies.
    auto body = std::make_shared<Body>(Body{std::move(Head), std::move(Tail), Letters});
    res.status = 200;
    // With a known length, cpp-httplib calls the provider with the offset reached so far; a failed
    // write ends the transfer.
    if (!Streamed) {
        res.set_content_provider(body->size(), "text/xml; charset=utf-8",
                                 [body](size_t offset, size_t, httplib::DataSink &sink) {
                                     const std::string_view part = body->at(offset);
                                     return sink.write(part.data(), part.size());
                                 });
        return;
    }
    // The chunked provider counts what it has handed over itself and calls done() once at() comes
    // back empty, which ends the chunk stream.
    auto sent = std::make_shared<size_t>(0);
    res.set_chunked_content_provider("text/xml; charset=utf-8",
                                     [body, sent](size_t, httplib::DataSink &sink) {
                                         const std::string_view part = body->at(*sent);
                                         if (part.empty()) {
                                             sink.done();
                                             return true;
                                         }
                                         *sent += part.size();
                                         return sink.write(part.data(), part.size());
                                     });
}

// Status 500 with a SOAP 1.1 fault whose faultcode is Server; only the fault string is escaped.
void answerFault(const std::string &faultString, httplib::Response &res)
{
    res.status = 500;
    res.set_content(
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope xmlns:soapenv=\"") +
            kSoapEnvNs + "\"><soapenv:Body><soapenv:Fault><faultcode>soapenv:Server</faultcode>" +
            "<faultstring>" + escapeXml(faultString) +
            "</faultstring></soapenv:Fault></soapenv:Body></soapenv:Envelope>",
        "text/xml; charset=utf-8");
}

} // namespace

// Handles every /services/<Port> POST. It parses the envelope into the operation and its
// arguments, then answers through a test's handler for (port, operation) if there is one.
// Otherwise only CoreService invoke is answered, through the scripted replies and the codec, and
// any other operation gets an HTML 500. Each request is recorded before any waiting, so a test
// sees it while the answer is held.
void FakePlatformServer::handleSoap(const httplib::Request &req, httplib::Response &res)
{
    FakeRequest r = recordOf(req);
    r.port = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();

    std::string operationNs;
    {
        // Any root named Envelope with a Body child counts, whatever its namespace; the document
        // is freed when this block ends.
        XmlDoc envelope(req.body);
        xmlNodePtr root = envelope.doc ? xmlDocGetRootElement(envelope.doc) : nullptr;
        xmlNodePtr body = root && localName(root) == "Envelope" ? childNamed(root, "Body") : nullptr;
        // The first element inside Body is taken as the operation, and its element children as the
        // arguments in order.
        xmlNodePtr op = firstElement(body);
        if (op) {
            r.operation = localName(op);
            operationNs = op->ns ? reinterpret_cast<const char *>(op->ns->href) : "";
            for (xmlNodePtr arg = op->children; arg; arg = arg->next) {
                if (arg->type != XML_ELEMENT_NODE)
                    continue;
                std::string text;
                std::string href = attribute(arg, "href");
                // An argument with xsi:nil="true" records empty text.
                if (attribute(arg, "nil", "http://www.w3.org/2001/XMLSchema-instance") == "true") {
                    text.clear();
                } else if (!href.empty() && href[0] == '#') {
                    for (xmlNodePtr ref = body->children; ref; ref = ref->next)
                        if (ref->type == XML_ELEMENT_NODE && attribute(ref, "id") == href.substr(1))
                            text = nodeText(ref);
                } else {
                    text = nodeText(arg);
                }
                r.soapArgs.emplace_back(localName(arg), text);
            }
        }
    }
    // The first argument becomes the wire text and the second the parameter string, the order
    // invoke uses.
    if (!r.soapArgs.empty())
        r.wireText = r.soapArgs[0].second;
    if (r.soapArgs.size() > 1)
        r.param = r.soapArgs[1].second;

    // The handler is copied under the lock and called without it, so a slow handler holds up no
    // other request.
    std::function<FakeSoapAnswer(const FakeRequest &)> custom;
    {
        std::scoped_lock lock(m_mutex);
        auto it = m_soapHandlers.find({r.port, r.operation});
        if (it != m_soapHandlers.end())
            custom = it->second;
    }

    std::string returnText;
    std::string returnXml;
    FakeReply reply;
    if (custom) {
        // Custom handlers see the whole envelope as the plain document, so field() paths start at
        // the Envelope element.
        r.xml = req.body;
        r.decoded = true;
        record(r);
        FakeSoapAnswer answer = custom(r);
        // A non-200 status wins over a fault. With neither, the default-constructed reply leads
        // below to a plain string return of text, or to recordXml written unescaped when that is
        // set.
        if (answer.httpStatus != 200) {
            answerBroken(FakeAnswer::HttpError, answer.httpStatus, res);
            return;
        }
        if (!answer.fault.empty()) {
            answerFault(answer.fault, res);
            return;
        }
        returnText = std::move(answer.text);
        returnXml = std::move(answer.recordXml);
    } else {
        if (r.port != "CoreService" || r.operation != "invoke") {
            record(r);
            res.status = 500;
            res.set_content("<html><body>no such operation</body></html>", "text/html");
            return;
        }
        // The DES form is recognised by its marker in the parameter string; the decoded bytes must
        // also convert from GBK, otherwise the request is recorded with decoded false and a GBK
        // error.
        r.encoded = r.param.find("ENCRYPT:DES") != std::string::npos;
        if (r.encoded) {
            FakeCodecResult plain = fakeDecodeRequest(r.wireText, m_options.serviceKey);
            r.decodeError = plain.error;
            r.decoded = plain.ok && fakeGbkToUtf8(plain.text, &r.xml);
            if (plain.ok && !r.decoded)
                r.decodeError = "request text is not GBK";
        } else {
            r.xml = r.wireText;
            r.decoded = true;
        }
        // Head fields come only from a recovered document; otherwise handler and action stay empty
        // and replyFor looks up empty names.
        if (r.decoded)
            fillHeadFields(r);
        record(r);

        reply = replyFor(r.handler, r.action);
        waitBeforeAnswer(reply.delay, reply.gate);
        // The cookie is set before the broken-answer checks, so a broken answer carries it as
        // well.
        if (!reply.setCookie.empty())
            res.set_header("Set-Cookie", reply.setCookie);
        if (reply.answer == FakeAnswer::Garbage || reply.answer == FakeAnswer::HttpError ||
            reply.answer == FakeAnswer::Drop) {
            answerBroken(reply.answer, reply.httpStatus, res);
            return;
        }
        if (reply.answer == FakeAnswer::Fault) {
            answerFault(reply.faultString, res);
            return;
        }
        // wireText is sent as given, skipping the codec; without it, EmptyReturn and NilReturn
        // leave returnText empty.
        if (reply.wireText) {
            returnText = *reply.wireText;
        } else if (reply.answer == FakeAnswer::Reply) {
            std::string plain = buildReplyDocument(reply, r);
            // An encoded request gets an encoded reply, in GBK unless gbkReply is false; a plain
            // request gets the document as it is.
            if (r.encoded)
                returnText = fakeEncodeReply(reply.gbkReply ? fakeUtf8ToGbk(plain) : plain,
                                             m_options.serviceKey, reply.paddedInnerBase64);
            else
                returnText = plain;
        }
    }

    std::string env =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope xmlns:soapenv=\"") +
        kSoapEnvNs +
        "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>";
    // Names follow the operation: invoke answers with invokeResponse holding invokeReturn, in the
    // namespace the request used for the operation.
    std::string responseName = r.operation + "Response";
    std::string returnName = r.operation + "Return";
    env += "<ns1:" + responseName + " soapenv:encodingStyle=\"" + kSoapEncNs + "\" xmlns:ns1=\"" +
           escapeXml(operationNs) + "\">";
    // Precedence: nil, then raw record XML, then multiRef, then oversized, then the escaped
    // string.
    if (reply.answer == FakeAnswer::NilReturn) {
        env += "<" + returnName + " xsi:nil=\"true\"/></ns1:" + responseName + ">";
    } else if (!returnXml.empty()) {
        env += "<" + returnName + ">" + returnXml + "</" + returnName + "></ns1:" + responseName + ">";
    } else if (reply.multiRef) {
        env += "<" + returnName + " href=\"#id0\"/></ns1:" + responseName + ">";
        env += std::string("<multiRef id=\"id0\" soapenc:root=\"0\" soapenv:encodingStyle=\"") + kSoapEncNs +
               "\" xsi:type=\"xsd:string\" xmlns:soapenc=\"" + kSoapEncNs + "\">" + escapeXml(returnText) +
               "</multiRef>";
    } else if (reply.oversizedReturnBytes > 0) {
        // The envelope built so far becomes the head and the closing tags the tail; this path
        // returns before pacing, so paceBytes has no effect on an oversized reply.
        env += "<" + returnName + " xsi:type=\"xsd:string\">";
        answerOversized(std::move(env),
                        "</" + returnName + "></ns1:" + responseName + "></soapenv:Body></soapenv:Envelope>",
                        reply.oversizedReturnBytes, reply.streamed, res);
        return;
    } else {
        env += "<" + returnName + " xsi:type=\"xsd:string\">" + escapeXml(returnText) + "</" + returnName +
               "></ns1:" + responseName + ">";
    }
    env += "</soapenv:Body></soapenv:Envelope>";
    res.status = 200;
    // Only a scripted reply can set paceBytes; otherwise the envelope is sent whole.
    if (reply.paceBytes > 0) {
        answerPaced(std::move(env), reply, res);
        return;
    }
    res.set_content(env, "text/xml; charset=utf-8");
}

// Serves the body through a provider called again for each offset reached: the first piece goes at
// once, each later one after paceEvery. Once stallAfterBytes have gone, it waits up to 30 s (less
// if the server stops) and returns false, dropping the connection. Example: 1000 bytes, paceBytes
// 300, stallAfterBytes 500 send 300 bytes, then 200 after one interval, then stall.
void FakePlatformServer::answerPaced(std::string body, const FakeReply &reply, httplib::Response &res)
{
    auto text = std::make_shared<std::string>(std::move(body));
    const size_t piece = reply.paceBytes, stallAfter = reply.stallAfterBytes;
    const std::chrono::milliseconds every = reply.paceEvery;
    res.set_content_provider(
        text->size(), "text/xml; charset=utf-8",
        [this, text, piece, stallAfter, every](size_t offset, size_t, httplib::DataSink &sink) {
            // Waiting on m_mutex and m_changed lets the destructor's notify cut the pause short;
            // the lock is dropped before writing.
            std::unique_lock lock(m_mutex);
            if (offset >= stallAfter) {
                m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_stopping; });
                return false;
            }
            // wait_for returns true only when the server is stopping, and then the transfer ends.
            if (offset > 0 && m_changed.wait_for(lock, every, [&] { return m_stopping; }))
                return false;
            lock.unlock();
            // A piece never crosses stallAfterBytes or the end of the body.
            const size_t n = std::min({piece, text->size() - offset, stallAfter - offset});
            return sink.write(text->data() + offset, n);
        });
}

void FakePlatformServer::handleController(const httplib::Request &req, httplib::Response &res)
{
    FakeRequest r = recordOf(req);
    r.wireText = req.body;
    r.xml = req.body;
    r.decoded = true;
    std::string sid = req.get_param_value("sid");
    size_t colon = sid.find(':');
    r.handler = sid.substr(0, colon);
    r.action = colon == std::string::npos ? std::string() : sid.substr(colon + 1);
    record(r);

    FakeReply reply = replyFor(r.handler, r.action);
    waitBeforeAnswer(reply.delay, reply.gate);
    if (!reply.setCookie.empty())
        res.set_header("Set-Cookie", reply.setCookie);
    // Fault has no controller form and becomes an HTML error page; EmptyReturn and NilReturn leave
    // the response untouched.
    if (reply.answer != FakeAnswer::Reply) {
        answerBroken(reply.answer == FakeAnswer::Fault ? FakeAnswer::HttpError : reply.answer,
                     reply.httpStatus, res);
        return;
    }
    std::string text;
    // The built document carries only replyCode, replyMsg and bodyXml; sessionId and createTime
    // are not sent on this path.
    if (reply.plainXml)
        text = *reply.plainXml;
    else
        text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><items><service><replyCode>" +
               escapeXml(reply.replyCode) + "</replyCode><replyMsg>" + escapeXml(reply.replyMsg) +
               "</replyMsg></service>" + reply.bodyXml + "</items>";
    res.status = 200;
    res.set_content(text, "text/xml; charset=UTF-8");
}

// Records every request, matched or not; a path without a route gets 404 and an empty body. The
// reply is copied under the lock so the wait below does not hold the route map.
void FakePlatformServer::handlePlain(const httplib::Request &req, httplib::Response &res)
{
    record(recordOf(req));

    FakeHttpReply reply;
    {
        std::scoped_lock lock(m_mutex);
        auto it = m_routes.find(req.path);
        if (it == m_routes.end()) {
            res.status = 404;
            return;
        }
        reply = it->second;
    }
    waitBeforeAnswer(reply.delay, reply.gate);
    // Left unset for 200, so that the server answers a Range request with 206 and the slice.
    if (reply.status != 200)
        res.status = reply.status;
    // Headers are set before the content; set_content then sets Content-Type from contentType.
    for (const auto &[name, value] : reply.headers)
        res.set_header(name, value);
    res.set_content(reply.body, reply.contentType);
}

} // namespace halvex::test
