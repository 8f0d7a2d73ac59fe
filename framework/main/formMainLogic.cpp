/*
 * Keeps the main window's decisions as functions over plain values. Filters are strings of '0' and
 * '1' indexed from 1: HalvexSetFilter writes one flag, HalvexDoFilter reports a shared '1', and
 * the filter pass and SubMainFormFilter build on them. ChooseStartupModules reads the visibility
 * and enablement that the filter pass left behind, so it must follow that pass. Logout and exit
 * run fixed step orders on IHalvexSessionEndSteps. When a module refuses to close, they undo the
 * step taken just before module closing.
 */
#include "framework/main/formMainLogic.h"

#include "framework/core/unit/system/unitHalvexException.h"
#include "platform/qt/HalvexMessageNumbers.h"

#include <stdexcept>

void HalvexSetFilter(QString &Filter, int FilterIndex, bool IsFilter)
{
    // Clearing past the end returns early, because a missing character already reads as clear.
    if (FilterIndex < 1 || (!IsFilter && FilterIndex > Filter.size()))
        return;
    // E.g. setting flag 4 on "01" pads it to "0100", then writes position 3, giving "0101".
    if (Filter.size() < FilterIndex)
        Filter += QString(FilterIndex - Filter.size(), QLatin1Char('0'));
    Filter[FilterIndex - 1] = IsFilter ? QLatin1Char('1') : QLatin1Char('0');
}

bool HalvexDoFilter(const QString &ItemFilter, const QString &FormFilter)
{
    // Only the shared length is compared: "0010" against "101" checks k = 2 down to 0 and finds
    // '1' in both at k = 2.
    for (int k = std::min(ItemFilter.size(), FormFilter.size()) - 1; k >= 0; --k)
        if (ItemFilter[k] == QLatin1Char('1') && FormFilter[k] == QLatin1Char('1'))
            return true;
    return false;
}

QString SubMainFormFilter(QString Filter, const THalvexSessionFacts &Facts)
{
    for (int k = 1; k <= 7; ++k)
        HalvexSetFilter(Filter, k, false);
    if (Facts.SingleUser)
        HalvexSetFilter(Filter, ffSingleUser, true);
    if (Facts.SingleAccount)
        HalvexSetFilter(Filter, ffSingleAccount, true);
    if (Facts.NoNetwork)
        HalvexSetFilter(Filter, ffNoNetwork, true);
    if (Facts.NoAccount)
        HalvexSetFilter(Filter, ffNoAccount, true);
    // Flags 8 and 9 lie beyond the cleared range 1 to 7, so they are written both ways. Flags 3, 4
    // and 5 stay clear, and flags from 10 on keep their incoming value.
    HalvexSetFilter(Filter, ffPlaceholderUser, Facts.PlaceholderUser);
    HalvexSetFilter(Filter, ffOfflineLogin, Facts.OfflineLogin);
    return Filter;
}

void HalvexFilterModules(THalvexModuleHelper &Helper, const QString &Filter, THalvexFormKind Kind)
{
    for (const auto &module : Helper.Modules) {
        // Hidden in every window, before the ownership test.
        if (module->ArrayIndex < 0) {
            module->SetVisible(false);
            continue;
        }
        if (!Kind.Owns(module->Position))
            continue;
        // Inactive modules are left untouched, and enablement is only recomputed for a module the
        // filter left visible.
        if (module->Active()) {
            module->SetVisible(!HalvexDoFilter(module->VisibleFilter, Filter));
            if (module->Visible())
                module->SetEnabled(!HalvexDoFilter(module->EnabledFilter, Filter));
        }
    }
    for (const auto &category : Helper.Categories) {
        // A category with a negative ArrayIndex is filtered in every window instead of being
        // hidden.
        if (category->ArrayIndex >= 0 && !Kind.Owns(category->Position))
            continue;
        category->SetVisible(!HalvexDoFilter(category->VisibleFilter, Filter));
        if (category->Visible())
            category->SetEnabled(!HalvexDoFilter(category->EnabledFilter, Filter));
    }
}

