/*
 * Runs the program's work area: a desktop frame either embedded in the host's work panel (when the
 * configuration makes the main window the desktop) or inside a separate desktop window beside the
 * main window. A module is opened through OpenerOf, which picks a handler by action type. A
 * handler returning false sends ActiveModule on to put the module's frame on a page of FPageMain
 * or on its category sheet. While the host is refreshing, activations are queued in
 * FActiveModuleContexts and replayed by RecurActiveModuleContext. Layout methods pass frame
 * rectangles to the planners of unitDesktopGeometry and apply their plans through SetFrameRect or
 * move.
 */
#include "framework/main/desktop/unitDesktopManager.h"
#include "framework/main/desktop/unitUserMoves.h"

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/ui/formHalvexModule.h"
#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/config/unitHalvexLog.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "framework/main/desktop/formDesktop.h"
#include "framework/main/desktop/frameDesktop.h"
#include "framework/main/widgets/formFloatControl.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

THalvexDesktopManager *HalvexDesktopManager = nullptr;

IHalvexDesktopHost::~IHalvexDesktopHost() = default;

namespace {

// Reads a setting through a member-function pointer and falls back to Default while the global
// configuration is null. For example, with no configuration FormInitLeft gives 150.
int ConfigInt(int (THalvexSytemConfig::*Getter)() const, int Default)
{
    return HalvexSystemConfig ? (HalvexSystemConfig->*Getter)() : Default;
}

// Adds a zero-margin vertical layout only when the sheet has none, so a second frame put on the
// same sheet is stacked in the existing layout.
void FillSheet(QWidget *Sheet, QWidget *Frame)
{
    if (!Sheet->layout()) {
        auto *layout = new QVBoxLayout(Sheet);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    Frame->setParent(Sheet);
    Sheet->layout()->addWidget(Frame);
    Frame->show();
}

// A browser frame on a category page is reloaded: deactivated before it is activated.
void ActivateFrame(THalvexCustomFrame &Frame, const THalvexModule &Module)
{
    // Only a browser frame on a category sheet is switched off first; every other frame just gets
    // SetActive(true).
    if (Module.ActionType == atBrowserFrame && Module.DirectTabsheet)
        Frame.SetActive(false);
    Frame.SetActive(true);
}

// The main window at its configured place and simple-style size.
void RestoreMainFormGeometry(QWidget &Main)
{
    // Width and height fall back to the current frame size, so without a configuration the window
    // only moves to 150,110 and keeps its size.
    SetFrameRect(Main, QRect(ConfigInt(&THalvexSytemConfig::FormInitLeft, 150),
                             ConfigInt(&THalvexSytemConfig::FormInitTop, 110),
                             ConfigInt(&THalvexSytemConfig::SimpleStyleFWidth, FrameRect(Main).width()),
                             ConfigInt(&THalvexSytemConfig::SimpleStyleFHeight, FrameRect(Main).height())));
}

// The work-area window docked at the main window's right edge, the pair kept on the screen: it moves
// left, or the work-area window narrows, where it would run off.
void PlaceBesideMain(QWidget &Main, QWidget &Desk, const QWidget *Page)
{
    // Without any screen the area is 65536 pixels square, so the plan never clips the pair.
    const QScreen *screen = Main.screen() ? Main.screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
    // Never narrower than the page it shows needs, its content included: where the room beside the
    // main window is less, it stands whole at the screen's right edge over the main window.
    const int minWidth = WidthForPage(Desk, Page) + (FrameRect(Desk).width() - Desk.width());
    const int width = std::max(ConfigInt(&THalvexSytemConfig::DesktopFormWidth, 680), minWidth);
    // The main window's top frame margin serves as its title-bar height, so a desk laid over the
    // main window starts below it.
    const TBesidePlan plan =
        PlaceBesideOnRight(FrameRect(Main), width, minWidth, available, FrameMargins(Main).top());
    const TProgramPlacement placement;
    // The main window is set only when the plan moved it; the desk is always set.
    if (plan.Main != FrameRect(Main))
        SetFrameRect(Main, plan.Main);
    SetFrameRect(Desk, plan.Desk);
}

} // namespace

THalvexDesktopManager::THalvexDesktopManager(IHalvexDesktopHost &Host) : FHost(Host)
{
    // The mode is fixed once, here; with a null configuration the separate desktop window is used.
    FMainFormAsDesktop = HalvexSystemConfig && HalvexSystemConfig->UIMainFormAsDesktop();
    QWidget *main = FHost.HostForm();
    if (FMainFormAsDesktop) {
        // Parented to the work panel when the host has one, else to the main window itself.
        FDesktopFrame = new THalvexDesktopFrame(FHost.WorkPanel() ? FHost.WorkPanel() : main);
        FDesktopFrame->SetParentForm(main);
        if (QWidget *panel = FHost.WorkPanel())
            FillSheet(panel, FDesktopFrame);
    } else {
        // A separate top-level window owned by the main window; its Manager back pointer is
        // cleared in the destructor.
        FDesktopForm = NewHalvexForm<THalvexDesktopForm>(main);
        FDesktopForm->setWindowFlag(Qt::Window);
        FDesktopForm->MainForm = main;
        FDesktopForm->Manager = this;
        FDesktopFrame = new THalvexDesktopFrame(FDesktopForm);
        FDesktopFrame->SetParentForm(FDesktopForm);
        FDesktopForm->SetDesktopFrame(FDesktopFrame);
    }
    // FPageMain is taken from the frame after construction; every UIPageID set later without a
    // direct sheet is an index into it.
    FDesktopFrame->afterConstruction();
    FDesktopFrame->SetMainForm(main);
    FDesktopFrame->OnClose = [this](qintptr Index) { OnDesktopFrameClose(Index); };
    FPageMain = FDesktopFrame->pagesMain;
}

THalvexDesktopManager::~THalvexDesktopManager()
{
    // The frame's close callback is cleared so a frame outliving the manager no longer calls into
    // it.
    if (FDesktopFrame)
        FDesktopFrame->OnClose = nullptr;
    if (FDesktopForm) {
        FDesktopForm->Manager = nullptr;
        FDesktopForm->hide();
        FDesktopForm->deleteLater();
    }
    // The global pointer is reset only when it still points at this manager.
    if (HalvexDesktopManager == this)
        HalvexDesktopManager = nullptr;
}

int THalvexDesktopManager::GetActiveModuleIndex() const
{
    return FDesktopFrame ? FDesktopFrame->ActiveModuleIndex() : -1;
}

void THalvexDesktopManager::RegisterActiveModuleEventContext(
    std::unique_ptr<TActiveModuleEventContext> Context)
{
    // A null context is ignored. Keys are lower-cased, and inserting replaces an earlier context
    // for the same name.
    if (!Context)
        return;
    const QString key = Context->ModuleName.toLower();
    FActiveModuleEventContexts.insert(key, std::move(Context));
}

void THalvexDesktopManager::RegisterActiveModuleEventContext(const THalvexModule &Module)
{
    // Nothing is registered when the module has no frame class, the class is unknown, it has no
    // event, or it derives neither from the custom frame nor the custom form.
    if (Module.FrameClassName.isEmpty())
        return;
    const auto info = HalvexClasses().FindClass(Module.FrameClassName);
    if (!info || !info->OnActiveMouduleEvent ||
        !(info->InheritsFrom(&THalvexCustomFrame::staticMetaObject) ||
          info->InheritsFrom(&THalvexCustomForm::staticMetaObject)))
        return;
    auto context = std::make_unique<TActiveModuleEventContext>();
    context->ModuleName = Module.ModuleName;
    context->ActiveModuleEvent = info->OnActiveMouduleEvent;
    RegisterActiveModuleEventContext(std::move(context));
}

TActiveModuleEventContext *THalvexDesktopManager::ActiveModuleEventContext(const QString &ModuleName) const
{
    // Lookup is case-insensitive through the lower-cased key; null when nothing is registered.
    return FActiveModuleEventContexts.value(ModuleName.toLower()).get();
}

bool THalvexDesktopManager::ExecuteActiveModuleEvent(int Index, bool IsBackground,
                                                     const THalvexModule &Module)
{
    // The module class's own event is registered on its first opening, so it is asked once, here.
    if (!FActiveModuleEventContexts.contains(Module.ModuleName.toLower()))
        RegisterActiveModuleEventContext(Module);
    const auto context = FActiveModuleEventContexts.value(Module.ModuleName.toLower());
    // A module without a context is always allowed to open.
    if (!context)
        return true;
    // These fields are filled anew on every call, just before the event reads them.
    context->IsBackground = IsBackground;
    context->ModuleIndex = Index;
    context->ModuleDisplayName = Module.DisplayName();
    // A context without an event allows opening; otherwise the event's answer decides whether
    // ActiveModule goes on.
    return !context->ActiveModuleEvent || context->ActiveModuleEvent(context.get());
}

// Each opener returns true when it handled the module and false when ActiveModule must still place
// its frame on a page.
THalvexDesktopManager::TModuleOpener THalvexDesktopManager::OpenerOf(const THalvexModule &Module)
{
    // A link the user added to an address or a file opens as such, unless it was saved to show
    // embedded: that one is a browser frame on a page like any other.
    if (Module.ModuleType == kUserLinkModuleType && Module.ActionType != atBrowserFrame) {
        // Only a web address or an absolute path to an existing file opens as a link; any other
        // user link falls through to the table by action type.
        const QFileInfo file(Module.URL.trimmed());
        if (!UserLinkWebAddress(Module.URL).isEmpty() || (file.isAbsolute() && file.isFile()))
            return &THalvexDesktopManager::OpenUserLink;
    }
    // Module and DLL frames share the page opener, both pop-up kinds share one opener, and an
    // unlisted type gets OpenNothing, which counts as handled and shows nothing.
    static const std::pair<int, TModuleOpener> kOpeners[] = {
        {atMainFormAction, &THalvexDesktopManager::OpenMainFormAction},
        {atModuleFrame, &THalvexDesktopManager::OpenOnPage},
        {atDLLFrame, &THalvexDesktopManager::OpenOnPage},
        {atBrowserFrame, &THalvexDesktopManager::OpenBrowserFrame},
        {atExternalProgram, &THalvexDesktopManager::OpenExternalProgram},
        {atPopUpForm, &THalvexDesktopManager::OpenPopUpForm},
        {atModalPopUpForm, &THalvexDesktopManager::OpenPopUpForm},
    };
    for (const auto &[type, opener] : kOpeners)
        if (type == Module.ActionType)
            return opener;
    return &THalvexDesktopManager::OpenNothing;
}

bool THalvexDesktopManager::ExecuteModule(THalvexModule &Module)
{
    return (this->*OpenerOf(Module))(Module);
}

bool THalvexDesktopManager::OpenOnPage(THalvexModule &)
{
    // Does nothing and returns false, so ActiveModule goes on to place the frame.
    return false;
}

bool THalvexDesktopManager::OpenNothing(THalvexModule &)
{
    return true;
}

bool THalvexDesktopManager::OpenBrowserFrame(THalvexModule &Module)
{
    // Without the browser package and without a frame class, a web page opens in the desktop's
    // browser.
    if (BrowserHook() || Module.Frame || !Module.FrameClassName.isEmpty())
        return false;
    // Opened by module name outside the work area and reported as handled.
    THalvexModuleForm::ShowModule(Module.ModuleName);
    return true;
}

bool THalvexDesktopManager::OpenMainFormAction(THalvexModule &Module)
{
    // The action is found by object name among the host window's children; without a name, host or
    // match, nothing runs but the module still counts as handled.
    QAction *action = Module.ActionName.isEmpty() || !FHost.HostForm()
                          ? nullptr
                          : FHost.HostForm()->findChild<QAction *>(Module.ActionName);
    if (action) {
        // The module's array index travels in the action's data, so the action's handler can tell
        // which module triggered it.
        action->setData(Module.ArrayIndex);
        action->trigger();
    }
    return true;
}

bool THalvexDesktopManager::OpenExternalProgram(THalvexModule &Module)
{
    // Only programs inside the root's bin folder start, with an argument vector.
    THalvexModuleForm::ExecuteExternalAppModule(&Module);
    return true;
}

bool THalvexDesktopManager::OpenUserLink(THalvexModule &Module)
{
    // Addresses in the browser, programs by argument vector, documents by the desktop's opener.
    if (const QString address = UserLinkWebAddress(Module.URL); !address.isEmpty()) {
        LaunchUrl(address);
        return true;
    }
    const QFileInfo file(Module.URL.trimmed());
    // A program is started with its own folder as working directory; anything else goes to the
    // document opener.
    if (file.isExecutable())
        LaunchProgram({file.absoluteFilePath()}, file.absolutePath());
    else
        LaunchDocument(file.absoluteFilePath());
    return true;
}

bool THalvexDesktopManager::OpenPopUpForm(THalvexModule &Module)
{
    // A form kept from an earlier opening is reused while it lives; otherwise the helper makes
    // one, and it is stored back on the module.
    QWidget *form = Module.Form ? Module.Form.data()
                                : HalvexModuleHelper->GetPopUpForm(Module.ArrayIndex, FHost.HostForm());
    if (!form)
        return true;
    Module.Form = form;
    FHost.PreparePopUpForm(*form, Module);
    // A plain pop-up shows maximised; a modal custom form uses its own ShowModal; any other modal
    // widget is shown application-modal.
    if (Module.ActionType == atPopUpForm) {
        form->show();
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
    } else if (auto *custom = qobject_cast<THalvexCustomForm *>(form)) {
        custom->ShowModal();
    } else {
        form->setWindowModality(Qt::ApplicationModal);
        form->show();
    }
    return true;
}

bool THalvexDesktopManager::CheckBeforeActiveModule(int Index, bool IsBackground, const QString &TabCaption,
                                                    THalvexCustomFrame *Frame)
{
    // Outside a refresh activation goes on. During one, the desktop window is hidden and the
    // request queued with its frame and window, and false stops ActiveModule.
    if (!FHost.Refreshing())
        return true;
    if (FDesktopForm)
        FDesktopForm->hide();
    FActiveModuleContexts.push_back({Index, Frame, FDesktopForm.data(), TabCaption, IsBackground});
    return false;
}

void THalvexDesktopManager::ShowActivationError(const QString &Message)
{
    const QString text = QStringLiteral("系统出现错误：") + Message;
    PresentMessage(TMessageKind::Error, QStringLiteral("系统错误"), text, mbsOK, FHost.HostForm());
    if (HalvexLogHelper)
        HalvexLogHelper->WriteLog(QStringLiteral("framework"), QStringLiteral("THalvexDesktopManager"), text,
                                  QStringLiteral("SYSTEM"), 0);
}

// The module's frame, made when it has none, on its category page or on a new (hidden) page of the
// work area; null when the module has no frame.
QWidget *THalvexDesktopManager::PlaceModuleFrame(THalvexModule &Module, int Index)
{
    // Uses the module's existing frame, else creates one; a module without a frame class yields
    // null.
    QWidget *frame = Module.Frame ? Module.Frame.data() : GetFrameForModule(Index);
    if (!frame)
        return nullptr;
    auto *custom = qobject_cast<THalvexCustomFrame *>(frame);
    if (custom) {
        custom->SetModule(&Module);
        custom->SetMainForm(FHost.HostForm());
        QPointer<THalvexDesktopFrame> desk = FDesktopFrame;
        // The captured QPointer makes a close after the desktop frame is gone do nothing.
        custom->OnClose = [desk](qintptr ModuleIndex) {
            if (desk)
                desk->CloseModuleAndPage(int(ModuleIndex));
        };
    }
    Module.Frame = frame;
    auto *direct = qobject_cast<QWidget *>(Module.DirectTabsheet.data());
    // An already parented frame keeps its page, and its index is looked up only while unset (-1
    // when its parent is not a page of FPageMain). A frame with a direct sheet fills it and takes
    // its index among the category pages. Any other frame gets a new sheet.
    if (frame->parentWidget()) {
        if (Module.UIPageID < 0)
            Module.UIPageID = FPageMain->indexOf(frame->parentWidget());
    } else if (direct) {
        FillSheet(direct, frame);
        Module.UIPageID = FDesktopFrame->pageCategory ? FDesktopFrame->pageCategory->indexOf(direct) : -1;
    } else {
        TcxTabSheet *sheet = FPageMain->AddSheet(Module.DisplayName(), Module.ArrayIndex, true);
        sheet->setToolTip(Module.Description);
        FPageMain->setTabToolTip(FPageMain->indexOf(sheet), Module.Description);
        FillSheet(sheet, frame);
        if (custom)
            custom->SetParentForm(FDesktopFrame->ParentForm());
        Module.UIPageID = FPageMain->indexOf(sheet);
    }
    return frame;
}

void THalvexDesktopManager::ActiveModule(int Index, bool IsBackground, const QString &TabCaption,
                                         THalvexCustomFrame *Frame)
{
    // The floating control is hidden before any module opens.
    THalvexFloatControlForm::HideControl();
    // A negative index with a ready frame goes to the frame overload, always in the foreground.
    if (Index < 0 && Frame) {
        ActiveModule(Frame, TabCaption, false);
        return;
    }
    THalvexModule *module = DesktopModuleAt(Index);
    // Inactive, disabled or invisible modules are ignored.
    if (!module || !module->Active() || !module->Enabled() || !module->Visible())
        return;
    if (!ExecuteActiveModuleEvent(Index, IsBackground, *module))
        return;
    if (ExecuteModule(*module))
        return;
    const THalvexCategory *category =
        module->Category.isEmpty() ? nullptr : HalvexModuleHelper->GetCategoryByName(module->Category);
    // Only modules without a category, below the top category level, or with a negative index are
    // queued during a refresh; top-level category modules always proceed.
    if ((!category || category->Level > 1 || Index < 0) &&
        !CheckBeforeActiveModule(Index, IsBackground, TabCaption, Frame))
        return;
    // The module already in front only triggers the layout step again.
    if (Index == GetActiveModuleIndex()) {
        DoOnModuleActive();
        return;
    }
    auto *direct = qobject_cast<QWidget *>(module->DirectTabsheet.data());
    // FActivePCModuleIndex holds the last module activated on its category sheet; activating it
    // again skips placement and only reactivates its frame below.
    if (Index != FActivePCModuleIndex) {
        QWidget *frame = PlaceModuleFrame(*module, Index);
        if (!frame)
            return;
        auto *custom = qobject_cast<THalvexCustomFrame *>(frame);
        // On failure a page made for the frame is removed, and the module forgets its page and
        // frame so the next activation builds them anew; an abort is silent.
        try {
            if (custom)
                ActivateFrame(*custom, *module);
        } catch (const std::exception &error) {
            if (QWidget *sheet = frame->parentWidget(); sheet && !direct) {
                const int page = FPageMain->indexOf(sheet);
                if (page >= 0)
                    FPageMain->removeTab(page);
                sheet->hide();
                sheet->deleteLater();
            }
            module->UIPageID = -1;
            module->Frame = nullptr;
            if (!dynamic_cast<const EAbort *>(&error))
                ShowActivationError(QString::fromUtf8(error.what()));
            return;
        }
        // A background activation leaves the current page as it is.
        if (IsBackground)
            return;
        // Only a valid page of FPageMain is shown and made current, and only then does the layout
        // step run.
        if (!direct && module->UIPageID >= 0 && module->UIPageID < FPageMain->count()) {
            FPageMain->setTabVisible(module->UIPageID, true);
            FPageMain->SetActivePageIndex(module->UIPageID);
            FPageMain->init();
            DoOnModuleActive();
            return;
        }
        // A module on its category sheet only records its index; the sheet itself belongs to the
        // category pages.
        if (direct)
            FActivePCModuleIndex = Index;
        return;
    }
    if (auto *custom = qobject_cast<THalvexCustomFrame *>(module->Frame.data()))
        ActivateFrame(*custom, *module);
}

void THalvexDesktopManager::ActiveModule(THalvexCustomFrame *Frame, const QString &TabCaption,
                                         bool IsBackground)
{
    THalvexFloatControlForm::HideControl();
    if (!Frame)
        return;
    // The page is tied to no module (index -1) and is captioned TabCaption.
    TcxTabSheet *sheet = FPageMain->AddSheet(TabCaption, -1, true);
    Frame->SetMainForm(FHost.HostForm());
    FillSheet(sheet, Frame);
    Frame->SetParentForm(FDesktopFrame->ParentForm());
    QPointer<THalvexDesktopFrame> desk = FDesktopFrame;
    QPointer<THalvexCustomFrame> self = Frame;
    // Closes this frame's page only while both the desktop frame and the frame still exist.
    Frame->OnClose = [desk, self](qintptr) {
        if (desk && self)
            desk->CloseFrameAndPage(self);
    };
    // The page is shown before activation, so a failing SetActive leaves it open.
    if (!IsBackground) {
        const int page = FPageMain->indexOf(sheet);
        FPageMain->setTabVisible(page, true);
        FPageMain->SetActivePageIndex(page);
        FPageMain->init();
    }
    // An abort is silent; a framework exception is logged and shown unless already handled; any
    // other exception is logged and shown. The layout step runs only on success.
    try {
        Frame->SetActive(true);
    } catch (const EAbort &) {
        return;
    } catch (const THalvexException &error) {
        LogCaughtException(QStringLiteral("activating a ready frame"), error);
        if (!error.Handled)
            PresentMessage(TMessageKind::Error, QStringLiteral("系统错误"), error.Message(), mbsOK);
        return;
    } catch (const std::exception &error) {
        LogCaughtException(QStringLiteral("activating a ready frame"), error);
        PresentMessage(TMessageKind::Error, QStringLiteral("系统错误"), QString::fromUtf8(error.what()),
                       mbsOK);
        return;
    }
    DoOnModuleActive();
}

TModuleCloseAction THalvexDesktopManager::CloseModule(int Index, bool ForceClose)
{
    return CloseModuleFrame(Index, FHost.HostForm(), ForceClose);
}

void THalvexDesktopManager::CloseAllDesktopModules()
{
    // In the separate window, a window still visible after Close means a module refused to close,
    // and Abort() is called.
    if (FDesktopForm) {
        FDesktopForm->Close();
        if (FDesktopForm->isVisible())
            Abort();
        return;
    }
    // Embedded, all modules of the frame are closed directly.
    FDesktopFrame->CloseAllModules(true);
}

QWidget *THalvexDesktopManager::GetFrameForModule(int Index)
{
    THalvexModule *module = DesktopModuleAt(Index);
    if (!module)
        return nullptr;
    QWidget *frame = nullptr;
    // A browser frame comes from the helper, else from the browser hook when present; a DLL frame
    // is made by class name; others come from the helper.
    if (module->ActionType == atBrowserFrame) {
        frame = HalvexModuleHelper->GetFrameForModule(module);
        if (!frame && BrowserHook())
            frame = BrowserHook()->CreateBrowserFrame(nullptr);
    } else if (module->ActionType == atDLLFrame) {
        frame = CreateHalvexObjectAs<QWidget>(QStringLiteral("THalvexDLLFrame"), nullptr);
    } else {
        frame = HalvexModuleHelper->GetFrameForModule(module);
    }
    if (auto *custom = qobject_cast<THalvexCustomFrame *>(frame))
        custom->SetParentForm(FMainFormAsDesktop ? FHost.HostForm() : static_cast<QWidget *>(FDesktopForm));
    return frame;
}

void THalvexDesktopManager::DoOnModuleActive()
{
    // Nothing happens until at least one module is visible. Embedded mode switches the host's
    // style to false; separate mode lays out the desktop window.
    if (!FDesktopFrame || FDesktopFrame->CountVisibleModules() < 1)
        return;
    if (FMainFormAsDesktop)
        FHost.ChangeMainFormStyle(false);
    else
        InitLayout();
}

void THalvexDesktopManager::OnDesktopFrameClose(qintptr ModuleIndex)
{
    Q_UNUSED(ModuleIndex);
    // The separate desktop window is only hidden when its frame closes.
    if (FDesktopForm) {
        FDesktopForm->hide();
        return;
    }
    // Embedded, the host goes back to style true. A browser frame is reloaded only while it still
    // sits on its category sheet and that sheet is current in its stacked widget.
    FHost.ChangeMainFormStyle(true);
    // The category page shown again beside the emptied work area reloads its browser frame.
    THalvexModule *module = DesktopModuleAt(FActivePCModuleIndex);
    auto *direct = module ? qobject_cast<QWidget *>(module->DirectTabsheet.data()) : nullptr;
    auto *frame = direct ? qobject_cast<THalvexCustomFrame *>(module->Frame.data()) : nullptr;
    auto *pages = direct ? qobject_cast<QStackedWidget *>(direct->parentWidget()) : nullptr;
    if (frame && module->ActionType == atBrowserFrame && frame->parentWidget() == direct && pages &&
        pages->currentWidget() == direct)
        ActivateFrame(*frame, *module);
}

void THalvexDesktopManager::RecurActiveModuleContext()
{
    // The queue is emptied before replaying, so a request queued again during the replay lands in
    // the new queue rather than in the list being walked.
    std::vector<TActiveModuleContext> pending;
    pending.swap(FActiveModuleContexts);
    for (const TActiveModuleContext &context : pending)
        ActiveModule(context.ModuleIndex, context.IsBackground, context.TabCaption, context.Frame.data());
}

int THalvexDesktopManager::ScreenWidth() const
{
    // Width of the primary screen's whole geometry, 0 without a screen; every edge and pairing
    // plan here uses it.
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 0;
}

void THalvexDesktopManager::InitLayout()
{
    if (!FDesktopForm)
        return;
    // Without auto-maximise and not maximised, the window docks beside the main window. With
    // auto-maximise and still hidden, it is maximised and the main window moves to the top edge.
    // In any other case its state stays; in every case it is un-minimised and shown.
    const bool autoMax = HalvexSystemConfig && HalvexSystemConfig->IsAutoMaxDesktopForm();
    if (!autoMax && !FDesktopForm->isMaximized()) {
        InitiMagneticMode(false);
    } else if (autoMax && !FDesktopForm->isVisible()) {
        FDesktopForm->setWindowState(Qt::WindowMaximized);
        InitiDeskTopMode(Qt::TopEdge);
    }
    if (FDesktopForm->isMinimized())
        FDesktopForm->setWindowState(FDesktopForm->windowState() & ~Qt::WindowMinimized);
    FDesktopForm->show();
}

void THalvexDesktopManager::InitiMagneticMode(bool IsRestoreMainForm)
{
    QWidget *main = FHost.HostForm();
    if (!FDesktopForm || !main)
        return;
    // Otherwise the main window moves to the configured left, keeping its size, only when the desk
    // cannot fit on its right. Example: screen 1920, main right edge 1399 and desk 680 wide: 1920
    // < 2080, so it moves.
    if (IsRestoreMainForm) {
        RestoreMainFormGeometry(*main);
    } else if (ScreenWidth() < FrameRect(*main).right() + 1 + FDesktopForm->width()) {
        QRect frame = FrameRect(*main);
        frame.moveLeft(ConfigInt(&THalvexSytemConfig::FormInitLeft, 150));
        SetFrameRect(*main, frame);
    }
    // Shown before placing so the window manager frames it. The closure holds QPointers and reads
    // the current page only when it runs, and does nothing once either window is gone.
    FDesktopForm->show();
    // Placed once the window manager framed both windows (at once where it has): a frame set before
    // lands off by the frame.
    PlaceWhenFramed(*FDesktopForm, main,
                    [desk = QPointer<QWidget>(FDesktopForm), main = QPointer<QWidget>(main),
                     pages = QPointer<QTabWidget>(FPageMain.data())] {
                        if (desk && main)
                            PlaceBesideMain(*main, *desk, pages ? pages->currentWidget() : nullptr);
                    });
}

void THalvexDesktopManager::InitiDeskTopMode(Qt::Edges Anchors)
{
    QWidget *main = FHost.HostForm();
    if (!main)
        return;
    // Edge watching stops before the move; the plan then chooses the hide edge. Example: right
    // anchor, screen 1920, width 400: left 1520, hidden at the right.
    FHost.StopEdgeWatch();
    const TDesktopModePlan plan = PlanDesktopMode(FrameRect(*main), Anchors, ScreenWidth());
    main->move(plan.Main.topLeft());
    FHost.SetEdgeHide(plan.HideAnchors);
}

bool THalvexDesktopManager::TryAttachDesktopForm(QRect &Rect, const std::optional<QRect> &From)
{
    QWidget *main = FHost.HostForm();
    // No attaching while the desk is hidden or maximised or edge hiding runs; Rect is then left
    // unchanged.
    if (!main || !FDesktopForm || !FDesktopForm->isVisible() || FDesktopForm->isMaximized() ||
        FHost.EdgeWatchRunning())
        return false;
    // From is where this drag step started, else the current frame. Once the plan snaps,
    // FIsAutoMagneticOnMoving stays true; nothing here clears it.
    const TAttachDesktopPlan plan = PlanAttachDesktopForm(
        From.value_or(FrameRect(*main)), Rect, FrameRect(*FDesktopForm), FIsAutoMagneticOnMoving,
        ScreenWidth(), ConfigInt(&THalvexSytemConfig::FormInitLeft, 150));
    if (plan.Snapped)
        FIsAutoMagneticOnMoving = true;
    if (plan.DeskPos) {
        const TProgramPlacement placement; // the work area brought along does not snap on its own
        FDesktopForm->move(*plan.DeskPos);
    }
    // Rect takes the position actually used, so the caller's drag continues from the snapped
    // place.
    Rect.moveTopLeft(plan.MainPos);
    main->move(plan.MainPos);
    return plan.Result;
}

void THalvexDesktopManager::FollowMainFormStep(const QRect &From, const QRect &To)
{
    if (!FHost.HostForm() || !FDesktopForm || !FDesktopForm->isVisible() || FDesktopForm->isMaximized() ||
        FHost.EdgeWatchRunning())
        return;
    const TAttachDesktopPlan plan =
        PlanAttachDesktopForm(From, To, FrameRect(*FDesktopForm), FIsAutoMagneticOnMoving, ScreenWidth(),
                              ConfigInt(&THalvexSytemConfig::FormInitLeft, 150));
    // The desk follows only when no snap happened and the plan moves it, which is when the pair
    // stands attached without the magnetic drag: it is shifted by the main window's own offset.
    if (plan.Snapped || !plan.DeskPos)
        return;
    const TProgramPlacement placement;
    FDesktopForm->move(*plan.DeskPos);
}

bool THalvexDesktopManager::DesktopFormSizeChangeByMForm()
{
    QWidget *main = FHost.HostForm();
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!main || !screen || !FDesktopForm || !FDesktopForm->isVisible())
        return false;
    // Settings fall back to the main window's current inner size and to a 680 by 600 desk.
    TPairRestoreSizes sizes;
    sizes.FormInitLeft = ConfigInt(&THalvexSytemConfig::FormInitLeft, 150);
    sizes.FormInitTop = ConfigInt(&THalvexSytemConfig::FormInitTop, 110);
    sizes.MainWidth = ConfigInt(&THalvexSytemConfig::SimpleStyleFWidth, main->width());
    sizes.MainHeight = ConfigInt(&THalvexSytemConfig::SimpleStyleFHeight, main->height());
    sizes.DeskWidth = ConfigInt(&THalvexSytemConfig::DesktopFormWidth, 680);
    sizes.DeskHeight = ConfigInt(&THalvexSytemConfig::DesktopFormHeight, 600);
    // The work-area height is the available screen height. When the two are not attached, no plan
    // comes back and nothing is resized.
    const auto plan = PlanPairSizeChange(FrameRect(*main), FrameRect(*FDesktopForm), ScreenWidth(),
                                         screen->availableGeometry().height(), sizes);
    if (!plan)
        return false;
    SetFrameRect(*main, plan->Main);
    SetFrameRect(*FDesktopForm, plan->Desk);
    return true;
}

