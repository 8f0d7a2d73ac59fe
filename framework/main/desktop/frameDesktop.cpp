/*
 * Builds the work-area frame, which hosts one tab page per open module frame or ready frame, along
 * with free functions that close a module's frame, a ready frame or a category page. Each of these
 * asks the frame through CloseQuery, then hides, detaches or frees it according to the returned
 * action. Page closes reach pagesMainClosePage from pagesMainCanClose or the public close calls,
 * and it routes by the sheet's Tag: a catalogue index goes through CloseModule and
 * CloseModuleFrame, a negative tag through CloseReadyFrame. AdjustModulePageIndex keeps each
 * module's UIPageID in step with its tab position. FClosingPage marks the span in which page
 * changes skip the frames' veto. The frame also lays out the desktop menu bar and the
 * online-service buttons, and reaches the rest of the application through posted thread messages
 * and two bus events whose names carry the frame's GUID.
 */
#include "framework/main/desktop/frameDesktop.h"

#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/login/formMiniLogin.h"
#include "framework/main/login/unitLoginLogic.h"
#include "framework/main/widgets/HalvexNavBar.h"
#include "platform/qt/HalvexMessageNumbers.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

using namespace halvex::msg;

namespace {

THalvexClassRegistrar<THalvexDesktopFrame> g_registerDesktopFrame("THalvexDesktopFrame");

// Without a system config this yields an empty string, so a comparison with "true" is false and a
// numeric parse fails.
QString GlobalValue(const THalvexConfigKeyName &Key)
{
    return HalvexSystemConfig ? HalvexSystemConfig->GetGlobalValue(Key) : QString();
}

// A frame leaves its page at once; it is freed once control is back in the event loop, since the
// close may have started inside the frame itself.
void DropFrame(QWidget *Frame, bool Free)
{
    Frame->hide();
    // The frame is taken off its tab page even when it is kept (mcaClose), so the module is left
    // holding a hidden, parentless frame while the page no longer contains it.
    Frame->setParent(nullptr);
    if (Free)
        Frame->deleteLater();
}

// mcaFree is the default answer, and the frame's CloseQuery may change it. Any answer except
// mcaNone (a refusal) deactivates the frame.
TModuleCloseAction AskFrame(THalvexCustomFrame *Frame, QObject *Sender, bool ForceClose)
{
    TModuleCloseAction action = mcaFree;
    Frame->CloseQuery(Sender, action, ForceClose);
    if (action != mcaNone)
        Frame->SetActive(false);
    return action;
}

} // namespace

THalvexModule *DesktopModuleAt(qint64 Index)
{
    // Index is taken as qint64, so any int tag, negative or not, compares correctly against the
    // catalogue size. A missing helper also gives null.
    if (!HalvexModuleHelper || Index < 0 || Index >= qint64(HalvexModuleHelper->Modules.size()))
        return nullptr;
    return HalvexModuleHelper->Modules[size_t(Index)].get();
}

TModuleCloseAction CloseModuleFrame(int Index, QObject *Sender, bool ForceClose)
{
    THalvexModule *module = DesktopModuleAt(Index);
    if (!module || !module->Frame)
        return mcaFree;
    QWidget *frame = module->Frame;
    TModuleCloseAction action = mcaFree;
    // A frame that is not a THalvexCustomFrame is not asked and is treated as mcaFree.
    if (auto *custom = qobject_cast<THalvexCustomFrame *>(frame))
        action = AskFrame(custom, Sender, ForceClose);
    // mcaClose keeps module->Frame but clears its page (UIPageID -1), while mcaFree clears both
    // and deletes the frame later. mcaHide and mcaNone leave the module untouched.
    if (action == mcaFree || action == mcaClose) {
        module->UIPageID = -1;
        if (action == mcaFree)
            module->Frame = nullptr;
        DropFrame(frame, action == mcaFree);
    }
    return action;
}

