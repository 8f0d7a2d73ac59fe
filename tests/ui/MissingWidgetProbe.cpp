#include "support/WidgetTestSupport.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

// Run as a child by MissingWidgetTest: tests that ask for a widget by a name nobody gave it, and one after
// them that finds its widget. Each planted name must fail its own test only.
namespace {

using halvex::test::Child;

TEST(MissingWidgetProbe, PlantedNameInTheTestBody)
{
    QWidget window;
    (new QLabel(&window))->setObjectName(QStringLiteral("lblPresent"));
    Child<QLabel>(window, "lblRenamed")->setText(QStringLiteral("never"));
}

TEST(MissingWidgetProbe, PlantedNameInAModalStep)
{
    QDialog dialog;
    (new QPushButton(&dialog))->setObjectName(QStringLiteral("btnPresent"));
    halvex::test::whenModal([](QWidget *modal) { Child<QPushButton>(*modal, "btnRenamed")->click(); });
    dialog.exec();
}

TEST(MissingWidgetProbe, NextTestRuns)
{
    QWidget window;
    (new QLabel(&window))->setObjectName(QStringLiteral("lblPresent"));
    EXPECT_TRUE(Child<QLabel>(window, "lblPresent"));
}

} // namespace
