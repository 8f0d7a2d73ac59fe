// The update service client against the fake platform server over loopback: the document client
// through the request pipeline, and the SOAP port of the support service.

#include "framework/core/service/unitSoapClient.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "support/ConfigFixture.h"
#include "support/FakePlatformServer.h"
#include "support/TestDatabase.h"
#include "update/unitHalvexUpdateService.h"

#include <gtest/gtest.h>

#include <functional>

using namespace halvex::test;

namespace {

// Each test gets its own TestDatabase and a fake platform server started with the key name of the
// support-address setting; several tests then overwrite that setting with SetGlobalConfig to send
// the client elsewhere.
class UpdateService : public ::testing::Test
{
protected:
    // A new TestDatabase is made for each test before the global configuration is loaded, and the
    // server is started last.
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        HalvexSystemConfig->LoadGlobalConfig();
        server = StartServiceServer(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSUPPORT"));
    }
    // The server is released before the database, the reverse of SetUp's order.
    void TearDown() override
    {
        server.reset();
        db.reset();
    }

    // The server's base address as a QString, the form SetGlobalConfig takes when a test writes it
    // into an address setting.
    QString base() const { return QString::fromStdString(server->baseUrl()); }
    // One field of the last request the server received, picked by XPath: pipeline requests are
    // read under root/body/request, support-port requests under the SOAP envelope.
    std::string sent(const std::string &xpath) const { return server->lastRequest().field(xpath); }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<FakePlatformServer> server;
};

// Builds a getRecentUpdate reply that tests how lists are read: PackageVersion_0, _1 and _3 give
// two packages because reading stops at the missing _2, and HalvexCategory_1 without a _0 gives
// none. The numbers pass 32 bits: 8589934592 is 2^33, 4294967301 is 2^32 + 5, and 3000000000 is
// above 2147483647. Code "0" is read as success, and FailuresGiveNothing passes "1".
FakeReply recentUpdateReply(const char *code = "0")
{
    FakeReply r;
    r.replyCode = code;
    r.replyMsg = "消息";
    // p1 spells its property PACKAGENAME, yet the test reads packageName "p1", so property names
    // match without regard to case; "no date" is a lastUpdateDate that cannot be parsed.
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
    // Four fields are set, but five props go out: loginParam carries the loginName value "zs".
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
    // The first prop is named pID, in that spelling, though the struct field is PID.
    EXPECT_EQ(got.field(principal + "[1]/@name"), "pID");
    const std::string params = "/root/body/request/items/item[@name='params']/prop";
    EXPECT_EQ(got.field(params + "[@name='mainVersionName']"), "标准版");
    EXPECT_EQ(got.field(params + "[@name='currentVersion']"), "8589934593");
}

TEST_F(UpdateService, WithoutAPrincipalOnlyParamsAreSent)
{
    server->script("halvex.updateService", "getRecentUpdate", recentUpdateReply());
    // The reply still parses; only the request's shape is checked here.
    ASSERT_TRUE(HalvexUpdateCoreServiceProxy->getRecentUpdate(nullptr, "v", 0));
    EXPECT_EQ(server->lastRequest().count("/root/body/request/items/item"), 1);
    EXPECT_EQ(sent("/root/body/request/items/item/@name"), "params");
}

// The cases run in order within one test and none is undone, so the third leaves the support
// address empty; each script is set before both calls of its case.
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
             SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSUPPORT"), "");
         }},
    };
    for (const Case &c : cases) {
        c.arrange();
        // Each failure gives a null pointer rather than a partly filled entity: code 1 is rejected
        // even though its items would parse.
        EXPECT_EQ(HalvexUpdateCoreServiceProxy->getRecentUpdate(nullptr, "v", 1), nullptr) << c.what;
        EXPECT_EQ(HalvexUpdateCoreServiceProxy->getPackageContent(1), nullptr) << c.what;
    }
}

TEST_F(UpdateService, TheSupportAddressListFailsOverLikeEveryPipelineCall)
{
    server->script("halvex.updateService", "getRecentUpdate", recentUpdateReply());
    // The setting holds a semicolon-separated list; the first entry refuses the connection, and
    // the call still succeeds by moving on to the second, arriving at /services/CoreService.
    SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSUPPORT"),
                    QString::fromStdString(FakePlatformServer::refusedUrl()) + ";" + base());
    EXPECT_TRUE(HalvexUpdateCoreServiceProxy->getRecentUpdate(nullptr, "v", 1));
    EXPECT_EQ(server->lastRequest().path, "/services/CoreService");
}

