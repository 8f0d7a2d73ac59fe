// loginCheck through the whole request pipeline (GBK XML, zlib, Base64, DES, SOAP, HTTPS) against the fake
// platform server's TLS twin, compared in the same run with one plain libcurl POST of the same request to
// the same server: on a kept connection ("anchor"), and on a new connection per call ("new-connection",
// what a client made per call costs).
#include "bench/BenchPairs.h"
#include "framework/core/service/unitHalvexOnlineUser.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/net/unitHttpClient.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"

#include <curl/curl.h>

using namespace halvex::test;

namespace {

const std::string kReplyBody = "<response><items><item name=\"HalvexUser\"><prop name=\"userId\">12</prop>"
                               "<prop name=\"name\">张三</prop></item></items></response>";

struct Fixture
{
    Fixture()
    {
        db = std::make_unique<TestDatabase>();
        FakeServerOptions options;
        options.tls = true;
        options.serviceKey = TestDatabase::deployment().ServiceKey.toStdString();
        server = std::make_unique<FakePlatformServer>(options);
        SetHttpDefaultTrustedCaFile(QString::fromStdString(server->caFile()));
        FakeReply reply;
        reply.sessionId = "S";
        reply.createTime = 1700000000000;
        reply.bodyXml = kReplyBody;
        server->script("halvex.securityService", "loginCheck", reply);
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"),
                                           QString::fromStdString(server->baseUrl()));
        HalvexSystemConfig->LoadGlobalConfig();
        principal.loginName = "zhangsan";
        principal.password = "900150983CD24FB0D6963F7D28E17F72";
        // One real call gives the request the anchor posts.
        if (HalvexOnlineUserHelper->LoginCheck(principal, 0))
            request = server->lastRequest();
    }
    CorePackage core;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<FakePlatformServer> server;
    Principal principal;
    FakeRequest request;
};

// Made by the first benchmark that runs and freed at the end of main (its database and the server's
// files go with it), never among exit-time destructors, where the package must not be stopped.
std::unique_ptr<Fixture> g_fixture;

Fixture &fixture()
{
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

void ourLoginCheck(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        auto reply = HalvexOnlineUserHelper->LoginCheck(f.principal, 0);
        if (!reply) {
            state.SkipWithError("loginCheck got no reply");
            return;
        }
        benchmark::DoNotOptimize(reply.get());
    }
}

size_t keepBody(char *data, size_t size, size_t count, void *sink)
{
    static_cast<std::string *>(sink)->append(data, size * count);
    return size * count;
}

// One POST of the recorded request; a new handle opens a new connection.
void plainPost(benchmark::State &state, bool keepConnection)
{
    Fixture &f = fixture();
    if (f.request.body.empty()) {
        state.SkipWithError("no recorded request");
        return;
    }
    const std::string url = f.server->baseUrl() + f.request.path;
    const std::string ca = f.server->caFile();
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=UTF-8");
    headers = curl_slist_append(headers, "SOAPAction: \"\"");
    CURL *kept = keepConnection ? curl_easy_init() : nullptr;
    for (auto _ : state) {
        CURL *curl = kept ? kept : curl_easy_init();
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, f.request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(f.request.body.size()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keepBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        const CURLcode rc = curl_easy_perform(curl);
        if (!kept)
            curl_easy_cleanup(curl);
        if (rc != CURLE_OK || body.empty()) {
            state.SkipWithError("plain POST failed");
            break;
        }
        benchmark::DoNotOptimize(body.data());
    }
    if (kept)
        curl_easy_cleanup(kept);
    curl_slist_free_all(headers);
}

const bool registered = [] {
    using halvex::bench::registerSide;
    registerSide("logincheck-tls", "ours", 1, "calls", ourLoginCheck)->MinTime(1.0);
    registerSide("logincheck-tls", "anchor", 1, "calls", [](benchmark::State &s) {
        plainPost(s, true);
    })->MinTime(1.0);
    registerSide("logincheck-tls", "new-connection", 1, "calls", [](benchmark::State &s) {
        plainPost(s, false);
    })->MinTime(1.0);
    return true;
}();

} // namespace

int main(int argc, char **argv)
{
    if (halvex::bench::answerHelp(argc, argv))
        return 0;
    const int rc = halvex::bench::runPairs(argc, argv);
    g_fixture.reset();
    return rc;
}
