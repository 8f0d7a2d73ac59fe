/*
 * Shows one notice window at a time that slides in from the task bar's side of the screen and
 * closes after its interval unless the mouse rests on it. ShowMessageWindow creates or reuses the
 * window in singleToast, sets the click action and text, sizes and places it off-screen and starts
 * Timer1; slide steps it inward until it clears the task bar, then Timer2 runs dwell. A click runs
 * the action or raises the click target; the close button only closes.
 */
#include "framework/main/notices/formMessage.h"

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/main/unitMainFormPort.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <utility>

// The window on screen, if any; the QPointer also clears itself when the window is deleted, so the
// next call creates a fresh one.
QPointer<TMessageForm> singleToast;

namespace {

constexpr QSize kClientSize(207, 135);
// Pixels per Timer1 tick; with its 10 ms interval the window moves about 200 pixels a second.
constexpr int kStep = 2;
constexpr int kMessageTop = 25;
constexpr int kMessageHeight = 88;
// Below the label the window keeps the room the design leaves under its 88 pixels.
constexpr int kMessageBottomRoom = kClientSize.height() - kMessageTop - kMessageHeight;

// The window's pictures in the skin: background, logo, icon, close and highlighted close.
constexpr const char *kBackgroundPicture = "MessageBG.png";
constexpr const char *kLogoPicture = "MessageLogo.png";
constexpr const char *kIconPicture = "MessageIcon.png";
constexpr const char *kClosePicture = "MessageClose.png";
constexpr const char *kCloseHoverPicture = "MessageCloseHover.png";

// A picture missing from the skin gives a null pixmap, so LoadPictures leaves that label's text
// fallback.
QPixmap skinPicture(const char *Name)
{
    const QString path = THalvexSkin::Current().GetPath(QString::fromLatin1(Name));
    return QFileInfo(path).isFile() ? QPixmap(path) : QPixmap();
}

QSize screenSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

} // namespace

// Example on a 1920 by 1080 screen: a bar at (0,0,40,1080) is Left; at (1880,0,40,1080) Right; at
// (0,0,1920,40) Top, since its right edge passes the middle; at (0,1040,1920,40) every test fails
// and it is Bottom.
int TMessageSlide::TaskDir(const QRect &TaskBar, const QSize &Screen)
{
    const int halfW = Screen.width() / 2;
    const int halfH = Screen.height() / 2;
    // The right edge counts as the Windows rectangle gives it: one past the last pixel.
    const int right = TaskBar.x() + TaskBar.width();
    if (TaskBar.left() < halfW && TaskBar.top() < halfH && right < halfW)
        return Left;
    if (TaskBar.left() > halfW && TaskBar.top() < halfH)
        return Right;
    if (TaskBar.top() < halfH)
        return Top;
    return Bottom;
}

QPoint TMessageSlide::StartPos(int TaskDir, const QSize &Screen, const QSize &Window)
{
    // Each start lies just outside the screen on the bar's side, along the bottom for side bars
    // and at the right end for top and bottom bars; a 207 by 135 window on 1920 by 1080 with a
    // bottom bar starts at (1711,1080).
    switch (TaskDir) {
    case Left:
        return {-Window.width() - 2, Screen.height() - Window.height() - 2};
    case Right:
        return {Screen.width() + Window.width() + 2, Screen.height() - Window.height() - 2};
    case Top:
        return {Screen.width() - Window.width() - 2, -Window.height() - 2};
    default:
        return {Screen.width() - Window.width() - 2, Screen.height()};
    }
}

