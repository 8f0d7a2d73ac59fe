#include "framework/main/desktop/unitUserMoves.h"
#include "framework/main/desktop/unitDesktopGeometry.h"

#include "platform/qt/HalvexX11.h"
#include "platform/qt/HalvexX11Moves.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

bool UserMovesWindowNow()
{
    const std::optional<bool> grabbed = halvex::x11::otherClientGrabs();
    if (!grabbed)
        return true;
    // A button held in this program's windows or its open menu is a grab of its own.
    return *grabbed && QGuiApplication::mouseButtons() == Qt::NoButton && !QApplication::activePopupWidget();
}

// Follows the window's frame on the X server, anew whenever the window is made or shown anew. It lives as
// long as the moves it reports to, which live no longer than the window.
class TUserMoves::TFrameWatch : public QObject
{
public:
    TFrameWatch(QWidget &Window, TUserMoves &Moves)
        : FWindow(Window), FFrame([this, &Moves](const QPoint &From, const QPoint &To) {
              Moves.FrameMoved(FWindow, From, To);
          })
    {
        Window.installEventFilter(this);
        if (Window.internalWinId())
            FFrame.watch(Window.internalWinId());
    }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Watched == &FWindow && (Event->type() == QEvent::WinIdChange || Event->type() == QEvent::Show) &&
            FWindow.internalWinId())
            FFrame.watch(FWindow.internalWinId());
        return QObject::eventFilter(Watched, Event);
    }

private:
    QWidget &FWindow;
    halvex::x11::FrameMoves FFrame;
};

TUserMoves::TUserMoves() = default;
TUserMoves::~TUserMoves() = default;

void TUserMoves::Follow(QWidget &Window, TStep Step)
{
    FStep = std::move(Step);
    if (halvex::x11::available() && !FWatch)
        FWatch = std::make_unique<TFrameWatch>(Window, *this);
}

void TUserMoves::FrameMoved(const QWidget &Window, const QPoint &From, const QPoint &To)
{
    // A step to where Qt holds the window is the program's own move (or one already reported), also while
    // the window manager moves another window; the window manager's last step of a user's move (a cancel,
    // an adjustment) may come once it let go.
    if (TProgramPlacement::Active() || To == FrameRect(Window).topLeft() ||
        (!FInUserMove && !UserMovesWindowNow())) {
        FInUserMove = false;
        FStepsAt.reset();
        return;
    }
    const bool began = !FInUserMove && (!FLast.isValid() || FLast.elapsed() > FPause);
    FLast.restart();
    FInUserMove = true;
    FStepsAt = To;
    const QSize size = FrameRect(Window).size();
    if (FStep)
        FStep(QRect(From, size), QRect(To, size), began);
}

bool TUserMoves::Moved(const QWidget &)
{
    FReportedFrom.reset();
    if (!halvex::x11::available()) {
        const bool fresh = !FLast.isValid() || FLast.elapsed() > FPause;
        FLast.restart();
        FByUser = !TProgramPlacement::Active();
        return fresh;
    }
    if (TProgramPlacement::Active()) {
        FByUser = FInUserMove = false;
        FStepsAt.reset();
        return false;
    }
    if (FInUserMove) { // the end of a user's move whose steps came
        FByUser = true;
        FInUserMove = false;
        FReportedFrom = FStepsAt;
        FStepsAt.reset();
        return false;
    }
    FByUser = UserMovesWindowNow();
    if (!FByUser)
        return false;
    const bool began = !FLast.isValid() || FLast.elapsed() > FPause;
    FLast.restart();
    return began;
}