namespace {
// Qt's stand-in for the caption, frame and task-bar button bits.
constexpr Qt::WindowFlags kToolBarFlags = Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint;
} // namespace

void THalvexDesktopManager::InitiToolBarMode()
{
    QWidget *main = FHost.HostForm();
    if (!main)
        return;
    const THalvexToolBarParts parts = FHost.ToolBarParts();
    TToolBarInputs in;
    // Without a configuration the tool bar goes to the left edge. HidesAtEdge needs both the hide
    // setting and running edge watching, in which case the plan does nothing.
    in.State =
        HalvexSystemConfig ? HalvexSystemConfig->MainFormStateWhenMaxDesktopForm() : mwsTooBarToScreenLeft;
    in.HidesAtEdge =
        HalvexSystemConfig && HalvexSystemConfig->LayoutHideFromScrn() && FHost.EdgeWatchRunning();
    in.TabWidth = parts.Categories ? parts.Categories->tabBar()->sizeHint().width() : 0;
    in.PageCount = parts.Categories ? parts.Categories->count() : 0;
    in.LogoSheetHeight = parts.LogoSheet ? parts.LogoSheet->height() : 0;
    in.FormInitTop = ConfigInt(&THalvexSytemConfig::FormInitTop, 110);
    in.ScreenWidth = ScreenWidth();
    in.Logo = parts.Logo ? parts.Logo->geometry() : QRect();
    const TToolBarPlan plan = PlanToolBarMode(in);
    // Without a notification area a window hidden to the tray could not be reached again: minimised.
    if (plan.Action == tbaHide && Tray().IsAvailable())
        main->hide();
    else if (plan.Action == tbaHide)
        main->showMinimized();
    if (plan.Action != tbaToolBar)
        return;
    // The logo's geometry is saved before the tool bar resizes it, for ToolBarRestore.
    if (parts.Logo && parts.LogoRect)
        *parts.LogoRect = parts.Logo->geometry();
    // Changing window flags hides a shown widget in Qt, so the window is hidden first and shown
    // again before its geometry is set.
    main->hide();
    main->setWindowFlags(main->windowFlags() | kToolBarFlags);
    main->show();
    main->setGeometry(plan.Main); // frameless now: the frame is the window
    if (QWidget *image = plan.RightEdge ? parts.RRestore : parts.Restore)
        image->show();
    if (parts.Logo) {
        parts.Logo->setFixedSize(plan.Logo.size());
        parts.Logo->setGeometry(plan.Logo);
    }
    if (parts.StatusBar)
        parts.StatusBar->hide();
}

