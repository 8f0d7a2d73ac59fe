#pragma once

#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/main/HalvexMainExport.h"
#include "platform/qt/HalvexMessages.h"

#include <QString>
#include <functional>
#include <vector>

// The decisions of the main window, kept apart from its widgets so that tests drive them without
// a window: the module filter, the start-up choice, what the close box and the system commands
// do, the questions before exit, the order of logout and exit, the layout object and the icon
// numbers of the icon folders.

// Flags of the module filter (character k of the filter, from 1).
enum THalvexFilterFlag
{
    ffSingleUser = 1,
    ffSingleAccount = 2,
    ffUnregisteredUser = 5,
    ffNoNetwork = 6,
    ffNoAccount = 7,
    ffPlaceholderUser = 8,
    ffOfflineLogin = 9,
};

// Sets (IsFilter) or clears flag FilterIndex of Filter, padding with "0"; clearing a flag beyond
// the end changes nothing.
HALVEX_MAIN_EXPORT void HalvexSetFilter(QString &Filter, int FilterIndex, bool IsFilter);
// True when both strings hold "1" at some position within the shorter length.
HALVEX_MAIN_EXPORT bool HalvexDoFilter(const QString &ItemFilter, const QString &FormFilter);

// The session facts a sub-main window derives its own filter from.
struct THalvexSessionFacts
{
    bool SingleUser = false;
    bool SingleAccount = false;
    bool NoNetwork = false;
    bool NoAccount = false;
    bool PlaceholderUser = false;
    bool OfflineLogin = false;
};
// The filter of a sub-main window: flags 1, 2, 6, 7, 8 and 9 from the facts, flag 5 clear.
HALVEX_MAIN_EXPORT QString SubMainFormFilter(QString Filter, const THalvexSessionFacts &Facts);

// Which window a filter pass or a start-up choice is made for.
struct THalvexFormKind
{
    bool SubMain = false; // a sub-main window (a main-window class opened as a pop-up module)
    // Whether an item placed at Position belongs to this window.
    bool Owns(TModuelAndCatPos Position) const { return SubMain ? Position != psMForm : Position == psMForm; }
};

// Applies the filter to every module and category of the catalogue (their setters tell the
// window through the observer).
HALVEX_MAIN_EXPORT void HalvexFilterModules(THalvexModuleHelper &Helper, const QString &Filter,
                                            THalvexFormKind Kind);

// The start-up choice of a refresh: the modules to open at once in the background, the module to
// open in the foreground with the category page to select, and the category page chosen for its
// own module.
struct THalvexStartupChoice
{
    std::vector<int> Background; // ArrayIndex of modules with a negative StartupIndex
    THalvexModule *Module = nullptr;
    int Page = -1;                       // page of Module's category (-1: none)
    THalvexModule *PageModule = nullptr; // a category's own module chosen as the page
    int PageControlPage = -1;
};
// PageCount: pages of the category page control; TabVisible(page) whether a tab shows. While a page of
// the work area shows (WorkAreaTabShown), no start-up module of the categories is chosen.
HALVEX_MAIN_EXPORT THalvexStartupChoice ChooseStartupModules(const THalvexModuleHelper &Helper,
                                                             THalvexFormKind Kind, int PageCount,
                                                             const std::function<bool(int Page)> &TabVisible,
                                                             bool WorkAreaTabShown = false);

// What a system command of the window does.
enum class TSysCommandOutcome
{
    Default,  // not one of ours: the base handling
    Minimise, // minimised, then the desktop window is maximised
    HideToTray,
    Exit,
    Restore,
    Nothing, // the close-to-tray question said no
};
// Command is masked with $FFF0 first. Without a notification area, hiding becomes minimising
// (a hidden window could not be brought back).
HALVEX_MAIN_EXPORT TSysCommandOutcome DecideSysCommand(int Command, bool CloseAllowed, int MainFormCloseModal,
                                                       bool TrayAvailable);