THalvexStartupChoice ChooseStartupModules(const THalvexModuleHelper &Helper, THalvexFormKind Kind,
                                          int PageCount, const std::function<bool(int Page)> &TabVisible,
                                          bool WorkAreaTabShown)
{
    THalvexStartupChoice choice;
    auto &helper = const_cast<THalvexModuleHelper &>(Helper);
    const auto ownCategoryPosition = [&](TModuelAndCatPos position) {
        return position == psBoth || position == (Kind.SubMain ? psSForm : psMForm);
    };
    // With no pages, every page counts as shown and TabVisible is never called.
    const auto tabShown = [&](int page) { return PageCount == 0 || (page < PageCount && TabVisible(page)); };

    int best = 0;
    for (const auto &module : Helper.Modules) {
        // A shown work-area page skips this whole loop, background modules included; the category
        // loop still runs for a main window.
        if (WorkAreaTabShown)
            break;
        // Most modules have no start-up index: the one field read decides for them.
        if (module->StartupIndex == 0)
            continue;
        // A sub-main window takes only psSForm modules; a main window takes any position except
        // psSForm and psNonInit.
        if (!module->Visible() || !module->Enabled() || !module->Active() || module->ArrayIndex < 0 ||
            module->Position == psNonInit ||
            (Kind.SubMain ? module->Position != psSForm : module->Position == psSForm))
            continue;
        if (module->StartupIndex < 0) {
            choice.Background.push_back(module->ArrayIndex);
            continue;
        }
        // The lowest positive index wins and ties keep the first one met: indices 3, 1, 1 pick the
        // second module, with best = 1.
        if (best > 0 && module->StartupIndex >= best)
            continue;
        THalvexCategory *category = helper.GetCategoryByName(module->Category);
        if (!category) {
            choice.Module = module.get();
            choice.Page = -1;
            best = module->StartupIndex;
            continue;
        }
        if (!category->Visible() || !category->Enabled() || category->PageIndex < 0)
            continue;
        if (!ownCategoryPosition(category->Position) && PageCount > 0 && !tabShown(category->PageIndex))
            continue;
        // Categories with their own module are left to the page choice of the second loop.
        if (category->Module)
            continue;
        choice.Module = module.get();
        choice.Page = Kind.SubMain ? 0 : category->PageIndex;
        best = module->StartupIndex;
    }
    if (Kind.SubMain)
        return choice;

    int bestPage = 0;
    for (const auto &category : Helper.Categories) {
        THalvexModule *module = category->Module;
        if (!module || module->ArrayIndex < 0)
            continue;
        // Queued before any visibility, enablement or tab check, unlike in the first loop.
        if (module->StartupIndex < 0) {
            choice.Background.push_back(module->ArrayIndex);
            continue;
        }
        if (module->StartupIndex <= 0 || (bestPage > 0 && module->StartupIndex >= bestPage))
            continue;
        if (!module->Visible() || !module->Enabled() || !module->Active() || !category->Visible() ||
            !category->Enabled() || category->PageIndex < 0 ||
            (category->Position != psMForm && category->Position != psBoth) || !tabShown(category->PageIndex))
            continue;
        choice.PageModule = module;
        choice.PageControlPage = category->PageIndex;
        bestPage = module->StartupIndex;
    }
    return choice;
}

TSysCommandOutcome DecideSysCommand(int Command, bool CloseAllowed, int MainFormCloseModal,
                                    bool TrayAvailable)
{
    using namespace halvex::msg;
    // Masking drops the low four bits, so variants of one command share a case.
    switch (std::uint32_t(Command) & 0xFFF0) {
    case SC_MINIMIZE:
        return TSysCommandOutcome::Minimise;
    case SC_CLOSE:
        if (!CloseAllowed)
            return TSysCommandOutcome::Nothing;
        // Only 1 exits outright; other values hide to the tray, or minimise when there is no tray.
        if (MainFormCloseModal == 1)
            return TSysCommandOutcome::Exit;
        return TrayAvailable ? TSysCommandOutcome::HideToTray : TSysCommandOutcome::Minimise;
    case SC_RESTORE:
        return TSysCommandOutcome::Restore;
    default:
        return TSysCommandOutcome::Default;
    }
}

