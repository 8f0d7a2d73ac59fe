/*
 * Checks the picture button ttreskImage, which swaps between normal, hover, pressed and disabled
 * pictures and draws its caption over them. The tests drive it with enter, leave and mouse events.
 * Each check reads the middle colour of Picture(), the composed picture, against the solid colour
 * given for each state. The caption tests place text by its measured width and then scan the drawn
 * pixels to confirm that the ink stays inside the button.
 */
#include "products/tresk/ui/treskImage.h"
#include "support/QtPrinters.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTest>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

// The 40x20 size matches the button geometry set in the fixture, so the middle pixel of any state
// picture is its fill colour.
QPixmap solid(const QColor &colour)
{
    QPixmap picture(40, 20);
    picture.fill(colour);
    return picture;
}

// A button on a shown window with all four state pictures (or the ones a case leaves out).
struct ButtonFixture
{
    // The flags let a case leave out the hover or disabled picture. The window is shown so that
    // the button is visible and receives mouse and enter events like a real one.
    explicit ButtonFixture(bool withOver = true, bool withDisabled = true)
    {
        window.resize(200, 100);
        button = new ttreskImage(&window);
        button->setGeometry(10, 10, 40, 20);
        button->SetNavPic(solid(Qt::gray));
        if (withOver)
            button->SetOverPic(solid(Qt::blue));
        button->SetDownPic(solid(Qt::darkBlue));
        if (withDisabled)
            button->SetDisabledPic(solid(Qt::lightGray));
        // The lambda captures this, so the fixture must stay at one address and never be copied or
        // moved while the button lives.
        QObject::connect(button, &ttreskImage::clicked, [this] { ++clicks; });
        window.show();
    }
    QColor shown() const { return middleColour(button->Picture()); }
    void enter()
    {
        // Enter position (5,5) lies inside the 40x20 button, at the same spot the mouse presses
        // use.
        QEnterEvent enterEvent({5, 5}, {5, 5}, {15, 15});
        QApplication::sendEvent(button, &enterEvent);
    }
    void leave()
    {
        QEvent leaveEvent(QEvent::Leave);
        QApplication::sendEvent(button, &leaveEvent);
    }
    QWidget window;
    ttreskImage *button;
    int clicks = 0;
};

// One button is walked through hover, press, release inside (one click), leave, then two presses
// released outside.
TEST(TreskImage, StatesFollowTheMouse)
{
    ButtonFixture f;
    EXPECT_EQ(f.shown(), QColor(Qt::gray)) << "normal";
    f.enter();
    EXPECT_EQ(f.shown(), QColor(Qt::blue)) << "hover";
    QTest::mousePress(f.button, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(f.shown(), QColor(Qt::darkBlue)) << "pressed";
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(f.shown(), QColor(Qt::blue)) << "released inside: hover";
    EXPECT_EQ(f.clicks, 1);
    f.leave();
    EXPECT_EQ(f.shown(), QColor(Qt::gray)) << "left: normal";

    // Released outside: no click, normal picture.
    QTest::mousePress(f.button, Qt::LeftButton, {}, {5, 5});
    // x = 60 is past the 40-pixel width, so the release counts as outside: no click and the normal
    // picture returns.
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, {60, 5});
    EXPECT_EQ(f.shown(), QColor(Qt::gray));
    EXPECT_EQ(f.clicks, 1);
    // On the very edge counts as outside for the picture.
    QTest::mousePress(f.button, Qt::LeftButton, {}, {5, 5});
    // Only the picture is checked here, so this case pins down the picture at x = 0, not the click
    // count.
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, {0, 5});
    EXPECT_EQ(f.shown(), QColor(Qt::gray));
}

// While selected, the hover picture holds through leave and a release outside, and deselecting
// returns the normal picture.
TEST(TreskImage, SelectedPinsTheHoverPicture)
{
    ButtonFixture f;
    f.button->SetIFSel(true);
    EXPECT_EQ(f.shown(), QColor(Qt::blue));
    f.leave();
    EXPECT_EQ(f.shown(), QColor(Qt::blue)) << "leaving does not unpin";
    QTest::mousePress(f.button, Qt::LeftButton, {}, {5, 5});
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, {60, 5});
    EXPECT_EQ(f.shown(), QColor(Qt::blue)) << "released outside while selected";
    f.button->SetIFSel(false);
    EXPECT_EQ(f.shown(), QColor(Qt::gray));
}

