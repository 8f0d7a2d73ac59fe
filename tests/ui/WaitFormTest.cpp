/*
 * Tests the wait window and its globals: WaitForm, WindowList and FAutoEnable. Every test starts
 * with two plain windows shown. Showing with disabling asked for turns off the enabled windows and
 * lists them, and hiding turns back on only the listed ones. Hiding also clears WaitForm and
 * resets the override cursor, so TearDown hides before it deletes the windows.
 */
#include "framework/core/ui/HalvexBusyAnimation.h"
#include "framework/core/ui/formWait.h"
#include "support/QtPrinters.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

class WaitFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A reference to each array slot, so the new windows are stored in the fixture.
        for (QWidget *&w : windows) {
            w = new QWidget;
            w->resize(100, 50);
            w->show();
        }
    }
    void TearDown() override
    {
        // Hiding first means the wait routines never touch a window after it has been deleted.
        HideFormWait();
        for (QWidget *w : windows)
            delete w;
    }
    bool allEnabled() const
    {
        return std::all_of(std::begin(windows), std::end(windows), [](QWidget *w) { return w->isEnabled(); });
    }
    QWidget *windows[2] = {};
};

TEST_F(WaitFormTest, DisableThenShowAgainWithoutStillEnablesEveryWindowOnHide)
{
    // A null owner with disabling asked for. Both shown windows are turned off and listed.
    ShowFormWait(nullptr, QStringLiteral("正在保存..."), true);
    ASSERT_TRUE(WaitForm);
    EXPECT_TRUE(WaitForm->isVisible());
    EXPECT_TRUE(WaitForm->isEnabled());
    EXPECT_FALSE(windows[0]->isEnabled());
    EXPECT_FALSE(windows[1]->isEnabled());
    EXPECT_TRUE(WindowList.contains(windows[0]) && WindowList.contains(windows[1]));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_TRUE(WaitForm->aniWait->Animate());

    // A second call without disabling reuses the window: text changes, nothing re-disabled.
    TWaitForm *first = WaitForm;
    // Passing false leaves FAutoEnable false, yet hiding still turns back on the windows the first
    // call listed.
    ShowFormWait(nullptr, QStringLiteral("正在上传..."), false);
    EXPECT_EQ(WaitForm, first);
    EXPECT_EQ(WaitForm->LbText->text(), QStringLiteral("正在上传..."));
    EXPECT_FALSE(FAutoEnable);

    EXPECT_TRUE(HideFormWait());
    EXPECT_EQ(WaitForm, nullptr);
    EXPECT_TRUE(allEnabled()) << "every window the wait window disabled comes back";
    EXPECT_TRUE(WindowList.isEmpty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(WaitFormTest, OnlyWindowsItDisabledAreEnabledAgain)
{
    // Already disabled before any wait window exists, so ShowFormWait does not list it and
    // HideFormWait leaves it off.
    windows[1]->setEnabled(false); // disabled by someone else
    // An empty text keeps the default message.
    ShowFormWait(nullptr, QString(), false);
    EXPECT_TRUE(windows[0]->isEnabled()) << "not asked to disable";
    EXPECT_EQ(WaitForm->LbText->text(), QStringLiteral("系统正在处理中，请稍候..."))
        << "empty text keeps the default";
    // An existing wait window is reused, and reuse does not disable anything, even when asked.
    ShowFormWait(nullptr, QString(), true);
    EXPECT_TRUE(windows[0]->isEnabled()) << "a reused window does not disable again";
    HideFormWait();

    ShowFormWait(nullptr, QStringLiteral("x"), true);
    EXPECT_FALSE(windows[0]->isEnabled());
    // Something hides the wait window; restoring it disables what is enabled again.
    WaitForm->hide();
    windows[0]->setEnabled(true);
    // Restoring shows the hidden wait window again and disables windows that were turned back on
    // in the meantime.
    RestoreFormWait();
    EXPECT_TRUE(WaitForm->isVisible());
    EXPECT_FALSE(windows[0]->isEnabled());
    HideFormWait();
    EXPECT_TRUE(windows[0]->isEnabled());
    EXPECT_FALSE(windows[1]->isEnabled()) << "the other owner's choice stays";
    windows[1]->setEnabled(true);
}

TEST_F(WaitFormTest, RoutinesWithoutAWaitWindow)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // With no wait window, hiding returns false but still resets the cursor.
    EXPECT_FALSE(HideFormWait());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the cursor is reset all the same";
    // Neither InitFormWait nor RestoreFormWait creates a wait window when none exists.
    InitFormWait(QStringLiteral("x"));
    RestoreFormWait();
    EXPECT_EQ(WaitForm, nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(WaitFormTest, Screenshot)
{
    ShowFormWait(nullptr, QStringLiteral("系统正在处理中，请稍候..."), false);
    const QString path = saveScreenshot(WaitForm, QStringLiteral("wait-window.png"));
    QImage shot(path);
    ASSERT_FALSE(shot.isNull());
    // Dividing by the pixel ratio compares the size in device-independent pixels, so the check
    // holds on high-density screens.
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(284, 130));
    // Text pixels: dark pixels in the text area of the light window.
    int dark = 0;
    // Only the top 80 rows are scanned, taken as the text area of the light window. More than 50
    // pixels with a grey below 100 show that the text was drawn.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < shot.width(); ++x)
            dark += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(dark, 50);
}

} // namespace
