/*
 * A main-window subclass that adds two web columns to the foot of the left panel, shows presence
 * in the nickname button and its menu, opens the account manager and passes contact ids from other
 * programs to the docked roster. Columns() bundles each column's module name, panel and browser.
 * RefreshForm loads the columns through LoadColumn, and the browser callbacks
 * ColumnDocumentComplete and ColumnTitleChanged then size and show the panels. ShowPresence maps a
 * presence string onto the status tables to set the caption and the checked menu entry.
 * ChangeUserState works the other way: it stores the chosen state globally and notifies the chat
 * window and the presence callbacks. The first window built is published in LudraMainForm.
 */
#include "framework/main/window/formLudraMain.h"

#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexMessages.h"

#include <QBoxLayout>
#include <QMenu>
#include <QStringList>
#include <QToolButton>
#include <QUrl>

using namespace halvex::msg;

// The position in both tables is the tag kept in each presence-menu entry's data; ShowPresence and
// ChangeUserState both index by it.
const std::array<const char *, kUserStatusCount> USER_STATUS_SHOW = {"chat", "dnd", "away", "xa",
                                                                     "unavailable"};
const std::array<const char *, kUserStatusCount> USER_STATUS_NAME = {"空闲", "忙碌", "离开", "离开",
                                                                     "显示为脱机"};

QPointer<TLudraMainForm> LudraMainForm;

namespace {

THalvexClassRegistrar<TLudraMainForm> g_registerLudraMainForm("TLudraMainForm");

constexpr int kFilterNotSupervisorType = 13;
constexpr char kSupervisorUserType[] = "4";
constexpr char kRosterClassName[] = "TfrmRosterWindowTec";

std::shared_ptr<THalvexUserProfile> currentProfile()
{
    // When the helper is not set, this is null, and callers treat that as having no profile.
    return HalvexUserHelper ? HalvexUserHelper->GetCurrentUserProfile() : nullptr;
}

bool registeredOnServer()
{
    const std::shared_ptr<THalvexUserProfile> profile = currentProfile();
    return profile && profile->RegInServ;
}

QString profileName()
{
    const std::shared_ptr<THalvexUserProfile> profile = currentProfile();
    return profile ? profile->name : QString();
}

// Depth first, in child order: the first widget whose class is the roster's.
QObject *findRoster(QObject *parent)
{
    // children() gives creation order; non-widget children are skipped together with their
    // subtrees.
    for (QObject *child : parent->children()) {
        if (!child->isWidgetType())
            continue;
        if (QLatin1String(child->metaObject()->className()) == QLatin1String(kRosterClassName))
            return child;
        if (QObject *found = findRoster(child))
            return found;
    }
    return nullptr;
}

} // namespace