TModuleCloseAction CloseReadyFrame(THalvexCustomFrame *Frame, QObject *Sender, bool ForceClose)
{
    // A null frame counts as freed. Unlike CloseModuleFrame, there is no module bookkeeping here.
    if (!Frame)
        return mcaFree;
    const TModuleCloseAction action = AskFrame(Frame, Sender, ForceClose);
    if (action == mcaFree || action == mcaClose)
        DropFrame(Frame, action == mcaFree);
    return action;
}

void SelectNextPageOf(QTabWidget &Pages, int PageIndex)
{
    // Example: with 3 pages, closing index 1 selects 2, and closing index 2 selects 1. Closing the
    // only page selects nothing.
    if (PageIndex + 1 < Pages.count())
        Pages.setCurrentIndex(PageIndex + 1);
    else if (Pages.count() >= 2 && PageIndex > 0)
        Pages.setCurrentIndex(PageIndex - 1);
}

bool CloseCategoryPage(QTabWidget &Pages, int PageIndex, bool FreePage, bool ForceClose,
                       const TCategoryPageCloser &Closer)
{
    QWidget *sheet = Pages.widget(PageIndex);
    if (!sheet)
        return false;
    // Returns true when the content hid or closed, and false on mcaNone. With mcaClose or mcaFree
    // and no FreePage, the result is true but the tab stays.
    const auto finish = [&](TModuleCloseAction action) {
        switch (action) {
        case mcaHide:
            SelectNextPageOf(Pages, PageIndex);
            Pages.setTabVisible(PageIndex, false);
            return true;
        case mcaClose:
        case mcaFree:
            if (FreePage) {
                SelectNextPageOf(Pages, PageIndex);
                Pages.removeTab(PageIndex);
                sheet->hide();
                sheet->deleteLater();
            }
            return true;
        case mcaNone:
            break;
        }
        return false;
    };
    // A non-negative Tag is a category index; a negative one marks a page holding a ready frame.
    const int tag = sheet->property("Tag").toInt();
    if (tag >= 0) {
        if (!HalvexModuleHelper || size_t(tag) >= HalvexModuleHelper->Categories.size() ||
            !HalvexModuleHelper->Categories[size_t(tag)]->Module)
            return false;
        THalvexModule &module = *HalvexModuleHelper->Categories[size_t(tag)]->Module;
        // An unforced close of a category module's page only deactivates its frame and reports
        // false, so the page stays.
        if (!ForceClose) {
            if (auto *frame = qobject_cast<THalvexCustomFrame *>(module.Frame.data()))
                frame->SetActive(false);
            return false;
        }
        return finish(Closer.CloseModule(module));
    }
    // Only direct children are searched, so a page with zero or several such frames is not closed.
    const auto frames = sheet->findChildren<THalvexCustomFrame *>(QString(), Qt::FindDirectChildrenOnly);
    if (frames.size() != 1)
        return false;
    return finish(Closer.CloseFrame(*frames.front()));
}

