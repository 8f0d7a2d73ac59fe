// Plain routes of the fake platform server answer byte ranges as a real file server does, since
// the update engine's ranged download depends on it.

#include "support/FakePlatformServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

using namespace halvex::test;

TEST(FakePlatformServerPlainRoute, AnswersWholeBodiesAndRanges)
{
    FakePlatformServer server;
    std::string body;
    for (int i = 0; i < 300; ++i)
        body += char('a' + i % 26);
    FakeHttpReply file;
    file.body = body;
    server.serve("/pkg.zip", file);

    httplib::Client client("127.0.0.1", server.port());
    httplib::Result whole = client.Get("/pkg.zip");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, body);

    httplib::Result slice = client.Get("/pkg.zip", {{"Range", "bytes=100-199"}});
    ASSERT_TRUE(slice);
    EXPECT_EQ(slice->status, 206);
    EXPECT_EQ(slice->get_header_value("Content-Range"), "bytes 100-199/300");
    EXPECT_EQ(slice->body, body.substr(100, 100));

    FakeHttpReply gone;
    gone.status = 404;
    server.serve("/missing", gone);
    httplib::Result missing = client.Get("/missing", {{"Range", "bytes=0-1"}});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404) << "a scripted status other than 200 is kept";
}