TLudraMainForm::TLudraMainForm(QWidget *AOwner) : THalvexMainForm(AOwner)
{
    QBoxLayout *leftLayout = Widgets().LeftLayout;
    // browser is a reference, so this writes into the member wbAdcolumn or wbSearch.
    auto makeColumn = [&](const char *name, int height, IHalvexBrowserColumn *&browser) {
        auto *panel = new QWidget(Widgets().pnlLeft);
        panel->setObjectName(QLatin1String(name));
        panel->setAutoFillBackground(true);
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, Qt::white);
        panel->setPalette(palette);
        panel->setFixedHeight(height);
        // Each panel starts hidden; LoadColumn and ColumnTitleChanged decide when it shows.
        panel->hide();
        auto *layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        // The browser package may be absent: then the column stays hidden.
        if (IHalvexBrowserHook *hook = BrowserHook()) {
            browser = hook->CreateBrowserColumn(panel);
            if (browser)
                layout->addWidget(browser->ColumnWidget());
        }
        leftLayout->addWidget(panel);
        return panel;
    };
    // The search column stays the lowest panel.
    pnlAdcolumn = makeColumn("pnlAdcolumn", 54, wbAdcolumn);
    // Added after the ad column, so it sits below it in the vertical layout.
    pnlSearch = makeColumn("pnlSearch", 25, wbSearch);
    for (const TColumn &column : Columns()) {
        if (!column.Browser)
            continue;
        column.Browser->ColumnWidget()->setObjectName(
            column.Browser == wbSearch ? QStringLiteral("wbSearch") : QStringLiteral("wbAdcolumn"));
        // The lambdas copy the column, which holds raw pointers to the panel and the browser.
        column.Browser->SetColumnEvents(
            [this, column] { ColumnDocumentComplete(column); },
            [this, column](const QString &title) { ColumnTitleChanged(column, title); });
    }

    actHalvexAccountManage = new QAction(QStringLiteral("帐户管理"), this);
    actHalvexAccountManage->setObjectName(QStringLiteral("actHalvexAccountManage"));
    actHalvexAccountManage->setProperty("Category", QStringLiteral("Account"));
    addAction(actHalvexAccountManage);
    connect(actHalvexAccountManage, &QAction::triggered, this,
            [this] { HalvexGuard(this, [this] { HalvexAccountManage(); }); });

    // The presence menu: busy reads as such, the short absence is never offered.
    const QList<QAction *> states = Widgets().pmState->actions();
    // The menu is changed only when it has at least five entries, because entries 1 and 2 are
    // touched directly.
    if (states.size() >= kUserStatusCount) {
        states[1]->setText(QStringLiteral("忙碌"));
        states[1]->setToolTip(QStringLiteral("忙碌"));
        states[2]->setText(QStringLiteral("离开"));
        // Entry 2 is hidden but still checkable, so ShowPresence can still check it when the
        // presence is the one at index 2.
        states[2]->setVisible(false);
    }
    for (QAction *state : states)
        state->setCheckable(true);
    connect(Widgets().actChangeUserState, &QAction::triggered, this, [this] {
        HalvexGuard(this, [this] { ChangeUserState(Widgets().actChangeUserState->data().toInt()); });
    });
    Widgets().btnNickName->setFixedWidth(122);
    // This removes every base-class connection from the button's click to this window before the
    // own handler is attached.
    disconnect(Widgets().btnNickName, &QToolButton::clicked, this, nullptr);
    connect(Widgets().btnNickName, &QToolButton::clicked, this, [this] { NickNameClicked(); });

    // Only the first instance is published; later ones leave the pointer as it is.
    if (!LudraMainForm)
        LudraMainForm = this;
}

TLudraMainForm::~TLudraMainForm()
{
    // The QPointer yields null if the manager is already gone, and deleting null does nothing.
    delete FAccountManager.data();
}

std::array<TLudraMainForm::TColumn, 2> TLudraMainForm::Columns() const
{
    // Search comes first and the ad column second, which is the order in which RefreshForm loads
    // them.
    return {{{"COMMON_SEARCH", pnlSearch, wbSearch}, {"COMMON_ADCOLUMN", pnlAdcolumn, wbAdcolumn}}};
}

QString TLudraMainForm::OfflineCaption() const
{
    return profileName() + QStringLiteral(" [脱机]");
}

void TLudraMainForm::RefreshForm(const std::vector<int> &FilterIndexArray)
{
    Widgets().btnNickName->setText(OfflineCaption());
    UpdateNickNameWidth();
    // Set before the base refresh, so that the refresh after a login already honours it.
    const std::shared_ptr<THalvexUserProfile> profile = currentProfile();
    // The filter is on when there is no profile or the user type differs from the supervisor type.
    SetFilter(kFilterNotSupervisorType, !profile || profile->userType != QLatin1String(kSupervisorUserType));
    THalvexMainForm::RefreshForm(FilterIndexArray);
    // A non-empty filter array means a partial refresh, so the columns are not reloaded.
    if (!FilterIndexArray.empty())
        return;
    for (const TColumn &column : Columns())
        LoadColumn(column);
}

