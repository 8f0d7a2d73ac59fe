/*
 * Implements the picture button: it keeps one picture per state (normal, hover, pressed,
 * disabled), swaps the shown one on mouse and enable events, and paints the caption text into the
 * shown picture. Setters and picture loads end in SetCaption, which rebuilds FPicture from the
 * clean FCurrentPic, or from FNavPic while no state picture has been applied, and then draws the
 * caption onto it. ChangePic records the state picture in FCurrentPic, and paintEvent only copies
 * FPicture to the screen. A release emits clicked only inside the button.
 */
#include "products/tresk/ui/treskImage.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

ttreskImage::ttreskImage(QWidget *parent) : QWidget(parent) {}

// A size of zero or less falls back to 9 points. FFontStyle is a bit set of TFontStyle, so 5 gives
// bold and underline.
QFont ttreskImage::CaptionFont() const
{
    QFont font(FFontName);
    font.setPointSize(FFontSize > 0 ? FFontSize : 9);
    font.setBold(FFontStyle & fsBold);
    font.setItalic(FFontStyle & fsItalic);
    font.setUnderline(FFontStyle & fsUnderline);
    font.setStrikeOut(FFontStyle & fsStrikeOut);
    return font;
}

// Centered: a 73-pixel button and a 40-pixel caption give (73 - 40) / 2 = 16 in integer division,
// and a caption wider than the button gives a negative x. Right alignment keeps HorGap from the
// right edge, and left alignment falls through to HorGap.
int ttreskImage::GetPosX() const
{
    // The drawn width: counting GBK bytes times the width of "W" pushes a Chinese caption of four
    // characters off a 73-pixel button.
    const int estimate = QFontMetrics(CaptionFont()).horizontalAdvance(FCaption);
    switch (FAlignment) {
    case taCenter:
        return (width() - estimate) / 2;
    case taRightJustify:
        return width() - estimate - HorGap;
    case taLeftJustify:
        break;
    }
    return HorGap;
}

// QPixmap copies share their data until painted, so drawing on FPicture leaves FCurrentPic and
// FNavPic clean, and captions from earlier calls never pile up.
void ttreskImage::SetCaption(const QString &value)
{
    FCaption = value;
    FPicture = !FCurrentPic.isNull() ? FCurrentPic : FNavPic;
    // An empty caption leaves the clean picture as it is.
    if (!value.isEmpty()) {
        // A control of zero size, for instance before layout, gets no blank picture, so this call
        // draws nothing.
        if (FPicture.isNull() && width() > 0 && height() > 0) {
            // No picture yet: the caption goes onto a blank one of the control's size.
            FPicture = QPixmap(size());
            FPicture.fill(Qt::transparent);
        }
        if (!FPicture.isNull()) {
            QPainter painter(&FPicture);
            const QFont font = CaptionFont();
            QFontMetrics metrics(font);
            painter.setFont(font);
            painter.setPen(FFontColor);
            // y is the top of a text line centered vertically, and adding ascent gives the
            // baseline that drawText expects: a height of 24 and a font height of 14 give y = 5.
            const int y = (height() - metrics.height()) / 2;
            painter.drawText(GetPosX(), y + metrics.ascent(), FCaption);
        }
    }
    update();
}

// A null Graphic keeps the current picture, which is how a state without a picture is skipped, but
// the caption is still redrawn.
void ttreskImage::ChangePic(const QPixmap &Graphic)
{
    if (!Graphic.isNull()) {
        FCurrentPic = Graphic;
        FPicture = Graphic;
    }
    SetCaption(FCaption);
}

// Numbers 1 to 4 map to normal, hover, pressed and disabled; any other number is ignored.
void ttreskImage::LoadSkinPicture(int Number, const QPixmap &Picture)
{
    static const TPictureKind kinds[] = {pkNav, pkOver, pkDown, pkDisabled};
    if (Number >= 1 && Number <= 4)
        LoadPicture(kinds[Number - 1], Picture);
}

// Unlike the Set*Pic setters, this stores a null picture as well and leaves FCurrentPic alone.
// SetCaption then rebuilds FPicture from FCurrentPic whenever one is set.
void ttreskImage::LoadPicture(TPictureKind kind, const QPixmap &picture)
{
    switch (kind) {
    case pkNav:
        FNavPic = picture;
        FPicture = picture;
        break;
    case pkOver:
        FOverPic = picture;
        break;
    case pkDown:
        FDownPic = picture;
        break;
    case pkDisabled:
        FDisabledPic = picture;
        break;
    }
    // The caption of the design lives in the picture, so a new picture needs it drawn again.
    SetCaption(FCaption);
}

