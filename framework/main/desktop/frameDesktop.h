#pragma once

#include "framework/main/HalvexMainExport.h"

#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/main/widgets/cxCloseablePageControl.h"

#include <QPointer>

#include <functional>

class QCheckBox;
class QPushButton;
class QToolBar;
class QTabWidget;

// The catalogue's module at Index, or null when Index is outside the catalogue.
HALVEX_MAIN_EXPORT THalvexModule *DesktopModuleAt(qint64 Index);
// Closes a module's frame as the desktop does: asks the frame (CloseQuery with Sender), takes it
// off its page or frees it by the answer. mcaFree for a negative index or a module without a frame.
HALVEX_MAIN_EXPORT TModuleCloseAction CloseModuleFrame(int Index, QObject *Sender, bool ForceClose);
// The same for a ready frame without a catalogue module.
HALVEX_MAIN_EXPORT TModuleCloseAction CloseReadyFrame(THalvexCustomFrame *Frame, QObject *Sender,
                                                      bool ForceClose);

// The page after PageIndex becomes current, else the one before it when there are two or more.
HALVEX_MAIN_EXPORT void SelectNextPageOf(QTabWidget &Pages, int PageIndex);
// How a category page's content closes: the category's module (always forced) and a ready frame
// (which the callee asks, and takes off its page or frees by the answer).
struct TCategoryPageCloser
{
    std::function<TModuleCloseAction(THalvexModule &)> CloseModule;
    std::function<TModuleCloseAction(THalvexCustomFrame &)> CloseFrame;
};
// Closes a page of the main window's category page control, for the main window and the work area
// alike: a page whose tag is a category index closes that category's module only when forced (else
// its frame is deactivated and the page stays); a page with a negative tag holding one ready frame
// closes that frame. mcaHide selects the next page and hides the tab; mcaClose and mcaFree select the
// next page and free this one when FreePage. True when the page's content closed.
HALVEX_MAIN_EXPORT bool CloseCategoryPage(QTabWidget &Pages, int PageIndex, bool FreePage, bool ForceClose,
                                          const TCategoryPageCloser &Closer);

// The work area: one page per open module frame (or ready frame), the desktop menu bar and the
// online-service buttons. It closes pages on request and fires OnClose each time its last visible
// page closed.
class HALVEX_MAIN_EXPORT THalvexDesktopFrame : public THalvexCustomFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexDesktopFrame(QWidget *AOwner = nullptr);
    ~THalvexDesktopFrame() override;

    TcxCloseablePageControl *pagesMain = nullptr;
    QWidget *bdcMainMenu = nullptr; // the dock of barMainMenu
    QToolBar *barMainMenu = nullptr;
    QPushButton *btnOnlineService = nullptr;
    QPushButton *btnCheckCyber = nullptr;
    QCheckBox *cbKeepLive = nullptr;
    // The main window's category page control (pages closed by pagesCateClosePage).
    QPointer<QTabWidget> pageCategory;

    int ActiveModuleIndex() const { return FActiveModuleIndex; }
    int ToActiveModuleIndex() const { return FToActiveModuleIndex; }
    void SetToActiveModuleIndex(int Index) { FToActiveModuleIndex = Index; }
    const QString &FrameGUID() const { return FFrameGUID; }
    const QString &IMModuleName() const { return FIMModuleName; }

    // Closes a page of the work area; true when it closed (a hidden page counts as not closed for
    // a module whose StartupIndex keeps it, as closed otherwise).
    bool pagesMainClosePage(int PageIndex, bool FreePage, bool ForceClose);
    bool pagesCateClosePage(int PageIndex, bool FreePage, bool ForceClose);
    TModuleCloseAction CloseModule(int Index, bool ForceClose);
    // The OnClose of every hosted module frame, and of a ready frame.
    void CloseModuleAndPage(int ModuleIndex);
    void CloseFrameAndPage(QWidget *Frame);
    void ClosePage(int PageIndex) { pagesMainClosePage(PageIndex, true, false); }
    // Closes every page, last first; a page that stays raises a silent abort.
    void CloseAllModules(bool ForceClose);
    int CountVisibleModules() const;
    void AdjustModulePageIndex(QWidget *Sheet);
    void Init();
    void DoRefresh() override;

    // Bus names of the frame's two events.
    QString RenderOnlineServicerEventName() const;
    QString LoginHalvexEventName() const;

    void btnOnlineServiceClick();
    void btnCheckCyberClick();
    void cbKeepLiveClick();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void pagesMainCanClose(bool &CanClose);
    void pagesMainPageChanging(QWidget *NewPage, bool &AllowChange);
    void SelectNextPage(QTabWidget *Pages, int PageIndex);
    void FreeSheet(QTabWidget *Pages, int PageIndex, bool AdjustIndexes);
    void OnRenderOnlineServicer(qintptr WParam, qintptr LParam);
    void LoginHalvex(qintptr WParam);
    void InitMenuBar();
    void PlaceButtons();
    // Places the menu bar in its dock at the configured left offset.
    void DockMenuBar();
    // Makes the navigation group of Module's category the active group of its bar.
    void ActivateNavGroupOf(const THalvexModule &Module);
    // The same for the module a page shows (a ready frame's page: its first frame with a module).
    void ActivateNavGroupOfSheet(QWidget &Sheet);
    // The compact login window, shown modally for the instant-messaging side; true when it logged in.
    bool MiniLoginForSync();

    int FActiveModuleIndex = -1;
    int FToActiveModuleIndex = -1;
    bool FInited = false;
    QString FFrameGUID;
    bool FClosingPage = false;
    bool FForceShowOnlineService = false;
    QString FIMModuleName;
};
