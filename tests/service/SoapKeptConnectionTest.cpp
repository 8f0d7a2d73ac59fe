// The SOAP layer keeps its HTTP clients between calls: calls to one server share a connection, calls
// from several threads at once each get a client of their own, and a connection verified under one
// trust setting never serves a call made under another.
#include "framework/core/service/unitSoapClient.h"
#include "support/LoopbackServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

using namespace halvex::test;

namespace {

const char kReply[] =
    "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<e:Body><r><return>ok</return></r></e:Body></e:Envelope>";

// A SOAP port that answers every call and records the client port of each connection it served.
class CountingPort
{
public:
    explicit CountingPort(const LoopbackCertificate *tls = nullptr)
        : m_server(tls ? std::make_unique<LoopbackHttpServer>(*tls) : std::make_unique<LoopbackHttpServer>())
    {
        m_server->server().Post("/services/CoreService",
                                [this](const httplib::Request &req, httplib::Response &res) {
                                    {
                                        std::scoped_lock lock(m_mutex);
                                        m_clientPorts.insert(req.remote_port);
                                    }
                                    res.set_content(kReply, "text/xml");
                                });
        m_server->server().set_keep_alive_max_count(1000); // the default closes after five requests
        m_server->start();
    }
    QString url() const { return QString::fromStdString(m_server->url("/services/CoreService")); }
    size_t connections() const
    {
        std::scoped_lock lock(m_mutex);
        return m_clientPorts.size();
    }

private:
    mutable std::mutex m_mutex;
    std::set<int> m_clientPorts;
    std::unique_ptr<LoopbackHttpServer> m_server; // last: it stops before its handler's state goes
};

QString call(const QString &url)
{
    TSoapClient client;
    client.URL = url;
    return client.Invoke(TSoapCall("invoke", "urn:test")).Text;
}

TEST(SoapKeptConnection, CallsToOneServerShareAConnection)
{
    CountingPort port;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(call(port.url()), "ok");
    EXPECT_EQ(port.connections(), 1u);
}

TEST(SoapKeptConnection, CallsAtOnceFromSeveralThreadsAllGetAnswers)
{
    CountingPort port;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i)
                if (call(port.url()) == "ok")
                    ++answered;
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(answered.load(), 40);
    EXPECT_LE(port.connections(), 4u) << "clients are given back and reused";
}

TEST(SoapKeptConnection, AConnectionVerifiedUnderOneTrustServesNoOther)
{
    TempDir dir;
    const LoopbackCertificate cert = LoopbackCertificate::create(dir.path());
    CountingPort port(&cert);
    SetHttpDefaultTrustedCaFile(QString::fromStdString(cert.certFile));
    EXPECT_EQ(call(port.url()), "ok");
    EXPECT_EQ(call(port.url()), "ok");
    EXPECT_EQ(port.connections(), 1u);
    SetHttpDefaultTrustedCaFile(QString());
    EXPECT_THROW(call(port.url()), ESoapHttpError) << "the kept connection must not carry the old trust";
}

} // namespace