TEST_F(UpdateService, ReportUpdatesUseTheirOwnAddressWhenNoSupportAddressIsSet)
{
    server->script("halvex.updateService", "getRecentUpdate", recentUpdateReply());
    SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSUPPORT"), "");
    SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLREPORTUPDATE"), base());
    // With the support address empty, getRecentUpdate fails, while getRecentUpdateReport reaches
    // the same server through the report-update address.
    EXPECT_EQ(HalvexUpdateCoreServiceProxy->getRecentUpdate(nullptr, "v", 1), nullptr);
    EXPECT_TRUE(HalvexUpdateCoreServiceProxy->getRecentUpdateReport(nullptr, "v", 1));
    SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLREPORTUPDATE"), "");
}

TEST_F(UpdateService, PackageContentArrivesWholeForASixtyFourBitId)
{
    // The client must skip the line break inside the Base64 text for the decoded content to equal
    // "abcd".
    FakeReply r;
    // Standard Base64 with padding and a line break, as servers write it.
    r.bodyXml = "<response><items><packageMD5>900150983CD24FB0D6963F7D28E17F72</packageMD5>"
                "<packageContent>YWJj\nZA==</packageContent></items></response>";
    server->script("halvex.updateService", "getPackageContent", r);
    std::unique_ptr<PackageContentEntity> content =
        HalvexUpdateCoreServiceProxy->getPackageContent(8589934592LL);
    ASSERT_TRUE(content);
    // The 64-bit id 8589934592 (2^33) must be sent whole, not cut to 32 bits.
    EXPECT_EQ(sent("/root/body/request/versionId"), "8589934592");
    EXPECT_EQ(content->packageMD5, "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(content->packageContent, QByteArray("abcd"));
}

TEST_F(UpdateService, SupportPortAnswersPingOnItsOwnPath)
{
    // The handler echoes the first SOAP argument back, or an empty string when none came; Ping
    // succeeds only when that echo matches what it sent.
    server->setSoapHandler("HalvexSupportServiceEntry", "ping", [](const FakeRequest &r) {
        return r.soapArgs.empty() ? std::string() : r.soapArgs.front().second;
    });
    EXPECT_TRUE(HalvexUpdateServiceProxy->Ping());
    FakeRequest got = server->lastRequest();
    EXPECT_EQ(got.path, "/services/HalvexSupportServiceEntry");
    // The request body must carry the support namespace taken from the deployment settings.
    EXPECT_NE(got.body.find(HalvexDeployment().SupportServiceNamespace.toStdString()), std::string::npos);

    // A handler answering "x" makes Ping false, and so does an address that refuses the
    // connection: Ping reports both as false rather than raising.
    server->setSoapHandler("HalvexSupportServiceEntry", "ping",
                           [](const FakeRequest &) { return std::string("x"); });
    EXPECT_FALSE(HalvexUpdateServiceProxy->Ping()) << "the echo must be exact";
    SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSUPPORT"),
                    QString::fromStdString(FakePlatformServer::refusedUrl()));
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
    // Reading starts at the href of getRecentUpdateReturn, follows it to multiRef id0 and fills
    // fields through UpdateEntity's class table: the unknown element is skipped, the nil date
    // stays absent, and packageVersions items resolve through id1 or stay null.
    std::unique_ptr<TRemotable> record = ReadSoapRecord(result, UpdateEntity::StaticClassInfo());
    auto *entity = dynamic_cast<UpdateEntity *>(record.get());
    ASSERT_TRUE(entity);
    EXPECT_EQ(entity->errCode, "0");
    EXPECT_EQ(entity->currentVersion, 8589934592LL);
    EXPECT_FALSE(entity->lastUpdateDate.has_value());
    ASSERT_EQ(entity->packageVersions.size(), 2u);
    EXPECT_EQ(entity->packageVersions[0]->versionId, 4294967301LL);
    // A nil item keeps its slot as a null pointer, so the list still has two entries.
    EXPECT_EQ(entity->packageVersions[1], nullptr);

    // Written back, the record carries its 64-bit value typed.
    const QByteArray xml = SoapRecordXml(*entity);
    // Written back, the 64-bit field is typed xsd:long and the absent date becomes a nil element.
    EXPECT_TRUE(xml.contains("<currentVersion xsi:type=\"xsd:long\">8589934592</currentVersion>"))
        << xml.constData();
    EXPECT_TRUE(xml.contains("<lastUpdateDate xsi:nil=\"true\"/>"));
}

