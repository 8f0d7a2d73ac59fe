#pragma once

#include "framework/main/HalvexMainExport.h"

#include <QObject>
#include <QString>
#include <array>

class QBoxLayout;
class QLabel;
class QStatusBar;
class QTimer;
class QWidget;
class IHalvexMainFormSide;

// The main window's status bar (dxStatusBar): the style switch, the support hotline and web site, and
// the picture on the web site's panel while an update runs. It is built when the main content first
// shows: the login window hides it, and laying out its panels only slowed the start.
class HALVEX_MAIN_EXPORT THalvexMainFormStatus : public QObject
{
    Q_OBJECT
public:
    // The bar goes at the foot of WindowLayout, the window's column.
    THalvexMainFormStatus(IHalvexMainFormSide &Side, QBoxLayout &WindowLayout);

    // The once-a-second look at the update (TimerUpdate).
    void StartUpdateWatch();
    // Builds the bar at the foot of the window on the first call.
    void Create();
    // Null until the main content first showed.
    QStatusBar *Bar() const { return FBar; }
    // The support name, hotline and web site of the configuration on the panels.
    void SetSupportInfos();

signals:
    // Panel 0 clicked: the style its text does not name (the simple style unless it says so).
    void StyleChosen(bool IsSimpleStyle);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UpdateTick();

    QWidget &F;
    IHalvexMainFormSide &FSide;
    QBoxLayout &FWindowLayout;
    QTimer *FTimerUpdate;
    QStatusBar *FBar = nullptr;
    std::array<QLabel *, 5> FPanels{};
    QLabel *FImgUpdate = nullptr; // on panel 3 while an update runs
    QString FSupportName, FHyperlinks, FPhone;
};