void TLudraMainForm::LoadColumn(const TColumn &Column)
{
    THalvexModule *module =
        HalvexModuleHelper ? HalvexModuleHelper->GetModuleByName(QLatin1String(Column.ModuleName)) : nullptr;
    // A missing, disabled or inactive module, or no browser at all, hides the column.
    if (!module || !module->Enabled() || !module->Active() || !Column.Browser) {
        Column.Panel->hide();
        return;
    }
    // The height is zero until ColumnDocumentComplete measures the page. The ad panel shows now,
    // while the search panel waits for a matching title.
    Column.Panel->setFixedHeight(0);
    if (Column.Panel == pnlAdcolumn)
        Column.Panel->show();
    // The login goes only where the service lives, and only encrypted.
    Column.Browser->LoadColumn(module->URL, MayPostLogin(module->URL) ? PostParameters()
                                                                      : QList<QPair<QString, QString>>());
}

void TLudraMainForm::ColumnDocumentComplete(const TColumn &Column)
{
    QPointer<QWidget> panel(Column.Panel);
    // The script runs asynchronously, so the panel is held in a QPointer in case it is deleted
    // first. A null result fails toInt and leaves the height alone.
    Column.Browser->EvaluateScript(QStringLiteral("document.body ? document.body.scrollHeight : null"),
                                   [panel](const QVariant &height) {
                                       bool ok = false;
                                       const int value = height.toInt(&ok);
                                       // Worked example: a scrollHeight of 52 sets the panel to 54
                                       // px.
                                       if (panel && ok && value >= 0)
                                           panel->setFixedHeight(value + 2);
                                   });
}

void TLudraMainForm::ColumnTitleChanged(const TColumn &Column, const QString &Title)
{
    THalvexModule *module =
        HalvexModuleHelper ? HalvexModuleHelper->GetModuleByName(QLatin1String(Column.ModuleName)) : nullptr;
    if (module && module->Enabled() && module->Active())
        Column.Panel->setVisible(Title == module->DisplayName());
}

void TLudraMainForm::DoOnHideMainCategory(bool IsHide)
{
    THalvexMainForm::DoOnHideMainCategory(IsHide);
    // Constructed panels only: the base calls this while the window is still being built.
    for (QWidget *panel : {pnlAdcolumn, pnlSearch}) {
        if (!panel)
            continue;
        if (IsHide) {
            // The Tag property remembers whether the panel was visible, so un-hiding brings back
            // only the panels that were showing.
            panel->setProperty("Tag", panel->isVisibleTo(this) ? 1 : 0);
            panel->hide();
        } else if (panel->property("Tag").toInt() == 1) {
            panel->show();
        }
    }
}

QList<QPair<QString, QString>> TLudraMainForm::PostParameters()
{
    const std::shared_ptr<THalvexUserProfile> profile = currentProfile();
    return {{QStringLiteral("loginName"), profile ? profile->userName : QString()},
            {QStringLiteral("loginPassword"), profile ? profile->password : QString()},
            {QStringLiteral("regionId"), HalvexSystemConfig ? HalvexSystemConfig->RegionID() : QString()}};
}

