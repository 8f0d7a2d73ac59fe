#pragma once

#include "framework/web/formBrowserPopup.h"

// A window that shows a web page in one browser frame: pop-up pages, notices and the pages of
// dynamic modules. It shares its hosting and closing with the pop-up window.
class HALVEX_WEB_EXPORT THalvexBrowserForm : public TPopupBrowserForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexBrowserForm(QWidget *AOwner = nullptr);
    ~THalvexBrowserForm() override;

    THalvexBrowserFrame *BrowserFrame() const { return BrowserPopupFrame(); }
    // Frees the frame held before and hosts Frame.
    void SetBrowserFrame(THalvexBrowserFrame *Frame);

    // Shows URL (a blank one shows the current page again; nothing without a frame), modally
    // unless the window is already visible when Modal.
    void Show(const QString &URL, bool Modal);
    // A window without owner that frees itself when closed; caption only when not empty, width
    // and height only when > 0.
    static THalvexBrowserForm *ShowURL(const QString &URL, bool Modal, const QString &Caption = QString(),
                                       int Width = 0, int Height = 0);
    // The window a notice pop-up is shown over; none in the base.
    virtual QWidget *GetWndParent() const { return nullptr; }
};
