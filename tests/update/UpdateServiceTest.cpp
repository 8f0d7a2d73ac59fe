// The update service client against the fake platform server over loopback: the document client
// through the request pipeline, and the SOAP port of the support service.

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "support/FakePlatformServer.h"
#include "support/TestDatabase.h"
#include "update/unitHalvexUpdateService.h"

#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

class UpdateService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        HalvexSystemConfig->LoadGlobalConfig();
        FakeServerOptions o;
        o.serviceKey = TestDatabase::deployment().ServiceKey.toStdString();
        server = std::make_unique<FakePlatformServer>(o);
        setGlobal("SYSTEM.HALVEXSERVICEURLSUPPORT", base());
    }
    void TearDown() override
    {
        server.reset();
        db.reset();
    }

    QString base() const { return QString::fromStdString(server->baseUrl()); }
    static void setGlobal(const char *key, const QString &value)
    {
        HalvexSystemConfig->SetGlobalValue(QString::fromLatin1(key), value);
        HalvexSystemConfig->LoadGlobalConfig();
    }
    std::string sent(const std::string &xpath) const { return server->lastRequest().field(xpath); }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<FakePlatformServer> server;
};

FakeReply recentUpdateReply(const char *code = "0")
{
    FakeReply r;
    r.replyCode = code;
    r.replyMsg = "消息";
    r.bodyXml = "<response><items>"
                "<item name=\"UpdateEntity\"><prop name=\"mainVersionName\">标准版</prop>"
                "<prop name=\"description\">d</prop><prop name=\"lastUpdateDate\">no date</prop>"
                "<prop name=\"currentVersion\">8589934592</prop></item>"
                "<item name=\"PackageVersion_0\"><prop name=\"packageName\">p0</prop>"
                "<prop name=\"versionId\">4294967301</prop><prop "
                "name=\"createDate\">2026-01-02T03:04:05</prop></item>"
                "<item name=\"PackageVersion_1\"><prop name=\"PACKAGENAME\">p1</prop>"
                "<prop name=\"fileSize\">3000000000</prop><prop name=\"updateOnly\">true</prop></item>"
                "<item name=\"PackageVersion_3\"><prop name=\"packageName\">p3</prop></item>"
                "<item name=\"HalvexModule_0\"><prop name=\"moduleName\">m0</prop></item>"
                "<item name=\"HalvexCategory_1\"><prop name=\"categoryName\">c1</prop></item>"
                "</items></response>";
    return r;
}

} // namespace

TEST_F(UpdateService, RecentUpdateFillsTheEntityUpToTheFirstGap)
{
    server->script("halvex.updateService", "getRecentUpdate", recentUpdateReply());
    Principal who;
    who.PID = "P1";
    who.loginName = "zs";
    who.password = "secret";
    who.email = "a@b";
    std::unique_ptr<UpdateEntity> e =
        HalvexUpdateCoreServiceProxy->getRecentUpdate(&who, "标准版", 8589934593LL);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->errCode, "0");
    EXPECT_EQ(e->errMsg, "消息");
    EXPECT_EQ(e->mainVersionName, "标准版");
    EXPECT_EQ(e->description, "d");
    EXPECT_EQ(e->currentVersion, 8589934592LL);
    EXPECT_FALSE(e->lastUpdateDate.has_value()) << "a text that is no date leaves the value absent";
    ASSERT_EQ(e->packageVersions.size(), 2u);
    EXPECT_EQ(e->packageVersions[0]->packageName, "p0");
    EXPECT_EQ(e->packageVersions[0]->versionId, 4294967301LL);
    ASSERT_TRUE(e->packageVersions[0]->createDate.has_value());
    EXPECT_EQ(e->packageVersions[0]->createDate->date(), QDate(2026, 1, 2));
    EXPECT_EQ(e->packageVersions[1]->packageName, "p1");
    EXPECT_EQ(e->packageVersions[1]->fileSize, 3000000000LL);
    EXPECT_TRUE(e->packageVersions[1]->updateOnly);
    ASSERT_EQ(e->moduleVersions.size(), 1u);
    EXPECT_EQ(e->moduleVersions[0]->moduleName, "m0");
    EXPECT_TRUE(e->categoryVersions.empty()) << "numbering starts at 0";

    FakeRequest got = server->lastRequest();
    EXPECT_EQ(got.handler, "halvex.updateService");
    EXPECT_EQ(got.action, "getRecentUpdate");
    const std::string principal = "/root/body/request/items/item[@name='Principal']/prop";
    EXPECT_EQ(got.count(principal), 5);
    for (auto [name, value] : std::vector<std::pair<const char *, const char *>>{{"pID", "P1"},
                                                                                 {"loginName", "zs"},
                                                                                 {"password", "secret"},
                                                                                 {"loginParam", "zs"},
                                                                                 {"email", "a@b"}})
        EXPECT_EQ(got.field(principal + "[@name='" + name + "']"), value) << name;
    EXPECT_EQ(got.field(principal + "[1]/@name"), "pID");
    const std::string params = "/root/body/request/items/item[@name='params']/prop";
    EXPECT_EQ(got.field(params + "[@name='mainVersionName']"), "标准版");
    EXPECT_EQ(got.field(params + "[@name='currentVersion']"), "8589934593");
}

