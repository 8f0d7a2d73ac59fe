#pragma once

#include "framework/core/unit/config/unitHalvexSystemKeys.h"
#include "framework/main/HalvexMainExport.h"

#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

// The docking geometry of the main window and the work-area window, as pure functions of window
// rectangles (frame geometry, left/top/width/height as the windows report them) and the screen.

enum TRelativePosType
{
    RePosRgAttached,
    RePosLfAttached,
    RePosHaveSpace,
    RePosRgIntersectant,
    RePosLfIntersectant,
    RePosUnKnow
};

// Where A stands beside R: attached on R's left (A's right edge touches R) or right, overlapping,
// or with space between them. RePosUnKnow when either is missing.
HALVEX_MAIN_EXPORT TRelativePosType CalcFormRelativePos(const std::optional<QRect> &A,
                                                        const std::optional<QRect> &R);

inline bool IsAttached(TRelativePosType Pos)
{
    return Pos == RePosLfAttached || Pos == RePosRgAttached;
}

// How far (in pixels) a dragged window snaps to its neighbour's edge.
inline constexpr int kMagneticDistance = 10;

// Where Dragged (the window's rectangle at the drop point) snaps beside Fixed: to Fixed's right
// edge when it is right of Fixed's left and its left is within the distance of Fixed's right edge,
// to Fixed's left edge when it is left of it and its right is within the distance; at Fixed's top,
// keeping its size. EqualLeftGoesRight decides a drop at exactly Fixed's left. Nothing when it
// does not snap.
HALVEX_MAIN_EXPORT std::optional<QRect> SnapBeside(const QRect &Dragged, const QRect &Fixed,
                                                   bool EqualLeftGoesRight);

// The main window M is dragged to Target while the work-area window D stands still: what happens.
struct TAttachDesktopPlan
{
    QPoint MainPos;                // M's new top-left
    std::optional<QPoint> DeskPos; // D's new top-left, when D moves too
    bool Snapped = false;          // M snapped to D (the drag is then "auto-magnetic")
    bool Result = false;           // TryAttachDesktopForm's answer
};
// Magnetic: M snapped to D earlier in this drag. ScreenWidth, FormInitLeft: for moving D away
// from a screen edge that leaves no room for M.
HALVEX_MAIN_EXPORT TAttachDesktopPlan PlanAttachDesktopForm(const QRect &M, const QRect &Target,
                                                            const QRect &D, bool Magnetic, int ScreenWidth,
                                                            int FormInitLeft);

// True when M and D stand side by side attached, one of them at the screen's left edge, and
// together exactly as wide as the screen.
HALVEX_MAIN_EXPORT bool PairFillsScreen(const QRect &M, const QRect &D, int ScreenWidth);

// The work-area window placed at the right edge of M, with M's top and height and Width.
HALVEX_MAIN_EXPORT QRect BesideOnRight(const QRect &M, int Width);

// The pair placed beside each other on the available screen area: when the work-area window would
// run off the right edge, M moves left (not past the area's left edge); when it still does not fit,
// the work-area window narrows to the room left (not below MinWidth), else it stands at the right
// edge over M, below M's title bar (TitleBar pixels from M's top). Its top and height stay within
// the area.
struct TBesidePlan
{
    QRect Main;
    QRect Desk;
};
HALVEX_MAIN_EXPORT TBesidePlan PlaceBesideOnRight(const QRect &M, int Width, int MinWidth,
                                                  const QRect &Available, int TitleBar = 0);

// The main window moved to the screen edges of Anchors (left 0, top 0, the right screen edge),
// and the edge it then hides at: left, else right, else top, else none.
struct TDesktopModePlan
{
    QRect Main;
    Qt::Edges HideAnchors;
};
HALVEX_MAIN_EXPORT TDesktopModePlan PlanDesktopMode(const QRect &M, Qt::Edges Anchors, int ScreenWidth);

// The configured sizes the pair of windows goes back to.
struct TPairRestoreSizes
{
    int FormInitLeft = 0;
    int FormInitTop = 0;
    int MainWidth = 0;  // SimpleStyleFWidth
    int MainHeight = 0; // SimpleStyleFHeight
    int DeskWidth = 0;  // DesktopFormWidth
    int DeskHeight = 0; // DesktopFormHeight
};
struct TPairSizePlan
{
    QRect Main;
    QRect Desk;
};
// The main window M asks the attached work-area window D to change size with it: a pair that
// fills the screen width goes back to the configured sizes, another fills the screen (top 0, the
// work-area height), the window on the left keeping its place at the left. Nothing when the two
// are not attached.
HALVEX_MAIN_EXPORT std::optional<TPairSizePlan> PlanPairSizeChange(const QRect &M, const QRect &D,
                                                                   int ScreenWidth, int WorkAreaHeight,
                                                                   const TPairRestoreSizes &Restore);

