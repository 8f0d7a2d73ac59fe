/*
 * Shows and edits the logged-in user's profile across three stacked pages: base details, more
 * details and password. Every opening runs FormShow, which fills the industry list, the region
 * label and the fields. The service's record is preferred, and the local profile is the fallback.
 * ServiceUser fetches that record at most once per opening. Saving validates the base fields,
 * sends the whole profile to the service, and writes it locally only after the service accepts it.
 * A session with no current user gets a deferred warning, after which the window closes.
 */
#include "framework/main/profile/formHalvexUserInfo.h"

#include "framework/core/service/unitHalvexOnlineUser.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexMisc.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/login/unitUserWindows.h"
#include "framework/main/unitMainFormPort.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Registers the form under its class name so it can be created by that name.
THalvexClassRegistrar<THalvexUserInfoForm> g_registerHalvexUserInfoForm("THalvexUserInfoForm");

// One caption is shared by every warning that refuses a save.
const QString kSaveCaption = QStringLiteral("保存用户信息");

QPushButton *button(QWidget *parent, const QString &text, const char *name)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

THalvexUserInfoForm::THalvexUserInfoForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setWindowTitle(QStringLiteral("用户资料"));
    auto *outer = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    // The logo has a fixed 48 by 48 size and scales any picture into it. Clicks reach imgLogoClick
    // through the event filter installed below.
    imgLogo->setFixedSize(48, 48);
    imgLogo->setScaledContents(true);
    imgLogo->setCursor(Qt::PointingHandCursor);
    imgLogo->installEventFilter(this);
    top->addWidget(imgLogo);
    btnBaseInfo = button(this, QStringLiteral("基本资料"), "btnBaseInfo");
    btnOtherInfo = button(this, QStringLiteral("更多资料"), "btnOtherInfo");
    btnPassword = button(this, QStringLiteral("登录密码"), "btnPassword");
    for (QPushButton *b : {btnBaseInfo, btnOtherInfo, btnPassword})
        top->addWidget(b);
    top->addStretch(1);
    outer->addLayout(top);

    pcUserInfo = new QStackedWidget(this);
    pcUserInfo->setObjectName(QStringLiteral("pcUserInfo"));
    outer->addWidget(pcUserInfo, 1);
    // The pages are selected by widget, not by index, and each one is parented to pcUserInfo. They
    // must therefore be built after the stack exists.
    pcUserInfo->addWidget(BuildBasePage());
    pcUserInfo->addWidget(BuildOtherPage());
    pcUserInfo->addWidget(BuildPasswordPage());

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnOK = button(this, QStringLiteral("确认"), "btnOK");
    btnCancel = button(this, QStringLiteral("取消"), "btnCancel");
    btnApply = button(this, QStringLiteral("应用"), "btnApply");
    for (QPushButton *b : {btnOK, btnCancel, btnApply})
        bottom->addWidget(b);
    outer->addLayout(bottom);
    SetCancelButton(btnCancel);

    // The timer is started from FormShow. Its timeout runs from the event loop after the show
    // event returns, so the warning and close happen outside showEvent.
    tmrClose = new QTimer(this);
    tmrClose->setObjectName(QStringLiteral("tmrClose"));
    tmrClose->setInterval(100);
    ConnectHandlers();
}

QWidget *THalvexUserInfoForm::BuildBasePage()
{
    grpBaseInfo = new QWidget(pcUserInfo);
    grpBaseInfo->setObjectName(QStringLiteral("grpBaseInfo"));
    auto *base = new QFormLayout(grpBaseInfo);
    base->addRow(new QLabel(QStringLiteral("基本信息"), grpBaseInfo));
    cxNumberLabel = new QLabel(grpBaseInfo);
    cxNumberLabel->setObjectName(QStringLiteral("cxNumberLabel"));
    edtName = UserLineEdit(grpBaseInfo, "edtName", 20);
    edtCompanyName = UserLineEdit(grpBaseInfo, "edtCompanyName", 50);
    edtEmail = UserLineEdit(grpBaseInfo, "edtEmail", 50);
    edtCellPhone = UserLineEdit(grpBaseInfo, "edtCellPhone", 11);
    edtPhone = UserLineEdit(grpBaseInfo, "edtPhone", 20);
    // The region is a read-only label. GetRegion fills it with a region name, and SaveProfile maps
    // that name back to an id.
    edtRegion = new QLabel(grpBaseInfo);
    edtRegion->setObjectName(QStringLiteral("edtRegion"));
    base->addRow(QStringLiteral("服务号码："), cxNumberLabel);
    base->addRow(QStringLiteral("姓　　名："), edtName);
    base->addRow(QStringLiteral("公司名称："), edtCompanyName);
    base->addRow(QStringLiteral("电子邮箱："), edtEmail);
    base->addRow(QStringLiteral("手机号码："), edtCellPhone);
    base->addRow(QStringLiteral("工作电话："), edtPhone);
    base->addRow(QStringLiteral("所在区域："), edtRegion);
    return grpBaseInfo;
}

