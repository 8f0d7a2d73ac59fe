/*
 * Shows the login window and drives the login through the THalvexLoginLogic in FLogic. The
 * constructor builds the controls, fills them from the system configuration, the registry preset
 * or a startup handover, and may start the auto-login timer. LogIn copies the check boxes and
 * presence into FLogic, probes the network under a wait cursor and tries the local roads at once.
 * If those do not finish the login, StartLoginThread runs LoginServer on a TLoginThread with the
 * captured input and an attempt generation, and its completion passes the result to
 * DoAfterLoginServer. LoginAttemptEnded is emitted when an attempt ends locally, when the thread
 * completes and when the user cancels. FLogic.LoginType and IsLoginByDefaultUser are shared by
 * fillUserName, the check-box handlers, showEvent and EnterSystem.
 */
#include "framework/main/login/formLogin.h"

#include "framework/core/ui/HalvexStretchedPicture.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/catalogue/unitHalvexRemoteDisk.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/login/dlgFetchPwd.h"
#include "framework/main/login/formHalvexUserRegister.h"
#include "framework/main/login/unitLoginThread.h"
#include "framework/main/notices/formMessage.h"
#include "framework/main/notices/threadMessage.h"
#include "framework/main/unitMainFormPort.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexMessages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include <functional>
#include <initializer_list>
#include <utility>

// Copied into FLogic when the form is built, so it must be set before that.
QString ApplicationTitle;
// When non-empty, this replaces the form's object name.
QString HalvexLoginWinClassName;
QPointer<THalvexLoginForm> HalvexLoginForm;

namespace {

THalvexClassRegistrar<THalvexLoginForm> g_registerHalvexLoginForm("THalvexLoginForm");

// It returns the same pointer, so a control can be made and named in one expression.
template <class T> T *named(T *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

// The label only looks like a link. Its clicks arrive through eventFilter or TLabelClick, because
// a QLabel has no click signal.
QLabel *linkLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setCursor(Qt::PointingHandCursor);
    label->setStyleSheet(QStringLiteral("color: #1f5fbf; text-decoration: underline;"));
    return label;
}

// Runs Click when the label is clicked with the left button (a plain label has no click signal).
class TLabelClick : public QObject
{
public:
    // The filter is parented to the label, so it goes away with it.
    TLabelClick(QLabel *Label, std::function<void()> Click) : QObject(Label), FClick(std::move(Click))
    {
        Label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonRelease ||
            static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return false;
        FClick();
        // Consuming the release keeps the label's own handling from seeing the click.
        return true;
    }

private:
    std::function<void()> FClick;
};

// The presence values of the presence list and their texts.
const struct
{
    const char *Text;
    // Value is stored as item data; LOGIN.LOGINSTATE is matched against it and SyncToLogic sends
    // it as LoginState.
    const char *Value;
} kPresence[] = {{"空闲", "chat"}, {"忙碌", "dnd"}, {"离开", "xa"}, {"显示为脱机", "unavailable"}};

// Runs an action when the watched widget is pressed with the mouse; the press goes on as usual.
class TMousePressFilter : public QObject
{
public:
    TMousePressFilter(QWidget *Watched, std::function<void()> Action)
        : QObject(Watched), FAction(std::move(Action))
    {
        Watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            FAction();
        // Returning false lets the line edit still take focus and place its caret.
        return false;
    }

private:
    std::function<void()> FAction;
};

} // namespace

