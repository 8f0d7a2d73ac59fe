#pragma once

// Small servers on 127.0.0.1 (ephemeral ports) for network tests: an HTTP server (and its TLS
// twin with a certificate made at test time) over cpp-httplib, and raw POSIX-socket servers for
// proxies (HTTP forwarding and CONNECT, SOCKS4/4a/5), slow or broken lines, garbage and endless headers.
// Every server stops and joins its threads in its destructor; nothing here reaches beyond loopback.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvex::test {

// A self-signed certificate for "127.0.0.1" and "localhost" (PEM files), which is also its own CA.
struct LoopbackCertificate
{
    std::string certFile;
    std::string keyFile;
    static LoopbackCertificate create(const std::filesystem::path &dir);
};

// cpp-httplib server on 127.0.0.1. Register handlers on server() before start().
class LoopbackHttpServer
{
public:
    LoopbackHttpServer();
    explicit LoopbackHttpServer(const LoopbackCertificate &tls);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    httplib::Server &server() { return *m_server; }
    void start();
    void stop();
    int port() const { return m_port; }
    // "http://127.0.0.1:<port><path>" (https for the TLS twin).
    std::string url(const std::string &path = "/") const;

private:
    std::unique_ptr<httplib::Server> m_server;
    bool m_tls = false;
    int m_port = 0;
    std::atomic<bool> m_listenEnded{false};
    std::thread m_thread;
};

// Helpers for raw socket handlers.
bool sendAll(int fd, const std::string &bytes);
// Reads up to and including the blank line after a request or reply head; empty on close, error
// or when maxBytes pass without one.
std::string readHead(int fd, size_t maxBytes = 64 * 1024);
// Connects to 127.0.0.1:port; -1 on failure.
int connectLoopback(int port);
// Copies bytes both ways until one side closes.
void relay(int a, int b);

// Accepts connections on 127.0.0.1 and runs handler(fd) for each in its own thread. The
// destructor shuts every connection down (so blocked reads return) and joins.
class RawSocketServer
{
public:
    using Handler = std::function<void(int fd)>;
    explicit RawSocketServer(Handler handler);
    ~RawSocketServer();
    RawSocketServer(const RawSocketServer &) = delete;
    RawSocketServer &operator=(const RawSocketServer &) = delete;

    int port() const { return m_port; }
    int connections() const { return m_connections.load(); }
    void stop();

private:
    void acceptLoop();

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::vector<int> m_fds;
    std::vector<std::thread> m_threads;
};

// A server that reads the request head and then never answers (time-outs).
std::unique_ptr<RawSocketServer> makeSilentServer();
// An answer whose header lines never end (up to 100,000 of them): for header caps.
RawSocketServer::Handler endlessHeaders();
// A server that answers 200 with a body of `bytes` "x", one every `everyMs` ms after the head. With
// stallAfter >= 0 the body stops after that many bytes and the connection stays open and silent until
// the client or the server ends it.
std::unique_ptr<RawSocketServer> makePacedServer(int bytes, int everyMs, int stallAfter = -1);
// A loopback port on which nobody listens: bound by a socket that never listens and is held for the rest of
// the process, so connections are refused and no other server of a test running beside it can take the port.
int unusedLoopbackPort();

// What a FaultyLine does with one request: the reply comes back at a pace, cut off, or never, or
// an error status stands in for it.
struct LinePlan
{
    int bytesPerSecond = 0;   // pace of the reply after its head; 0: as fast as it comes
    long long cutAfter = -1;  // reply bytes after the head passed on before the line closes; -1: all
    bool silentAfter = false; // after those bytes the line stays open and silent until the client leaves
    int status = 0;           // when set: this status (no body) answers, nothing is forwarded
};

// A line between HTTP clients and a server on 127.0.0.1, one request per connection: each request goes
// on to the server and its reply comes back as the plan for that request says (planner(head, index),
// index counting the requests from 0). It records what it passed on.
class FaultyLine
{
public:
    using Planner = std::function<LinePlan(const std::string &requestHead, int index)>;
    FaultyLine(int upstreamPort, Planner planner);
    ~FaultyLine();
    FaultyLine(const FaultyLine &) = delete;
    FaultyLine &operator=(const FaultyLine &) = delete;

    // "http://127.0.0.1:<port><path>".
    std::string url(const std::string &path) const;

    struct Record
    {
        std::string method;
        std::string range;         // the Range header, empty when none
        long long passedBytes = 0; // of the reply after its head
        std::chrono::milliseconds took{0};
    };
    // Requests in the order they came; a record is there as soon as its request is planned.
    std::vector<Record> records() const;
    // Waits (bounded) until count requests have come.
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;

private:
    void handle(int fd);
    void update(size_t index, const std::function<void(Record &)> &change);
    int m_upstreamPort;
    Planner m_planner;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Record> m_records;
    std::unique_ptr<RawSocketServer> m_server;
};

// An HTTP proxy that records every request head it receives. Forwarding (absolute URI) goes to
// 127.0.0.1 targets only, without the Proxy-* headers; CONNECT answers with connectReply (a
// full status line + headers + blank line) and relays when it is a 2xx; endlessHeaders makes it
// answer CONNECT with header lines that never end.
class RecordingHttpProxy
{
public:
    RecordingHttpProxy();
    int port() const { return m_server->port(); }
    std::vector<std::string> requests() const;

    std::string connectReply = "HTTP/1.1 200 Connection established\r\n\r\n";
    bool endlessHeaders = false;
    // When set, a request without "Proxy-Authorization: Basic <this>" gets 407.
    std::string requiredBasicCredentials;

private:
    void handle(int fd);
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::unique_ptr<RawSocketServer> m_server;
};

// A SOCKS proxy of one version (4 covers 4 and 4a, 5 covers no-auth and user/password). It
// connects only to 127.0.0.1 and records what the client asked for (also what it refused).
class FakeSocksProxy
{
public:
    FakeSocksProxy(int version, std::string user = {}, std::string password = {});
    int port() const { return m_server->port(); }

    struct Record
    {
        int version = 0;
        std::string user;     // SOCKS4 user id or SOCKS5 user name
        std::string password; // SOCKS5 only
        std::string host;     // address or name asked for
        int port = 0;
        bool granted = false;
    };
    std::vector<Record> records() const;

    // When set, every connection request is refused (SOCKS4 0x5B, SOCKS5 "not allowed"), after the
    // authentication.
    std::atomic<bool> refuse{false};

private:
    void handle(int fd);
    void handle4(int fd, Record &rec);
    void handle5(int fd, Record &rec);
    int m_version;
    std::string m_user;
    std::string m_password;
    mutable std::mutex m_mutex;
    std::vector<Record> m_records;
    std::unique_ptr<RawSocketServer> m_server;
};

} // namespace halvex::test