THalvexDesktopFrame::THalvexDesktopFrame(QWidget *AOwner) : THalvexCustomFrame(AOwner)
{
    // The menu dock (22 px high, hidden until InitMenuBar finds entries) sits above the page
    // control. The buttons are not in the layout; PlaceButtons positions them by hand at the top
    // right.
    auto *layout = new QVBoxLayout(pnlClient);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bdcMainMenu = new QWidget(pnlClient);
    bdcMainMenu->setFixedHeight(22);
    bdcMainMenu->hide();
    layout->addWidget(bdcMainMenu);
    barMainMenu = new QToolBar(bdcMainMenu);
    barMainMenu->setGeometry(0, 0, 0, 22);
    pagesMain = new TcxCloseablePageControl(pnlClient);
    layout->addWidget(pagesMain);
    btnOnlineService = new QPushButton(QStringLiteral("在线咨询"), this);
    btnCheckCyber = new QPushButton(QStringLiteral("一键检测"), this);
    cbKeepLive = new QCheckBox(QStringLiteral("保持在线"), this);
    cbKeepLive->setToolTip(QStringLiteral("保持登录不超时"));
    cbKeepLive->setChecked(true);
    cbKeepLive->hide();
    for (QPushButton *button : {btnOnlineService, btnCheckCyber})
        button->setFixedSize(80, 25);
    connect(btnOnlineService, &QPushButton::clicked, this, [this] { btnOnlineServiceClick(); });
    connect(btnCheckCyber, &QPushButton::clicked, this, [this] { btnCheckCyberClick(); });
    connect(cbKeepLive, &QCheckBox::clicked, this, [this] { cbKeepLiveClick(); });

    // The GUID suffix makes this instance's two bus event names distinct, and the destructor
    // unregisters by the same names.
    FFrameGUID = GetGUID(true);
    if (MessageEventHandler) {
        MessageEventHandler->RegisterMessageEvent(
            RenderOnlineServicerEventName(), WM_IMRENDERONLINESERVICER,
            [this](THalvexMessage &Msg, bool &) { OnRenderOnlineServicer(Msg.WParam, Msg.LParam); });
        MessageEventHandler->RegisterMessageEvent(
            LoginHalvexEventName(), WM_LOGINHALVEX,
            [this](THalvexMessage &Msg, bool &) { LoginHalvex(Msg.WParam); });
    }
    // The post carries LParam 1, which OnRenderOnlineServicer itself ignores if the message
    // reaches it.
    SetAfterRefreshCallBack(
        1, [](QObject *) { PostThreadMessage(WM_IMRENDERONLINESERVICER, 0, 1); }, false);

    pagesMain->OnAllowCloseBtnEvent = [](bool &AllowTabBtn) { AllowTabBtn = true; };
    // The page control's own close request is vetoed and routed to pagesMainClosePage.
    pagesMain->OnCanClose = [this](bool &CanClose) { pagesMainCanClose(CanClose); };
    pagesMain->OnPageChanging = [this](QWidget *NewPage, bool &AllowChange) {
        pagesMainPageChanging(NewPage, AllowChange);
    };
    // The tab bar shows only when the config enables multiple module tabs. Without a config it
    // stays hidden.
    const bool tabs = HalvexSystemConfig && HalvexSystemConfig->UIMultipleModuleTab();
    pagesMain->tabBar()->setVisible(tabs);

    FForceShowOnlineService =
        GlobalValue(ConfigKeyName("SYSTEM.FORCESHOWONLINESERVICE")) == QLatin1String("true");
    FIMModuleName = GlobalValue(ConfigKeyName("SYSTEM.IMMODULENAME"));
    if (FIMModuleName.isEmpty())
        FIMModuleName = QStringLiteral("BG_IM");
    btnOnlineService->setVisible(FForceShowOnlineService);
    // The keep-online request is posted at start only in this mode, and only because cbKeepLive
    // starts checked.
    if (GlobalValue(ConfigKeyName("SYSTEM.ISFPONLINESERVICEVERSION")) == QLatin1String("true")) {
        btnCheckCyber->show();
        if (cbKeepLive->isChecked())
            PostThreadMessage(WM_KEEPONLINE, 1, 0);
    } else {
        btnCheckCyber->hide();
    }
    PlaceButtons();
}

THalvexDesktopFrame::~THalvexDesktopFrame()
{
    // Unregisters under the same condition as the constructor's registration.
    if (MessageEventHandler) {
        MessageEventHandler->UnRegisterMessageEvent(RenderOnlineServicerEventName());
        MessageEventHandler->UnRegisterMessageEvent(LoginHalvexEventName());
    }
}

QString THalvexDesktopFrame::RenderOnlineServicerEventName() const
{
    return QStringLiteral("IMEventRenderOnlineServicer") + FFrameGUID;
}

QString THalvexDesktopFrame::LoginHalvexEventName() const
{
    return QStringLiteral("LoginHalvex") + FFrameGUID;
}

