#pragma once

#include "framework/main/HalvexMainExport.h"

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/main/desktop/unitUserMoves.h"

#include <QPointer>

class QStatusBar;
class QVBoxLayout;
class THalvexDesktopFrame;

// What the work-area window asks of the manager that made it.
class HALVEX_MAIN_EXPORT IHalvexDesktopFormOwner
{
public:
    virtual ~IHalvexDesktopFormOwner();
    virtual bool MainFormHidesAtEdge() const = 0;
    virtual void InitiMagneticMode(bool IsRestoreMainForm) = 0;
    virtual void InitiDeskTopMode(Qt::Edges Anchors) = 0;
};

// The separate work-area window beside the main window: it holds the desktop frame, docks to the
// main window when dragged near it, and re-docks the main window when it is maximised or restored.
class HALVEX_MAIN_EXPORT THalvexDesktopForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexDesktopForm(QWidget *AOwner = nullptr);
    ~THalvexDesktopForm() override;

    QPointer<QWidget> MainForm;
    IHalvexDesktopFormOwner *Manager = nullptr; // the manager that made this window
    THalvexDesktopFrame *DesktopFrame() const { return FDesktopFrame; }
    void SetDesktopFrame(THalvexDesktopFrame *Frame);
    QStatusBar *StatusBar() const { return FStatusBar; }

    // The window is being moved to Rect: snaps it beside the main window within the distance.
    void TryAttachMainForm(QRect &Rect);
    bool DoMaximizeMsg();
    bool DoRestoreMsg();
    void DoBeforeCloseForm(bool ForceClose);

protected:
    bool CloseQuery() override;
    bool event(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPointer<THalvexDesktopFrame> FDesktopFrame;
    QStatusBar *FStatusBar = nullptr;
    QVBoxLayout *FLayout = nullptr; // the frame goes above the status bar
    bool FAttaching = false;
    TUserMoves FMoves; // only the user's drag snaps
};