bool TMessageSlide::Step(int TaskDir, const QRect &TaskBar, QPoint &Pos, const QSize &Window)
{
    const int right = TaskBar.x() + TaskBar.width();
    const int bottom = TaskBar.y() + TaskBar.height();
    // Each call moves two pixels inward and reports whether the window has fully cleared the bar.
    // Example: bar top 1040, height 135: from y 1080 the 87th step reaches 906, where 906+133 <
    // 1040, after about 870 ms.
    switch (TaskDir) {
    case Left:
        Pos.rx() += kStep;
        return right < Pos.x();
    case Right:
        Pos.rx() -= kStep;
        return Pos.x() + Window.width() < TaskBar.left();
    case Top:
        Pos.ry() += kStep;
        return bottom < Pos.y();
    default:
        Pos.ry() -= kStep;
        return Pos.y() + Window.height() - 2 < TaskBar.top();
    }
}

QRect TaskBarRect()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(0, 768, 1024, 0);
    const QRect all = screen->geometry();
    const QRect work = screen->availableGeometry();
    // The bar is the part of the screen outside its available area, checked left, right, top,
    // bottom, so only the first reserved side is found. Example: a 1920-wide screen whose work
    // area ends at column 1879 gives (1880,0,40,h).
    if (work.left() > all.left())
        return QRect(all.left(), all.top(), work.left() - all.left(), all.height());
    if (work.right() < all.right())
        return QRect(work.right() + 1, all.top(), all.right() - work.right(), all.height());
    if (work.top() > all.top())
        return QRect(all.left(), all.top(), all.width(), work.top() - all.top());
    if (work.bottom() < all.bottom())
        return QRect(all.left(), work.bottom() + 1, all.width(), all.bottom() - work.bottom());
    // No reserved side gives a zero-height strip just below the screen, which TaskDir reads as
    // Bottom.
    return QRect(all.left(), all.bottom() + 1, all.width(), 0);
}

TMessageForm::TMessageForm(QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
{
    // Showing without activation keeps the keyboard focus where the user has it; delete-on-close
    // makes close() free the window, which singleToast relies on.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kClientSize);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    setFont(font);
    SetVclBackground(this, 0x00C56A31);

    imgBG = new QLabel(this);
    imgBG->setGeometry(rect());
    imgBG->setScaledContents(true);
    imgLogo = new QLabel(this);
    imgLogo->setGeometry(2, 3, 16, 16);
    lblCaption = new QLabel(QStringLiteral("Quessa系统信息"), this);
    lblCaption->setGeometry(21, 5, 144, 15);
    lblCaption->setStyleSheet(QStringLiteral("color: rgb(34, 99, 153);"));
    imgCloseNormal = new QLabel(QStringLiteral("×"), this);
    imgCloseNormal->setGeometry(188, 4, 16, 16);
    imgCloseNormal->setCursor(Qt::PointingHandCursor);
    imgCloseNormal->setMouseTracking(true);
    imgCloseHover = new QLabel(QStringLiteral("×"), this);
    imgCloseHover->setGeometry(imgCloseNormal->geometry());
    imgCloseHover->setCursor(Qt::PointingHandCursor);
    imgCloseHover->setToolTip(QStringLiteral("关闭窗口"));
    imgCloseHover->setMouseTracking(true);
    imgCloseHover->setStyleSheet(QStringLiteral("color: white; background: rgb(197, 106, 49);"));
    imgCloseHover->hide();
    imgIcon = new QLabel(this);
    imgIcon->setGeometry(8, 30, 21, 34);
    lblMessage = new QLabel(this);
    lblMessage->setGeometry(36, kMessageTop, 167, kMessageHeight);
    lblMessage->setAlignment(Qt::AlignCenter);
    lblMessage->setWordWrap(true);
    lblMessage->setCursor(Qt::PointingHandCursor);
    QFont song(QStringLiteral("宋体"));
    song.setPixelSize(12);
    lblCaption->setFont(song);
    lblMessage->setFont(song);
    chbTsxx = new QCheckBox(QStringLiteral("不再提醒"), this);
    chbTsxx->hide();
    // The filter sees these labels' mouse events, so presses on them run Click or close and moves
    // over the close button swap its pictures.
    for (QWidget *w :
         std::initializer_list<QWidget *>{imgBG, imgIcon, lblMessage, imgCloseNormal, imgCloseHover})
        w->installEventFilter(this);
    LoadPictures();

    Timer1 = new QTimer(this);
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &TMessageForm::slide);
    Timer2 = new QTimer(this);
    Timer2->setInterval(5000);
    connect(Timer2, &QTimer::timeout, this, &TMessageForm::dwell);
}