int THalvexDesktopFrame::CountVisibleModules() const
{
    int visible = 0;
    // Hidden tabs, from mcaHide or kept modules, do not count. A zero count makes
    // pagesMainClosePage close the whole frame.
    for (int i = 0; i < pagesMain->count(); ++i)
        visible += pagesMain->isTabVisible(i) ? 1 : 0;
    return visible;
}

void THalvexDesktopFrame::SelectNextPage(QTabWidget *Pages, int PageIndex)
{
    SelectNextPageOf(*Pages, PageIndex);
}

void THalvexDesktopFrame::FreeSheet(QTabWidget *Pages, int PageIndex, bool AdjustIndexes)
{
    // The neighbour is selected while the sheet still exists. After removeTab, later pages shift
    // down by one, so AdjustIndexes recomputes UIPageIDs. Example: removing page 1 of 4 gives the
    // module on old page 3 UIPageID 2.
    SelectNextPage(Pages, PageIndex);
    QWidget *sheet = Pages->widget(PageIndex);
    Pages->removeTab(PageIndex);
    sheet->hide();
    sheet->deleteLater();
    if (AdjustIndexes)
        AdjustModulePageIndex(nullptr);
}

bool THalvexDesktopFrame::pagesMainClosePage(int PageIndex, bool FreePage, bool ForceClose)
{
    TcxTabSheet *sheet = pagesMain->Sheet(PageIndex);
    if (!sheet)
        return false;
    // This stays set for the whole close, so page changes caused by selecting neighbours or
    // removing tabs skip the frames' veto in pagesMainPageChanging.
    FClosingPage = true;
    const int tag = sheet->Tag;
    bool closed = false;
    auto hidePage = [&] {
        SelectNextPage(pagesMain, PageIndex);
        pagesMain->setTabVisible(PageIndex, false);
    };
    if (THalvexModule *module = DesktopModuleAt(tag)) {
        // Example: a module with StartupIndex -2 and ForceClose false only has its page hidden,
        // and closed stays false.
        if (ForceClose || module->StartupIndex >= -1) {
            const TModuleCloseAction action = CloseModule(tag, ForceClose);
            if (action == mcaHide) {
                closed = true;
                hidePage();
            } else if (action == mcaClose || action == mcaFree) {
                closed = true;
                if (FreePage)
                    FreeSheet(pagesMain, PageIndex, true);
            }
        } else {
            // Such modules stay open for the session; their page is only hidden.
            hidePage();
        }
    } else if (tag < 0) {
        const QList<THalvexCustomFrame *> frames =
            sheet->findChildren<THalvexCustomFrame *>(Qt::FindDirectChildrenOnly);
        if (frames.size() == 1) {
            const TModuleCloseAction action = CloseReadyFrame(frames.first(), this, ForceClose);
            if (action == mcaHide) {
                closed = true;
                hidePage();
            } else if (action != mcaNone) {
                closed = true;
                if (FreePage)
                    FreeSheet(pagesMain, PageIndex, true);
            }
        }
    }
    // Once the last visible page is gone, the work-area frame closes itself.
    if (CountVisibleModules() == 0)
        CloseFrame(nullptr, true);
    FClosingPage = false;
    // After a page with tag -1 closes, the page of a pending module set through
    // SetToActiveModuleIndex is selected, then the pending index is cleared.
    if (tag == -1 && DesktopModuleAt(FToActiveModuleIndex)) {
        const int page = DesktopModuleAt(FToActiveModuleIndex)->UIPageID;
        if (page >= 0 && page < pagesMain->count() - 1)
            pagesMain->setCurrentIndex(page);
        FToActiveModuleIndex = -1;
    }
    return closed;
}

bool THalvexDesktopFrame::pagesCateClosePage(int PageIndex, bool FreePage, bool ForceClose)
{
    if (!pageCategory)
        return false;
    // Category modules are closed forced by their ArrayIndex, while ready frames are asked with
    // the caller's ForceClose. A null pageCategory gives false.
    return CloseCategoryPage(*pageCategory, PageIndex, FreePage, ForceClose,
                             {[this](THalvexModule &Module) { return CloseModule(Module.ArrayIndex, true); },
                              [this, ForceClose](THalvexCustomFrame &Frame) {
                                  return CloseReadyFrame(&Frame, this, ForceClose);
                              }});
}

