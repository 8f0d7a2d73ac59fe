#include "support/LoopbackServers.h"

#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>

namespace halvex::test {

LoopbackCertificate LoopbackCertificate::create(const std::filesystem::path &dir)
{
    std::filesystem::create_directories(dir);
    // A P-256 EC key; the same key is used as the certificate's public key and to sign it.
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *cert = X509_new();
    if (!key || !cert)
        throw std::runtime_error("certificate: out of memory");
    // The value 2 means X.509 version 3, which the extensions below require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Both bounds are given in seconds relative to now: valid from an hour ago until a day ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"),
                               -1, -1, 0);
    // The issuer is set to the subject, which makes the certificate self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject in the context, so the hash subjectKeyIdentifier
    // is computed from its own key.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    const char *exts[][2] = {{"subjectAltName", "IP:127.0.0.1,DNS:localhost"},
                             {"basicConstraints", "critical,CA:TRUE"},
                             {"keyUsage", "critical,digitalSignature,keyCertSign"},
                             {"subjectKeyIdentifier", "hash"}};
    for (auto &e : exts) {
        X509_EXTENSION *ext = X509V3_EXT_conf(nullptr, &ctx, e[0], e[1]);
        if (!ext)
            throw std::runtime_error("certificate: bad extension");
        // X509_add_ext stores its own copy, so the extension is freed right after adding it.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (!X509_sign(cert, key, EVP_sha256()))
        throw std::runtime_error("certificate: sign failed");

    LoopbackCertificate result;
    result.certFile = (dir / "loopback-cert.pem").string();
    result.keyFile = (dir / "loopback-key.pem").string();
    FILE *f = fopen(result.certFile.c_str(), "w");
    PEM_write_X509(f, cert);
    fclose(f);
    f = fopen(result.keyFile.c_str(), "w");
    // The key is written without a cipher, so the server loads it without a passphrase.
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
    return result;
}

LoopbackHttpServer::LoopbackHttpServer() : m_server(std::make_unique<httplib::Server>()) {}

LoopbackHttpServer::LoopbackHttpServer(const LoopbackCertificate &tls)
    : m_server(std::make_unique<httplib::SSLServer>(tls.certFile.c_str(), tls.keyFile.c_str())), m_tls(true)
{
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stop();
}

void LoopbackHttpServer::start()
{
    // bind_to_any_port lets the system pick a free port; url() builds its address from the stored
    // value.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("loopback server: bind failed");
    m_listenEnded = false;
    // listen_after_bind blocks until stop(); m_listenEnded tells start and stop whether the loop
    // has returned.
    m_thread = std::thread([this] {
        m_server->listen_after_bind();
        m_listenEnded = true;
    });
    // stop() only works once the accept loop runs.
    if (!waitUntil([this] { return m_server->is_running() || m_listenEnded; }))
        throw std::runtime_error("loopback server: the accept loop did not start");
    // The loop returned by itself, so the finished thread is joined before the error is thrown.
    if (m_listenEnded) {
        m_thread.join();
        throw std::runtime_error("loopback server: listen failed");
    }
}

void LoopbackHttpServer::stop()
{
    // If the server was never started or is already stopped, there is no thread to join, so a
    // second call or the destructor after stop returns at once.
    if (!m_thread.joinable())
        return;
    // After a start that gave up waiting, the loop may still be on its way: a stop before it runs
    // would be lost and the join would never return.
    while (!m_server->is_running() && !m_listenEnded)
        std::this_thread::yield();
    m_server->stop();
    m_thread.join();
}

std::string LoopbackHttpServer::url(const std::string &path) const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

// MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE. Short sends
// are repeated from where they stopped, and any zero or negative count ends the loop with false.
bool sendAll(int fd, const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads one byte at a time so nothing past the blank line is consumed, which leaves any body in
// the socket for the caller. Returns empty on close or error, or when maxBytes bytes pass without
// CR LF CR LF.
std::string readHead(int fd, size_t maxBytes)
{
    std::string head;
    char c;
    while (head.size() < maxBytes) {
        if (::recv(fd, &c, 1, 0) != 1)
            return {};
        head.push_back(c);
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0)
            return head;
    }
    return {};
}

int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure the socket is closed and -1 is returned, the same value as when no socket could
    // be made.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Copies bytes in both directions until one side closes or fails, a send fails, poll fails, or ten
