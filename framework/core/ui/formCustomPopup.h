#pragma once

#include "framework/core/ui/formHalvexCustom.h"

#include <QPoint>

class QLabel;
class QPushButton;

// The skinned borderless pop-up base: a top bar with the skin's SmallTop.png, a white caption and a
// close button; a client panel on the skin's Bj.png; a bottom bar with OK and Cancel. Enter moves
// the focus to the next control; the top picture and the caption drag the window.
class HALVEX_CORE_EXPORT THalvexCustomPopupForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexCustomPopupForm(QWidget *AOwner = nullptr);

    void SetCaption(const QString &Text);

    QWidget *pnlTop = nullptr;
    QLabel *imgSkinSmallTop = nullptr;
    QLabel *labCap = nullptr;
    QPushButton *btnClose = nullptr;
    QWidget *pnlClient = nullptr; // the descendant's controls go here
    QLabel *imgSkinBj = nullptr;
    QWidget *pnlBottom = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPoint FDragOffset;
    bool FDragging = false;
};
