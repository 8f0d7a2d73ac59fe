// The loader program fetches a package over a slow line, through the update service (download mode 0) and
// in ranges over HTTP (mode 1), at 500 and 900 bytes a second: each transfer runs for about three minutes
// with bytes arriving, past the services' 120 s idle limit, and ends with the package installed. The cases
// run at once, each in a root of its own.
#include "framework/core/unit/system/unitSystem.h"
#include "loader/LoaderRoot.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/LoopbackServers.h"
#include "support/UpdateReplies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace halvex::test;

namespace {

struct SlowRun
{
    LoaderRoot home;
    std::unique_ptr<FakePlatformServer> server = makeSupportServer();
    std::unique_ptr<FaultyLine> line;
    std::string bytes;
    pid_t pid = -1;
};

// Made one after another and freed in the reverse order, as their databases expect.
struct SlowRuns : std::vector<std::unique_ptr<SlowRun>>
{
    ~SlowRuns()
    {
        while (!empty())
            pop_back();
    }
};

TEST(LoaderSlowLine, APackageThatTakesMinutesArrivesWhole)
{
    struct Case
    {
        const char *name;
        int mode;
        int bytesPerSecond;
        size_t packageBytes; // about 185 s on the line; in mode 0 the reply carries it Base64 twice over
    };
    const Case cases[] = {
        {"through the service at 500 B/s", 0, 500, 52000},
        {"through the service at 900 B/s", 0, 900, 94000},
        {"in ranges at 500 B/s", 1, 500, 92000},
        {"in ranges at 900 B/s", 1, 900, 166000},
    };
    CorePackage core;
    SlowRuns runs;
    const auto started = std::chrono::steady_clock::now();
    for (const Case &c : cases) {
        auto &run = *runs.emplace_back(std::make_unique<SlowRun>());
        run.bytes = noiseBytes(c.packageBytes, unsigned(c.bytesPerSecond + c.mode));
        run.home.checkAgainst(*run.server);
        if (c.mode == 0) {
            // The content reply goes out a tenth of the rate every tenth of a second.
            FakeReply content = packageContentReply(
                EncryptWithMD5(QByteArray::fromStdString(run.bytes)).toStdString(), run.bytes);
            content.paceBytes = size_t(c.bytesPerSecond / 10);
            content.paceEvery = std::chrono::milliseconds(100);
            run.server->script("halvex.updateService", "getPackageContent", content);
            announceForms(*run.server, run.bytes);
        } else {
            FakeHttpReply file;
            file.body = run.bytes;
            run.server->serve("/files/forms.dat", file);
            const int rate = c.bytesPerSecond;
            run.line = std::make_unique<FaultyLine>(run.server->port(), [rate](const std::string &, int) {
                return LinePlan{.bytesPerSecond = rate};
            });
            announceForms(*run.server, run.bytes, run.line->url("/files/forms.dat"));
        }
        run.pid = run.home.start({"autoupdate=True"});
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case &c = cases[i];
        SlowRun &run = *runs[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoaderRoot::finish(run.pid, std::chrono::seconds(420)), 0);
        EXPECT_TRUE(readFile(run.home.root / "app" / "forms.dat") == run.bytes)
            << run.home.log().toStdString();
        EXPECT_TRUE(
            run.home.db.scalar("SELECT INSTALLED FROM PackageVersion WHERE PACKAGE_NAME = 'forms'").toBool());
        if (run.line) {
            // One GET brought the whole file, for longer than the idle limit.
            const std::vector<FaultyLine::Record> asked = run.line->records();
            ASSERT_EQ(asked.size(), 2u);
            EXPECT_EQ(asked[1].passedBytes, (long long)run.bytes.size());
            EXPECT_GT(asked[1].took, std::chrono::seconds(150));
        }
    }
    // The line was as slow as it should be: the last package needed minutes, not seconds.
    EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::seconds(150));
}

} // namespace