bool CloseTrayMustAsk(bool LoggedIn, const QString &SetCloseTrayValue, const QString &StoredDoNotAsk)
{
    return LoggedIn && SetCloseTrayValue == QLatin1String("1") && StoredDoNotAsk != QLatin1String("1");
}

TExitQuestion DecideExitQuestion(bool UpdateResetFlag, bool WaringState, bool UpdateOver, bool LoggedIn,
                                 bool IsConfirmExit)
{
    // Checked before the update state, so a running update asks nothing when nobody is logged in.
    if (UpdateResetFlag || !WaringState || !LoggedIn)
        return TExitQuestion::None;
    if (!UpdateOver)
        return TExitQuestion::UpdateRunning;
    return IsConfirmExit ? TExitQuestion::None : TExitQuestion::Confirm;
}

QString ExitQuestionText(TExitQuestion Question, const QString &ApplicationTitle)
{
    switch (Question) {
    case TExitQuestion::UpdateRunning:
        return QStringLiteral("系统正在下载更新，确认要退出吗？");
    case TExitQuestion::Confirm:
        return QStringLiteral("确认退出") + ApplicationTitle + QStringLiteral("吗？");
    case TExitQuestion::None:
        break;
    }
    return QString();
}

IHalvexSessionEndSteps::~IHalvexSessionEndSteps() = default;

namespace {
// Runs the closing of the modules: false when one refused (EAbort); other failures are logged and
// the logout or exit goes on.
bool closeModules(const std::function<void()> &close)
{
    try {
        close();
    } catch (const EAbort &) {
        return false;
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("closing the modules before logout or exit"), e);
    } catch (...) {
        LogCaughtException(QStringLiteral("closing the modules before logout or exit"),
                           std::runtime_error("unknown exception"));
    }
    return true;
}
} // namespace

bool RunHalvexLogout(IHalvexSessionEndSteps &Steps)
{
    // Posting and then processing lets the message's listeners act before the session is
    // suspended.
    Steps.PostThreadMessage(halvex::msg::WM_BEFORELOGOUT);
    Steps.ProcessMessages();
    Steps.SuspendSession();
    // On refusal the suspension is undone and LoginLogOut never runs.
    if (!closeModules([&] { Steps.DoBeforeCloseForm(false); })) {
        Steps.ResumeSession();
        return false;
    }
    Steps.LoginLogOut();
    Steps.PostThreadMessage(halvex::msg::WM_LOGGEDOUT);
    Steps.AfterLogout();
    return true;
}

bool RunHalvexExit(IHalvexSessionEndSteps &Steps)
{
    Steps.PostThreadMessage(halvex::msg::WM_BEFORELOGOUT);
    Steps.ProcessMessages();
    Steps.RemoveTrayIcon();
    // FreePlugins shares the guard, so an EAbort from it also cancels the exit. A logged failure
    // in DoBeforeCloseForm skips FreePlugins, and the exit goes on.
    if (!closeModules([&] {
            Steps.DoBeforeCloseForm(true);
            Steps.FreePlugins();
        })) {
        Steps.RestoreTrayIcon();
        return false;
    }
    Steps.PostThreadMessage(halvex::msg::WM_UPDATEAFTERAPPEXIT);
    Steps.ProcessMessages();
    if (Steps.NotifyPlugin())
        Steps.DeleteNotifyAtom();
    Steps.Terminate(kHalvexExitCode);
    return true;
}

void THalvexLayout::SetLayoutType(TLayoutType Value)
{
    // Setting the current type again raises no callback.
    if (Value == FLayoutType)
        return;
    if (OnLayoutTypeChanging)
        OnLayoutTypeChanging(*this);
    FLayoutType = Value;
}

int IconIndexOfFileName(const QString &FileName)
{
    if (FileName.size() <= 4)
        return -1;
    const QString stem = FileName.left(FileName.size() - 4);
    for (QChar c : stem)
        if (!c.isDigit() || c.unicode() > 127)
            return -1;
    bool ok = false;
    const int index = stem.toInt(&ok);
    // E.g. "0042.ico" gives 42; "12345.png" parses but exceeds kMaxIconIndex and gives -1.
    return ok && index >= 0 && index <= kMaxIconIndex ? index : -1;
}