TModuleCloseAction THalvexDesktopFrame::CloseModule(int Index, bool ForceClose)
{
    return CloseModuleFrame(Index, this, ForceClose);
}

void THalvexDesktopFrame::CloseModuleAndPage(int ModuleIndex)
{
    THalvexModule *module = DesktopModuleAt(ModuleIndex);
    if (!module)
        return;
    // A module on a category page closes through its DirectTabsheet's index there, otherwise
    // through its work-area page. A module with neither is left alone. Both closes are forced and
    // free the page.
    if (auto *direct = qobject_cast<QWidget *>(module->DirectTabsheet.data())) {
        if (pageCategory)
            pagesCateClosePage(pageCategory->indexOf(direct), true, true);
    } else if (module->UIPageID >= 0) {
        pagesMainClosePage(module->UIPageID, true, true);
    }
}

void THalvexDesktopFrame::CloseFrameAndPage(QWidget *Frame)
{
    // Walks up the parent chain to the first widget that is both a page of pagesMain and a
    // TcxTabSheet. A frame on no such page causes nothing.
    for (QWidget *w = Frame; w; w = w->parentWidget()) {
        const int page = pagesMain->indexOf(w);
        if (page >= 0 && qobject_cast<TcxTabSheet *>(w)) {
            pagesMainClosePage(page, true, true);
            return;
        }
    }
}

void THalvexDesktopFrame::CloseAllModules(bool ForceClose)
{
    // Going last to first means removing a page cannot shift the indexes still to be visited. The
    // first refusal aborts the loop, leaving lower pages open.
    for (int page = pagesMain->count() - 1; page >= 0; --page) {
        pagesMain->setCurrentIndex(page);
        if (!pagesMainClosePage(page, true, ForceClose))
            Abort();
    }
}

void THalvexDesktopFrame::pagesMainCanClose(bool &CanClose)
{
    // The page control never closes a page by itself: the desktop decides.
    CanClose = false;
    // The current page is closed unforced, and freed if its content closes.
    pagesMainClosePage(pagesMain->currentIndex(), true, false);
}

void THalvexDesktopFrame::pagesMainPageChanging(QWidget *NewPage, bool &AllowChange)
{
    AllowChange = true;
    auto *sheet = qobject_cast<TcxTabSheet *>(NewPage);
    const int tag = sheet ? sheet->Tag : -1;
    // While a page closes the change is always allowed, without asking the frames; the active module
    // and the navigation bar follow it all the same.
    THalvexModule *next = FClosingPage ? nullptr : DesktopModuleAt(tag);
    // Each module frame may veto the switch through DesktopPageChanging, and the first veto stops
    // the change.
    if (next && next->Frame && HalvexModuleHelper) {
        for (const auto &module : HalvexModuleHelper->Modules) {
            auto *frame = qobject_cast<THalvexCustomFrame *>(module->Frame.data());
            if (!frame)
                continue;
            bool allow = true;
            frame->DesktopPageChanging(next, allow);
            if (!allow) {
                AllowChange = false;
                return;
            }
        }
        if (auto *frame = qobject_cast<THalvexCustomFrame *>(next->Frame.data()))
            frame->SetRefreshing(false);
    }
    // Ready-frame pages leave no active module, so the index is -1.
    FActiveModuleIndex = DesktopModuleAt(tag) ? tag : -1;
    // A closing page gives its module up after this change and indexes the pages itself.
    if (FClosingPage && NewPage)
        ActivateNavGroupOfSheet(*NewPage);
    else
        AdjustModulePageIndex(NewPage);
}