bool TLudraMainForm::MayPostLogin(const QString &Url)
{
    const QUrl url(Url.trimmed());
    // The scheme is compared in lower case, and a URL without a host never receives the login.
    if (!HalvexSystemConfig || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        return false;
    const QString addresses[] = {
        HalvexSystemConfig->HalvexServiceURLSecurity(), HalvexSystemConfig->HalvexServiceURLSupport(),
        HalvexSystemConfig->HalvexServiceURLData(),     HalvexSystemConfig->HalvexServiceURLTax(),
        HalvexSystemConfig->HalvexServiceURLQH(),       HalvexSystemConfig->HalvexEMailServiceURLSupport()};
    for (const QString &address : addresses) {
        // Only hosts are compared, ignoring case; scheme, port and path of the configured
        // addresses play no part, and empty hosts are skipped.
        const QString host = QUrl(address.trimmed()).host();
        if (!host.isEmpty() && host.compare(url.host(), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void TLudraMainForm::UpdateNickNameWidth()
{
    const int needed =
        Widgets().btnNickName->fontMetrics().horizontalAdvance(Widgets().btnNickName->text()) + 25;
    if (needed > Widgets().btnNickName->width())
        Widgets().btnNickName->setFixedWidth(needed);
}

void TLudraMainForm::ShowPresence(const QString &Show)
{
    // Without a profile registered on the server, the caption is left unchanged.
    if (!registeredOnServer())
        return;
    const QString name = profileName();
    QString caption;
    if (Show == QLatin1String("offline")) {
        caption = OfflineCaption();
    } else {
        FIsOnline = true;
        int matched = -1;
        // The first matching index wins. An unknown string leaves matched at -1, which clears
        // FIsOnline, uses the name at entry 0 in the caption and checks no entry.
        for (int i = 0; i < kUserStatusCount && matched < 0; ++i)
            if (Show == QLatin1String(USER_STATUS_SHOW[size_t(i)]))
                matched = i;
        if (matched < 0)
            FIsOnline = false;
        caption = name + u'[' + QString::fromUtf8(USER_STATUS_NAME[size_t(std::max(matched, 0))]) + u']';
        for (QAction *state : Widgets().pmState->actions())
            state->setChecked(matched >= 0 && state->data().toInt() == matched);
    }
    if (Widgets().btnNickName->text() != caption)
        Widgets().btnNickName->setText(caption);
    UpdateNickNameWidth();
}

void TLudraMainForm::NickNameClicked()
{
    // The presence menu is not offered while the caption is the offline one.
    if (!registeredOnServer() || Widgets().btnNickName->text() == OfflineCaption())
        return;
    Widgets().pmState->popup(Widgets().btnNickName->mapToGlobal(QPoint(0, Widgets().btnNickName->height())));
}

void TLudraMainForm::ChangeUserState(int Tag)
{
    if (Tag < 0 || Tag >= kUserStatusCount)
        return;
    const QString show = QString::fromLatin1(USER_STATUS_SHOW[size_t(Tag)]);
    HalvexGlobals->LoginState = show;
    // The chat window is told only when a handle is set.
    if (HalvexGlobals->CurrentChatHandle)
        PostMessage(HalvexHandle(HalvexGlobals->CurrentChatHandle), WM_PRESENCECHANGED);
    // Tag 4 goes to the invisible-presence callback when it is set; otherwise the state goes to
    // OnSetPresence with priority 1.
    if (Tag == 4 && OnSetInvisiablePresence)
        OnSetInvisiablePresence();
    else if (OnSetPresence)
        OnSetPresence(show, QString::fromUtf8(USER_STATUS_NAME[size_t(Tag)]), 1);
    // The offline message is posted for this state whichever callback handled it.
    if (show == QLatin1String("unavailable"))
        PostThreadMessage(WM_PRESENCEOFFLINE);
}

void TLudraMainForm::HalvexAccountManage()
{
    if (!FAccountManager) {
        // The manager is created once, by class name, and reused on later calls.
        FAccountManager =
            CreateHalvexObjectAs<THalvexCustomForm>(QStringLiteral("THalvexAccountManagerForm"));
        if (!FAccountManager) {
            ShowWarning(QStringLiteral("帐户管理窗口没有注册。"), this);
            return;
        }
    }
    // The user id is set again before each modal opening.
    FAccountManager->setProperty("UserID", HalvexGlobals->CurrentUser);
    FAccountManager->ShowModal();
}

void TLudraMainForm::CopyData(const QString &ContactId)
{
    if (ContactId.isEmpty())
        return;
    // The roster is searched only within the client panel.
    QObject *roster = findRoster(Widgets().pnlClient);
    if (!roster)
        return;
    THalvexMessage message;
    message.Window = HandleOf(roster);
    message.Msg = WM_ROSTERJIDS;
    // The id travels as a one-element list held by a shared pointer attached to the message.
    message.SetObject(std::make_shared<QStringList>(QStringList{ContactId}));
    PostMessage(std::move(message));
}

bool TLudraMainForm::event(QEvent *e)
{
    // The copy-data message is consumed here and not passed to the base class.
    if (THalvexMessage *msg = AsHalvexMessage(e); msg && msg->Msg == WM_COPYDATA) {
        // The text ends at its first null, as the sender's string did.
        const QString text =
            msg->Text.left(msg->Text.indexOf(QChar(0)) < 0 ? msg->Text.size() : msg->Text.indexOf(QChar(0)));
        HalvexGuard(this, [&] { CopyData(text); });
        return true;
    }
    return THalvexMainForm::event(e);
}
