#include "framework/main/desktop/unitDesktopGeometry.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <QtGlobal>
#include <algorithm>
#include <cstdlib>
#include <utility>

TRelativePosType CalcFormRelativePos(const std::optional<QRect> &A, const std::optional<QRect> &R)
{
    if (!A || !R)
        return RePosUnKnow;
    const int d = R->left() - A->left();
    if (d >= 1) {
        if (d == A->width())
            return RePosLfAttached;
        return d < A->width() ? RePosLfIntersectant : RePosHaveSpace;
    }
    const int e = A->left() - R->left();
    if (e > 0) {
        if (e == R->width())
            return RePosRgAttached;
        return e < R->width() ? RePosRgIntersectant : RePosHaveSpace;
    }
    return RePosHaveSpace;
}

std::optional<QRect> SnapBeside(const QRect &Dragged, const QRect &Fixed, bool EqualLeftGoesRight)
{
    const bool rightSide =
        EqualLeftGoesRight ? Dragged.left() >= Fixed.left() : Dragged.left() > Fixed.left();
    if (rightSide) {
        if (std::abs(Dragged.left() - Fixed.left() - Fixed.width()) <= kMagneticDistance)
            return QRect(Fixed.left() + Fixed.width(), Fixed.top(), Dragged.width(), Dragged.height());
    } else if (std::abs(Fixed.left() - Dragged.left() - Dragged.width()) <= kMagneticDistance) {
        return QRect(Fixed.left() - Dragged.width(), Fixed.top(), Dragged.width(), Dragged.height());
    }
    return std::nullopt;
}

TAttachDesktopPlan PlanAttachDesktopForm(const QRect &M, const QRect &Target, const QRect &D, bool Magnetic,
                                         int ScreenWidth, int FormInitLeft)
{
    TAttachDesktopPlan plan;
    plan.MainPos = Target.topLeft();
    if (!IsAttached(CalcFormRelativePos(M, D))) {
        QRect desk = D;
        const bool rightSide = Target.left() > D.left();
        // Make room first when D stands where M could not go beside it.
        if (rightSide && D.left() + D.width() + 50 >= ScreenWidth)
            desk.moveLeft(FormInitLeft);
        else if (!rightSide && D.left() - M.width() <= 0)
            desk.moveLeft(D.left() + M.width() + FormInitLeft);
        if (const auto snapped = SnapBeside(QRect(Target.topLeft(), M.size()), D, false)) {
            plan.Snapped = true;
            if (desk != D) {
                plan.DeskPos = desk.topLeft();
                plan.Result = true;
            }
            // Beside D where it ends up.
            plan.MainPos = snapped->topLeft() + (desk.topLeft() - D.topLeft());
        }
        return plan;
    }
    if (Magnetic)
        return plan;
    plan.DeskPos = D.topLeft() + (Target.topLeft() - M.topLeft());
    plan.Result = true;
    return plan;
}

bool PairFillsScreen(const QRect &M, const QRect &D, int ScreenWidth)
{
    return IsAttached(CalcFormRelativePos(M, D)) && (M.left() == 0 || D.left() == 0) &&
           M.width() + D.width() == ScreenWidth;
}

QRect BesideOnRight(const QRect &M, int Width)
{
    return QRect(M.left() + M.width(), M.top(), Width, M.height());
}

TBesidePlan PlaceBesideOnRight(const QRect &M, int Width, int MinWidth, const QRect &Available, int TitleBar)
{
    TBesidePlan plan{M, BesideOnRight(M, Width)};
    if (const int overflow = plan.Desk.right() - Available.right(); overflow > 0) {
        plan.Main.translate(-std::clamp(overflow, 0, std::max(0, M.left() - Available.left())), 0);
        plan.Desk = BesideOnRight(plan.Main, Width);
    }
    if (plan.Desk.right() > Available.right()) {
        const int room = Available.right() - plan.Main.right();
        if (room >= std::max(MinWidth, 1))
            plan.Desk.setWidth(room);
        else
            plan.Desk.moveRight(Available.right());
    }
    // Over the main window, the work area leaves its title bar free (its buttons, a drag by it).
    const int top = plan.Desk.left() < plan.Main.left() + plan.Main.width()
                        ? std::min(plan.Main.top() + TitleBar, Available.bottom())
                        : Available.top();
    plan.Desk.setHeight(
        std::min(plan.Desk.height(), Available.bottom() + 1 - std::max(top, Available.top())));
    if (plan.Desk.bottom() > Available.bottom())
        plan.Desk.moveBottom(Available.bottom());
    if (plan.Desk.top() < top)
        plan.Desk.moveTop(top);
    return plan;
}