QWidget *THalvexUserInfoForm::BuildOtherPage()
{
    grpOtherInfo = new QWidget(pcUserInfo);
    grpOtherInfo->setObjectName(QStringLiteral("grpOtherInfo"));
    auto *other = new QFormLayout(grpOtherInfo);
    other->addRow(new QLabel(QStringLiteral("更多资料"), grpOtherInfo));
    rbMale = new QRadioButton(QStringLiteral("男"), grpOtherInfo);
    rbMale->setObjectName(QStringLiteral("rbMale"));
    rbFemale = new QRadioButton(QStringLiteral("女"), grpOtherInfo);
    rbFemale->setObjectName(QStringLiteral("rbFemale"));
    // Male is the default. LoadProfile switches to female only for gender 1.
    rbMale->setChecked(true);
    auto *gender = new QHBoxLayout;
    gender->addWidget(rbMale);
    gender->addWidget(rbFemale);
    other->addRow(QStringLiteral("性　　别："), gender);
    edtBirthday = new QDateEdit(grpOtherInfo);
    edtBirthday->setObjectName(QStringLiteral("edtBirthday"));
    edtBirthday->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    ProfessionCombox = new QComboBox(grpOtherInfo);
    ProfessionCombox->setObjectName(QStringLiteral("ProfessionCombox"));
    edtAdrees = UserLineEdit(grpOtherInfo, "edtAdrees", 200);
    PostNumber = UserLineEdit(grpOtherInfo, "PostNumber", 6);
    FaxNumber = UserLineEdit(grpOtherInfo, "FaxNumber", 20);
    other->addRow(QStringLiteral("出生日期："), edtBirthday);
    other->addRow(QStringLiteral("所属行业："), ProfessionCombox);
    other->addRow(QStringLiteral("联系地址："), edtAdrees);
    other->addRow(QStringLiteral("邮政编码："), PostNumber);
    other->addRow(QStringLiteral("传　　真："), FaxNumber);
    return grpOtherInfo;
}

QWidget *THalvexUserInfoForm::BuildPasswordPage()
{
    grpPassword = new QWidget(pcUserInfo);
    grpPassword->setObjectName(QStringLiteral("grpPassword"));
    auto *password = new QFormLayout(grpPassword);
    password->addRow(new QLabel(QStringLiteral("修改密码"), grpPassword));
    edtOldPassword = UserLineEdit(grpPassword, "edtOldPassword", 20, true);
    edtPassword1 = UserLineEdit(grpPassword, "edtPassword1", 20, true);
    edtPassword2 = UserLineEdit(grpPassword, "edtPassword2", 20, true);
    btnCodeButton = button(grpPassword, QStringLiteral("修改密码"), "btnCodeButton");
    password->addRow(QStringLiteral("旧 密 码："), edtOldPassword);
    password->addRow(QStringLiteral("新 密 码："), edtPassword1);
    password->addRow(QStringLiteral("确认密码："), edtPassword2);
    password->addRow(btnCodeButton);
    return grpPassword;
}

void THalvexUserInfoForm::ConnectHandlers()
{
    connect(tmrClose, &QTimer::timeout, this, [this] {
        // Stopping the timer first makes it fire once per opening.
        tmrClose->stop();
        PresentMessage(TMessageKind::Warning, QStringLiteral("提示"),
                       QStringLiteral("非注册用户无法查看基本资料！"), mbsOK, this);
        SetModalResult(mrCancel);
        close();
    });
    // Only a date the user picked, or one read from a record, is a birthday to send.
    connect(edtBirthday, &QDateEdit::dateChanged, this, [this] { FBirthdayKnown = true; });
    // The page buttons only switch pages; edits on the other pages are kept.
    connect(btnBaseInfo, &QPushButton::clicked, this, [this] { ShowPage(grpBaseInfo); });
    connect(btnOtherInfo, &QPushButton::clicked, this, [this] { ShowPage(grpOtherInfo); });
    connect(btnPassword, &QPushButton::clicked, this, [this] { ShowPage(grpPassword); });
    connect(btnOK, &QPushButton::clicked, this, [this] { HalvexGuard(this, [this] { btnOKClick(); }); });
    connect(btnApply, &QPushButton::clicked, this,
            [this] { HalvexGuard(this, [this] { btnApplyClick(); }); });
    // Cancel sets the result without saving anything.
    connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(btnCodeButton, &QPushButton::clicked, this,
            [this] { HalvexGuard(this, [this] { btnCodeButtonClick(); }); });
}