// The support port's operations against a SOAP handler of the fake server: what each one sends (its
// arguments under the support namespace, records by their class tables) and how its reply reads.
class SupportPort : public UpdateService
{
protected:
    // Answers Operation with Record's elements; the request is kept for the test.
    void answer(const char *operation, std::string recordXml)
    {
        // The record text is captured by value because the handler runs later, during the client's
        // call, after answer has returned.
        server->setSoapHandler("HalvexSupportServiceEntry", operation, [recordXml](const FakeRequest &) {
            FakeSoapAnswer a;
            a.recordXml = recordXml;
            return a;
        });
    }
    // A principal with PID, loginName and password set and no email; password holds the text
    // "digest".
    static Principal who()
    {
        Principal p;
        p.PID = "P1";
        p.loginName = "zs";
        p.password = "digest";
        return p;
    }
    // The support service's operation element of the last request, and one of its arguments.
    std::string arg(const std::string &operation, const std::string &path) const
    {
        // Matches the element three levels down, under envelope and body, by local name and by the
        // support namespace, so a same-named element in another namespace does not count.
        return sent("/*/*/*[local-name()='" + operation + "' and namespace-uri()='" +
                    HalvexDeployment().SupportServiceNamespace.toStdString() + "']/" + path);
    }
};

TEST_F(SupportPort, CheckAllUpdateSendsThePrincipalAndReadsTheVersions)
{
    // Three items: a full one, a nil one and one with only moduleName, showing that nil stays a
    // null entry and that missing fields do not stop the read.
    answer("checkAllUpdate", "<item><moduleName>报表</moduleName><moduleID>7</moduleID><version>2.1</version>"
                             "<deployDate>2026-03-04T05:06:07</deployDate></item>"
                             "<item xsi:nil=\"true\"/><item><moduleName>m2</moduleName></item>");
    const Principal p = who();
    const ArrayOfVersion versions = HalvexUpdateServiceProxy->CheckAllUpate(&p);
    EXPECT_EQ(server->lastRequest().path, "/services/HalvexSupportServiceEntry");
    EXPECT_EQ(arg("checkAllUpdate", "principal/loginName"), "zs");
    EXPECT_EQ(arg("checkAllUpdate", "principal/PID"), "P1");
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[0]->moduleName, QStringLiteral("报表"));
    EXPECT_EQ(versions[0]->moduleID, 7);
    EXPECT_EQ(versions[0]->version, "2.1");
    ASSERT_TRUE(versions[0]->deployDate);
    EXPECT_EQ(versions[0]->deployDate->date(), QDate(2026, 3, 4));
    EXPECT_EQ(versions[1], nullptr);
    EXPECT_EQ(versions[2]->moduleName, "m2");

    // Without a principal the argument is nil.
    HalvexUpdateServiceProxy->CheckAllUpate(nullptr);
    // A null principal is still sent, as an element marked nil; the attribute is matched by local
    // name so any prefix counts.
    EXPECT_EQ(server->lastRequest().count("//principal[@*[local-name()='nil']='true']"), 1);
}

TEST_F(SupportPort, GetUpdateByNameOrIdReadsThePackageWithItsVersion)
{
    // One reply serves both calls; fileContent travels as Base64 and must come back as the same
    // raw bytes.
    answer("getUpdate", "<downloadMode>1</downloadMode><downloadURL>http://h/p.zip</downloadURL>"
                        "<fileContent>" +
                            QByteArray("pk\x03\x04").toBase64().toStdString() +
                            "</fileContent><fileName>p.zip</fileName><upID>12</upID>"
                            "<version><moduleName>m</moduleName><version>3</version></version>");
    const Principal p = who();
    std::unique_ptr<UpdatePackage> byName = HalvexUpdateServiceProxy->GetUpdate(&p, QStringLiteral("报表"));
    EXPECT_EQ(arg("getUpdate", "moduleName"), "报表");
    // The integer overload sends moduleID typed xsd:int, where the string overload sends
    // moduleName.
    std::unique_ptr<UpdatePackage> byId = HalvexUpdateServiceProxy->GetUpdate(&p, 42);
    EXPECT_EQ(arg("getUpdate", "moduleID"), "42");
    EXPECT_EQ(server->lastRequest().count("//moduleID[@*[local-name()='type']='xsd:int']"), 1);
    // Both results are checked through pointers to the two unique_ptrs, which cannot be copied
    // into the list.
    for (const std::unique_ptr<UpdatePackage> *got : {&byName, &byId}) {
        ASSERT_TRUE(*got);
        EXPECT_EQ((*got)->downloadMode, 1);
        EXPECT_EQ((*got)->downloadURL, "http://h/p.zip");
        EXPECT_EQ((*got)->fileContent, QByteArray("pk\x03\x04"));
        EXPECT_EQ((*got)->upID, 12);
        ASSERT_TRUE((*got)->version);
        EXPECT_EQ((*got)->version->version, "3");
    }
}

