/*
 * Checks window handles, child relations and input watching. Key presses, right-button clicks and
 * close requests on a watched window reach the message hook as Windows-style messages, addressed
 * to the widget that received them. HookRecorder collects what arrives, and with a callback it
 * decides whether a message counts as handled.
 */
#include "framework/core/unit/app/unitWindowInput.h"
#include "support/MessageHookRecorder.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>

using namespace halvex::msg;
using halvex::test::HookRecorder;

namespace {

// A window's input watched while the object lives.
class ScopedInputWatch
{
public:
    // Watching starts in the constructor and ends in the destructor; copying is deleted so one
    // watch is never ended twice.
    explicit ScopedInputWatch(HalvexHandle window) : m_window(window) { WatchWindowInput(m_window, true); }
    ~ScopedInputWatch() { WatchWindowInput(m_window, false); }
    ScopedInputWatch(const ScopedInputWatch &) = delete;
    ScopedInputWatch &operator=(const ScopedInputWatch &) = delete;

private:
    HalvexHandle m_window;
};

} // namespace

TEST(WindowInput, ChildWindowsAreChildrenButOwnedTopLevelsAreNot)
{
    QWidget top;
    auto *panel = new QWidget(&top);
    auto *edit = new QLineEdit(panel);
    auto *owned = new QWidget(&top, Qt::Window);
    QWidget other;
    const HalvexHandle t = HandleOf(&top);
    EXPECT_TRUE(IsChild(t, HandleOf(edit)));
    EXPECT_TRUE(IsChild(t, HandleOf(panel)));
    // Only widgets inside the window are its children; a top-level window it owns, an unrelated
    // window and the window itself are not.
    EXPECT_FALSE(IsChild(t, HandleOf(owned)));
    EXPECT_FALSE(IsChild(t, HandleOf(&other)));
    EXPECT_FALSE(IsChild(t, t));
    EXPECT_FALSE(IsChild(HandleOf(edit), t));
    EXPECT_EQ(HandleOf(edit), ExistingHandleOf(edit));
    EXPECT_EQ(ObjectOf(HandleOf(edit)), edit);
}

TEST(WindowInput, InputOfWatchedWindowsReachesTheHookOnce)
{
    QWidget top;
    auto *layout = new QVBoxLayout(&top);
    auto *inner = new QWidget;
    auto *child = new QWidget(inner);
    layout->addWidget(inner);
    QWidget unwatched;
    top.show();
    unwatched.show();

    HookRecorder hook;
    // Held in an optional so the watch can be ended in the middle of the test with reset.
    std::optional<ScopedInputWatch> watch(std::in_place, HandleOf(&top));
    QTest::keyClick(child, Qt::Key_Left);
    QTest::mouseClick(child, Qt::RightButton, {}, QPoint(3, 4));
    QTest::mouseClick(child, Qt::LeftButton); // only right buttons are reported
    QTest::keyClick(&unwatched, Qt::Key_Delete);

    std::vector<std::pair<MessageNumber, qintptr>> got;
    for (const THalvexMessage &m : hook.seen) {
        EXPECT_EQ(m.Window, HandleOf(child));
        got.emplace_back(m.Msg, m.WParam);
    }
    const std::vector<std::pair<MessageNumber, qintptr>> expected = {
        {WM_KEYDOWN, VK_LEFT}, {WM_KEYUP, VK_LEFT}, {WM_RBUTTONDOWN, 2}, {WM_RBUTTONUP, 0}};
    EXPECT_EQ(got, expected);
    // LParam packs the click position, x in the low 16 bits and y above them: 3 | 4 << 16 =
    // 262147.
    EXPECT_EQ(hook.seen[2].LParam, qintptr(3 | (4 << 16)));

    watch.reset();
    hook.seen.clear();
    QTest::keyClick(child, Qt::Key_Left);
    EXPECT_TRUE(hook.seen.empty());
}

TEST(WindowInput, HandledCloseKeepsTheWindowOpen)
{
    QWidget top;
    top.show();
    bool refuse = true;
    // Returning true marks the close as handled, which refuses it for as long as refuse is set.
    HookRecorder hook([&](const THalvexMessage &m) { return m.Msg == WM_CLOSE && refuse; });
    const ScopedInputWatch watch(HandleOf(&top));
    EXPECT_FALSE(top.close());
    EXPECT_TRUE(top.isVisible());
    refuse = false;
    EXPECT_TRUE(top.close());
    // Both close attempts reach the hook, the refused one and the accepted one.
    EXPECT_EQ(hook.seen.size(), 2u);
}
