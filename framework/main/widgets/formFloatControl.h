#pragma once

#include "framework/main/HalvexMainExport.h"

#include "framework/core/ui/formHalvexCustom.h"

#include <QPointer>

class QFrame;

// A borderless pop-up that shows a control (a category's navigation bar) beside the main window
// and gives it back to its own parent when it hides. One window serves the whole application.
class HALVEX_MAIN_EXPORT THalvexFloatControlForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexFloatControlForm(QWidget *AOwner = nullptr);
    ~THalvexFloatControlForm() override;

    static void ShowControl(QWidget *Control, int X, int Y);
    static void HideControl();
    static int GetFloatFormWidth();
    static void ShowLastFloatControl();
    // The one window, made on first use (null before).
    static THalvexFloatControlForm *Instance();

    QFrame *pnlFloadt = nullptr;
    QWidget *CurrentControl() const { return FCurrentControl; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    static THalvexFloatControlForm *Ensure();
    void ReturnControl();

    QPointer<QWidget> FCurrentControl;
    QPointer<QWidget> FCurrentParentControl;
    QPointer<QWidget> FHost; // the window the control came from, which the float window follows
    bool FSetBorder = true;
    QPointer<QWidget> FLastFloatControl;
    int FLastFloatControlPosX = 0;
    int FLastFloatControlPosY = 0;
};