TEST_F(SupportPort, RecentUpdateAndPackageContentCarrySixtyFourBitValues)
{
    // Both directions carry 64-bit values: 8589934593 goes out as currentVersion, while 8589934592
    // and 4294967301 come back and must not be cut to 32 bits.
    answer("getRecentUpdate", "<errCode>0</errCode><currentVersion>8589934592</currentVersion>"
                              "<packageVersions><item><packageName>p</packageName>"
                              "<versionId>4294967301</versionId></item></packageVersions>");
    const Principal p = who();
    std::unique_ptr<UpdateEntity> entity =
        HalvexUpdateServiceProxy->getRecentUpdate(&p, QStringLiteral("标准版"), 8589934593LL);
    EXPECT_EQ(arg("getRecentUpdate", "mainVersionName"), "标准版");
    EXPECT_EQ(arg("getRecentUpdate", "currentVersion"), "8589934593");
    ASSERT_TRUE(entity);
    EXPECT_EQ(entity->currentVersion, 8589934592LL);
    ASSERT_EQ(entity->packageVersions.size(), 1u);
    EXPECT_EQ(entity->packageVersions[0]->versionId, 4294967301LL);

    answer("getPackageContent",
           "<packageContent>" + QByteArray("abcd").toBase64().toStdString() +
               "</packageContent><packageMD5>E2FC714C4727EE9395F324CD2E7F331F</packageMD5>");
    // The versionId argument 8589934592 must appear whole in the request.
    std::unique_ptr<PackageContentEntity> content = HalvexUpdateServiceProxy->getPackageContent(8589934592LL);
    EXPECT_EQ(arg("getPackageContent", "versionId"), "8589934592");
    ASSERT_TRUE(content);
    EXPECT_EQ(content->packageContent, QByteArray("abcd"));
    EXPECT_EQ(content->packageMD5, "E2FC714C4727EE9395F324CD2E7F331F");
}

TEST_F(SupportPort, SubmitEventLogSendsTheEventAndReadsTheStoredOne)
{
    answer("submitEventLog", "<eventID>501</eventID><category>登录</category>");
    EventLog event;
    event.category = QStringLiteral("登录");
    // The content holds < and &, which must be escaped on the way out; the server's parsed field
    // equals the raw text only if they were.
    event.content = QStringLiteral("a < b & c");
    event.formType = 3;
    const Principal p = who();
    std::unique_ptr<EventLog> stored =
        HalvexUpdateServiceProxy->GetSupportService()->submitEventLog(&p, &event);
    EXPECT_EQ(arg("submitEventLog", "principal/loginName"), "zs");
    EXPECT_EQ(arg("submitEventLog", "event/content"), "a < b & c");
    EXPECT_EQ(arg("submitEventLog", "event/formType"), "3");
    ASSERT_TRUE(stored);
    // The stored event is read from the reply, not copied from the one sent: eventID 501 comes
    // only from the server.
    EXPECT_EQ(stored->eventID, 501);
    EXPECT_EQ(stored->category, QStringLiteral("登录"));
}

// Every operation raises the port's errors: the server's fault with its text, an HTTP error status.
TEST_F(SupportPort, FailuresOfEveryOperationRaise)
{
    const Principal p = who();
    // A default-constructed event is enough, since only whether each call raises is checked.
    const EventLog event;
    struct Case
    {
        const char *operation;
        std::function<void()> call;
    };
    // Each call runs twice, first against a fault and then against an HTTP 503, with the handler
    // replaced for that operation alone.
    const Case cases[] = {
        {"checkAllUpdate", [&] { HalvexUpdateServiceProxy->CheckAllUpate(&p); }},
        {"getUpdate", [&] { HalvexUpdateServiceProxy->GetUpdate(&p, QStringLiteral("m")); }},
        {"getRecentUpdate", [&] { HalvexUpdateServiceProxy->getRecentUpdate(&p, QStringLiteral("v"), 1); }},
        {"getPackageContent", [&] { HalvexUpdateServiceProxy->getPackageContent(1); }},
        {"submitEventLog",
         [&] { HalvexUpdateServiceProxy->GetSupportService()->submitEventLog(&p, &event); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operation);
        server->setSoapHandler("HalvexSupportServiceEntry", c.operation, [](const FakeRequest &) {
            FakeSoapAnswer a;
            a.fault = "没有权限";
            return a;
        });
        try {
            c.call();
            // ADD_FAILURE records the failure without leaving the loop, so the HTTP case still
            // runs when the fault did not raise.
            ADD_FAILURE() << "a fault must raise";
        } catch (const ESoapFault &e) {
            // The fault text reaches the exception as UTF-8, so the Chinese message compares equal
            // after fromUtf8.
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("没有权限"));
        }
        server->setSoapHandler("HalvexSupportServiceEntry", c.operation, [](const FakeRequest &) {
            FakeSoapAnswer a;
            a.httpStatus = 503;
            return a;
        });
        try {
            c.call();
            ADD_FAILURE() << "an HTTP error must raise";
        } catch (const ESoapHttpError &e) {
            // The HTTP error keeps the status code the handler set, here 503.
            EXPECT_EQ(e.StatusCode(), 503);
        }
    }
}