TEST_F(UpdateService, WithoutAPrincipalOnlyParamsAreSent)
{
    server->script("halvex.updateService", "getRecentUpdate", recentUpdateReply());
    ASSERT_TRUE(HalvexUpdateCoreServiceProxy->getRecentUpdate(nullptr, "v", 0));
    EXPECT_EQ(server->lastRequest().count("/root/body/request/items/item"), 1);
    EXPECT_EQ(sent("/root/body/request/items/item/@name"), "params");
}

TEST_F(UpdateService, FailuresGiveNothing)
{
    struct Case
    {
        const char *what;
        std::function<void()> arrange;
    } cases[] = {
        {"reply code 1, even with items",
         [&] { server->script("halvex.updateService", "", recentUpdateReply("1")); }},
        {"a fault",
         [&] {
             FakeReply fault;
             fault.answer = FakeAnswer::Fault;
             server->script("halvex.updateService", "", fault);
         }},
        {"no support address",
         [&] {
             server->script("halvex.updateService", "", recentUpdateReply());
             setGlobal("SYSTEM.HALVEXSERVICEURLSUPPORT", "");
         }},
    };
    for (const Case &c : cases) {
        c.arrange();
        EXPECT_EQ(HalvexUpdateCoreServiceProxy->getRecentUpdate(nullptr, "v", 1), nullptr) << c.what;
        EXPECT_EQ(HalvexUpdateCoreServiceProxy->getPackageContent(1), nullptr) << c.what;
    }
}

TEST_F(UpdateService, TheSupportAddressListFailsOverLikeEveryPipelineCall)
{
    server->script("halvex.updateService", "getRecentUpdate", recentUpdateReply());
    setGlobal("SYSTEM.HALVEXSERVICEURLSUPPORT",
              QString::fromStdString(FakePlatformServer::refusedUrl()) + ";" + base());
    EXPECT_TRUE(HalvexUpdateCoreServiceProxy->getRecentUpdate(nullptr, "v", 1));
    EXPECT_EQ(server->lastRequest().path, "/services/CoreService");
}

TEST_F(UpdateService, ReportUpdatesUseTheirOwnAddressWhenNoSupportAddressIsSet)
{
    server->script("halvex.updateService", "getRecentUpdate", recentUpdateReply());
    setGlobal("SYSTEM.HALVEXSERVICEURLSUPPORT", "");
    setGlobal("SYSTEM.HALVEXSERVICEURLREPORTUPDATE", base());
    EXPECT_EQ(HalvexUpdateCoreServiceProxy->getRecentUpdate(nullptr, "v", 1), nullptr);
    EXPECT_TRUE(HalvexUpdateCoreServiceProxy->getRecentUpdateReport(nullptr, "v", 1));
    setGlobal("SYSTEM.HALVEXSERVICEURLREPORTUPDATE", "");
}