// Turning IFSel off shows FNavPic even while the pointer is over the button.
void ttreskImage::SetIFSel(bool value)
{
    FIFSel = value;
    ChangePic(value ? FOverPic : FNavPic);
}

void ttreskImage::SetNavPic(const QPixmap &value)
{
    FNavPic = value;
    if (!value.isNull())
        FPicture = value;
    SetCaption(FCaption);
}

// A null value is ignored, so this setter and the next two can't clear a state picture.
void ttreskImage::SetOverPic(const QPixmap &value)
{
    if (!value.isNull())
        FOverPic = value;
    SetCaption(FCaption);
}

void ttreskImage::SetDownPic(const QPixmap &value)
{
    if (!value.isNull())
        FDownPic = value;
    SetCaption(FCaption);
}

void ttreskImage::SetDisabledPic(const QPixmap &value)
{
    if (!value.isNull())
        FDisabledPic = value;
    SetCaption(FCaption);
}

// An unchanged alignment returns before any redraw.
void ttreskImage::SetAlignment(TAlignment value)
{
    if (value == FAlignment)
        return;
    FAlignment = value;
    update();
    SetCaption(FCaption);
}

void ttreskImage::SetFontColor(const QColor &value)
{
    FFontColor = value;
    SetCaption(FCaption);
}

void ttreskImage::SetFontName(const QString &value)
{
    FFontName = value;
    SetCaption(FCaption);
}

void ttreskImage::SetFontSize(int value)
{
    FFontSize = value;
    SetCaption(FCaption);
}

void ttreskImage::SetFontStyle(int value)
{
    FFontStyle = value;
    SetCaption(FCaption);
}

// Qt sets WA_ForceDisabled only when setEnabled(false) is called on this widget itself; disabling
// an ancestor sets WA_Disabled alone.
bool ttreskImage::OwnEnabled() const
{
    // Only the button's own state counts; a window disabled around it changes no picture.
    return !testAttribute(Qt::WA_ForceDisabled);
}

// Draws at the top-left without scaling; a null picture leaves the area unpainted.
void ttreskImage::paintEvent(QPaintEvent *)
{
    if (FPicture.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, FPicture);
}

// Hover applies only when IFSel doesn't pin the picture, the button itself is enabled and a hover
// picture exists. leaveEvent checks the same conditions before going back to FNavPic.
void ttreskImage::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (!FIFSel && OwnEnabled() && !FOverPic.isNull())
        ChangePic(FOverPic);
}

void ttreskImage::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (!FIFSel && OwnEnabled() && !FOverPic.isNull())
        ChangePic(FNavPic);
}

// Keyboard focus moves to the parent rather than the button. FPressed ties the next release to
// this press.
void ttreskImage::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    FPressed = true;
    if (parentWidget())
        parentWidget()->setFocus();
    if (OwnEnabled() && !FDownPic.isNull())
        ChangePic(FDownPic);
}

// A release with no left press before it on this button is passed to the base class.
void ttreskImage::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !FPressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    FPressed = false;
    const QPoint pos = event->position().toPoint();
    QPointer<ttreskImage> self(this);
    // A release dragged outside the button emits no click.
    if (rect().contains(pos))
        emit clicked();
    // The click may have closed (and freed) the window the button sits on.
    if (!self)
        return;
    if (OwnEnabled() && !FOverPic.isNull() && parentWidget()) {
        // Unlike rect().contains, pixels with an x or y of 0 count as outside here, and IFSel
        // keeps the hover picture in either case.
        const bool inside = pos.x() > 0 && pos.x() < width() && pos.y() > 0 && pos.y() < height();
        ChangePic(inside || FIFSel ? FOverPic : FNavPic);
    }
}

// EnabledChange also arrives when an ancestor is disabled. Comparing OwnEnabled with FWasEnabled
// ignores those events, and with no disabled picture nothing changes.
void ttreskImage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::EnabledChange)
        return;
    const bool enabled = OwnEnabled();
    if (enabled == FWasEnabled)
        return;
    FWasEnabled = enabled;
    if (!FDisabledPic.isNull())
        ChangePic(enabled ? FNavPic : FDisabledPic);
}