THalvexLoginForm::THalvexLoginForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setObjectName(HalvexLoginWinClassName.isEmpty() ? QStringLiteral("THalvexLoginForm")
                                                    : HalvexLoginWinClassName);
    // The view is set first, before anything in FLogic can call back into the window.
    FLogic.View = this;
    // The first login window is the one the registration and profile windows hand back to.
    if (!HalvexLoginView())
        SetHalvexLoginView(this);
    FLogic.ApplicationTitle = ApplicationTitle;
    // The skin's font before the controls: a line edit lays out its text as it is made, and a first
    // layout in Qt's default font loads a font engine that nothing shown uses.
    setFont(THalvexSkin::Current().FontOver(font()));
    buildControls();
    setWindowTitle(HalvexSystemConfig ? HalvexSystemConfig->UILoginTitle() : QString());
    // Without a configuration the window stops here: no watchdog, no saved login, no startup
    // message.
    if (!HalvexSystemConfig)
        return;
    // A program run from a removable disk ends when the disk goes.
    if (THalvexRemoteDiskHelper::IsRemoteDisk())
        FDiskWatchdog = new TRemovableDiskWatchdog(
            &THalvexRemoteDiskHelper::IsUDiskPlugin,
            [this] {
                PresentMessage(
                    TMessageKind::Error, QStringLiteral("提示"),
                    QStringLiteral(
                        "U盘不存在,程序只有在U盘正确安装时才能正常运行;程序必须强行退出,有可能造成数据"
                        "丢失!"),
                    mbsOK, this);
                // Only this process ends, never another program of the same name.
                QCoreApplication::exit(1);
            },
            1500, this);
    // The true argument is what allows a saved auto-login to start its timer.
    LoadLoginConfig(true);
    fillUserName();
    const QString startup =
        HalvexSystemConfig->GetGlobalValue(ConfigKeyName("UI.STARTUPINFORMATION")).trimmed();
    // Empty and "nil" both mean there is nothing to show. The value is set to "nil" before it is
    // shown, so the text appears on one start only.
    if (!startup.isEmpty() && startup != QLatin1String("nil")) {
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("UI.STARTUPINFORMATION"), QStringLiteral("nil"));
        ShowMessageWindow(this, startup, 0, 5000);
    }
    // A login handed over by the instant-messaging client: its name, its digest, and the default
    // password in the box (the digest is what is sent and checked).
    if (GetStartupParam(QStringLiteral("IMANLG")) == QLatin1String("True") &&
        HalvexGlobals->LoginTimes == 0) {
        const QString jid = GetStartupParam(QStringLiteral("IMJID"));
        FLogic.IMPass = GetStartupParam(QStringLiteral("IMPASS"));
        const int at = jid.indexOf(u'@');
        edtUserName->setText(at < 0 ? QString() : jid.left(at));
        edtPassword->setText(HalvexDeployment().PlaceholderPassword);
    }
}

THalvexLoginForm::~THalvexLoginForm()
{
    // The thread is joined before the window goes; its result is dropped.
    FLogic.CancelAttempt();
    qDeleteAll(findChildren<TLoginThread *>());
    StopMessageThread();
    // The shared view is cleared only if it is this window, leaving a view that another window
    // registered.
    if (HalvexLoginView() == this)
        SetHalvexLoginView(nullptr);
}

void THalvexLoginForm::ReadPicturesAhead()
{
    ReadPictureAhead(SkinImagePath(THalvexSkin::Current(), QStringLiteral("Login")));
}