// The main window turned into a narrow tool bar at a screen edge while the work area is maximised.
struct TToolBarInputs
{
    TMainFormState State = mwsTooBarToScreenLeft;
    bool HidesAtEdge = false; // the window already hides at a screen edge
    int TabWidth = 0;         // the category tabs
    int PageCount = 0;        // category pages
    int LogoSheetHeight = 0;
    int FormInitTop = 0;
    int ScreenWidth = 0;
    QRect Logo; // the logo image now
};
enum TToolBarAction
{
    tbaNone,
    tbaHide,
    tbaToolBar
};
struct TToolBarPlan
{
    TToolBarAction Action = tbaNone;
    QRect Main;
    QRect Logo;
    bool RightEdge = false; // the right restore image shows, else the left one
};
HALVEX_MAIN_EXPORT TToolBarPlan PlanToolBarMode(const TToolBarInputs &In);

// Hiding the main window at a screen edge. Rectangles are frame rectangles.
struct TMoveOutScreenPlan
{
    QRect Rect;        // the window kept on the screen: left within 0 .. screen width - width, top >= 0
    Qt::Edges Anchors; // left when at 0, else right when at the right edge, else top when at 0
};
HALVEX_MAIN_EXPORT TMoveOutScreenPlan TryMoveOutScreen(const QRect &Rect, int ScreenWidth);
// Where the window stands slid out behind the edge (2 pixels showing), or back at the edge.
HALVEX_MAIN_EXPORT QPoint EdgeHiddenPos(const QRect &Rect, Qt::Edges Anchors, int ScreenWidth);
HALVEX_MAIN_EXPORT QPoint EdgeShownPos(const QRect &Rect, Qt::Edges Anchors, int ScreenWidth);
// The cursor over the window, edges included.
HALVEX_MAIN_EXPORT bool CursorOverWindow(const QRect &Rect, const QPoint &Cursor);
// Leaving the desktop layout with the window at or beyond a screen edge: it goes back to its
// configured place and size.
HALVEX_MAIN_EXPORT bool LayoutChangingRestores(bool LeavingDesktop, const QRect &Rect, int ScreenWidth);

// A shown window's frame as Qt last learned it from the window manager (the widget's own frame
// geometry lags until its next move or resize event); none for one not framed yet.
HALVEX_MAIN_EXPORT QMargins FrameMargins(const QWidget &Window);
// A window's frame rectangle, and setting it (Qt's geometry is the inner one).
HALVEX_MAIN_EXPORT QRect FrameRect(const QWidget &Window);
HALVEX_MAIN_EXPORT void SetFrameRect(QWidget &Window, const QRect &Frame);

// A frame as Qt read it, where it is one: Qt reads the frame off the window manager's parent window,
// and one just made (1x1 until the window manager sizes it) gives negative margins, which held the
// window's inner size larger than the screen once set through them.
HALVEX_MAIN_EXPORT std::optional<QMargins> TrustedFrameMargins(const QMargins &Margins);

// Whether the window manager framed the window: until then Qt knows no frame, and a frame rectangle
// set then lands off by the frame. A frameless window, or one on a platform that frames windows at
// once (offscreen), counts as framed.
HALVEX_MAIN_EXPORT bool FrameKnown(const QWidget &Window);

// Runs Place once the frames of Window and Other (when given) are known: at once when they are, else
// when the window manager framed both (a few seconds at most), unless Window hides first. For a few
// seconds after, while Window stays normal and shown, Place runs again whenever the window manager
// changes either frame. A later call for the same window replaces one still waiting or watching.
HALVEX_MAIN_EXPORT void PlaceWhenFramed(QWidget &Window, QWidget *Other, std::function<void()> Place);

// The width a widget's content needs: its minimum size, and the extent of the children it places
// itself (a page laid out at fixed places, as module frames often are), at whatever depth.
HALVEX_MAIN_EXPORT int ContentWidth(const QWidget &Widget);
// The width Window needs to show Page (a widget inside it) whole: Window's minimum size with the
// page's content in place of the page's own minimum.
HALVEX_MAIN_EXPORT int WidthForPage(const QWidget &Window, const QWidget *Page);

// Says on the program's standard error when a shown window is smaller than its content needs (a page
// or a row of controls cut at the window's edge), once for each size that cuts it.
HALVEX_MAIN_EXPORT void WarnIfContentCut(QWidget &Window);