// Whether the close box must ask first (SetCloseTray): not when nobody is logged in, when the
// global value "SYSTEM.SETClOSETRAY" is not "1", or when "do not ask again" was stored.
HALVEX_MAIN_EXPORT bool CloseTrayMustAsk(bool LoggedIn, const QString &SetCloseTrayValue,
                                         const QString &StoredDoNotAsk);

// The question an exit asks first.
enum class TExitQuestion
{
    None,
    UpdateRunning, // "系统正在下载更新，确认要退出吗？"
    Confirm,       // "确认退出" + title + "吗？"
};
HALVEX_MAIN_EXPORT TExitQuestion DecideExitQuestion(bool UpdateResetFlag, bool WaringState, bool UpdateOver,
                                                    bool LoggedIn, bool IsConfirmExit);
HALVEX_MAIN_EXPORT QString ExitQuestionText(TExitQuestion Question, const QString &ApplicationTitle);

// The steps of logout and exit, done by the window (or a test's fake).
class HALVEX_MAIN_EXPORT IHalvexSessionEndSteps
{
public:
    virtual ~IHalvexSessionEndSteps();
    // Posts a thread message of the main thread.
    virtual void PostThreadMessage(halvex::msg::MessageNumber Msg) = 0;
    // Processes pending messages, so listeners of the bus act now.
    virtual void ProcessMessages() = 0;
    // Logout only: login state "unavailable", hide anchors cleared, mouse-watch and tray-flash
    // timers stopped; Resume puts all of it back as it was.
    virtual void SuspendSession() = 0;
    virtual void ResumeSession() = 0;
    // Closes every module; an EAbort stops the logout or exit.
    virtual void DoBeforeCloseForm(bool ForceClose) = 0;
    virtual void LoginLogOut() = 0;
    // The rest of a logout: layout event cleared, simple style reset, tray messages, flash timer,
    // the login shown, the notice board cleared.
    virtual void AfterLogout() = 0;
    // Exit only.
    virtual void RemoveTrayIcon() = 0;
    virtual void RestoreTrayIcon() = 0;
    virtual void FreePlugins() = 0;
    virtual bool NotifyPlugin() = 0;
    virtual void DeleteNotifyAtom() = 0;
    // Destroys the window and ends the run in order with the exit code.
    virtual void Terminate(int ExitCode) = 0;
};

// The exit code of every exit that passed the closing of the modules.
inline constexpr int kHalvexExitCode = 1;

// Logout: 7316, close the modules, log out, 7310. False when a module refused (the session is
// then as before).
HALVEX_MAIN_EXPORT bool RunHalvexLogout(IHalvexSessionEndSteps &Steps);
// Exit after its question: 7316, tray off, close the modules, plugins, 7311, atom, end. False when
// a module refused (the tray icon is back).
HALVEX_MAIN_EXPORT bool RunHalvexExit(IHalvexSessionEndSteps &Steps);

// The main window's layout: the type and the screen edges it keeps to.
enum TLayoutType
{
    LayMagnetic = 0,
    LayDeskTop = 1,
    LayToolBar = 2
};
class HALVEX_MAIN_EXPORT THalvexLayout
{
public:
    enum TAnchor
    {
        akLeft = 0,
        akTop = 1,
        akRight = 2,
        akBottom = 3
    };
    THalvexLayout() { Anchors = 1u << akLeft; }
    TLayoutType LayoutType() const { return FLayoutType; }
    // Tells OnLayoutTypeChanging first, while the old type is still set.
    void SetLayoutType(TLayoutType Value);
    std::function<void(THalvexLayout &)> OnLayoutTypeChanging;
    unsigned Anchors = 0; // bit per anchor (0 to 7)

private:
    TLayoutType FLayoutType = LayMagnetic;
};

// The icon number of a file of an icon folder: its name without the last four characters read
// as a number from 0 to 9999; -1 for any other file.
inline constexpr int kMaxIconIndex = 9999;
HALVEX_MAIN_EXPORT int IconIndexOfFileName(const QString &FileName);