TMessageForm::~TMessageForm()
{
    if (singleToast == this)
        singleToast = nullptr;
}

void TMessageForm::LoadPictures()
{
    const std::pair<QLabel *, const char *> pictures[] = {{imgBG, kBackgroundPicture},
                                                          {imgLogo, kLogoPicture},
                                                          {imgIcon, kIconPicture},
                                                          {imgCloseNormal, kClosePicture},
                                                          {imgCloseHover, kCloseHoverPicture}};
    // A found picture clears the label's text and style sheet first, so the glyph and its
    // background do not show under the pixmap.
    for (const auto &[image, name] : pictures)
        if (const QPixmap picture = skinPicture(name); !picture.isNull()) {
            image->setText(QString());
            image->setStyleSheet(QString());
            image->setPixmap(picture);
        }
    imgIcon->setAlignment(Qt::AlignCenter);
}

void TMessageForm::HoverClose(bool Hovered)
{
    imgCloseHover->setGeometry(imgCloseNormal->geometry());
    imgCloseHover->setVisible(Hovered);
    imgCloseNormal->setVisible(!Hovered);
}

void TMessageForm::SetMessage(const QString &Msg, int Left)
{
    // Left is where the label starts; 5 pixels stay free on the right. Example: with the icon Left
    // is 31, so the label is 171 wide; text needing 120 pixels makes the window 25+120+22 = 167
    // high, and a short text gives 135.
    const int width = this->width() - Left - 5;
    lblMessage->setText(Msg);
    const int needed = std::max(kMessageHeight, lblMessage->heightForWidth(width));
    lblMessage->setGeometry(Left, kMessageTop, width, needed);
    // The window holds the whole label (which starts 25 down) and the design's room below it, so no
    // line is cut; a shorter text on a reused window takes it back to the design height.
    setFixedHeight(kMessageTop + needed + kMessageBottomRoom);
    imgBG->setGeometry(rect());
}

void TMessageForm::Position()
{
    _taskrect = TaskBarRect();
    const QSize screen = screenSize();
    _taskdir = TMessageSlide::TaskDir(_taskrect, screen);
    move(TMessageSlide::StartPos(_taskdir, screen, size()));
}

void TMessageForm::slide()
{
    QPoint pos = this->pos();
    const bool done = TMessageSlide::Step(_taskdir, _taskrect, pos, size());
    move(pos);
    if (done) {
        Timer1->stop();
        Timer2->start();
    }
}

// Runs on every Timer2 tick; while the mouse is on the window it stays and is checked again one
// interval later.
void TMessageForm::dwell()
{
    // The mouse resting on the window keeps it; edges count as inside.
    if (!frameGeometry().adjusted(0, 0, 1, 1).contains(QCursor::pos()))
        close();
}

void TMessageForm::Click()
{
    // The action and targets are copied before close(), which schedules this window for deletion,
    // so nothing after it reads members.
    const QString action = _action;
    const QString actionType = _actionType;
    const QPointer<QWidget> clickForm = _clickForm;
    const halvex::msg::HalvexHandle clickHandle = _clickHandle;
    close();
    if (!action.isEmpty()) {
        // A module opens only while a main form port exists and the user is logged in; another
        // action type does nothing, and any non-empty action skips raising a window.
        if (actionType == QLatin1String("MODULE")) {
            IHalvexMainFormPort *main = HalvexMainFormPort();
            if (main && HalvexGlobals && HalvexGlobals->LoggedIn)
                main->ActiveModule(action);
        } else if (actionType == QLatin1String("URL")) {
            LaunchUrl(action);
        }
        return;
    }
    // Without an action the handle's object is brought forward when it is a widget; a minimized
    // click form is restored and shown as well.
    auto *target = qobject_cast<QWidget *>(halvex::msg::ObjectOf(clickHandle));
    if (!target)
        return;
    if (clickForm && clickForm->isMinimized())
        clickForm->showNormal();
    target->raise();
    target->activateWindow();
    if (clickForm)
        clickForm->show();
}