TDesktopModePlan PlanDesktopMode(const QRect &M, Qt::Edges Anchors, int ScreenWidth)
{
    TDesktopModePlan plan{M, {}};
    if (Anchors & Qt::LeftEdge)
        plan.Main.moveLeft(0);
    if (Anchors & Qt::TopEdge)
        plan.Main.moveTop(0);
    if (Anchors & Qt::RightEdge)
        plan.Main.moveLeft(ScreenWidth - M.width());
    if (plan.Main.left() == 0)
        plan.HideAnchors = Qt::LeftEdge;
    else if (plan.Main.left() + plan.Main.width() == ScreenWidth)
        plan.HideAnchors = Qt::RightEdge;
    else if (plan.Main.top() == 0)
        plan.HideAnchors = Qt::TopEdge;
    return plan;
}

std::optional<TPairSizePlan> PlanPairSizeChange(const QRect &M, const QRect &D, int ScreenWidth,
                                                int WorkAreaHeight, const TPairRestoreSizes &Restore)
{
    const TRelativePosType pos = CalcFormRelativePos(M, D);
    if (!IsAttached(pos))
        return std::nullopt;
    const bool restore = PairFillsScreen(M, D, ScreenWidth);
    TPairSizePlan plan;
    if (pos == RePosLfAttached) {
        // M on D's left.
        plan.Main =
            restore ? QRect(Restore.FormInitLeft, Restore.FormInitTop, Restore.MainWidth, Restore.MainHeight)
                    : QRect(0, 0, ScreenWidth - D.width(), WorkAreaHeight);
        plan.Desk = restore ? QRect(plan.Main.left() + plan.Main.width(), Restore.FormInitTop,
                                    Restore.DeskWidth, Restore.DeskHeight)
                            : QRect(plan.Main.width(), 0, D.width(), WorkAreaHeight);
    } else {
        plan.Desk =
            restore ? QRect(Restore.FormInitLeft, Restore.FormInitTop, Restore.DeskWidth, Restore.MainHeight)
                    : QRect(0, 0, D.width(), WorkAreaHeight);
        plan.Main = restore ? QRect(plan.Desk.left() + plan.Desk.width(), Restore.FormInitTop,
                                    Restore.MainWidth, Restore.MainHeight)
                            : QRect(D.width(), 0, ScreenWidth - D.width(), WorkAreaHeight);
    }
    return plan;
}

TToolBarPlan PlanToolBarMode(const TToolBarInputs &In)
{
    TToolBarPlan plan;
    if (In.HidesAtEdge)
        return plan;
    if (In.State == mwsHideToTray) {
        plan.Action = tbaHide;
        return plan;
    }
    plan.Action = tbaToolBar;
    plan.RightEdge = In.State == mwsTooBarToScreenRight;
    const int width = In.TabWidth + 12;
    plan.Main = QRect(plan.RightEdge ? In.ScreenWidth - width : 0, In.FormInitTop, width,
                      In.PageCount * 48 + In.LogoSheetHeight + 34);
    plan.Logo = QRect(0, In.Logo.top() + 17, width - 5, width - 5);
    return plan;
}

TMoveOutScreenPlan TryMoveOutScreen(const QRect &Rect, int ScreenWidth)
{
    const int width = Rect.width();
    const int left = std::max(0, std::min(Rect.left(), ScreenWidth - width));
    const int top = std::max(0, Rect.top());
    const int right = std::min(std::max(width, Rect.left() + width), ScreenWidth);
    TMoveOutScreenPlan plan{QRect(left, top, width, Rect.height()), {}};
    if (left == 0)
        plan.Anchors = Qt::LeftEdge;
    else if (right == ScreenWidth)
        plan.Anchors = Qt::RightEdge;
    else if (top == 0)
        plan.Anchors = Qt::TopEdge;
    return plan;
}

QPoint EdgeHiddenPos(const QRect &Rect, Qt::Edges Anchors, int ScreenWidth)
{
    if (Anchors & Qt::LeftEdge)
        return {2 - Rect.width(), Rect.top()};
    if (Anchors & Qt::TopEdge)
        return {Rect.left(), 2 - Rect.height()};
    if (Anchors & Qt::RightEdge)
        return {ScreenWidth - 2, Rect.top()};
    return Rect.topLeft();
}

QPoint EdgeShownPos(const QRect &Rect, Qt::Edges Anchors, int ScreenWidth)
{
    if (Anchors & Qt::LeftEdge)
        return {0, Rect.top()};
    if (Anchors & Qt::TopEdge)
        return {Rect.left(), 0};
    if (Anchors & Qt::RightEdge)
        return {ScreenWidth - Rect.width(), Rect.top()};
    return Rect.topLeft();
}

bool CursorOverWindow(const QRect &Rect, const QPoint &Cursor)
{
    return Rect.left() <= Cursor.x() && Cursor.x() <= Rect.left() + Rect.width() &&
           Rect.top() <= Cursor.y() && Cursor.y() <= Rect.top() + Rect.height();
}

