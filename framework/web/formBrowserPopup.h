#pragma once

#include "HalvexWebExport.h"
#include "framework/core/ui/formHalvexCustom.h"

#include <QPointer>
#include <QRect>
#include <functional>

class QTimer;
class QVBoxLayout;
class THalvexBrowserFrame;

// The window of a browser frame's pop-up page. It hosts one browser frame, tells its opener when
// it closes, and can slide in at the edge of the screen where the panel is.
class HALVEX_WEB_EXPORT TPopupBrowserForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    // A top-level window; AOwner (a frame) frees it when it goes.
    Q_INVOKABLE explicit TPopupBrowserForm(QWidget *AOwner = nullptr);
    ~TPopupBrowserForm() override;

    static constexpr int DesignWidth = 630;
    static constexpr int DesignHeight = 530;

    THalvexBrowserFrame *BrowserPopupFrame() const;
    // Hosts Frame (filling the window); its closing closes the window.
    void SetBrowserPopupFrame(THalvexBrowserFrame *Frame);

    std::function<void(QObject *Sender)> OnWindowClose;
    bool FreeOnClose = false;
    // Closes the window (the hosted frame's OnClose).
    void DoCloseForm(qintptr Index);

    // The slide-in: start position outside the screen beside the panel, then 2 pixels every
    // 10 ms once the page has loaded, until the window is fully in.
    void FixPosition();
    QTimer *Timer1 = nullptr;
    int TaskDir() const { return _taskdir; }
    QRect TaskRect() const { return _taskrect; }

protected:
    void DoClose(TCloseAction &Action) override;
    void Timer1Timer();

private:
    void DeactivateFrame();

    QPointer<THalvexBrowserFrame> FBrowserPopupFrame;
    QVBoxLayout *FLayout = nullptr;
    QRect _taskrect;
    int _taskdir = 3;
};
