/*
 * A browser window built on the pop-up window. SetBrowserFrame frees the frame held before and
 * gives the new one its parent form. Show makes a frame when none exists, loads the address,
 * activates the frame and shows the window. ShowURL makes a window without an owner that frees
 * itself when closed.
 */
#include "formHalvexBrowser.h"

#include "framework/web/frameBrowser.h"

THalvexBrowserForm::THalvexBrowserForm(QWidget *AOwner) : TPopupBrowserForm(AOwner) {}

THalvexBrowserForm::~THalvexBrowserForm() = default;

void THalvexBrowserForm::SetBrowserFrame(THalvexBrowserFrame *Frame)
{
    // Passing the frame already held keeps it; any other old frame is made inactive, hidden and
    // deleted later.
    if (THalvexBrowserFrame *old = BrowserFrame(); old && old != Frame) {
        if (old->Active())
            old->SetActive(false);
        old->hide();
        old->deleteLater();
    }
    SetBrowserPopupFrame(Frame);
    if (Frame)
        Frame->SetParentForm(this);
}

void THalvexBrowserForm::Show(const QString &URL, bool Modal)
{
    const QString url = URL.trimmed();
    if (url.isEmpty() && !BrowserFrame())
        return;
    if (!BrowserFrame()) {
        auto *frame = new THalvexBrowserFrame(this);
        frame->afterConstruction();
        SetBrowserFrame(frame);
    }
    THalvexBrowserFrame *frame = BrowserFrame();
    // The untrimmed URL is loaded; the trimmed copy only tells whether it is blank.
    if (!url.isEmpty())
        frame->SetURL(URL);
    // Called again with the same frame, so nothing is freed; the frame's OnClose and parent form
    // are set once more.
    SetBrowserFrame(frame);
    frame->show();
    if (!frame->Active())
        frame->SetActive(true);
    if (Modal) {
        // When the window is already visible, a modal Show only refreshes the frame.
        if (!isVisible())
            ShowModal();
    } else {
        show();
    }
}

THalvexBrowserForm *THalvexBrowserForm::ShowURL(const QString &URL, bool Modal, const QString &Caption,
                                                int Width, int Height)
{
    auto *form = NewHalvexForm<THalvexBrowserForm>();
    // With FreeOnClose set, DoClose asks for caFree.
    form->FreeOnClose = true;
    if (!Caption.isEmpty())
        form->setWindowTitle(Caption);
    // Each size is applied on its own: Width 800 with Height 0 gives 800 by 530.
    if (Width > 0)
        form->resize(Width, form->height());
    if (Height > 0)
        form->resize(form->width(), Height);
    form->Show(URL, Modal);
    return form;
}