bool LayoutChangingRestores(bool LeavingDesktop, const QRect &Rect, int ScreenWidth)
{
    return LeavingDesktop && (Rect.left() <= 0 || Rect.left() + 10 >= ScreenWidth || Rect.top() <= 0);
}

std::optional<QMargins> TrustedFrameMargins(const QMargins &Margins)
{
    if (Margins.isNull() || Margins.left() < 0 || Margins.top() < 0 || Margins.right() < 0 ||
        Margins.bottom() < 0)
        return std::nullopt;
    return Margins;
}

QMargins FrameMargins(const QWidget &Window)
{
    if (Window.isWindow() && Window.isVisible() && Window.windowHandle())
        return TrustedFrameMargins(Window.windowHandle()->frameMargins()).value_or(QMargins());
    const QRect outer = Window.frameGeometry();
    const QRect inner = Window.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

QRect FrameRect(const QWidget &Window)
{
    return Window.geometry().marginsAdded(FrameMargins(Window));
}

void SetFrameRect(QWidget &Window, const QRect &Frame)
{
    Window.setGeometry(Frame.marginsRemoved(FrameMargins(Window)));
}

bool FrameKnown(const QWidget &Window)
{
    if (!Window.isWindow() || Window.windowFlags().testFlag(Qt::FramelessWindowHint))
        return true;
    const QWindow *handle = Window.windowHandle();
    return handle && TrustedFrameMargins(handle->frameMargins());
}

namespace {
// Waits for the frames of a window and another one, then places them. Qt learns a frame from the
// window manager's events without telling the widget, so the frames are also looked at on a short
// timer; a window manager that frames nothing (or a window that stays minimised) is given up after a
// while, and the windows are placed as they are. For a while after each placement the window manager
// may still change a frame (a window restored from maximised keeps its maximised frame until the
// window manager decorates it anew, a frame given up on comes late): placed with the old frame, the
// window would stand off by the difference, so it is placed again with the new one.
class TFramePlacer : public QObject
{
public:
    TFramePlacer(QWidget &Window, QWidget *Other, std::function<void()> Place)
        : QObject(&Window), FWindow(&Window), FOther(Other), FPlace(std::move(Place))
    {
        setObjectName(QString::fromLatin1(kName));
        Window.installEventFilter(this);
        if (Other)
            Other->installEventFilter(this);
        connect(&FTimer, &QTimer::timeout, this, [this] {
            ++FTicks;
            Check();
        });
        FTimer.start(kTickMs);
        Check();
    }
    ~TFramePlacer() override
    {
        if (FOther)
            FOther->removeEventFilter(this);
    }
    static TFramePlacer *Of(QWidget &Window)
    {
        return static_cast<TFramePlacer *>(
            Window.findChild<QObject *>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly));
    }
    // Replaced by a later placement, or done.
    void Drop()
    {
        setObjectName(QString());
        FPlace = nullptr;
        FTimer.stop();
        deleteLater();
    }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Watched == FWindow && Event->type() == QEvent::Hide)
            Drop();
        else if (Watched == FOther && Event->type() == QEvent::WindowStateChange && FPlaced &&
                 (Large(FOther->windowState()) ||
                  Large(static_cast<QWindowStateChangeEvent *>(Event)->oldState())))
            Drop(); // the other window maximised or restored from it: the user's, not to undo
        else if (Event->type() == QEvent::Move || Event->type() == QEvent::Resize)
            Check();
        return false;
    }

private:
    static constexpr const char *kName = "HalvexFramePlacer";
    static constexpr int kTickMs = 25;
    static constexpr int kMaxTicks = 200;    // waiting for the frames
    static constexpr int kSettleTicks = 160; // watching the frames after a placement

    bool Framed() const { return FWindow && FrameKnown(*FWindow) && (!FOther || FrameKnown(*FOther)); }
    QSize OtherSize() const { return FOther ? FOther->size() : QSize(); }
    std::pair<QMargins, QMargins> Margins() const
    {
        return {FrameMargins(*FWindow), FOther ? FrameMargins(*FOther) : QMargins()};
    }
    static bool Large(Qt::WindowStates State) { return State & (Qt::WindowMaximized | Qt::WindowFullScreen); }
    // A maximised or minimised window, or one beside a maximised window, is the window manager's to
    // place.
    bool Placeable() const
    {
        return FWindow && FWindow->isVisible() && !Large(FWindow->windowState()) && !FWindow->isMinimized() &&
               !(FOther && Large(FOther->windowState()));
    }
    void Check()
    {
        if (!FPlace || !FWindow)
            return;
        if (!FPlaced) {
            if (Framed() || FTicks >= kMaxTicks)
                Place();
            return;
        }
        if (FTicks - FPlacedAt >= kSettleTicks || !Placeable()) {
            Drop();
            return;
        }
        // A main window that grew or shrank (its controls showing late) would cover or leave the work area.
        if (Framed() && (Margins() != FPlacedWith || OtherSize() != FPlacedBeside))
            Place();
    }
    void Place()
    {
        FPlaced = true;
        FPlacedAt = FTicks;
        std::function<void()> place = FPlace; // Place may replace this placer
        place();
        if (FPlace && FWindow) {
            FPlacedWith = Margins();
            FPlacedBeside = OtherSize();
        }
    }

    QPointer<QWidget> FWindow;
    QPointer<QWidget> FOther;
    std::function<void()> FPlace;
    QTimer FTimer;
    int FTicks = 0;
    bool FPlaced = false;
    int FPlacedAt = 0;
    std::pair<QMargins, QMargins> FPlacedWith;
    QSize FPlacedBeside;
};
} // namespace