void THalvexDesktopManager::ToolBarRestore()
{
    QWidget *main = FHost.HostForm();
    if (!main)
        return;
    const THalvexToolBarParts parts = FHost.ToolBarParts();
    // The logo goes back only when a valid rectangle was saved.
    if (parts.Logo && parts.LogoRect && parts.LogoRect->isValid()) {
        parts.Logo->setFixedSize(parts.LogoRect->size());
        parts.Logo->setGeometry(*parts.LogoRect);
    }
    if (parts.StatusBar)
        parts.StatusBar->show();
    main->hide();
    // The tool-bar flags come off while hidden; the window takes its configured place and size
    // before showing and is raised in front.
    main->setWindowFlags(main->windowFlags() & ~kToolBarFlags);
    for (QWidget *image : {parts.Restore, parts.RRestore})
        if (image)
            image->hide();
    RestoreMainFormGeometry(*main);
    main->show();
    main->raise();
}

void THalvexDesktopManager::MaximateDesktopForm()
{
    QWidget *main = FHost.HostForm();
    // Maximised only when the pair exactly spans the screen width with one window at the left
    // edge.
    if (main && FDesktopForm && FDesktopForm->isVisible() &&
        PairFillsScreen(FrameRect(*main), FrameRect(*FDesktopForm), ScreenWidth()))
        FDesktopForm->setWindowState(Qt::WindowMaximized);
}
