#include "products/tresk/ui/treskImage.h"
#include "support/QtPrinters.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTest>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

QPixmap solid(const QColor &colour)
{
    QPixmap picture(40, 20);
    picture.fill(colour);
    return picture;
}

// A button on a shown window with all four state pictures (or the ones a case leaves out).
struct ButtonFixture
{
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
        QObject::connect(button, &ttreskImage::clicked, [this] { ++clicks; });
        window.show();
    }
    QColor shown() const { return middleColour(button->Picture()); }
    void enter()
    {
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
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, {60, 5});
    EXPECT_EQ(f.shown(), QColor(Qt::gray));
    EXPECT_EQ(f.clicks, 1);
    // On the very edge counts as outside for the picture.
    QTest::mousePress(f.button, Qt::LeftButton, {}, {5, 5});
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, {0, 5});
    EXPECT_EQ(f.shown(), QColor(Qt::gray));
}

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
    EXPECT_EQ(f.shown(), QColor(Qt::gray));
    f.window.setEnabled(true);
}

TEST(TreskImage, EmptyStatePicturesAreSkipped)
{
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

TEST(TreskImage, CaptionPositionCountsGbkBytes)
{
    ttreskImage button;
    button.resize(100, 24);
    const int w = QFontMetrics(button.CaptionFont()).horizontalAdvance(QLatin1Char('W'));
    struct Case
    {
        const char *what;
        QString caption;
        ttreskImage::TAlignment alignment;
        int gap;
        int expected;
    };
    const Case cases[] = {
        {"two Chinese characters are four bytes", QStringLiteral("确定"), ttreskImage::taCenter, 0,
         (100 - 4 * w) / 2},
        {"four letters", QStringLiteral("Save"), ttreskImage::taCenter, 0, (100 - 4 * w) / 2},
        {"mixed", QStringLiteral("OK键"), ttreskImage::taCenter, 0, (100 - 4 * w) / 2},
        {"right with gap", QStringLiteral("确定"), ttreskImage::taRightJustify, 3, 100 - 4 * w - 3},
        {"left with gap", QStringLiteral("确定"), ttreskImage::taLeftJustify, 5, 5},
    };
    for (const Case &c : cases) {
        button.HorGap = c.gap;
        button.SetAlignment(c.alignment);
        button.SetCaption(c.caption);
        EXPECT_EQ(button.GetPosX(), c.expected) << c.what;
    }
}

TEST(TreskImage, CaptionIsDrawnIntoThePictureAndRedrawnAfterChanges)
{
    ButtonFixture f;
    f.button->SetFontColor(Qt::white);
    f.button->SetCaption(QStringLiteral("确定"));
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
    EXPECT_FALSE(hasCaptionPixels(f.button->CurrentPicture(), Qt::blue)) << "the state picture stays clean";
    EXPECT_FALSE(hasCaptionPixels(f.button->OverPic(), Qt::blue));
    f.button->SetCaption(QString());
    EXPECT_FALSE(hasCaptionPixels(f.button->Picture(), Qt::blue)) << "an empty caption draws nothing";
}

} // namespace