void PlaceWhenFramed(QWidget &Window, QWidget *Other, std::function<void()> Place)
{
    if (TFramePlacer *earlier = TFramePlacer::Of(Window))
        earlier->Drop();
    new TFramePlacer(Window, Other, std::move(Place));
}

namespace {
constexpr const char *kContentCut = "HalvexContentCut";
constexpr const char *kCutCheckDue = "HalvexContentCutDue";
constexpr int kCutCheckMs = 100;

int MinimumWidth(const QWidget &Widget)
{
    return std::max(Widget.minimumWidth(), Widget.minimumSizeHint().width());
}
} // namespace

int ContentWidth(const QWidget &Widget)
{
    int width = MinimumWidth(Widget);
    const QLayout *layout = Widget.layout();
    for (QObject *object : Widget.children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow() || child->isHidden())
            continue;
        if (layout && layout->indexOf(child) >= 0) {
            // Laid out: the layout gives it its minimum; what its content needs beyond that is added.
            width = std::max(width, MinimumWidth(Widget) + ContentWidth(*child) - MinimumWidth(*child));
        } else if (!qobject_cast<const QAbstractScrollArea *>(&Widget)) {
            // At a place of its own (a scroll area's parts are its own business).
            width = std::max(width, child->x() + std::max(child->width(), ContentWidth(*child)));
        }
    }
    return width;
}

int WidthForPage(const QWidget &Window, const QWidget *Page)
{
    const int window = MinimumWidth(Window);
    if (!Page || !Window.isAncestorOf(Page))
        return window;
    return std::max(window, window + ContentWidth(*Page) - MinimumWidth(*Page));
}

namespace {
// The first shown widget inside Widget that reaches past its parent's edge (a scroll area's content
// scrolls and counts as whole).
const QWidget *CutChild(const QWidget &Widget)
{
    if (qobject_cast<const QAbstractScrollArea *>(&Widget))
        return nullptr;
    for (QObject *object : Widget.children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow() || child->isHidden())
            continue;
        if (!Widget.rect().contains(child->geometry()))
            return child;
        if (const QWidget *cut = CutChild(*child))
            return cut;
    }
    return nullptr;
}

void CheckContentCut(QWidget &Window)
{
    Window.setProperty(kCutCheckDue, false);
    if (!Window.isVisible() || Window.isMinimized())
        return;
    // Laid out below its layout's minimum, a widget's controls overlap; placed past its parent's edge,
    // a control is cut off.
    const QSize needs = Window.minimumSizeHint().expandedTo(Window.minimumSize());
    const QSize has = Window.size();
    const QWidget *child = CutChild(Window);
    QString told;
    if (needs.width() > has.width() || needs.height() > has.height())
        told = QStringLiteral("needs %1x%2, has %3x%4")
                   .arg(needs.width())
                   .arg(needs.height())
                   .arg(has.width())
                   .arg(has.height());
    else if (child)
        told = QStringLiteral("%1 \"%2\" reaches past its parent at %3x%4")
                   .arg(QString::fromLatin1(child->metaObject()->className()), child->objectName())
                   .arg(has.width())
                   .arg(has.height());
    if (Window.property(kContentCut).toString() == told)
        return;
    Window.setProperty(kContentCut, told);
    if (!told.isEmpty())
        qWarning("window content cut: \"%s\" %s", qUtf8Printable(Window.windowTitle()), qUtf8Printable(told));
}
} // namespace

void WarnIfContentCut(QWidget &Window)
{
    // Looked at once the layouts had their turn: a window shows and resizes before they place it.
    if (Window.property(kCutCheckDue).toBool())
        return;
    Window.setProperty(kCutCheckDue, true);
    QTimer::singleShot(kCutCheckMs, &Window, [window = &Window] { CheckContentCut(*window); });
}
