#pragma once

#include "HalvexCoreExport.h"

#include <QWidget>

class QTimer;

// The small spinning picture of the wait and progress windows. It turns only while Animate is
// set and it is visible.
class HALVEX_CORE_EXPORT THalvexBusyAnimation : public QWidget
{
    Q_OBJECT
public:
    explicit THalvexBusyAnimation(QWidget *parent = nullptr);

    bool Animate() const { return FAnimate; }
    void SetAnimate(bool value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void UpdateTimer();

    QTimer *FTimer = nullptr;
    bool FAnimate = false;
    int FStep = 0;
};