void THalvexLoginForm::buildControls()
{
    resize(420, 300);
    imgSkinLogin = named(new THalvexStretchedPicture(this), "imgSkinLogin");
    imgSkinLogin->lower();

    lblLoginName = named(new QLabel(this), "lblLoginName");
    edtUserName = named(new QLineEdit(this), "edtUserName");
    icbLoginType = named(new QComboBox(this), "icbLoginType");
    // Type numbers are stored as strings because ShowLoginType looks them up with QString::number;
    // a configured list replaces these defaults in LoadLoginConfig.
    for (int type : {0, 1, 2})
        icbLoginType->addItem(TLoginTypeList::DefaultCaption(type), QString::number(type));
    auto *lblPassword = new QLabel(QStringLiteral("密　码："), this);
    edtPassword = named(new QLineEdit(this), "edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setToolTip(QStringLiteral("默认密码请见“忘记密码了”"));
    icbLoginState = named(new QComboBox(this), "icbLoginState");
    for (const auto &p : kPresence)
        icbLoginState->addItem(QString::fromUtf8(p.Text), QString::fromLatin1(p.Value));
    chbRemberPwd = named(new QCheckBox(QStringLiteral("记住我的密码"), this), "chbRemberPwd");
    chbAutoLogin = named(new QCheckBox(QStringLiteral("自动为我登录"), this), "chbAutoLogin");
    chbOffineLogin = named(new QCheckBox(QStringLiteral("离线登录"), this), "chbOffineLogin");
    // The box stays hidden but still holds the offline state that the configuration and
    // fillUserName set.
    chbOffineLogin->hide();
    imgLogin = named(new QPushButton(QStringLiteral("登录(&S)"), this), "imgLogin");
    btnCancel = named(new QPushButton(QStringLiteral("取消登录(&C)"), this), "btnCancel");
    btnCancel->hide();
    pbLogin = named(new QLabel(QStringLiteral("正在登录……"), this), "pbLogin");
    pbLogin->hide();
    lblRegisterNotice2 =
        named(linkLabel(QStringLiteral("请点击这里注册一个Quessa用户"), this), "lblRegisterNotice2");
    lblRegisterNotice4 = named(linkLabel(QStringLiteral("注册用户"), this), "lblRegisterNotice4");
    lblIniApp = named(new QLabel(QStringLiteral("正在初始化程序，请稍等......"), this), "lblIniApp");
    lblIniApp->hide();
    lblFetchPassword = named(linkLabel(QStringLiteral("找回密码"), this), "lblFetchPassword");
    lblNetSet = named(linkLabel(QStringLiteral("网络设置"), this), "lblNetSet");
    lblWebUrl = named(linkLabel(QString(), this), "lblWebUrl");
    lblPhone = named(new QLabel(this), "lblPhone");
    lblSupportName = named(new QLabel(this), "lblSupportName");
    tmrAutoLogin = named(new QTimer(this), "tmrAutoLogin");
    // A 10 ms single shot clicks login once the event loop runs again, after the show.
    tmrAutoLogin->setInterval(10);
    tmrAutoLogin->setSingleShot(true);
    layOutControls(lblPassword);
    connectControls();
}

void THalvexLoginForm::layOutControls(QLabel *lblPassword)
{
    auto *grid = new QGridLayout(this);
    grid->addWidget(lblLoginName, 0, 0);
    grid->addWidget(edtUserName, 0, 1);
    grid->addWidget(icbLoginType, 0, 2);
    grid->addWidget(lblPassword, 1, 0);
    grid->addWidget(edtPassword, 1, 1);
    grid->addWidget(lblFetchPassword, 1, 2);
    grid->addWidget(icbLoginState, 2, 1);
    auto *checks = new QHBoxLayout;
    checks->addWidget(chbRemberPwd);
    checks->addWidget(chbAutoLogin);
    checks->addWidget(chbOffineLogin);
    grid->addLayout(checks, 3, 0, 1, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(imgLogin);
    buttons->addWidget(btnCancel);
    buttons->addWidget(pbLogin);
    buttons->addWidget(lblIniApp);
    grid->addLayout(buttons, 4, 0, 1, 3);
    auto *links = new QHBoxLayout;
    links->addWidget(lblRegisterNotice2);
    links->addWidget(lblRegisterNotice4);
    links->addWidget(lblNetSet);
    grid->addLayout(links, 5, 0, 1, 3);
    grid->addWidget(lblSupportName, 6, 0, 1, 3);
    grid->addWidget(lblPhone, 7, 0, 1, 3);
    grid->addWidget(lblWebUrl, 8, 0, 1, 3);
    // The controls keep their size at the top left when the main window is larger.
    grid->setRowStretch(9, 1);
    grid->setColumnStretch(3, 1);
    // Up to 220 px wide, narrower where the window is (the simple style's configured width).
    for (QWidget *box : std::initializer_list<QWidget *>{edtUserName, edtPassword, icbLoginState}) {
        box->setMinimumWidth(100);
        box->setMaximumWidth(220);
    }
}

void THalvexLoginForm::connectControls()
{
    connect(imgLogin, &QPushButton::clicked, this, [this] { HalvexGuard(this, [this] { LogIn(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { CancelLogin(); });
    // Enter in either box logs in when the button shows and, but for the anonymous road, both boxes
    // hold something.
    const auto enterPressed = [this] {
        if (!imgLogin->isVisible())
            return;
        if (FLogic.LoginType != kLocalLoginType &&
            (edtUserName->text().trimmed().isEmpty() || edtPassword->text().trimmed().isEmpty()))
            return;
        // The click goes through the same guarded handler as a mouse click on the button.
        imgLogin->click();
    };
    connect(edtUserName, &QLineEdit::returnPressed, this, enterPressed);
    connect(edtPassword, &QLineEdit::returnPressed, this, enterPressed);
    // A click into the blank name box offers the last local user.
    new TMousePressFilter(edtUserName, [this] { fillUserName(); });
    connect(tmrAutoLogin, &QTimer::timeout, this, [this] { imgLogin->click(); });
    // activated fires only on a user choice, so ShowLoginType setting the index does not come back
    // here.
    connect(icbLoginType, &QComboBox::activated, this,
            [this](int index) { ChangeLoginType(icbLoginType->itemData(index).toInt(), false); });
    // The clicked signal does not fire for setChecked, so LoadLoginConfig's restoring of the boxes
    // writes nothing back. Checking auto-login also checks remember; unchecking it only clears the
    // saved flag.
    connect(chbAutoLogin, &QCheckBox::clicked, this, [this](bool checked) {
        if (checked)
            chbRemberPwd->setChecked(true);
        else
            HalvexSystemConfig->SetAutoLogin(false);
    });
    // Unchecking remember clears auto-login with setChecked, which does not emit clicked, so
    // SetAutoLogin is not called from here.
    connect(chbRemberPwd, &QCheckBox::clicked, this, [this](bool checked) {
        if (checked)
            return;
        chbAutoLogin->setChecked(false);
        HalvexSystemConfig->SetRemenberPassword(false);
    });
    // toggled also fires for setChecked, for example from fillUserName; SyncFromLogic blocks it so
    // that neither branch runs there.
    connect(chbOffineLogin, &QCheckBox::toggled, this, [this](bool checked) {
        icbLoginState->setEnabled(!checked);
        if (checked)
            fillUserName();
        else
            FLogic.IsLoginByDefaultUser = false;
    });
    new TLabelClick(lblNetSet, [this] {
        HalvexGuard(this, [] {
            if (IHalvexMainFormPort *main = HalvexMainFormPort())
                main->NetworkSetting();
        });
    });
    // Clicks on these four labels are handled in this form's eventFilter override.
    for (QLabel *label : {lblRegisterNotice2, lblRegisterNotice4, lblIniApp, lblFetchPassword})
        label->installEventFilter(this);
    connect(lblWebUrl, &QLabel::linkActivated, this, [this](const QString &) {
        // Only web addresses open from here; a bare host name is taken as http.
        LaunchUrl(WebAddressOf(FHyperlinks));
    });
}

THalvexConfigKeyName THalvexLoginForm::LoginTypesKey() const
{
    return ConfigKeyName("LOGIN.LOGINTYPES");
}

// A non-empty LOGIN.LOGINTYPES replaces the type list. A local login type returns before any box
// is touched, and a first-login instant-messaging handover forces type 0.
void THalvexLoginForm::LoadLoginConfig(bool AIsFirstLoad)
{
    const QString types = HalvexSystemConfig->GetGlobalValue(LoginTypesKey());
    if (!types.trimmed().isEmpty()) {
        FLogic.LoginTypes = TLoginTypeList::Parse(types);
        icbLoginType->clear();
        for (const TLoginTypeItem &item : FLogic.LoginTypes.Items)
            icbLoginType->addItem(item.Description, item.Value);
        if (FLogic.LoginTypes.HidesOfflineLogin)
            chbOffineLogin->hide();
    }
    FLogic.LoginType = HalvexSystemConfig->LoginType();
    if (FLogic.LoginType == kLocalLoginType)
        return;
    if (GetStartupParam(QStringLiteral("IMANLG")) == QLatin1String("True") && HalvexGlobals->LoginTimes == 0)
        FLogic.LoginType = 0;
    chbRemberPwd->setChecked(HalvexSystemConfig->RemenberPassword());
    chbAutoLogin->setChecked(HalvexSystemConfig->AutoLogin());
    chbOffineLogin->setChecked(HalvexSystemConfig->OffineLogin());
    if (chbRemberPwd->isChecked()) {
        std::unique_ptr<THalvexUserProfile> last = HalvexUserHelper->GetDefaultUserProfile();
        // Saved credentials are filled unless the last local user is the placeholder user; with no
        // last user they are filled too.
        if (!last || last->userName != QLatin1String(kPlaceholderUserName)) {
            edtUserName->setText(HalvexSystemConfig->LoginName());
            edtPassword->setText(HalvexSystemConfig->LoginPassword());
        }
        // The timer is started only on the first load, so LogOut's reload never logs in again by
        // itself.
        if (AIsFirstLoad && chbAutoLogin->isChecked())
            tmrAutoLogin->start();
    } else {
        // The installer's preset credentials; the password is never logged.
        const QString root = QStringLiteral("HKEY_LOCAL_MACHINE");
        const QString key =
            QStringLiteral("Software\\Halvex\\%1\\user").arg(HalvexSystemConfig->MainVersionName());
        const QString name = ReadRegKeyValue(root, key, QStringLiteral("username"));
        // With no preset name, the password is cleared on a first load, or when the login was not
        // by the default user.
        if (!name.trimmed().isEmpty()) {
            edtUserName->setText(name);
            const QString password = ReadRegKeyValue(root, key, QStringLiteral("password"));
            if (!password.trimmed().isEmpty())
                edtPassword->setText(password);
        } else if (AIsFirstLoad || !FLogic.IsLoginByDefaultUser)
            edtPassword->clear();
    }
    const QString state = HalvexSystemConfig->GetGlobalValue(ConfigKeyName("LOGIN.LOGINSTATE"));
    if (!state.isEmpty())
        icbLoginState->setCurrentIndex(std::max(0, icbLoginState->findData(state)));
}

void THalvexLoginForm::ShowLoginType(int ALoginType, const QString &Caption, bool ClearText)
{
    FLogic.LoginType = ALoginType;
    lblLoginName->setText(Caption + QStringLiteral("："));
    // The blocker keeps the combo's index signals quiet while it follows the type; a type that is
    // not in the list leaves the combo as it is.
    const QSignalBlocker block(icbLoginType);
    const int index = icbLoginType->findData(QString::number(ALoginType));
    if (index >= 0)
        icbLoginType->setCurrentIndex(index);
    if (ClearText) {
        edtUserName->clear();
        edtPassword->clear();
    }
}

void THalvexLoginForm::ChangeLoginType(int ALoginType, bool ClearText)
{
    ShowLoginType(ALoginType, FLogic.LoginTypes.Caption(ALoginType), ClearText);
    fillUserName();
    // fillUserName may already have filled the name box, so a local type clears it again below and
    // disables every input.
    const bool local = ALoginType == kLocalLoginType;
    for (QWidget *w : std::initializer_list<QWidget *>{edtUserName, edtPassword, icbLoginState, chbRemberPwd,
                                                       chbAutoLogin, chbOffineLogin})
        w->setEnabled(!local);
    lblFetchPassword->setVisible(!local);
    if (local) {
        edtUserName->clear();
        edtPassword->clear();
    }
}

void THalvexLoginForm::fillUserName()
{
    // The box is filled only when it is blank and a user helper exists.
    if (!edtUserName->text().trimmed().isEmpty() || !HalvexUserHelper)
        return;
    std::unique_ptr<THalvexUserProfile> last = HalvexUserHelper->GetDefaultUserProfile();
    if (!last)
        return;
    switch (FLogic.LoginType) {
    case 0:
        // A real user fills in the name. The placeholder user fills in the name and preset
        // password only when SYSTEM.ISSHOWDEFAULTLGINUSERINFO is "true" in any case; it always
        // marks a default-user login and checks offline.
        if (last->userName != QLatin1String(kPlaceholderUserName)) {
            edtUserName->setText(last->userName);
            FLogic.IsLoginByDefaultUser = false;
        } else {
            if (HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.ISSHOWDEFAULTLGINUSERINFO"))
                    .toLower() == QLatin1String("true")) {
                edtUserName->setText(last->userName);
                edtPassword->setText(HalvexDeployment().PlaceholderPassword);
            }
            FLogic.IsLoginByDefaultUser = true;
            chbOffineLogin->setChecked(true);
        }
        break;
    case 1:
        edtUserName->setText(last->email);
        break;
    case 2:
        edtUserName->setText(last->mobile);
        break;
    default:
        break;
    }
    // The registration hint tooltip appears only while the box holds the placeholder name.
    edtUserName->setToolTip(edtUserName->text() == QLatin1String(kPlaceholderUserName)
                                ? QStringLiteral("首次使用，请点击注册Tolvane进行用户注册")
                                : QString());
}

void THalvexLoginForm::SetSupportInfos()
{
    auto line = [](QLabel *label, const QString &value, const QString &text) {
        // An empty value or "nil" hides the line. The web address is HTML-escaped before it goes
        // into the link text.
        const bool hidden = value.isEmpty() || value == QLatin1String("nil");
        label->setVisible(!hidden);
        if (!hidden)
            label->setText(text);
    };
    FSupportName = HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.SUPPORTNAME"));
    FHyperlinks = HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.SUPPORTWEB"));
    FPhone = HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.SUPPORTPHONE"));
    line(lblSupportName, FSupportName, FSupportName);
    line(lblPhone, FPhone, QStringLiteral("服务热线：") + FPhone);
    line(lblWebUrl, FHyperlinks,
         QStringLiteral("服务网站：<a href=\"#\">%1</a>").arg(FHyperlinks.toHtmlEscaped()));
}

void THalvexLoginForm::showEvent(QShowEvent *event)
{
    THalvexCustomForm::showEvent(event);
    // A restore from a minimise (the window's or, embedded, the main window's) is spontaneous: not a
    // showing, so no second automatic login.
    if (event->spontaneous())
        return;
    // The type is shown again without clearing, so anything filled in at construction stays.
    ChangeLoginType(FLogic.LoginType, false);
    SetSupportInfos();
    // The login takes the keyboard whenever it shows (after a logout no box of the window may hold it),
    // once the show has run: the window it sits in shows after it.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            return;
        if (!window()->isMinimized())
            window()->activateWindow();
        const bool named = !edtUserName->isEnabled() || !edtUserName->text().trimmed().isEmpty();
        QLineEdit *box = named ? edtPassword : edtUserName;
        box->setFocus(Qt::OtherFocusReason);
    });
    // Started for an automatic login: blank boxes take the anonymous road.
    IHalvexMainFormPort *main = HalvexMainFormPort();
    // This only happens before the main window is initialised, on the first login, and when no
    // saved auto-login timer is running. A blank name or password switches to the local type
    // before the timer clicks login.
    if (main && !main->Inited() && GetStartupParam(QStringLiteral("HALVEXANLG")) == QLatin1String("True") &&
        !tmrAutoLogin->isActive() && HalvexGlobals->LoginTimes == 0) {
        if (edtUserName->text().trimmed().isEmpty() || edtPassword->text().isEmpty())
            FLogic.LoginType = kLocalLoginType;
        tmrAutoLogin->start();
    }
    // A missing or non-numeric value counts as enabled, and only a number other than 1 disables;
    // for example "" enables and "0" disables.
    auto flag = [](THalvexCheckedKey key) {
        bool ok = false;
        const int value = HalvexSystemConfig->GetGlobalValue(key).toInt(&ok);
        return !ok || value == 1;
    };
    lblRegisterNotice4->setEnabled(flag(ConfigKeyName("SYSTEM.LOGINFORMREGISTERNOTICE4")));
    lblFetchPassword->setEnabled(flag(ConfigKeyName("SYSTEM.LOGINFORMFETCHPASSWORD")));
}

void THalvexLoginForm::SetLoginStatus(bool Logining)
{
    for (QWidget *w : std::initializer_list<QWidget *>{
             icbLoginType, edtUserName, edtPassword, chbRemberPwd, chbAutoLogin, chbOffineLogin,
             icbLoginState, lblRegisterNotice2, lblFetchPassword, lblRegisterNotice4, lblNetSet})
        w->setEnabled(!Logining);
    // The login button and the cancel button with its progress text take turns, so only one of
    // them shows.
    imgLogin->setVisible(!Logining);
    btnCancel->setVisible(Logining);
    pbLogin->setVisible(Logining);
}

void THalvexLoginForm::SetIniAppStatus(bool Initing)
{
    // Every child widget except the initialising notice is switched, including ones that
    // ChangeLoginType had disabled.
    for (QWidget *w : findChildren<QWidget *>())
        if (w != lblIniApp)
            w->setEnabled(!Initing);
    lblIniApp->setVisible(Initing);
    btnCancel->hide();
}

void THalvexLoginForm::SyncToLogic()
{
    // The logic reads these copies, not the widgets, during both the local roads and the server
    // login.
    FLogic.RememberPassword = chbRemberPwd->isChecked();
    FLogic.AutoLogin = chbAutoLogin->isChecked();
    FLogic.OfflineLogin = chbOffineLogin->isChecked();
    FLogic.LoginState = icbLoginState->currentData().toString();
    FLogic.LoginStateName = icbLoginState->currentText();
    FLogic.ListLoginValue = icbLoginType->currentData().toString();
}

void THalvexLoginForm::SyncFromLogic()
{
    // Blocking keeps the toggled handler from running fillUserName or clearing the default-user
    // flag when the logic changes offline mode.
    const QSignalBlocker block(chbOffineLogin);
    chbOffineLogin->setChecked(FLogic.OfflineLogin);
}

void THalvexLoginForm::LogIn()
{
    // LogOut reloads the configuration without the first-load flag, so no auto-login timer starts
    // here.
    if (FLogic.LoggedIn())
        LogOut();
    SyncToLogic();
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FLogic.InternetConnected = FLogic.CheckNetStatus();
        QApplication::restoreOverrideCursor();
    }
    // The boxes are captured once, and that same input goes to the local roads and to the thread.
    const TLoginInput input = CaptureBoxes();
    const bool done = FLogic.TryLocalRoads(input);
    SyncFromLogic();
    if (done) {
        emit LoginAttemptEnded();
        return;
    }
    StartLoginThread(input);
}

bool THalvexLoginForm::LoginPending() const
{
    // This is true while an auto-login click is still waiting or a server login is running.
    return tmrAutoLogin->isActive() || LoginRunning();
}

void THalvexLoginForm::StartLoginThread(const TLoginInput &input)
{
    SetLoginStatus(true);
    // The generation is passed to LoginServer and stored on the thread to tie its result to this
    // attempt; CancelAttempt is called on cancel and in the destructor.
    const quint64 generation = FLogic.BeginAttempt();
    const bool connected = FLogic.InternetConnected;
    // The thread gets copies only: the logic's probe and the captured input.
    const THalvexLoginLogic *logic = &FLogic;
    auto *thread = new TLoginThread(
        [logic, input, generation, connected] { return logic->LoginServer(input, generation, connected); },
        this);
    thread->Sender = imgLogin;
    thread->Generation = generation;
    // The evaluation opens event loops (the post-login task, questions, windows) in which the finished
    // thread is freed: it gets its own copy of the input, and nothing of the thread is read after.
    thread->OnCompleted = [this, input](TLoginResult result) {
        FLoginThread.clear();
        SetLoginStatus(false);
        FLogic.DoAfterLoginServer(input, std::move(result));
        emit LoginAttemptEnded();
    };
    // The thread object deletes itself once it has finished.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    FLoginThread = thread;
    thread->start();
}

void THalvexLoginForm::CancelLogin()
{
    FLogic.CancelAttempt();
    // The pointer may already be null when the thread has completed and been freed.
    if (FLoginThread)
        FLoginThread->Terminate();
    FLoginThread.clear();
    SetLoginStatus(false);
    emit LoginAttemptEnded();
}

void THalvexLoginForm::LogOut()
{
    FLogic.LogOut();
    LoadLoginConfig(false);
}

void THalvexLoginForm::ReturnToLoginForm()
{
    IHalvexMainFormPort *main = HalvexMainFormPort();
    // The main window is shown again only when auto-login is checked and this window is hidden.
    if (main && chbAutoLogin->isChecked() && !isVisible())
        main->ShowForm();
}

void THalvexLoginForm::FocusUserName()
{
    if (edtUserName->isEnabled())
        edtUserName->setFocus();
}

void THalvexLoginForm::FocusPassword()
{
    edtPassword->setFocus();
}

void THalvexLoginForm::OpenRegistration(const QString &Mode, int UserID, const QString &Name)
{
    OpenUserRegistration(Mode, UserID, Name);
}

void THalvexLoginForm::RegisterClick()
{
    // QueryReplaceUserID chooses the local user that a new registration replaces; the typed name
    // goes along as the login name.
    OpenRegistration(QStringLiteral("NewUserReg"), FLogic.QueryReplaceUserID(),
                     edtUserName->text().trimmed());
}

void THalvexLoginForm::FetchPasswordClick()
{
    // The dialog is deleted when the modal run returns; if creation failed, nothing opens.
    const std::unique_ptr<TFetchPwdDialog> dialog(
        CreateHalvexObjectAs<TFetchPwdDialog>(QStringLiteral("TFetchPwdDialog"), this));
    if (dialog)
        dialog->ShowModal();
}

void THalvexLoginForm::TakeRegisteredUser(const QString &ServiceNo, const QString &Password)
{
    // Switching to the configured type clears both boxes before the new number and plain password
    // are put in.
    ChangeLoginType(HalvexSystemConfig->LoginType(), true);
    edtUserName->setText(ServiceNo);
    edtPassword->setText(Password);
}

void THalvexLoginForm::SetPasswordText(const QString &Password)
{
    edtPassword->setText(Password);
}

void THalvexLoginForm::TakeRememberedLogin(const QString &UserName, const QString &Password)
{
    // Clearing the flag means EnterSystem treats this as a normal login, clearing the password
    // unless remember is checked.
    FLogic.IsLoginByDefaultUser = false;
    edtUserName->setText(UserName);
    edtPassword->setText(Password);
}

void THalvexLoginForm::SetOfflineLoginChecked(bool Checked)
{
    chbOffineLogin->setChecked(Checked);
}

TLoginInput THalvexLoginForm::CaptureBoxes() const
{
    return FLogic.CaptureInput(edtUserName->text(), edtPassword->text());
}

bool THalvexLoginForm::RemembersPassword() const
{
    return chbRemberPwd->isChecked();
}

void THalvexLoginForm::StopAutoLogin()
{
    tmrAutoLogin->stop();
}

void THalvexLoginForm::ShowCancelButton()
{
    btnCancel->setEnabled(true);
    btnCancel->show();
}

void THalvexLoginForm::SetRegisterTexts(const QString &Notice2, const QString &Notice4)
{
    lblRegisterNotice2->setText(Notice2);
    lblRegisterNotice4->setText(Notice4);
}

void THalvexLoginForm::SetBackgroundPicture(const QPixmap &Picture)
{
    imgSkinLogin->setPixmap(Picture);
}

bool THalvexLoginForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == lblFetchPassword && lblFetchPassword->isEnabled()) {
            HalvexGuard(this, [this] { FetchPasswordClick(); });
            return true;
        }
        // The initialising notice also opens registration when clicked while enabled; clicks on
        // disabled labels go to the base filter.
        for (QLabel *label : {lblRegisterNotice2, lblRegisterNotice4, lblIniApp})
            if (watched == label && label->isEnabled()) {
                HalvexGuard(this, [this] { RegisterClick(); });
                return true;
            }
    }
    return THalvexCustomForm::eventFilter(watched, event);
}

