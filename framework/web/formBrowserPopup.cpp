/*
 * A top-level window that fills a margin-free vertical layout with one browser frame. The frame's
 * OnClose closes the window, and the frame is made inactive both when the window closes and when
 * it is destroyed. FixPosition works out the panel's strip of the screen and the direction of the
 * slide, and puts the window just off the screen. Timer1Timer then moves the window 2 pixels per
 * tick until it has passed the strip. Nothing in this file starts Timer1.
 */
#include "formBrowserPopup.h"

#include "framework/web/frameBrowser.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

TPopupBrowserForm::TPopupBrowserForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setWindowFlag(Qt::Window);
    setWindowTitle(QStringLiteral("弹出浏览器窗口"));
    resize(DesignWidth, DesignHeight);
    FLayout = new QVBoxLayout(this);
    FLayout->setContentsMargins(0, 0, 0, 0);
    // Each timeout moves the window one 2-pixel step.
    Timer1 = new QTimer(this);
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &TPopupBrowserForm::Timer1Timer);
}

TPopupBrowserForm::~TPopupBrowserForm()
{
    // FBrowserPopupFrame is a QPointer, so a frame that was already destroyed reads as null here.
    DeactivateFrame();
}

THalvexBrowserFrame *TPopupBrowserForm::BrowserPopupFrame() const
{
    return FBrowserPopupFrame;
}

void TPopupBrowserForm::SetBrowserPopupFrame(THalvexBrowserFrame *Frame)
{
    // A null Frame is stored too, which leaves the window with no hosted frame.
    FBrowserPopupFrame = Frame;
    if (!Frame)
        return;
    // A frame that is already in the layout is not reparented or added a second time.
    if (FLayout->indexOf(Frame) < 0) {
        Frame->setParent(this);
        FLayout->addWidget(Frame);
    }
    // This replaces any OnClose handler the frame had before.
    Frame->OnClose = [this](qintptr Index) { DoCloseForm(Index); };
}

void TPopupBrowserForm::DoCloseForm(qintptr)
{
    Close();
}

void TPopupBrowserForm::DeactivateFrame()
{
    if (FBrowserPopupFrame && FBrowserPopupFrame->Active())
        FBrowserPopupFrame->SetActive(false);
}

void TPopupBrowserForm::DoClose(TCloseAction &Action)
{
    // The opener hears of the close before the frame is made inactive.
    if (OnWindowClose)
        OnWindowClose(this);
    DeactivateFrame();
    if (FreeOnClose)
        Action = caFree;
}

void TPopupBrowserForm::FixPosition()
{
    // Linux has no task bar window: the panel is where the available area leaves a strip of the
    // screen; without one the window comes up from the bottom edge.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect all = screen->geometry();
    const QRect avail = screen->availableGeometry();
    // The strips are tested left, right, top, then bottom. Without a panel the bottom branch gives
    // a zero-height strip: on a 1920x1080 screen whose available area also ends at 1079, it is the
    // rectangle at y 1080 with height 0.
    if (avail.left() > all.left())
        _taskrect = QRect(all.left(), all.top(), avail.left() - all.left(), all.height());
    else if (avail.right() < all.right())
        _taskrect = QRect(avail.right() + 1, all.top(), all.right() - avail.right(), all.height());
    else if (avail.top() > all.top())
        _taskrect = QRect(all.left(), all.top(), all.width(), avail.top() - all.top());
    else
        _taskrect = QRect(all.left(), avail.bottom() + 1, all.width(), all.bottom() - avail.bottom());

    const int halfW = all.width() / 2;
    const int halfH = all.height() / 2;
    // 0 is a left strip, 1 a right strip, 2 a top strip and 3 a bottom strip. A full-width top
    // strip has right 1919, which is at least 960, so it is not 0; its left is 0, so it is not 1;
    // its top is 0, so it is 2.
    if (_taskrect.left() < halfW && _taskrect.top() < halfH && _taskrect.right() < halfW)
        _taskdir = 0;
    else if (_taskrect.left() >= halfW && _taskrect.top() < halfH)
        _taskdir = 1;
    else if (_taskrect.top() < halfH)
        _taskdir = 2;
    else
        _taskdir = 3;

    const int w = frameGeometry().width();
    const int h = frameGeometry().height();
    switch (_taskdir) {
    case 0:
        // The window starts just beyond the edge it slides in from: off the left or right side at
        // the bottom, or above or below the screen at the right.
        move(-w - 2, all.height() - h - 2);
        break;
    case 1:
        move(all.width() + w + 2, all.height() - h - 2);
        break;
    case 2:
        move(all.width() - w - 2, -h - 2);
        break;
    default:
        move(all.width() - w - 2, all.height());
        break;
    }
}

void TPopupBrowserForm::Timer1Timer()
{
    // The window waits until the page has loaded; without a frame it moves at once.
    if (FBrowserPopupFrame && !FBrowserPopupFrame->DocumentCompleted())
        return;
    // move() places the frame, so the frame's geometry is what moves.
    const QRect g = frameGeometry();
    bool done = false;
    switch (_taskdir) {
    case 0:
        move(g.left() + 2, g.top());
        // The test uses the position after this step: sliding right, the window stops once its
        // left edge has passed the strip's right edge.
        done = g.left() + 2 > _taskrect.right();
        break;
    case 1:
        move(g.left() - 2, g.top());
        done = g.right() - 2 < _taskrect.left();
        break;
    case 2:
        move(g.left(), g.top() + 2);
        done = g.top() + 2 > _taskrect.bottom();
        break;
    default:
        move(g.left(), g.top() - 2);
        // Sliding up, it stops once the bottom, less 4 pixels, is above the strip's top.
        done = g.bottom() - 2 - 2 < _taskrect.top();
        break;
    }
    if (done)
        Timer1->stop();
}