void TMessageForm::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Click();
}

bool TMessageForm::eventFilter(QObject *watched, QEvent *event)
{
    // Mouse tracking on both close labels makes moves arrive without a pressed button; returning
    // false lets the labels still get them.
    if (event->type() == QEvent::MouseMove && (watched == imgCloseNormal || watched == imgCloseHover)) {
        // The highlighted picture shows while the mouse is on the button and goes on its outer pixels.
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        const QSize size = imgCloseHover->size();
        const bool edge =
            at.x() <= 0 || at.y() <= 0 || at.x() >= size.width() - 1 || at.y() >= size.height() - 1;
        if (watched == imgCloseNormal && imgCloseHover->isHidden())
            HoverClose(true);
        else if (watched == imgCloseHover && edge)
            HoverClose(false);
        return false;
    }
    if (event->type() == QEvent::Leave && watched == imgCloseHover)
        HoverClose(false); // a quick move off the button skips its outer pixels
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == imgCloseNormal || watched == imgCloseHover) {
            HoverClose(false);
            close(); // the close button runs no action
        } else {
            Click();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ShowMessageWindow(QWidget *ClickForm, const QString &Msg, int ImgIndex, int Interval)
{
    ShowMessageWindow(ClickForm, 0, Msg, ImgIndex, QString(), QString(), Interval);
}

void ShowMessageWindow(halvex::msg::HalvexHandle ClickHandle, const QString &Msg, int ImgIndex, int Interval)
{
    ShowMessageWindow(nullptr, ClickHandle, Msg, ImgIndex, QString(), QString(), Interval);
}

void ShowMessageWindow(QWidget *ClickForm, halvex::msg::HalvexHandle ClickHandle, const QString &Msg,
                       int ImgIndex, int Interval)
{
    ShowMessageWindow(ClickForm, ClickHandle, Msg, ImgIndex, QString(), QString(), Interval);
}

void ShowMessageWindow(QWidget *ClickForm, halvex::msg::HalvexHandle ClickHandle, const QString &Msg,
                       int ImgIndex, const QString &ActionType, const QString &Action, int Interval)
{
    // A new window takes Interval; a reused window already dwelling restarts with its old
    // interval, ignoring this one; otherwise it takes the new interval.
    if (!singleToast) {
        singleToast = new TMessageForm();
        singleToast->Timer2->setInterval(Interval);
    } else if (singleToast->Timer2->isActive()) {
        singleToast->Timer2->start(); // the dwell starts again with its current interval
    } else {
        singleToast->Timer2->setInterval(Interval);
    }
    TMessageForm *form = singleToast;
    form->_actionType = ActionType;
    form->_action = Action;
    form->_clickForm = ClickForm;
    // A zero handle with a click form uses the form's own handle; otherwise the given handle wins,
    // even when a form is given too.
    form->_clickHandle = ClickHandle == 0 && ClickForm ? halvex::msg::HandleOf(ClickForm) : ClickHandle;
    // Only the sign of ImgIndex is used: negative hides the icon and starts the text 5 pixels in,
    // else it starts 2 pixels right of the icon.
    const int left = ImgIndex < 0 ? 5 : form->imgIcon->x() + form->imgIcon->width() + 2;
    form->imgIcon->setVisible(ImgIndex >= 0);
    form->SetMessage(Msg, left);
    form->Position();
    form->show();
    form->Timer1->start();
}
