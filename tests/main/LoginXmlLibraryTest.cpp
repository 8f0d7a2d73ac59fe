// A login whose XML library cannot be opened tells the user that cause, not a server failure. The
// library is opened once per process, so the login runs in a child of this test program that names a
// library file which does not exist before anything reads XML.
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/xml/unitHalvexXmlLibrary.h"
#include "framework/main/login/unitLoginLogic.h"
#include "support/ConfigFixture.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

// The child process is recognised by this variable being present in its environment; the parent
// sets it to "1" before relaunching the test binary.
const char kChildVariable[] = "HALVEX_LOGIN_XML_CHILD";

void loginWithoutTheLibrary()
{
    // The missing file is named before the suite packages start, so it is the name in force when
    // anything first needs the XML library.
    SetXmlLibraryFile("libhalvex-no-such-xml.so.2");
    StartSuitePackages();
    {
        TestDatabase db;
        HalvexSystemConfig->LoadGlobalConfig();
        FakeServerOptions options;
        // The fake server takes the test deployment's service key, and its URL replaces the
        // security service URL in global config, so the login would reach it if it got that far.
        options.serviceKey = TestDatabase::deployment().ServiceKey.toStdString();
        FakePlatformServer server(options);
        SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"),
                        QString::fromStdString(server.baseUrl()));
        ScriptedPresenter presenter;
        THalvexLoginLogic logic;
        const TLoginInput input = logic.CaptureInput(QStringLiteral("zhangsan"), QStringLiteral("pw"));
        logic.DoAfterLoginServer(input, logic.LoginServer(input, logic.BeginAttempt(), true));
        // The recorded error begins with the file name set above, followed by a reason after the
        // colon.
        EXPECT_TRUE(XmlLibraryError().startsWith("Cannot load libhalvex-no-such-xml.so.2: "))
            << XmlLibraryError().toStdString();
        ASSERT_EQ(presenter.shown().size(), 1U);
        EXPECT_EQ(
            presenter.last().Text,
            QStringLiteral(
                "无法加载 XML 解析库 libxml2，无法为您登录服务器。请安装或修复 libxml2，原因已写入日志。"));
        // No recorded request shows the login stopped before anything was sent to the server.
        EXPECT_TRUE(server.requests().empty()) << "no request could be written";
        EXPECT_FALSE(logic.LoggedIn());
    }
    // The inner scope closes first, so the database, server and login logic are destroyed while
    // the packages still run.
    StopSuitePackages();
}

} // namespace

TEST(LoginXmlLibrary, AMissingLibraryIsToldAsItself)
{
    // In the child this runs the login and returns, so the expectations there decide the child's
    // exit code.
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        loginWithoutTheLibrary();
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LoginXmlLibrary.AMissingLibraryIsToldAsItself")});
    // The wait is at most 60000 ms; a child still running then fails the test.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray said = child.readAllStandardOutput() + child.readAllStandardError();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    // Exit code 0 alone would also come from a filter matching no test, so the summary line proves
    // the one test ran and passed.
    EXPECT_TRUE(said.contains("[  PASSED  ] 1 test")) << said.toStdString();
}