TEST_F(UpdateService, PackageContentArrivesWholeForASixtyFourBitId)
{
    FakeReply r;
    // Standard Base64 with padding and a line break, as servers write it.
    r.bodyXml = "<response><items><packageMD5>900150983CD24FB0D6963F7D28E17F72</packageMD5>"
                "<packageContent>YWJj\nZA==</packageContent></items></response>";
    server->script("halvex.updateService", "getPackageContent", r);
    std::unique_ptr<PackageContentEntity> content =
        HalvexUpdateCoreServiceProxy->getPackageContent(8589934592LL);
    ASSERT_TRUE(content);
    EXPECT_EQ(sent("/root/body/request/versionId"), "8589934592");
    EXPECT_EQ(content->packageMD5, "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(content->packageContent, QByteArray("abcd"));
}

TEST_F(UpdateService, SupportPortAnswersPingOnItsOwnPath)
{
    server->setSoapHandler("HalvexSupportServiceEntry", "ping", [](const FakeRequest &r) {
        return r.soapArgs.empty() ? std::string() : r.soapArgs.front().second;
    });
    EXPECT_TRUE(HalvexUpdateServiceProxy->Ping());
    FakeRequest got = server->lastRequest();
    EXPECT_EQ(got.path, "/services/HalvexSupportServiceEntry");
    EXPECT_NE(got.body.find(HalvexDeployment().SupportServiceNamespace.toStdString()), std::string::npos);

    server->setSoapHandler("HalvexSupportServiceEntry", "ping",
                           [](const FakeRequest &) { return std::string("x"); });
    EXPECT_FALSE(HalvexUpdateServiceProxy->Ping()) << "the echo must be exact";
    setGlobal("SYSTEM.HALVEXSERVICEURLSUPPORT", QString::fromStdString(FakePlatformServer::refusedUrl()));
    EXPECT_FALSE(HalvexUpdateServiceProxy->Ping());
}

TEST(SupportPortRecords, RecordsAreReadThroughMultiRefsByTheirClassTables)
{
    TSoapResult result;
    result.Envelope =
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>"
        "<ns1:getRecentUpdateResponse xmlns:ns1=\"urn:x\"><getRecentUpdateReturn href=\"#id0\"/>"
        "</ns1:getRecentUpdateResponse>"
        "<multiRef id=\"id0\"><errCode>0</errCode><currentVersion>8589934592</currentVersion>"
        "<lastUpdateDate xsi:nil=\"true\"/><unknown>skipped</unknown>"
        "<packageVersions><item href=\"#id1\"/><item xsi:nil=\"true\"/></packageVersions></multiRef>"
        "<multiRef id=\"id1\"><packageName>p</packageName><versionId>4294967301</versionId></multiRef>"
        "</soapenv:Body></soapenv:Envelope>";
    std::unique_ptr<TRemotable> record = ReadSoapRecord(result, UpdateEntity::StaticClassInfo());
    auto *entity = dynamic_cast<UpdateEntity *>(record.get());
    ASSERT_TRUE(entity);
    EXPECT_EQ(entity->errCode, "0");
    EXPECT_EQ(entity->currentVersion, 8589934592LL);
    EXPECT_FALSE(entity->lastUpdateDate.has_value());
    ASSERT_EQ(entity->packageVersions.size(), 2u);
    EXPECT_EQ(entity->packageVersions[0]->versionId, 4294967301LL);
    EXPECT_EQ(entity->packageVersions[1], nullptr);

    // Written back, the record carries its 64-bit value typed.
    const QByteArray xml = SoapRecordXml(*entity);
    EXPECT_TRUE(xml.contains("<currentVersion xsi:type=\"xsd:long\">8589934592</currentVersion>"))
        << xml.constData();
    EXPECT_TRUE(xml.contains("<lastUpdateDate xsi:nil=\"true\"/>"));
}
