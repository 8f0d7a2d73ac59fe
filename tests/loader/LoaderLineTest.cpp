// The loader program's package download on lines that fail, each case in a root of its own: the readable
// log (bin/HalvexLog.txt) names what ended the transfer and which side did, and a range cut off midway is
// kept and asked for again from where it stopped, in the same run and at the next start, while the whole
// file's digest still decides what is installed. The programs' idle limit is shortened to 2 s here.
#include "framework/core/unit/system/unitSystem.h"
#include "loader/LoaderRoot.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/LoopbackServers.h"
#include "support/UpdateReplies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace fs = std::filesystem;
using namespace halvex::test;

namespace {

const std::vector<std::pair<const char *, std::string>> kShortIdleLimit{
    {"HALVEX_TEST_READ_TIMEOUT_MS", "2000"}};

// A root with its support service, and the line its package comes over in download mode 1.
struct LineRun
{
    LoaderRoot home;
    std::unique_ptr<FakePlatformServer> server = makeSupportServer();
    std::unique_ptr<FaultyLine> line;
    pid_t pid = -1;
};

// Made one after another and freed in the reverse order, as their databases expect.
struct LineRuns : std::vector<std::unique_ptr<LineRun>>
{
    ~LineRuns()
    {
        while (!empty())
            pop_back();
    }
};

bool formsInstalled(const LineRun &run, const std::string &bytes)
{
    return readFile(run.home.root / "app" / "forms.dat") == bytes &&
           run.home.db.scalar("SELECT INSTALLED FROM PackageVersion WHERE PACKAGE_NAME = 'forms'").toBool();
}

TEST(LoaderLine, TheReadableLogNamesWhatEndedATransfer)
{
    struct Case
    {
        const char *name;
        // Mode 0: shapes the service's content reply; mode 1 when null.
        std::function<void(FakeReply &)> content;
        // Mode 1: the line's plan for each request; a package address nobody listens on when null.
        FaultyLine::Planner line;
        bool installed;
        const char *logged;
    };
    const auto get = [](const std::string &head) { return head.rfind("GET ", 0) == 0; };
    const Case cases[] = {
        {"the service falls silent",
         [](FakeReply &r) {
             r.paceBytes = 4096;
             r.paceEvery = std::chrono::milliseconds(10);
             r.stallAfterBytes = 0;
         },
         nullptr, false, "网络请求超时：2秒内没有收到数据，本机结束了传输"},
        {"the service answers 503",
         [](FakeReply &r) {
             r.answer = FakeAnswer::HttpError;
             r.httpStatus = 503;
         },
         nullptr, false, "服务器返回错误状态：HTTP 503"},
        {"the service closes the connection midway", [](FakeReply &r) { r.answer = FakeAnswer::Drop; },
         nullptr, false, "服务器在应答完成前断开了连接"},
        {"the file's line falls silent", nullptr,
         [get](const std::string &head, int) {
             return get(head) ? LinePlan{.cutAfter = 0, .silentAfter = true} : LinePlan{};
         },
         false, "下载多次失败，已放弃：网络请求超时：2秒内没有收到数据，本机结束了传输"},
        {"the file's server refuses the connection", nullptr, nullptr, false,
         "下载多次失败，已放弃：网络连接失败：服务器拒绝了连接"},
        {"the file's server answers 503", nullptr,
         [](const std::string &, int) { return LinePlan{.status = 503}; }, false,
         "下载多次失败，已放弃：服务器返回错误状态：HTTP 503"},
        // Each try brings 40,000 bytes more, so the download goes on to the whole file.
        {"the file's line breaks every 40,000 bytes", nullptr,
         [get](const std::string &head, int) { return get(head) ? LinePlan{.cutAfter = 40000} : LinePlan{}; },
         true, "网络连接中断：服务器在应答完成前断开了连接（已收到40000字节）"},
    };
    const std::string bytes = noiseBytes(100000);
    CorePackage core;
    LineRuns runs;
    for (const Case &c : cases) {
        auto &run = *runs.emplace_back(std::make_unique<LineRun>());
        run.home.checkAgainst(*run.server);
        FakeHttpReply file;
        file.body = bytes;
        run.server->serve("/files/forms.dat", file);
        if (c.content) {
            FakeReply content =
                packageContentReply(EncryptWithMD5(QByteArray::fromStdString(bytes)).toStdString(), bytes);
            c.content(content);
            run.server->script("halvex.updateService", "getPackageContent", content);
            announceForms(*run.server, bytes);
        } else if (c.line) {
            run.line = std::make_unique<FaultyLine>(run.server->port(), c.line);
            announceForms(*run.server, bytes, run.line->url("/files/forms.dat"));
        } else {
            announceForms(*run.server, bytes,
                          "http://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/files/forms.dat");
        }
        // All at once: the cases that give up wait out their retries side by side.
        run.pid = run.home.start({"autoupdate=True"}, {}, kShortIdleLimit);
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case &c = cases[i];
        LineRun &run = *runs[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoaderRoot::finish(run.pid, std::chrono::seconds(120)), 0);
        const QString log = run.home.log();
        EXPECT_EQ(formsInstalled(run, bytes), c.installed) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("下载升级包文件出错：forms：")) || c.installed)
            << log.toStdString();
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.toStdString();
        // The service is not blamed for what the line did.
        EXPECT_FALSE(log.contains(QStringLiteral("更新服务没有给出升级包内容"))) << log.toStdString();
    }
}