// seconds (10000 ms) pass with no traffic.
void relay(int a, int b)
{
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buf[16384];
    for (;;) {
        if (::poll(fds, 2, 10000) <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR also lead to a recv, which then returns 0 or -1 and ends the
            // relay.
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                if (n <= 0 || !sendAll(fds[1 - i].fd, std::string(buf, static_cast<size_t>(n))))
                    return;
            }
        }
    }
}

RawSocketServer::RawSocketServer(Handler handler) : m_handler(std::move(handler))
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    // sin_port stays 0, so the kernel chooses a free port, which getsockname reads back.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        throw std::runtime_error("raw server: bind failed");
    m_port = ntohs(addr.sin_port);
    // The accept thread starts only after m_port and the listening socket are ready.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

RawSocketServer::~RawSocketServer()
{
    stop();
}

// Ends when accept fails, which the shutdown in stop causes, or when a connection arrives after
// stopping, which is then closed unhandled. Each accepted fd is recorded and given its handler
// thread under m_mutex, so stop finds every fd and thread.
void RawSocketServer::acceptLoop()
{
    for (;;) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 || m_stopping.load()) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        ++m_connections;
        std::scoped_lock lock(m_mutex);
        m_fds.push_back(fd);
        m_threads.emplace_back([this, fd] { m_handler(fd); });
    }
}

void RawSocketServer::stop()
{
    // exchange lets only the first call go on; later calls and the destructor return at once.
    if (m_stopping.exchange(true))
        return;
    ::shutdown(m_listen, SHUT_RDWR);
    // The shutdown above wakes accept4, so the accept thread has ended before the listening socket
    // is closed and no handler can be added after this point.
    m_acceptThread.join();
    ::close(m_listen);
    // Shutting each connection down makes a handler's blocking recv or send return, so the joins
    // below finish.
    std::vector<std::thread> threads;
    {
        std::scoped_lock lock(m_mutex);
        for (int fd : m_fds)
            ::shutdown(fd, SHUT_RDWR);
        threads.swap(m_threads);
    }
    for (auto &t : threads)
        t.join();
    // The descriptors are closed only after every handler has been joined, so no handler uses a
    // closed or reused descriptor.
    for (int fd : m_fds)
        ::close(fd);
}

std::unique_ptr<RawSocketServer> makeSilentServer()
{
    // Reads the request head and never answers, so the connection stays open and silent until the
    // peer closes or stop shuts it.
    return std::make_unique<RawSocketServer>([](int fd) {
        readHead(fd);
        char c;
        ::recv(fd, &c, 1, 0); // returns when the server stops
    });
}

RawSocketServer::Handler endlessHeaders()
{
    // Sends a status line and then header lines with no blank line to end the head, up to 100000
    // lines, stopping when a send fails.
    return [](int fd) {
        readHead(fd);
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\n"))
            return;
        for (int i = 0; i < 100000; ++i)
            if (!sendAll(fd, "X-Filler: " + std::to_string(i) + "\r\n"))
                return;
    };
}

// Announces Content-Length bytes, then sends one x every everyMs milliseconds; at byte stallAfter
// it stops sending and waits for the connection to end. Example: bytes 10, everyMs 50 and
// stallAfter 4 send four bytes over about 200 ms and leave six owed. A negative stallAfter, or one
// of at least bytes, never stalls.
std::unique_ptr<RawSocketServer> makePacedServer(int bytes, int everyMs, int stallAfter)
{
    return std::make_unique<RawSocketServer>([=](int fd) {
        readHead(fd);
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) +
                             "\r\nConnection: close\r\n\r\n"))
            return;
        for (int sent = 0; sent < bytes; ++sent) {
            if (sent == stallAfter) {
                // Reads what is left of the request until either side ends the connection.
                char c;
                while (::recv(fd, &c, 1, 0) > 0) {
                }
                return;
            }
            // Pacing, not synchronisation: a send fails once the client is gone.
            std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
            if (!sendAll(fd, "x"))
                return;
        }
    });
}

int unusedLoopbackPort()
{
    // Binds to port 0 on loopback so the kernel chooses the port. The socket is never listened on,
    // so the port stays held and a connection to it is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("unusedLoopbackPort: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("unusedLoopbackPort: cannot bind");
    }
    return ntohs(address.sin_port); // the socket stays open on purpose
}