void THalvexDesktopFrame::AdjustModulePageIndex(QWidget *Sheet)
{
    // Every page whose Tag names a module writes its current position into that module's UIPageID.
    // Other sheets are skipped.
    for (int i = 0; i < pagesMain->count(); ++i) {
        TcxTabSheet *sheet = pagesMain->Sheet(i);
        if (THalvexModule *module = sheet ? DesktopModuleAt(sheet->Tag) : nullptr)
            module->UIPageID = i;
    }
    if (Sheet)
        ActivateNavGroupOfSheet(*Sheet);
}

void THalvexDesktopFrame::ActivateNavGroupOfSheet(QWidget &Sheet)
{
    auto *sheet = qobject_cast<TcxTabSheet *>(&Sheet);
    if (THalvexModule *module = sheet ? DesktopModuleAt(sheet->Tag) : nullptr) {
        ActivateNavGroupOf(*module);
        return;
    }
    // A ready frame's page: the first frame on it that belongs to a module decides.
    for (auto *frame : Sheet.findChildren<THalvexCustomFrame *>()) {
        if (frame->Module()) {
            ActivateNavGroupOf(*frame->Module());
            return;
        }
    }
}

void THalvexDesktopFrame::ActivateNavGroupOf(const THalvexModule &Module)
{
    const THalvexCategory *category =
        HalvexModuleHelper ? HalvexModuleHelper->GetCategoryByName(Module.Category) : nullptr;
    auto *group = category ? qobject_cast<THalvexNavBarGroup *>(category->BarGroup.data()) : nullptr;
    // Nothing happens when the category, its nav bar or its group is missing.
    if (auto *bar = category ? qobject_cast<THalvexNavBar *>(category->NavBar.data()) : nullptr; bar && group)
        bar->SetActiveGroup(group);
}

void THalvexDesktopFrame::Init()
{
    // Runs once, and DoRefresh calls it after the base refresh, so the menu bar is built on the
    // first refresh.
    if (FInited)
        return;
    FInited = true;
    InitMenuBar();
}

void THalvexDesktopFrame::DoRefresh()
{
    THalvexCustomFrame::DoRefresh();
    Init();
}

void THalvexDesktopFrame::InitMenuBar()
{
    if (!HalvexModuleHelper)
        return;
    std::vector<THalvexCategory *> categories;
    for (const auto &category : HalvexModuleHelper->Categories)
        if (category->DesktopMenuIndex >= 0)
            categories.push_back(category.get());
    // The stable sort keeps catalogue order for equal indexes. Example: indexes 2, 0, 2 become 0,
    // then the two 2s in their original order.
    std::stable_sort(categories.begin(), categories.end(),
                     [](auto *a, auto *b) { return a->DesktopMenuIndex < b->DesktopMenuIndex; });
    for (THalvexCategory *category : categories) {
        // A QMenu group is added as its submenu action and a plain QAction directly. Any other
        // MenuGroup is skipped.
        if (auto *menu = qobject_cast<QMenu *>(category->MenuGroup.data()))
            barMainMenu->addAction(menu->menuAction());
        else if (auto *action = qobject_cast<QAction *>(category->MenuGroup.data()))
            barMainMenu->addAction(action);
    }
    // The dock shows only when it holds at least one entry. The buttons move afterwards because
    // their top depends on the dock's visibility.
    bdcMainMenu->setVisible(!barMainMenu->actions().isEmpty());
    DockMenuBar();
    PlaceButtons();
}

void THalvexDesktopFrame::DockMenuBar()
{
    // isVisibleTo(this) checks visibility relative to the frame, so this works before the frame
    // itself is shown.
    if (!FInited || !bdcMainMenu->isVisibleTo(this))
        return;
    // A missing or negative offset puts the bar out of sight, past the frame's right edge.
    bool ok = false;
    const int offset = GlobalValue(ConfigKeyName("UI.SHOWDESTOPMENU")).trimmed().toInt(&ok);
    const int left = ok && offset >= 0 ? offset : width();
    // Example: a value of 120 on a 500 px frame puts the bar at x 120 with width 380.
    barMainMenu->setGeometry(left, 0, std::max(0, width() - left), bdcMainMenu->height());
}

