#pragma once

#include "framework/main/HalvexMainExport.h"
#include "platform/qt/HalvexMessages.h"

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QTimer;

// Where the sliding message window enters and stops: from behind the task bar, on the screen
// edge that holds it. Plain geometry, so every edge can be checked without a desktop.
struct HALVEX_MAIN_EXPORT TMessageSlide
{
    enum TTaskDir
    {
        Left = 0,
        Right = 1,
        Top = 2,
        Bottom = 3
    };

    static int TaskDir(const QRect &TaskBar, const QSize &Screen);
    // The start position, just outside the visible screen on the task bar's side.
    static QPoint StartPos(int TaskDir, const QSize &Screen, const QSize &Window);
    // One step of 2 pixels; true when the window has come out past the task bar.
    static bool Step(int TaskDir, const QRect &TaskBar, QPoint &Pos, const QSize &Window);
};

// The task bar's rectangle: the strip of the screen that the work area leaves out (a bar of no
// height at the bottom when it leaves nothing out).
HALVEX_MAIN_EXPORT QRect TaskBarRect();

// The borderless toast that slides out from behind the task bar, dwells while the mouse rests
// on it and opens a module, an address or a window on a click. At most one exists.
class HALVEX_MAIN_EXPORT TMessageForm : public QWidget
{
    Q_OBJECT
public:
    explicit TMessageForm(QWidget *parent = nullptr);
    ~TMessageForm() override;

    void Position();
    int TaskDirection() const { return _taskdir; }
    // The window's click: closes it and runs its action.
    void Click();
    // The message text: the label takes the height the wrapped text needs (at least the design's 88)
    // and the window the height that holds it whole.
    void SetMessage(const QString &Msg, int Left);

    QLabel *imgBG = nullptr;
    QLabel *imgLogo = nullptr;
    QLabel *lblCaption = nullptr;
    QLabel *imgCloseNormal = nullptr;
    QLabel *imgCloseHover = nullptr; // the highlighted close picture, shown while the mouse is on it
    QLabel *imgIcon = nullptr;
    QLabel *lblMessage = nullptr;
    QCheckBox *chbTsxx = nullptr;
    QTimer *Timer1 = nullptr; // the slide
    QTimer *Timer2 = nullptr; // the dwell

    QRect _taskrect;
    int _taskdir = TMessageSlide::Bottom;
    QPointer<QWidget> _clickForm;
    halvex::msg::HalvexHandle _clickHandle = 0;
    QString _action;
    QString _actionType;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void slide();
    void dwell();
    void LoadPictures();
    void HoverClose(bool Hovered);
};

// The window now shown, null when none.
extern HALVEX_MAIN_EXPORT QPointer<TMessageForm> singleToast;

HALVEX_MAIN_EXPORT void ShowMessageWindow(QWidget *ClickForm, const QString &Msg, int ImgIndex, int Interval);
HALVEX_MAIN_EXPORT void ShowMessageWindow(halvex::msg::HalvexHandle ClickHandle, const QString &Msg,
                                          int ImgIndex, int Interval);
HALVEX_MAIN_EXPORT void ShowMessageWindow(QWidget *ClickForm, halvex::msg::HalvexHandle ClickHandle,
                                          const QString &Msg, int ImgIndex, int Interval);
HALVEX_MAIN_EXPORT void ShowMessageWindow(QWidget *ClickForm, halvex::msg::HalvexHandle ClickHandle,
                                          const QString &Msg, int ImgIndex, const QString &ActionType,
                                          const QString &Action, int Interval);