void THalvexLoginForm::EnterSystem()
{
    // A password that is not remembered does not stay in the box for the next login.
    if (!chbRemberPwd->isChecked() && !FLogic.IsLoginByDefaultUser)
        edtPassword->clear();
    // The main window opens before the message thread starts.
    OpenMainWindow();
    StartMessageThread(); // InitBackgroundThreads
}

void THalvexLoginForm::OpenMainWindow()
{
    // The logic prepares the main form before it is shown; the login window hides afterwards.
    FLogic.InitMainForm();
    if (IHalvexMainFormPort *main = HalvexMainFormPort())
        main->ShowMainForm();
    hide();
}

bool THalvexLoginForm::CloseQuery()
{
    // When MainFormCloseModal is 1, closing exits the whole system and the close is allowed.
    // Otherwise, or with no configuration, the window only hides and refuses to close.
    if (HalvexSystemConfig && HalvexSystemConfig->MainFormCloseModal() == 1) {
        if (IHalvexMainFormPort *main = HalvexMainFormPort())
            main->SystemExit();
        return true;
    }
    hide();
    return false;
}

void THalvexLoginForm::resizeEvent(QResizeEvent *event)
{
    THalvexCustomForm::resizeEvent(event);
    // The background fills the whole window and was lowered at construction, so it stays behind
    // the controls.
    imgSkinLogin->setGeometry(rect());
}

bool THalvexLoginForm::event(QEvent *e)
{
    // A restore request is forwarded to the main window and consumed even when there is none.
    if (halvex::msg::THalvexMessage *m = halvex::msg::AsHalvexMessage(e);
        m && m->Msg == halvex::msg::WM_RESTOREREQUEST) {
        if (IHalvexMainFormPort *main = HalvexMainFormPort())
            main->RestoreRequest();
        return true;
    }
    return THalvexCustomForm::event(e);
}