void THalvexDesktopFrame::PlaceButtons()
{
    const int top = bdcMainMenu->isVisibleTo(this) ? bdcMainMenu->height() : 0;
    // Visible buttons stack leftward from the right edge, and hidden ones take no space. Example:
    // at width 600 with the dock shown, the online-service button lands at x 520 and the check
    // button at x 440, both at y 22, and the checkbox sits left of 440 at y 26.
    int right = width();
    for (QWidget *button : {btnOnlineService, btnCheckCyber}) {
        if (!button->isVisibleTo(this))
            continue;
        right -= button->width();
        button->move(right, top);
    }
    cbKeepLive->move(right - cbKeepLive->sizeHint().width(), top + 4);
    // The raise order leaves the online-service button on top.
    btnCheckCyber->raise();
    cbKeepLive->raise();
    btnOnlineService->raise();
}

void THalvexDesktopFrame::resizeEvent(QResizeEvent *event)
{
    // The positions derive from the frame's width, so both are recomputed on each resize.
    THalvexCustomFrame::resizeEvent(event);
    DockMenuBar();
    PlaceButtons();
}

void THalvexDesktopFrame::btnOnlineServiceClick()
{
    // In forced mode the IM module is activated first. An offline login or the placeholder user
    // needs the mini login, and a failed login returns before the show message is posted.
    if (FForceShowOnlineService) {
        THalvexCustomFrame::ActiveModule(FIMModuleName);
        // The instant-messaging side needs a real online session.
        const bool needsLogin =
            HalvexGlobals && (HalvexGlobals->OfflineLogin ||
                              HalvexGlobals->CurrentUserName == QLatin1String(kPlaceholderUserName));
        if (needsLogin && !MiniLoginForSync())
            return;
    }
    // The popup anchor is the global position of the button's bottom-left corner, sent as the
    // message's two parameters.
    const QPoint point = btnOnlineService->mapToGlobal(QPoint(0, btnOnlineService->height()));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    PostThreadMessage(WM_SHOWONLINESERVICE, point.x(), point.y());
}

bool THalvexDesktopFrame::MiniLoginForSync()
{
    // The form is created on first use and reused after that.
    if (!MiniLoginForm)
        MiniLoginForm = new TMiniLoginForm();
    MiniLoginForm->SynIMOnlineService = true;
    try {
        MiniLoginForm->ShowModal();
    } catch (...) {
        if (MiniLoginForm)
            MiniLoginForm->SynIMOnlineService = false;
        throw;
    }
    // The pointer is checked again after the modal returns, and null counts as not logged in.
    if (!MiniLoginForm)
        return false;
    MiniLoginForm->SynIMOnlineService = false;
    return MiniLoginForm->Logic().LoggedIn();
}

void THalvexDesktopFrame::btnCheckCyberClick()
{
    PostThreadMessage(WM_CHECKNETWORK);
}

void THalvexDesktopFrame::cbKeepLiveClick()
{
    // The checkbox state is sent as 1 or 0.
    PostThreadMessage(WM_KEEPONLINE, cbKeepLive->isChecked() ? 1 : 0);
}

void THalvexDesktopFrame::OnRenderOnlineServicer(qintptr WParam, qintptr LParam)
{
    // Only LParam 0 acts. WParam 1 enables and shows the button. Any other value disables it and
    // hides it unless forced. Example: WParam 0 in forced mode leaves it visible but disabled.
    if (LParam != 0)
        return;
    btnOnlineService->setEnabled(WParam == 1);
    btnOnlineService->setVisible(WParam == 1 || FForceShowOnlineService);
    PlaceButtons();
}

void THalvexDesktopFrame::LoginHalvex(qintptr WParam)
{
    Q_UNUSED(WParam);
    // Acts only in forced mode and for a login that is not offline: it disables the button and
    // activates the IM module.
    if (!FForceShowOnlineService || (HalvexGlobals && HalvexGlobals->OfflineLogin))
        return;
    btnOnlineService->setEnabled(false);
    THalvexCustomFrame::ActiveModule(FIMModuleName);
}