THalvexUserInfoForm::~THalvexUserInfoForm() = default;

void THalvexUserInfoForm::ShowConfirmOnly()
{
    // Only OK remains, and with the page buttons gone only the current page can be seen.
    for (QWidget *w :
         std::initializer_list<QWidget *>{btnCancel, btnApply, btnBaseInfo, btnOtherInfo, btnPassword})
        w->hide();
}

void THalvexUserInfoForm::ShowPage(QWidget *Page, QWidget *Focus)
{
    pcUserInfo->setCurrentWidget(Page);
    // The focus widget is optional; SaveProfile passes the field it refused.
    if (Focus)
        Focus->setFocus();
}

void THalvexUserInfoForm::showEvent(QShowEvent *event)
{
    THalvexCustomForm::showEvent(event);
    // Opened, not restored from a minimise: the edits in progress stay.
    if (!event->spontaneous())
        HalvexGuard(this, [this] { FormShow(); });
}

void THalvexUserInfoForm::FormShow()
{
    // The cached service record is dropped, so each opening reads it afresh.
    FServiceUserRead = false;
    FServiceUser.reset();
    // -1 means no user is logged in. The timer then warns and closes the window, and nothing is
    // loaded.
    if (HalvexGlobals->CurrentUser == -1) {
        tmrClose->start();
        return;
    }
    const bool offline = HalvexGlobals->OfflineLogin;
    // An offline session can look but not save or change the password, and only the base page
    // stays reachable.
    for (QWidget *w : std::initializer_list<QWidget *>{btnOK, btnApply, btnCodeButton})
        w->setEnabled(!offline);
    btnOtherInfo->setVisible(!offline);
    btnPassword->setVisible(!offline);
    if (offline)
        PresentMessage(TMessageKind::Warning, QStringLiteral("提示"),
                       QStringLiteral("离线登录状态下只能查看基本资料！"), mbsOK, this);
    {
        // Lowering the maximum can clamp the current date and emit dateChanged. The blocker keeps
        // that from marking the birthday as known.
        const QSignalBlocker blocker(edtBirthday);
        edtBirthday->setMaximumDate(CoreNow().date());
    }
    FBirthdayKnown = false;
    // A failure in LoadProfile is logged on its own. A failure in the industries or regions skips
    // LoadProfile. In either case the base page is shown.
    try {
        GetIndustry();
        GetRegion();
        try {
            LoadProfile();
        } catch (const std::exception &e) {
            LogCaughtException(QStringLiteral("showing the user profile"), e);
        }
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("reading the industries and regions"), e);
    }
    ShowPage(grpBaseInfo);
}

const HalvexUser *THalvexUserInfoForm::ServiceUser()
{
    // An offline session reads nothing from the service.
    if (!FServiceUserRead && !HalvexGlobals->OfflineLogin && HalvexOnlineUserHelper) {
        // The flag is set before the request, so a missing or failed record is not requested again
        // during this opening.
        FServiceUserRead = true;
        if (std::unique_ptr<THalvexUserProfile> local =
                HalvexUserHelper->GetUserProfile(HalvexGlobals->CurrentUser))
            FServiceUser = HalvexOnlineUserHelper->GetUserInfo(local->userName, local->password);
    }
    // The result is null when offline, when the online helper is absent, or when there is no local
    // profile or service record.
    return FServiceUser.get();
}

bool THalvexUserInfoForm::GetIndustry()
{
    ProfessionCombox->clear();
    // The combo items are ordered by code, because QMap iterates by key. Each item shows the name
    // and stores the code as data.
    const QMap<QString, QString> industries =
        HalvexMiscHelper->PrepareCodeTable(QStringLiteral("HALVEX.INDUSTRY"));
    for (auto it = industries.cbegin(); it != industries.cend(); ++it)
        ProfessionCombox->addItem(it.value(), it.key());
    const HalvexUser *service = ServiceUser();
    // findData gives -1 for a code the table lacks, and -1 leaves no item selected.
    ProfessionCombox->setCurrentIndex(service ? ProfessionCombox->findData(service->industry) : -1);
    return true;
}

