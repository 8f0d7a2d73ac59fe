#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

// A widget asked for by a name nobody gave it fails that test; the program runs every other test and
// ends as a failed run, not with a crash.
TEST(MissingWidget, FailsItsOwnTestAndTheProgramGoesOn)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(HALVEX_MISSING_WIDGET_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QString output = QString::fromUtf8(probe.readAll());
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(probe.exitCode(), 1) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  FAILED  ] MissingWidgetProbe.PlantedNameInTheTestBody")));
    EXPECT_TRUE(output.contains(QLatin1String("[  FAILED  ] MissingWidgetProbe.PlantedNameInAModalStep")));
    EXPECT_TRUE(output.contains(QLatin1String("[       OK ] MissingWidgetProbe.NextTestRuns")));
    EXPECT_TRUE(output.contains(QLatin1String("no QLabel named \"lblRenamed\"")));
    EXPECT_TRUE(output.contains(QLatin1String("no QPushButton named \"btnRenamed\"")));
    EXPECT_TRUE(output.contains(QLatin1String("2 FAILED TESTS"))) << output.toStdString();
}