namespace {

std::string lowered(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value of a header in a request or reply head, names without regard to case; empty when absent.
std::string headValue(const std::string &head, const std::string &name)
{
    // Head and name are lower-cased only for the search, and the value is cut from the original
    // head, so it keeps its case. The leading CR LF keeps a name from matching the tail of another
    // name and keeps the first line from counting as a header.
    const size_t at = lowered(head).find(lowered("\r\n" + name + ":"));
    if (at == std::string::npos)
        return {};
    // Skips the CR LF, the name and the colon. Example: for Range (5 characters) found at position
    // at, from = at + 8, the first character after "Range:".
    size_t from = at + name.size() + 3;
    while (from < head.size() && head[from] == ' ')
        ++from;
    // Without a following CR LF, find gives npos and substr takes the rest of the head.
    return head.substr(from, head.find("\r\n", from) - from);
}

// The header lines of a head after its first line, each with its CR LF, but those whose name begins with one
// of the prefixes (lower case).
std::string headerLinesWithout(const std::string &head, std::initializer_list<const char *> prefixes)
{
    std::string out;
    // Skips the request or status line; each pass takes one line, and the empty line before the
    // end stops the loop.
    size_t pos = head.find("\r\n") + 2;
    while (pos < head.size()) {
        const size_t end = head.find("\r\n", pos);
        const std::string line = head.substr(pos, end - pos);
        pos = end + 2;
        if (line.empty())
            break;
        const std::string lower = lowered(line);
        // rfind(prefix, 0) matches only at the start of the lower-cased line, so the prefix proxy-
        // drops Proxy-Authorization and Proxy-Connection alike.
        if (std::none_of(prefixes.begin(), prefixes.end(),
                         [&](const char *prefix) { return lower.rfind(prefix, 0) == 0; }))
            out += line + "\r\n";
    }
    return out;
}

// The head with "Connection: close" in place of the client's own connection headers.
std::string closingHead(const std::string &head)
{
    // Example: "GET / HTTP/1.1\r\nHost: a\r\nConnection: keep-alive\r\n\r\n" becomes "GET /
    // HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n".
    return head.substr(0, head.find("\r\n") + 2) + headerLinesWithout(head, {"connection:", "keep-alive:"}) +
           "Connection: close\r\n\r\n";
}

// Loops over short reads; returns false when the peer closes or an error comes before n bytes have
// arrived.
bool readExact(int fd, void *buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, static_cast<char *>(buf) + got, n - got, 0);
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

// Everything the peer sends until it closes.
std::string readToEnd(int fd)
{
    std::string bytes;
    char buf[16384];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        bytes.append(buf, static_cast<size_t>(n));
    return bytes;
}

} // namespace

FaultyLine::FaultyLine(int upstreamPort, Planner planner)
    : m_upstreamPort(upstreamPort), m_planner(std::move(planner))
{
    // handle runs on a raw-server thread for each connection, so m_records is guarded by m_mutex
    // and m_changed wakes waiters.
    m_server = std::make_unique<RawSocketServer>([this](int fd) { handle(fd); });
}

FaultyLine::~FaultyLine()
{
    // The server is stopped in the body, so its handler threads, which use this object's members,
    // are joined before those members are destroyed.
    m_server->stop();
}

std::string FaultyLine::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(m_server->port()) + path;
}

std::vector<FaultyLine::Record> FaultyLine::records() const
{
    std::scoped_lock lock(m_mutex);
    return m_records;
}

// m_changed is notified on each new record and each update; the result is true when at least count
// requests arrived before the timeout.
bool FaultyLine::waitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_records.size() >= count; });
}

// The notification comes after the lock is released, so a woken waiter can take the mutex at once.
void FaultyLine::update(size_t index, const std::function<void(Record &)> &change)
{
    {
        std::scoped_lock lock(m_mutex);
        change(m_records[index]);
    }
    m_changed.notify_all();
}