QString THalvexUserInfoForm::GetIndustryName(const QString &IndustryLabel) const
{
    // This turns a shown industry name back into its code. When the name is not in the list, for
    // example with no selection, the result is empty.
    const int index = ProfessionCombox->findText(IndustryLabel, Qt::MatchExactly);
    return index < 0 ? QString() : ProfessionCombox->itemData(index).toString();
}

bool THalvexUserInfoForm::GetRegion()
{
    std::unique_ptr<THalvexUserProfile> local = HalvexUserHelper->GetUserProfile(HalvexGlobals->CurrentUser);
    // The local profile's region id wins, and the service record is read only when that id is
    // empty.
    QString root = local ? local->region : QString();
    if (root.isEmpty()) {
        const HalvexUser *service = ServiceUser();
        root = service ? service->region : QString();
    }
    // Offline, or with no region id, the label keeps its previous text and false is returned.
    if (root.isEmpty() || HalvexGlobals->OfflineLogin)
        return false;
    const std::vector<std::unique_ptr<RegionEntity>> regions = ReadRegions(root);
    if (regions.empty())
        return false;
    FIsRegionInited = true;
    // Only the entry whose id equals the profile's region sets the label.
    for (const auto &region : regions)
        if (region->ID == root)
            edtRegion->setText(region->NAME);
    return true;
}

QString THalvexUserInfoForm::GetRegionName(const QString &RegionName)
{
    // The region list comes from the configured region id. The first entry whose name matches
    // gives the id, and an empty string means no match.
    for (const auto &region : ReadRegions(HalvexSystemConfig->RegionID()))
        if (region->NAME == RegionName)
            return region->ID;
    return QString();
}

void THalvexUserInfoForm::LoadProfile()
{
    std::unique_ptr<THalvexUserProfile> local = HalvexUserHelper->GetUserProfile(HalvexGlobals->CurrentUser);
    const HalvexUser *user = ServiceUser();
    // The service record wins. The local profile is used only when the service gives nothing.
    if (!user)
        user = local.get();
    if (!user)
        return;
    edtCompanyName->setText(user->company);
    cxNumberLabel->setText(user->userName);
    edtName->setText(user->name);
    edtEmail->setText(user->email);
    edtPhone->setText(user->workPhone);
    edtCellPhone->setText(user->mobile);
    edtAdrees->setText(user->address);
    PostNumber->setText(user->postCode);
    FaxNumber->setText(user->fax);
    (user->gender == 1 ? rbFemale : rbMale)->setChecked(true);
    // A missing or invalid birthday leaves the date box and FBirthdayKnown as FormShow set them.
    if (user->birthday && user->birthday->isValid()) {
        edtBirthday->setDate(user->birthday->date());
        FBirthdayKnown = true;
    }
    // The password fields are emptied only when a record was found.
    for (QLineEdit *edit : {edtOldPassword, edtPassword1, edtPassword2})
        edit->clear();
}

bool THalvexUserInfoForm::SaveProfile()
{
    std::unique_ptr<THalvexUserProfile> profile =
        HalvexUserHelper->GetUserProfile(HalvexGlobals->CurrentUser);
    // Without a local profile, nothing is validated or sent.
    if (!profile)
        return false;
    // The lambda returns false so that each failed check can end with a single return.
    auto refuse = [this](const QString &text, QLineEdit *focus) {
        PresentMessage(TMessageKind::Warning, kSaveCaption, text, mbsOK, this);
        ShowPage(grpBaseInfo, focus);
        return false;
    };
    // Checks run in this order: company and email not empty, then name, email and mobile validity.
    // The first failure warns, shows the base page and focuses that field.
    profile->name = edtName->text();
    if (edtCompanyName->text().isEmpty())
        return refuse(QStringLiteral("公司名称不能为空!"), edtCompanyName);
    if (edtEmail->text().isEmpty())
        return refuse(QStringLiteral("电子邮箱不能为空!"), edtEmail);
    if (!HalvexUserHelper->NameValid(profile->name))
        return refuse(HalvexUserHelper->ErrorMessage(), edtName);
    profile->email = edtEmail->text().trimmed();
    if (!HalvexUserHelper->EmailValid(profile->email))
        return refuse(HalvexUserHelper->ErrorMessage(), edtEmail);
    profile->mobile = edtCellPhone->text().trimmed();
    // An empty mobile number is allowed; only a given number is validated.
    if (!profile->mobile.isEmpty() && !HalvexUserHelper->MobileValid(profile->mobile))
        return refuse(HalvexUserHelper->ErrorMessage(), edtCellPhone);
    profile->workPhone = edtPhone->text().trimmed();
    profile->gender = rbFemale->isChecked() ? 1 : 0;
    profile->address = edtAdrees->text();
    profile->fax = FaxNumber->text();
    profile->postCode = PostNumber->text();
    // The label's region name is turned back into an id, and it becomes empty when the name is not
    // found.
    profile->region = GetRegionName(edtRegion->text());
    // A birthday never set is not invented from the box's default date.
    if (FBirthdayKnown)
        profile->birthday = QDateTime(edtBirthday->date(), QTime(0, 0));
    // An industry the code table does not list keeps the service's stored code.
    const QString industry = GetIndustryName(ProfessionCombox->currentText());
    if (!industry.isEmpty())
        profile->industry = industry;
    else if (const HalvexUser *service = ServiceUser())
        profile->industry = service->industry;
    profile->company = edtCompanyName->text();
    // The local store is updated only after the service has accepted the change.
    if (!SaveUserInServer(*profile))
        return false;
    HalvexUserHelper->UpdateUserProfile(profile->userId, *profile);
    HalvexUserHelper->SetCurrentUserProfile(nullptr);
    // The service-brand window shows the presence again with the new name.
    if (IHalvexMainFormPort *main = HalvexMainFormPort())
        main->OnPresenceChanged(HalvexGlobals->LoginState);
    return true;
}

