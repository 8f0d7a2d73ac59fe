/*
 * Turns Qt close, right-button and key events of watched windows into message records and hands
 * them to the application message hook. A single InputFilter is installed on the application the
 * first time it is needed from the main thread. It keeps a count per watched handle, which
 * WatchWindowInput raises and lowers. The filter takes an event when the widget, or any ancestor
 * up to its window, has a watched handle. It drops the copies Qt passes on to parent widgets and
 * swallows the Qt event when the hook reports it handled. IsChild answers the window-ancestry
 * question the dispatcher asks.
 */
#include "framework/core/unit/app/unitWindowInput.h"

#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>

namespace halvex::msg {

namespace {

// Puts x in the low 16 bits and y in the high 16, each cut to 16 bits. For example, (10, -1) gives
// 0xFFFF000A.
qintptr packPoint(int x, int y)
{
    return qintptr((quint32(quint16(x))) | (quint32(quint16(y)) << 16));
}

// Watches Qt input of the watched windows; lives in the main thread as a child of the application.
class InputFilter : public QObject
{
public:
    using QObject::QObject;

    // Watch count per handle. A handle stays watched until it has had as many unwatches as
    // watches.
    QHash<HalvexHandle, int> watched;

    bool eventFilter(QObject *watchedObject, QEvent *event) override;

private:
    bool reportInput(QWidget *widget, QEvent *event);
    bool isWatched(QWidget *widget) const;
    bool isPropagationOfLast(QWidget *widget, QEvent *event) const;

    // The last input reported, so that Qt's propagation to parent widgets is not reported again.
    QPointer<QWidget> m_lastReceiver;
    QEvent::Type m_lastType = QEvent::None;
    quint64 m_lastTimestamp = 0;
    int m_lastCode = 0;
    QPointF m_lastGlobal;
};

// The filter, made on first use in the main thread; nullptr elsewhere or without an application.
InputFilter *inputFilter()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Only the main thread may create or use the filter, so calls from other threads, or before
    // the application exists, do nothing.
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    // The QPointer turns null if the application deletes its child filter, and the next call then
    // makes and installs a new one.
    static QPointer<InputFilter> filter;
    if (!filter) {
        filter = new InputFilter(app);
        app->installEventFilter(filter);
    }
    return filter;
}

bool InputFilter::isWatched(QWidget *widget) const
{
    // Climbs the parents but stops after the first window, so a watched owner does not catch input
    // from a separate top-level window it owns.
    for (QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        HalvexHandle h = ExistingHandleOf(w);
        if (h != 0 && watched.contains(h))
            return true;
    }
    return false;
}

bool InputFilter::isPropagationOfLast(QWidget *widget, QEvent *event) const
{
    // A propagated copy has the same type and timestamp, the same key or button and, for the
    // mouse, the same global position. Only then, and only when this widget is a proper ancestor
    // of the last receiver, is it a repeat.
    if (!m_lastReceiver || event->type() != m_lastType)
        return false;
    auto *input = static_cast<QInputEvent *>(event);
    if (input->timestamp() != m_lastTimestamp)
        return false;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        if (static_cast<QKeyEvent *>(event)->key() != m_lastCode)
            return false;
    } else {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (int(mouse->button()) != m_lastCode || mouse->globalPosition() != m_lastGlobal)
            return false;
    }
    return widget != m_lastReceiver && widget->isAncestorOf(m_lastReceiver);
}

bool InputFilter::reportInput(QWidget *widget, QEvent *event)
{
    THalvexMessage message;
    switch (event->type()) {
    case QEvent::Close:
        message.Msg = WM_CLOSE;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Only the right button is reported; other buttons reach Qt untouched.
        if (mouse->button() != Qt::RightButton)
            return false;
        message.Msg = event->type() == QEvent::MouseButtonPress ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        message.WParam = event->type() == QEvent::MouseButtonPress ? 2 : 0; // MK_RBUTTON
        const QPoint local = mouse->position().toPoint();
        // The position is local to the widget that received the event, not to its window.
        message.LParam = packPoint(local.x(), local.y());
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        message.Msg = event->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP;
        message.WParam = qintptr(VirtualKeyOf(key->key()));
        message.LParam = event->type() == QEvent::KeyPress ? 1 : qintptr(0xC0000001u);
        message.Text = key->text();
        break;
    }
    default:
        return false;
    }
    // Close events skip the repeat check and are never recorded as the last input.
    if (event->type() != QEvent::Close) {
        if (isPropagationOfLast(widget, event))
            return false;
        auto *input = static_cast<QInputEvent *>(event);
        // The input is recorded before the hook runs. If the hook leaves it unhandled and the
        // widget ignores it, the copy the parent then receives is dropped.
        m_lastReceiver = widget;
        m_lastType = event->type();
        m_lastTimestamp = input->timestamp();
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            m_lastCode = static_cast<QKeyEvent *>(event)->key();
        } else {
            auto *mouse = static_cast<QMouseEvent *>(event);
            m_lastCode = int(mouse->button());
            m_lastGlobal = mouse->globalPosition();
        }
    }
    message.Window = HandleOf(widget);
    // Returning true from the filter stops Qt from delivering the input; for a close, ignoring the
    // event also keeps the window open.
    const bool handled = CallApplicationMessageHook(message);
    if (handled && event->type() == QEvent::Close)
        event->ignore(); // a handled close keeps the window open
    return handled;
}

bool InputFilter::eventFilter(QObject *watchedObject, QEvent *event)
{
    // The event's type decides before the object is read: Qt also hands application filters
    // events for objects in the middle of their destruction (focus changes of a closing window),
    // and such an object must not be touched.
    switch (event->type()) {
    case QEvent::Close:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        break;
    default:
        return false;
    }
    // Cheap checks come first: with nothing watched or no hook set there is no work, and only
    // widgets can be watched.
    if (watched.isEmpty() || !ApplicationMessageHookSet() || !watchedObject->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watchedObject);
    if (!isWatched(widget))
        return false;
    return reportInput(widget, event);
}

} // namespace

// Unknown handles, or a handle compared with itself, give false. For widgets the walk stops at the
// first window, so a top-level window is nobody's child even when p is its QObject parent. Other
// objects climb the plain QObject parent chain.
bool IsChild(HalvexHandle parent, HalvexHandle child)
{
    QObject *p = ObjectOf(parent);
    QObject *c = ObjectOf(child);
    if (!p || !c || p == c)
        return false;
    if (c->isWidgetType()) {
        for (QWidget *w = static_cast<QWidget *>(c); w && !w->isWindow(); w = w->parentWidget()) {
            if (w->parentWidget() == p)
                return true;
        }
        return false;
    }
    for (QObject *o = c->parent(); o; o = o->parent()) {
        if (o == p)
            return true;
    }
    return false;
}

void WatchWindowInput(HalvexHandle window, bool watch)
{
    InputFilter *filter = inputFilter();
    // Without a usable filter, or for handle 0, a watch and its matching unwatch are both skipped,
    // so the counts stay in step.
    if (!filter || window == 0)
        return;
    auto it = filter->watched.find(window);
    if (watch) {
        if (it == filter->watched.end())
            filter->watched.insert(window, 1);
        else
            ++*it;
    } else if (it != filter->watched.end() && --*it <= 0) {
        // An unwatch of a handle that was never watched does nothing. An entry is erased at zero,
        // so an empty hash means no window is watched.
        filter->watched.erase(it);
    }
}

} // namespace halvex::msg