void FaultyLine::handle(int fd)
{
    const std::string head = readHead(fd);
    if (head.empty())
        return;
    // The body length comes from Content-Length; atoll of an absent (empty) value gives 0, so such
    // a request has no body.
    std::string body(static_cast<size_t>(std::atoll(headValue(head, "Content-Length").c_str())), '\0');
    if (!body.empty() && !readExact(fd, body.data(), body.size()))
        return;
    size_t index;
    {
        std::scoped_lock lock(m_mutex);
        index = m_records.size();
        // Records the method (the text before the first space) and the Range value. The record's
        // index is the request's arrival number and is passed to the planner.
        m_records.push_back({head.substr(0, head.find(' ')), headValue(head, "Range")});
    }
    m_changed.notify_all();
    const LinePlan plan = m_planner(head, static_cast<int>(index));
    const auto started = std::chrono::steady_clock::now();
    // A nonzero status is answered with an empty body and that status, without contacting the
    // upstream.
    if (plan.status != 0) {
        sendAll(fd, "HTTP/1.1 " + std::to_string(plan.status) +
                        " Line Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        ::shutdown(fd, SHUT_RDWR);
        return;
    }
    const int upstream = connectLoopback(m_upstreamPort);
    if (upstream < 0)
        return;
    std::string replyHead, rest;
    // closingHead makes the upstream close after its one reply, so readToEnd collects the whole
    // rest of the reply.
    if (sendAll(upstream, closingHead(head) + body)) {
        replyHead = readHead(upstream);
        rest = readToEnd(upstream);
    }
    ::close(upstream);
    // The reply head reaches the client unchanged; only the bytes after it are cut or paced.
    if (replyHead.empty() || !sendAll(fd, replyHead))
        return;
    // A negative cutAfter passes everything; otherwise at most cutAfter bytes go out, even though
    // the head may announce more.
    const size_t length =
        plan.cutAfter >= 0 ? std::min(rest.size(), static_cast<size_t>(plan.cutAfter)) : rest.size();
    size_t passed = 0;
    while (passed < length) {
        // Pacing, not synchronisation: what the rate allows by now goes out, then a short pause.
        size_t allowed = length;
        if (plan.bytesPerSecond > 0) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            // Example: bytesPerSecond 1000 and 250 ms elapsed allow 250 bytes, so 250 - passed
            // more go out. The time counts from when the plan was made, which includes the
            // upstream exchange.
            allowed = std::min(length, static_cast<size_t>(elapsed.count() * plan.bytesPerSecond / 1000));
        }
        if (allowed > passed) {
            if (!sendAll(fd, rest.substr(passed, allowed - passed)))
                break;
            passed = allowed;
            // passedBytes is updated after each chunk, so a test can watch progress while the
            // reply is still flowing.
            update(index, [&](Record &r) { r.passedBytes = static_cast<long long>(passed); });
        }
        if (passed < length)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // took is set even when a send failed, and measures from the plan to the end of passing.
    update(index, [&](Record &r) {
        r.took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    });
    // With silentAfter the connection stays open and quiet after the passed bytes instead of being
    // shut down.
    if (plan.silentAfter) {
        // Until the client gives up (or the line stops).
        char c;
        while (::recv(fd, &c, 1, 0) > 0) {
        }
        return;
    }
    ::shutdown(fd, SHUT_RDWR);
}

namespace {

// Splits "host:port"; only loopback targets are served.
bool loopbackTarget(const std::string &hostPort, int *port)
{
    // rfind takes the last colon, so localhost:8080 gives host localhost and port 8080; a port of
    // 0 or non-numeric text fails.
    const size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string host = hostPort.substr(0, colon);
    if (host != "127.0.0.1" && host != "localhost")
        return false;
    *port = std::atoi(hostPort.c_str() + colon + 1);
    return *port > 0;
}

} // namespace

RecordingHttpProxy::RecordingHttpProxy()
{
    m_server = std::make_unique<RawSocketServer>([this](int fd) { handle(fd); });
}

std::vector<std::string> RecordingHttpProxy::requests() const
{
    std::scoped_lock lock(m_mutex);
    return m_requests;
}

void RecordingHttpProxy::handle(int fd)
{
    // Every head is recorded before any check, so rejected and unparsable requests appear as well.
    const std::string head = readHead(fd);
    if (head.empty())
        return;
    {
        std::scoped_lock lock(m_mutex);
        m_requests.push_back(head);
    }
    // The request line is split at its first two spaces into method and target.
    const size_t sp1 = head.find(' ');
    const size_t sp2 = head.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos)
        return;
    const std::string method = head.substr(0, sp1);
    const std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    // When credentials are set, the exact line "Proxy-Authorization: Basic <value>" must appear
    // with that case; otherwise a 407 is sent and the connection ends.
    if (!requiredBasicCredentials.empty() &&
        head.find("\r\nProxy-Authorization: Basic " + requiredBasicCredentials + "\r\n") ==
            std::string::npos) {
        sendAll(fd, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"t\"\r\n"
                    "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }

    if (method == "CONNECT") {
        // After the status line come header lines with no blank line, so the tunnel never opens.
        if (endlessHeaders) {
            if (!sendAll(fd, "HTTP/1.1 200 Connection established\r\n"))
                return;
            // Bounded so that a client without a cap ends the test instead of hanging it.
            for (int i = 0; i < 200000; ++i)
                if (!sendAll(fd, "X-Filler-" + std::to_string(i) + ": yes\r\n"))
                    return;
            return;
        }
        // connectReply is sent as it stands, and the tunnel opens only when the character at
        // offset 9 is 2, the first digit of the status code in "HTTP/1.1 2xx".
        if (!sendAll(fd, connectReply) || connectReply.compare(9, 1, "2") != 0)
            return;
        int port = 0;
        if (!loopbackTarget(target, &port))
            return;
        const int upstream = connectLoopback(port);
        if (upstream < 0)
            return;
        // After the reply, the client socket carries raw bytes that are relayed to the target
        // until either side ends.
        relay(fd, upstream);
        ::close(upstream);
        return;
    }

    // Forwarding: "GET http://127.0.0.1:port/path HTTP/1.1".
    const std::string prefix = "http://";
    // Only absolute http URLs are forwarded; any other target is dropped unanswered.
    if (target.compare(0, prefix.size(), prefix) != 0)
        return;
    const size_t pathStart = target.find('/', prefix.size());
    const std::string hostPort = target.substr(prefix.size(), pathStart - prefix.size());
    const std::string path = pathStart == std::string::npos ? "/" : target.substr(pathStart);
    int port = 0;
    if (!loopbackTarget(hostPort, &port))
        return;
    // The new request line keeps the version (the text from the second space to the line end), and
    // Proxy-* and Connection headers are dropped. Any body still in the client socket reaches the
    // target through relay.
    std::string forwarded = method + " " + path + head.substr(sp2, head.find("\r\n") - sp2) + "\r\n" +
                            headerLinesWithout(head, {"proxy-", "connection:"});
    forwarded += "Connection: close\r\n\r\n";
    const int upstream = connectLoopback(port);
    if (upstream < 0)
        return;
    if (sendAll(upstream, forwarded))
        relay(fd, upstream);
    ::close(upstream);
}

namespace {

std::string readZeroTerminated(int fd)
{
    std::string s;
    char c;
    // Reads at most 256 bytes up to a zero byte, which is consumed but not kept; stops early when
    // the peer closes.
    while (s.size() < 256 && readExact(fd, &c, 1) && c != '\0')
        s.push_back(c);
    return s;
}

} // namespace

FakeSocksProxy::FakeSocksProxy(int version, std::string user, std::string password)
    : m_version(version), m_user(std::move(user)), m_password(std::move(password))
{
    m_server = std::make_unique<RawSocketServer>([this](int fd) { handle(fd); });
}

std::vector<FakeSocksProxy::Record> FakeSocksProxy::records() const
{
    std::scoped_lock lock(m_mutex);
    return m_records;
}

void FakeSocksProxy::handle(int fd)
{
    // A record is stored only once a request gets far enough to be answered, and it starts empty.
    Record rec;
    if (m_version == 4)
        handle4(fd, rec);
    else
        handle5(fd, rec);
}

void FakeSocksProxy::handle4(int fd, Record &rec)
{
    unsigned char req[8];
    // The fixed SOCKS4 part: version 4, command 1 (connect), two big-endian port bytes, four
    // address bytes.
    if (!readExact(fd, req, 8) || req[0] != 4 || req[1] != 1)
        return;
    rec.version = 4;
    // Example: bytes 0x1F and 0x90 give port 8080.
    rec.port = (req[2] << 8) | req[3];
    rec.user = readZeroTerminated(fd);
    char ip[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, req + 4, ip, sizeof ip);
    rec.host = ip;
    // 0.0.0.x means SOCKS4a: the name follows the user id.
    if (req[4] == 0 && req[5] == 0 && req[6] == 0 && req[7] != 0)
        rec.host = readZeroTerminated(fd);
    // Only loopback targets get a connection, and only while refuse is false and the user id
    // matches whenever one was configured.
    const bool allowed = !refuse.load() && (rec.host == "127.0.0.1" || rec.host == "localhost") &&
                         (m_user.empty() || rec.user == m_user);
    const int upstream = allowed ? connectLoopback(rec.port) : -1;
    rec.granted = upstream >= 0;
    {
        std::scoped_lock lock(m_mutex);
        m_records.push_back(rec);
    }
    // The second byte 0x5A grants and 0x5B rejects; the port and address bytes are zero.
    const unsigned char reply[8] = {0, static_cast<unsigned char>(rec.granted ? 0x5A : 0x5B), 0, 0, 0, 0, 0,
                                    0};
    if (sendAll(fd, std::string(reinterpret_cast<const char *>(reply), 8)) && upstream >= 0)
        relay(fd, upstream);
    if (upstream >= 0)
        ::close(upstream);
}

void FakeSocksProxy::handle5(int fd, Record &rec)
{
    unsigned char hello[2];
    if (!readExact(fd, hello, 2) || hello[0] != 5)
        return;
    // hello[1] is the count of offered method bytes, which are read next.
    std::string methods(hello[1], '\0');
    if (!readExact(fd, methods.data(), methods.size()))
        return;
    rec.version = 5;
    // 0x00 is no authentication and 0x02 is username and password. Only the method that fits the
    // configuration is accepted, and 0xFF answers that none is acceptable.
    const unsigned char wanted = m_user.empty() ? 0x00 : 0x02;
    if (methods.find(static_cast<char>(wanted)) == std::string::npos) {
        sendAll(fd, std::string("\x05\xFF", 2));
        return;
    }
    sendAll(fd, std::string{'\x05', static_cast<char>(wanted)});
    if (wanted == 0x02) {
        // The username and password sub-negotiation: version, length, user, length, password; len
        // is reused for both lengths.
        unsigned char ver, len;
        if (!readExact(fd, &ver, 1) || !readExact(fd, &len, 1))
            return;
        rec.user.resize(len);
        if (!readExact(fd, rec.user.data(), len) || !readExact(fd, &len, 1))
            return;
        rec.password.resize(len);
        if (!readExact(fd, rec.password.data(), len))
            return;
        const bool ok = rec.user == m_user && rec.password == m_password;
        sendAll(fd, std::string{'\x01', static_cast<char>(ok ? 0 : 1)});
        // A failed login is recorded with granted false, and the connection ends.
        if (!ok) {
            std::scoped_lock lock(m_mutex);
            m_records.push_back(rec);
            return;
        }
    }
    unsigned char req[4];
    // Request header: version, command (1 is connect), reserved byte, address type. Types 1 (IPv4)
    // and 3 (domain name) are read; any other type ends the connection.
    if (!readExact(fd, req, 4) || req[1] != 1)
        return;
    if (req[3] == 1) {
        unsigned char ip[4];
        if (!readExact(fd, ip, 4))
            return;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, ip, text, sizeof text);
        rec.host = text;
    } else if (req[3] == 3) {
        unsigned char len;
        if (!readExact(fd, &len, 1))
            return;
        rec.host.resize(len);
        if (!readExact(fd, rec.host.data(), len))
            return;
    } else {
        return;
    }
    unsigned char portBytes[2];
    if (!readExact(fd, portBytes, 2))
        return;
    rec.port = (portBytes[0] << 8) | portBytes[1];
    const bool allowed = !refuse.load() && (rec.host == "127.0.0.1" || rec.host == "localhost");
    const int upstream = allowed ? connectLoopback(rec.port) : -1;
    rec.granted = upstream >= 0;
    {
        std::scoped_lock lock(m_mutex);
        m_records.push_back(rec);
    }
    // 2: not allowed by the rules, 5: the target refused.
    const char code = !allowed ? 2 : rec.granted ? 0 : 5;
    // The reply uses address type 1 with a zero address and port.
    const char reply[10] = {5, code, 0, 1, 0, 0, 0, 0, 0, 0};
    if (sendAll(fd, std::string(reply, 10)) && upstream >= 0)
        relay(fd, upstream);
    if (upstream >= 0)
        ::close(upstream);
}

} // namespace halvex::test