bool THalvexUserInfoForm::SaveUserInServer(THalvexUserProfile &Profile)
{
    // A user the service does not know is never saved.
    if (!Profile.RegInServ || !HalvexOnlineUserHelper)
        return false;
    std::unique_ptr<THalvexCommonXmlBean> reply = HalvexOnlineUserHelper->ModifyUser(Profile);
    // On failure the reply's own text is shown, or the default text when the reply gives none.
    if (ReplySucceeded(reply.get()))
        return true;
    ShowInfo(ReplyFailureText(reply.get(), QStringLiteral("修改用户信息错误!")), this);
    return false;
}

void THalvexUserInfoForm::btnOKClick()
{
    // A failed save keeps the window open; the reason has already been shown.
    if (!SaveProfile())
        return;
    PresentMessage(TMessageKind::Info, QStringLiteral("用户信息"), QStringLiteral("保存用户信息成功。"),
                   mbsOK, this);
    SetModalResult(mrOk);
    close();
}

void THalvexUserInfoForm::btnApplyClick()
{
    // Apply saves the profile and leaves the window open.
    if (SaveProfile())
        PresentMessage(TMessageKind::Info, QStringLiteral("用户信息应用"), QStringLiteral("用户信息成功应用"),
                       mbsOK, this);
}

bool THalvexUserInfoForm::ModifyUserPwdInServer(const QString &LoginName, const QString &OldDigest,
                                                const QString &NewDigest)
{
    // The first argument is passed as an empty string.
    return ModifyPasswordInServer(this, QString(), LoginName, OldDigest, NewDigest);
}

bool THalvexUserInfoForm::DoBeforeChangePassword(const QString &, const QString &, const QString &)
{
    // This always lets a password change go ahead.
    return true;
}

void THalvexUserInfoForm::btnCodeButtonClick()
{
    // The change is read from the three password edits and then run.
    TPasswordChange change = PasswordChangeOf(*this, edtOldPassword, edtPassword1, edtPassword2);
    RunPasswordChange(this, change);
}

void THalvexUserInfoForm::imgLogoClick()
{
    // The dialog is created by its registered name and owned here, so it is freed when this method
    // returns.
    std::unique_ptr<QDialog> dialog(
        CreateHalvexObjectAs<QDialog>(QStringLiteral("TCustomLogoManagerDlg"), this));
    if (!dialog) {
        ShowWarning(QStringLiteral("标志管理窗口没有注册。"), this);
        return;
    }
    if (dialog->exec() != QDialog::Accepted)
        return;
    // The chosen file is read from the dialog's logoFileName property after it is accepted.
    const QString file = dialog->property("logoFileName").toString();
    if (file.isEmpty())
        return;
    const QPixmap picture(file);
    if (picture.isNull())
        return;
    imgLogo->setPixmap(picture);
    // Only the file name is stored, without its folder. For example, "/pics/logo.png" is saved as
    // "logo.png".
    HalvexSystemConfig->SetLogoFileName(QFileInfo(file).fileName());
}

bool THalvexUserInfoForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == imgLogo && event->type() == QEvent::MouseButtonRelease) {
        HalvexGuard(this, [this] { imgLogoClick(); });
        // Returning true stops the label from handling the release any further.
        return true;
    }
    return THalvexCustomForm::eventFilter(watched, event);
}
