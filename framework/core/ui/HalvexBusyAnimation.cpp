/*
 * Draws eight dots on a circle and moves a darker dot around it on a timer. The timer runs only
 * while animation is requested and the widget is visible; SetAnimate, showEvent and hideEvent each
 * recheck this through UpdateTimer. Each timeout advances the step and asks for a repaint.
 */
#include "framework/core/ui/HalvexBusyAnimation.h"

#include <QPainter>
#include <QTimer>
#include <QtMath>

namespace {
constexpr int kDots = 8;
constexpr int kStepMs = 90;
} // namespace

THalvexBusyAnimation::THalvexBusyAnimation(QWidget *parent) : QWidget(parent)
{
    setFixedSize(32, 32);
    FTimer = new QTimer(this);
    FTimer->setInterval(kStepMs);
    connect(FTimer, &QTimer::timeout, this, [this] {
        // Wraps within the dot count: 7 becomes 0.
        FStep = (FStep + 1) % kDots;
        update();
    });
}

void THalvexBusyAnimation::SetAnimate(bool value)
{
    FAnimate = value;
    UpdateTimer();
}

void THalvexBusyAnimation::UpdateTimer()
{
    if (FAnimate && isVisible())
        FTimer->start();
    else
        FTimer->stop();
}

void THalvexBusyAnimation::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Called after the base handler so the timer follows the visibility change.
    UpdateTimer();
}

void THalvexBusyAnimation::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    UpdateTimer();
}

void THalvexBusyAnimation::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // The 4 pixels leave room for the dot's radius of 3; at 32x32 the ring radius is 12.
    const qreal radius = qMin(width(), height()) / 2.0 - 4;
    for (int i = 0; i < kDots; ++i) {
        // The dot at the current step is darkest; the ones behind it fade.
        const int age = (FStep - i + kDots) % kDots;
        QColor colour(40, 90, 160);
        // Age 0 is opaque and age 7 keeps alpha 0.23.
        colour.setAlphaF(1.0 - age * 0.11);
        painter.setBrush(colour);
        const qreal angle = 2 * M_PI * i / kDots;
        painter.drawEllipse(centre + QPointF(radius * qCos(angle), radius * qSin(angle)), 3, 3);
    }
}