// A range cut off midway leaves its bytes in the partial file; the same run asks for the rest from there,
// and so does the next start after the loader was killed. A kept part that was damaged meanwhile fails the
// whole file's digest: nothing is installed and the partial file goes.
TEST(LoaderLine, ACutRangeIsKeptAndAskedForFromWhereItStopped)
{
    const std::string bytes = noiseBytes(150000, 2);
    const size_t cut = 100000;
    CorePackage core;
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "kept part damaged" : "kept part intact");
        LineRun run;
        run.home.checkAgainst(*run.server);
        FakeHttpReply file;
        file.body = bytes;
        run.server->serve("/files/forms.dat", file);
        std::atomic<bool> healthy{false};
        run.line = std::make_unique<FaultyLine>(run.server->port(), [&](const std::string &head, int index) {
            // The first GET (after the HEAD) is cut; the retry gets nothing until the loader is killed.
            if (healthy || head.rfind("GET ", 0) != 0)
                return LinePlan{};
            return index == 1 ? LinePlan{.cutAfter = long(cut)}
                              : LinePlan{.cutAfter = 0, .silentAfter = true};
        });
        announceForms(*run.server, bytes, run.line->url("/files/forms.dat"));

        run.pid = run.home.start({"autoupdate=True"}, {}, kShortIdleLimit);
        ASSERT_TRUE(run.line->waitForRequests(3, std::chrono::seconds(60))) << run.home.log().toStdString();
        ::kill(run.pid, SIGKILL);
        LoaderRoot::finish(run.pid);
        std::vector<FaultyLine::Record> asked = run.line->records();
        EXPECT_EQ(asked[1].range, "bytes=0-204800");
        EXPECT_EQ(asked[2].range, "bytes=100000-304800") << "the same run goes on from where the cut left it";
        const fs::path partial = run.home.root / "update" / "7_forms.tmphalvex";
        std::string kept = readFile(partial);
        ASSERT_EQ(kept.size(), cut);
        EXPECT_TRUE(kept == bytes.substr(0, cut));
        EXPECT_TRUE(
            run.home.log().contains(QStringLiteral("服务器在应答完成前断开了连接（已收到100000字节）")))
            << run.home.log().toStdString();
        if (damaged) {
            kept[5000] = char(~kept[5000]);
            writeFile(partial, kept);
        }

        healthy = true;
        EXPECT_EQ(run.home.run({"autoupdate=True"}), 0);
        asked = run.line->records();
        ASSERT_GE(asked.size(), 5u);
        EXPECT_EQ(asked[4].range, "bytes=100000-304800") << "the next start goes on from the kept bytes";
        EXPECT_EQ(formsInstalled(run, bytes), !damaged) << run.home.log().toStdString();
        EXPECT_EQ(fs::exists(run.home.root / "app" / "forms.dat"), !damaged);
        EXPECT_FALSE(fs::exists(partial));
        EXPECT_EQ(run.home.log().contains(QStringLiteral("升级包校验失败")), damaged)
            << run.home.log().toStdString();
    }
}

} // namespace
