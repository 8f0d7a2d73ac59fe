// loginCheck round trips over loopback with the full payload codec (GBK XML, zlib, Base64, DES), and the
// time the codec alone takes for the same request and reply, so that its share of a call shows.

#include "framework/core/service/unitHalvexOnlineUser.h"
#include "framework/core/unit/unitDes.h"
#include "framework/core/unit/unitHalvexSystem.h"
#include "framework/core/unit/unitSystem.h"
#include "support/FakePlatformCodec.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace halvex::test;

namespace {

const std::string kReplyBody = "<response><items><item name=\"HalvexUser\"><prop name=\"userId\">12</prop>"
                               "<prop name=\"name\">张三</prop></item></items></response>";

struct Fixture
{
    Fixture()
    {
        db = std::make_unique<TestDatabase>();
        HalvexSystemConfig->LoadGlobalConfig();
        FakeServerOptions options;
        options.serviceKey = TestDatabase::deployment().ServiceKey.toStdString();
        server = std::make_unique<FakePlatformServer>(options);
        FakeReply reply;
        reply.sessionId = "S";
        reply.createTime = 1700000000000;
        reply.bodyXml = kReplyBody;
        server->script("halvex.securityService", "loginCheck", reply);
        HalvexSystemConfig->SetGlobalValue("SYSTEM.HALVEXSERVICEURLSECURITY",
                                           QString::fromStdString(server->baseUrl()));
        HalvexSystemConfig->LoadGlobalConfig();
        principal.loginName = "zhangsan";
        principal.password = "900150983CD24FB0D6963F7D28E17F72";
    }
    CorePackage core;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<FakePlatformServer> server;
    Principal principal;
};

Fixture &fixture()
{
    static Fixture *f =
        new Fixture; // kept to the end: the package is not stopped among exit-time destructors
    return *f;
}

// The codec work of one call: the request compressed and enciphered, the reply deciphered and expanded.
void codecOnce(const QByteArray &requestXml, const QByteArray &replyWire, const QByteArray &key)
{
    benchmark::DoNotOptimize(OSDesEncode(key, Zip(requestXml, true, true)));
    benchmark::DoNotOptimize(Zip(DecryptStrBase64(replyWire, key), false, true));
}

void BM_LoginCheck(benchmark::State &state)
{
    Fixture &f = fixture();
    const QByteArray key = TestDatabase::deployment().ServiceKey.toLatin1();
    // The same texts the pipeline codes, taken from one real call.
    auto probe = HalvexOnlineUserHelper->LoginCheck(f.principal, 0);
    if (!probe) {
        state.SkipWithError("loginCheck got no reply");
        return;
    }
    const QByteArray requestXml = QByteArray::fromStdString(fakeUtf8ToGbk(f.server->lastRequest().xml));
    const std::string replyXml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root identity=\"\" version=\"1.0\"><head><service>"
        "<handler>halvex.securityService</handler><handleTime></handleTime><action>loginCheck</action>"
        "<replyCode>0</replyCode><replyMsg></replyMsg><synchronize>true</synchronize><sessionId>S</sessionId>"
        "</service><createTime>1700000000000</createTime></head><body>" +
        kReplyBody + "</body></root>";
    const QByteArray replyWire =
        QByteArray::fromStdString(fakeEncodeReply(fakeUtf8ToGbk(replyXml), key.toStdString()));
    double callSeconds = 0;
    double codecSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto reply = HalvexOnlineUserHelper->LoginCheck(f.principal, 0);
        auto t1 = std::chrono::steady_clock::now();
        codecOnce(requestXml, replyWire, key);
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(reply.get());
        callSeconds += std::chrono::duration<double>(t1 - t0).count();
        codecSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) / callSeconds);
    state.counters["codec_share"] = codecSeconds / callSeconds;
}
BENCHMARK(BM_LoginCheck)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