TEST(TreskImage, DisabledButtonShowsItsPictureAndIgnoresTheMouse)
{
    ButtonFixture f;
    f.button->setEnabled(false);
    EXPECT_EQ(f.shown(), QColor(Qt::lightGray));
    f.enter();
    QTest::mouseClick(f.button, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(f.shown(), QColor(Qt::lightGray));
    EXPECT_EQ(f.clicks, 0);
    f.button->setEnabled(true);
    EXPECT_EQ(f.shown(), QColor(Qt::gray));

    // The window around it disabled (the wait window does that): the button keeps its picture.
    f.window.setEnabled(false);
    // Disabling the parent makes the button disabled in effect, yet it is expected to keep its
    // normal picture rather than the disabled one.
    EXPECT_EQ(f.shown(), QColor(Qt::gray));
    f.window.setEnabled(true);
}

TEST(TreskImage, EmptyStatePicturesAreSkipped)
{
    // Without hover and disabled pictures, those states fall back to the normal picture.
    ButtonFixture f(/*withOver=*/false, /*withDisabled=*/false);
    f.enter();
    EXPECT_EQ(f.shown(), QColor(Qt::gray)) << "no hover picture: stays normal";
    f.button->setEnabled(false);
    EXPECT_EQ(f.shown(), QColor(Qt::gray)) << "no disabled picture: stays normal";
    f.button->setEnabled(true);
    // An empty picture given to a setter keeps the old one; NavPic is the exception.
    f.button->SetDownPic(QPixmap());
    EXPECT_FALSE(f.button->DownPic().isNull());
    f.button->SetNavPic(QPixmap());
    EXPECT_TRUE(f.button->NavPic().isNull());
}

// The caption is placed by its drawn width: a Chinese caption of four characters on a 73-pixel
// button keeps its first character, and a centred one has the same margin on both sides.
TEST(TreskImage, CaptionIsPlacedByItsDrawnWidthAndStaysInsideTheButton)
{
    struct Case
    {
        QString caption;
        int width;
        ttreskImage::TAlignment alignment;
        int gap;
    };
    // gap goes to HorGap. For example, taRightJustify with gap 3 on a 73-wide button must end the
    // text at x = 70.
    const Case cases[] = {
        {QStringLiteral("检查更新"), 73, ttreskImage::taCenter, 0},
        {QStringLiteral("关闭"), 50, ttreskImage::taCenter, 0},
        {QStringLiteral("确定"), 75, ttreskImage::taCenter, 0},
        {QStringLiteral("Save"), 60, ttreskImage::taCenter, 0},
        {QStringLiteral("OK键"), 40, ttreskImage::taCenter, 0},
        {QStringLiteral("检查更新"), 73, ttreskImage::taRightJustify, 3},
        {QStringLiteral("检查更新"), 73, ttreskImage::taLeftJustify, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption.toStdString() + " on " + std::to_string(c.width));
        ttreskImage button;
        button.resize(c.width, 24);
        button.HorGap = c.gap;
        button.SetAlignment(c.alignment);
        button.SetCaption(c.caption);
        const int drawn = QFontMetrics(button.CaptionFont()).horizontalAdvance(c.caption);
        // An ASSERT failing here returns from the whole test, so the cases after it are skipped.
        ASSERT_LT(drawn, c.width) << "the case must fit";
        const int x = button.GetPosX();
        EXPECT_GE(x, 0);
        EXPECT_LE(x + drawn, c.width);
        switch (c.alignment) {
        case ttreskImage::taCenter:
            // The left margin is x and the right margin is width - x - drawn. An odd remainder
            // cannot split evenly: with drawn 56 on 73, the remainder 17 gives margins 8 and 9,
            // hence the tolerance of 1.
            EXPECT_LE(std::abs((c.width - x - drawn) - x), 1) << "equal margins";
            break;
        case ttreskImage::taRightJustify:
            EXPECT_EQ(x + drawn, c.width - c.gap);
            break;
        case ttreskImage::taLeftJustify:
            EXPECT_EQ(x, c.gap);
            break;
        }
        // What is drawn: the ink lies inside the button, away from both edges.
        const QImage picture = button.Picture().toImage();
        // left starts past the last column and right at -1, so right stays -1 when no pixel has
        // ink.
        int left = picture.width(), right = -1;
        for (int y = 0; y < picture.height(); ++y)
            for (int px = 0; px < picture.width(); ++px)
                if (qAlpha(picture.pixel(px, y)) > 0) {
                    left = std::min(left, px);
                    right = std::max(right, px);
                }
        ASSERT_GE(right, 0) << "something is drawn";
        // Together with the next check, this means no ink lies on the first or last column.
        EXPECT_GT(left, 0);
        EXPECT_LT(right, c.width - 1);
    }
}

TEST(TreskImage, CaptionIsDrawnIntoThePictureAndRedrawnAfterChanges)
{
    ButtonFixture f;
    f.button->SetFontColor(Qt::white);
    f.button->SetCaption(QStringLiteral("确定"));
    // Any pixel that differs from the solid state colour counts as caption ink.
    auto hasCaptionPixels = [](const QPixmap &picture, const QColor &background) {
        const QImage image = picture.toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != background)
                    return true;
        return false;
    };
    EXPECT_TRUE(hasCaptionPixels(f.button->Picture(), Qt::gray));
    f.enter();
    EXPECT_TRUE(hasCaptionPixels(f.button->Picture(), Qt::blue))
        << "the hover picture carries the caption too";
    // Picture() carries the caption, while CurrentPicture() and OverPic() must stay bare state
    // pictures.
    EXPECT_FALSE(hasCaptionPixels(f.button->CurrentPicture(), Qt::blue)) << "the state picture stays clean";
    EXPECT_FALSE(hasCaptionPixels(f.button->OverPic(), Qt::blue));
    f.button->SetCaption(QString());
    EXPECT_FALSE(hasCaptionPixels(f.button->Picture(), Qt::blue)) << "an empty caption draws nothing";
}

} // namespace
