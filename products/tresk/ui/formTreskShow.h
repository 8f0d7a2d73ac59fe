#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/unit/system/unitPresenter.h"

#include <QPoint>
#include <functional>

class QFrame;
class QLabel;
class ttreskImage;

// The skinned message box: borderless, an icon by kind, a caption bar that drags the box, an OK
// button and for questions a second one. It sizes itself to the text when shown.
class HALVEX_CORE_EXPORT TtreskShowForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TtreskShowForm(QWidget *AOwner = nullptr);

    void setMsgInfo(const QString &Msg);

    // The box size for a message label of width W; wrappedHeight gives the text's height when
    // wrapped at a width.
    static QSize CalcBoxSize(int W, const std::function<int(int width)> &wrappedHeight);

    QString FMsg;
    int IcoIndex = 0; // 0 information, 1 warning, 2 error, 3 question
    int FCloseType = mrNone;
    int FOK = mrNone;
    int FCancel = mrNone;
    int FQuestionMode = mbsOK;

    QFrame *pnlTop = nullptr;
    QLabel *Image2 = nullptr;
    QLabel *labCap = nullptr;
    ttreskImage *btnClose = nullptr;
    QFrame *pnlLeft = nullptr;
    QFrame *pnlRight = nullptr;
    QFrame *pnlBtom = nullptr;
    QFrame *Panel1 = nullptr;
    QFrame *Panel2 = nullptr;
    QFrame *Panel3 = nullptr;
    QFrame *Panel4 = nullptr;
    QFrame *Panel5 = nullptr;
    QLabel *imgImgMsgIco = nullptr;
    QLabel *img1 = nullptr;
    QLabel *img2 = nullptr;
    QLabel *img3 = nullptr;
    QLabel *labMsgContact = nullptr;
    QLabel *labStyle = nullptr;
    ttreskImage *btnOK = nullptr;
    ttreskImage *btnCancel = nullptr;

    // Only OK: Cancel hidden, OK in its place.
    void ShowOnlyOK();

protected:
    // Sets the results from the question mode, sizes the box and shows the icon of IcoIndex.
    virtual void FormShow();
    void SetResults();
    void ShowIcon();
    virtual void LayoutBox();

    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    void btnOKClick();
    void btnCancelClick();
    void btnCloseClick();

    bool FOnlyOK = false;

private:
    bool FDragging = false;
    QPoint FDragOffset;
};

// Box functions: each makes a box owned by Owner, shows it modally, frees it and returns its
// result. An empty Caption shows the application's title.
HALVEX_CORE_EXPORT int FormShowInfo(QWidget *Owner, const QString &Msg, const QString &Caption);
HALVEX_CORE_EXPORT int FormShowError(QWidget *Owner, const QString &Msg, const QString &Caption);
HALVEX_CORE_EXPORT int FormShowWarning(QWidget *Owner, const QString &Msg, const QString &Caption);
HALVEX_CORE_EXPORT int FormShowQuestion(QWidget *Owner, const QString &Msg, int Buttons,
                                        const QString &Caption, bool Flag = false);
// Characters of S when each of its GBK bytes is taken as one character.
HALVEX_CORE_EXPORT int CalStrLen(const QString &S);

// The skinned boxes as the system's message presenter (hosts install it; the loader keeps the
// plain one).
class HALVEX_CORE_EXPORT TtreskShowPresenter : public IHalvexMessagePresenter
{
public:
    int Present(const TMessageRequest &request) override;
};
HALVEX_CORE_EXPORT TtreskShowPresenter &TreskShowPresenter();
