/*
 * Runs the user registration wizard: it adds an agreement page and a data page to the base
 * wizard's stacked pages, fills the agreement text when the form is built and the region list on
 * the first show that finds regions, checks what was typed, sends the customer to the online user
 * service and hands the returned service number to the login view. OpenUserRegistration makes the
 * single form lazily, sets its mode and user, and calls ShowRegForm. ShowRegForm sets the page
 * flags through InitWizard, opens the data page and shows the form modally. The submit button
 * leads through btnSubmitClick to CompleteWizard, which runs BaseInfoValid, CustomerInfoValid and
 * then ComsterRegInSerV. FIsRegionInited is set only once regions have been read, so a show that
 * found none tries again next time.
 */
#include "framework/main/login/formHalvexUserRegister.h"

#include "framework/core/service/unitHalvexOnlineUser.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/login/unitLoginLogic.h"
#include "framework/main/login/unitUserWindows.h"
#include "platform/HalvexPaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>

// A QPointer turns null when the form is destroyed, so OpenUserRegistration makes a new form on
// its next call.
QPointer<THalvexUserRegisterForm> HalvexUserRegisterForm;

namespace {

// The registrar uses the same class-name string that OpenUserRegistration passes to
// CreateHalvexObjectAs.
THalvexClassRegistrar<THalvexUserRegisterForm> g_registerHalvexUserRegisterForm("THalvexUserRegisterForm");

// The caption of the error and warning boxes in this file; the success box uses its own caption.
const QString kRegisterCaption = QStringLiteral("用户注册");

// The agreement file is the installer's: UTF-8 when it is valid UTF-8, else the system's GBK.
QString readAgreement(const QString &path)
{
    QFile file(path);
    // Existence is checked before opening so that a missing file gets a message naming the file
    // and the program folder, not the open error.
    if (!file.exists())
        throw EHalvexError(QStringLiteral("注册协议文件 %1 不存在（应在程序目录 %2 中），协议页将为空。")
                               .arg(QFileInfo(path).fileName(), QFileInfo(path).absolutePath()));
    if (!file.open(QIODevice::ReadOnly))
        throw EHalvexError(QStringLiteral("无法读取文件 %1：%2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // hasError reports any invalid sequence in the whole buffer, and then all of the bytes are
    // decoded again as GBK, not only the bad part; pure ASCII is valid UTF-8 and is returned as it
    // is.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? GbkDecode(bytes) : text;
}

// A failed check: the box, the focus on the offending control.
bool refuseInput(QWidget *owner, const QString &text, QWidget *focus)
{
    // It always returns false, so each check can return this call as its failing result.
    PresentMessage(TMessageKind::Error, kRegisterCaption, text, mbsOK, owner);
    if (focus)
        focus->setFocus();
    return false;
}

} // namespace

// Inserting at kProtocolPage (0) first moves any page already in pagesMain up by one, so the data
// page inserted at kDataPage (2) comes after the first of those pages.
THalvexUserRegisterForm::THalvexUserRegisterForm(QWidget *AOwner) : THalvexWizrdForm(AOwner)
{
    setObjectName(QStringLiteral("HalvexUserRegisterForm"));
    setWindowTitle(kRegisterCaption);

    sheetUserRegProtocol = new QWidget(pagesMain);
    sheetUserRegProtocol->setObjectName(QStringLiteral("sheetUserRegProtocol"));
    auto *protocol = new QVBoxLayout(sheetUserRegProtocol);
    mmProtocol = new QPlainTextEdit(sheetUserRegProtocol);
    mmProtocol->setObjectName(QStringLiteral("mmProtocol"));
    mmProtocol->setReadOnly(true);
    btnBack = new QPushButton(QStringLiteral("已阅读"), sheetUserRegProtocol);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    protocol->addWidget(mmProtocol, 1);
    protocol->addWidget(btnBack, 0, Qt::AlignRight);
    pagesMain->insertWidget(kProtocolPage, sheetUserRegProtocol);

    sheetNsrInfo = new QWidget(pagesMain);
    sheetNsrInfo->setObjectName(QStringLiteral("sheetNsrInfo"));
    auto *form = new QFormLayout(sheetNsrInfo);
    cmbRegionNsr = new QComboBox(sheetNsrInfo);
    cmbRegionNsr->setObjectName(QStringLiteral("cmbRegionNsr"));
    edtUserNameNsr = UserLineEdit(sheetNsrInfo, "edtUserNameNsr", 20);
    edtEName = UserLineEdit(sheetNsrInfo, "edtEName", 100);
    edtLoginPwsNsr = UserLineEdit(sheetNsrInfo, "edtLoginPwsNsr", 15, true);
    edtConfirmPwsNsr = UserLineEdit(sheetNsrInfo, "edtConfirmPwsNsr", 15, true);
    edtEmailNsr = UserLineEdit(sheetNsrInfo, "edtEmailNsr", 50);
    edtMobileNsr = UserLineEdit(sheetNsrInfo, "edtMobileNsr", 20);
    // The pattern also accepts an empty box, and BaseInfoValid allows a blank mobile number.
    edtMobileNsr->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtMobileNsr));
    edtPhoneNsr = UserLineEdit(sheetNsrInfo, "edtPhoneNsr", 20);
    edtServicerENO = UserLineEdit(sheetNsrInfo, "edtServicerENO", 20);
    form->addRow(QStringLiteral("所在区域："), cmbRegionNsr);
    form->addRow(QStringLiteral("企业名称："), edtEName);
    form->addRow(QStringLiteral("姓　　名："), edtUserNameNsr);
    form->addRow(QStringLiteral("登录密码："), edtLoginPwsNsr);
    form->addRow(QStringLiteral("确认密码："), edtConfirmPwsNsr);
    form->addRow(QStringLiteral("电子邮箱："), edtEmailNsr);
    form->addRow(QStringLiteral("手机号码："), edtMobileNsr);
    form->addRow(QStringLiteral("固定电话："), edtPhoneNsr);
    form->addRow(QStringLiteral("客服工号："), edtServicerENO);
    chkRegisterLicence = new QCheckBox(QStringLiteral("同意Quessa注册协议"), sheetNsrInfo);
    chkRegisterLicence->setObjectName(QStringLiteral("chkRegisterLicence"));
    // The box starts checked, so the submit button starts enabled; the toggled connection below
    // only acts on later changes.
    chkRegisterLicence->setChecked(true);
    // The link target is never read: the linkActivated handler ignores it and only switches to the
    // agreement page.
    lblReadLicence = new QLabel(QStringLiteral("<a href=\"#\">（阅读）</a>"), sheetNsrInfo);
    lblReadLicence->setObjectName(QStringLiteral("lblReadLicence"));
    btnSubmit = new QPushButton(QStringLiteral("提交注册"), sheetNsrInfo);
    btnSubmit->setObjectName(QStringLiteral("btnSubmit"));
    auto *licence = new QHBoxLayout;
    licence->addWidget(chkRegisterLicence);
    licence->addWidget(lblReadLicence);
    licence->addStretch(1);
    licence->addWidget(btnSubmit);
    form->addRow(licence);
    pagesMain->insertWidget(kDataPage, sheetNsrInfo);

    // The wizard's own buttons are not used: each page has its own.
    btnPrev->hide();
    btnNext->hide();
    // The "read" button goes through btnSubmitClick. With the flags {1,0,1}, from page 0 it skips
    // page 1 (flag 0) and opens page 2, the data page, provided IsCompleteStep(0) is false.
    connect(btnBack, &QPushButton::clicked, this, [this] { HalvexGuard(this, [this] { btnBackClick(); }); });
    connect(btnSubmit, &QPushButton::clicked, this,
            [this] { HalvexGuard(this, [this] { btnSubmitClick(); }); });
    connect(lblReadLicence, &QLabel::linkActivated, this, [this](const QString &) { lblReadLicenceClick(); });
    // Unchecking the agreement disables submit, and checking it again enables it.
    connect(chkRegisterLicence, &QCheckBox::toggled, btnSubmit, &QPushButton::setEnabled);

    // The file name is a std::string_view, taken as Latin-1 and appended directly to
    // ProgramFolder().
    const std::string_view agreement = halvex::platform::paths::kRegProtocolFile;
    try {
        mmProtocol->setPlainText(readAgreement(
            ProgramFolder() + QString::fromLatin1(agreement.data(), qsizetype(agreement.size()))));
    } catch (const EHalvexError &e) {
        // A missing or unreadable agreement is the installation's: the box says which file, and the
        // registration goes on with an empty agreement page.
        mmProtocol->clear();
        PresentMessage(TMessageKind::Warning, kRegisterCaption, e.Message(), mbsOK, this);
    } catch (...) {
        // Any other exception also leaves the page empty; it goes to HandleBoundaryException, so
        // construction still finishes.
        mmProtocol->clear();
        HandleBoundaryException(this, std::current_exception());
    }
}

// Holds one flag per page index, where 1 means the page is shown; btnSubmitClick skips the middle
// page because its flag is 0. It always succeeds.
bool THalvexUserRegisterForm::InitWizard()
{
    Wizard_Tab_Sheets_Show = {1, 0, 1};
    return true;
}

int THalvexUserRegisterForm::ShowRegForm()
{
    try {
        // The result is reset so that an mrOk from an earlier opening cannot end this one at once.
        SetModalResult(mrNone);
        InitWizard();
        // With no page flags, the wizard completes without a window, and the result is mrOk only
        // if CompleteWizard succeeds.
        if (Wizard_Tab_Sheets_Show.empty())
            return CompleteWizard() ? mrOk : mrNone;
        pagesMain->setCurrentIndex(kDataPage);
        if (Wizard_Tab_Sheets_Show[kProtocolPage] != 1)
            btnNextClick();
        // If the steps before this one have already set mrOk, no window opens.
        if (ModalResult() != mrOk)
            ShowModal();
        return ModalResult();
    } catch (const std::exception &e) {
        // Exceptions derived from std::exception are only logged, and the caller gets mrNone.
        LogCaughtException(QStringLiteral("opening the registration"), e);
        return mrNone;
    }
}

void THalvexUserRegisterForm::showEvent(QShowEvent *event)
{
    THalvexWizrdForm::showEvent(event);
    // Opened, not restored from a minimise (that show is spontaneous): what was typed stays.
    if (!event->spontaneous())
        HalvexGuard(this, [this] { FormShow(); });
}

// When Registered is true, the company name and region are locked; FormShow always passes false.
void THalvexUserRegisterForm::RegTypeSeleted(bool Registered)
{
    edtEName->setEnabled(!Registered);
    cmbRegionNsr->setEnabled(!Registered);
}

bool THalvexUserRegisterForm::getRegion()
{
    // The list is read once for each form; an empty result leaves the flag unset so the next show
    // reads it again.
    if (FIsRegionInited)
        return true;
    // The region ID comes from the system configuration, or is empty when there is no
    // configuration.
    const std::vector<std::unique_ptr<RegionEntity>> regions =
        ReadRegions(HalvexSystemConfig ? HalvexSystemConfig->RegionID() : QString());
    if (regions.empty())
        return false;
    cmbRegionNsr->clear();
    for (const auto &region : regions)
        cmbRegionNsr->addItem(RegionListText(*region), region->ID);
    cmbRegionNsr->setCurrentIndex(0);
    FIsRegionInited = true;
    return true;
}

void THalvexUserRegisterForm::FormShow()
{
    RegTypeSeleted(false);
    if (!getRegion()) {
        PresentMessage(TMessageKind::Warning, windowTitle(),
                       QStringLiteral("连接服务器失败，暂时不能注册新用户，请稍候再试"), mbsOK, this);
        // The cancel is set from the event loop after the show has finished, not while it is still
        // running.
        QTimer::singleShot(0, this, [this] { SetModalResult(mrCancel); });
        return;
    }
    // Clearing the selection first means that in "ExistsUserReg" mode a region that findText
    // cannot match leaves no region chosen.
    cmbRegionNsr->setCurrentIndex(-1);
    // Any mode other than "ExistsUserReg" counts as a new registration. The boxes are cleared, but
    // the servicer number keeps what was typed.
    if (OperateType != QLatin1String("ExistsUserReg")) {
        for (QLineEdit *edit : {edtUserNameNsr, edtMobileNsr, edtEmailNsr, edtLoginPwsNsr, edtConfirmPwsNsr,
                                edtPhoneNsr, edtEName})
            edit->clear();
        cmbRegionNsr->setCurrentIndex(cmbRegionNsr->count() > 0 ? 0 : -1);
        pagesMain->setCurrentIndex(kDataPage);
        return;
    }
    std::unique_ptr<THalvexUserProfile> user = HalvexUserHelper->GetUserProfile(UserID);
    // An unknown user leaves the boxes as the last show left them.
    if (!user)
        return;
    edtUserNameNsr->setText(user->name);
    edtMobileNsr->setText(user->mobile);
    edtEmailNsr->setText(user->email);
    for (QLineEdit *edit : {edtLoginPwsNsr, edtConfirmPwsNsr, edtPhoneNsr})
        edit->clear();
    // The profile's region is matched against the items' display text; with no match the index is
    // -1, and BaseInfoValid later refuses the empty region.
    cmbRegionNsr->setCurrentIndex(cmbRegionNsr->findText(user->region.trimmed(), Qt::MatchExactly));
    edtEName->setText(user->company);
}

// On a page that IsCompleteStep calls final, the result becomes mrOk only if both the check and
// the completion succeed; otherwise the form stays open with its input. On any other page it moves
// to the next page whose flag is 1; if there is none, nothing happens.
void THalvexUserRegisterForm::btnSubmitClick()
{
    const int page = pagesMain->currentIndex();
    if (IsCompleteStep(page)) {
        if (CheckCompleteStep(page) && CompleteWizard())
            SetModalResult(mrOk);
        return;
    }
    for (int next = page + 1; next < int(Wizard_Tab_Sheets_Show.size()); ++next)
        if (Wizard_Tab_Sheets_Show[size_t(next)] == 1) {
            pagesMain->setCurrentIndex(next);
            return;
        }
}

void THalvexUserRegisterForm::lblReadLicenceClick()
{
    pagesMain->setCurrentIndex(kProtocolPage);
}

// The checks run in this order: region, name, password against its repeat, mobile (only when
// given), then email, which is checked even when empty. The first failure shows the helper's
// message and puts focus on its box.
bool THalvexUserRegisterForm::BaseInfoValid(THalvexUserProfile &Profile, const QString &RepeatedPassword)
{
    if (Profile.region.isEmpty())
        return refuseInput(this, QStringLiteral("请选择区域。"), cmbRegionNsr);
    if (!HalvexUserHelper->NameValid(Profile.name))
        return refuseInput(this, HalvexUserHelper->ErrorMessage(), edtUserNameNsr);
    if (!HalvexUserHelper->PasswordValid(Profile.password, RepeatedPassword))
        return refuseInput(this, HalvexUserHelper->ErrorMessage(), edtLoginPwsNsr);
    if (!Profile.mobile.isEmpty() && !HalvexUserHelper->MobileValid(Profile.mobile))
        return refuseInput(this, HalvexUserHelper->ErrorMessage(), edtMobileNsr);
    if (!HalvexUserHelper->EmailValid(Profile.email))
        return refuseInput(this, HalvexUserHelper->ErrorMessage(), edtEmailNsr);
    return true;
}

bool THalvexUserRegisterForm::CustomerInfoValid(const Customer &ACustomer)
{
    if (ACustomer.customerName.isEmpty())
        return refuseInput(this, QStringLiteral("企业名称不能为空"), edtEName);
    // CompleteWizard gives this the same region ID that BaseInfoValid has already refused when
    // empty.
    if (ACustomer.regionId.isEmpty())
        return refuseInput(this, QStringLiteral("区域不能为空"), cmbRegionNsr);
    return true;
}

bool THalvexUserRegisterForm::ComsterRegInSerV(Customer &ACustomer)
{
    // The number is cleared first, so on any failure the administrator has no service number.
    ACustomer.adminUser->userName.clear();
    std::unique_ptr<THalvexCommonXmlBean> reply;
    try {
        reply = HalvexOnlineUserHelper->registerCustomer(ACustomer);
    } catch (const std::exception &e) {
        // A thrown call leaves the reply null, and that is reported below as a failure to connect.
        LogCaughtException(QStringLiteral("registering the customer"), e);
    }
    const TItemProperty *number =
        reply ? reply->GetPropFromResponeItems(QStringLiteral("HalvexUser"), QStringLiteral("userName"))
              : nullptr;
    // Success needs a successful reply and a non-empty "userName" property of "HalvexUser". A
    // successful reply without the number is still a failure and gets ReplyFailureText's message.
    if (ReplySucceeded(reply.get()) && number && !number->GetValue().isEmpty()) {
        ACustomer.adminUser->userName = number->GetValue();
        return true;
    }
    PresentMessage(TMessageKind::Error, kRegisterCaption,
                   reply ? ReplyFailureText(reply.get(), QStringLiteral("注册失败，请稍后再试"))
                         : QStringLiteral("注册失败，连接服务器失败，请稍后再试"),
                   mbsOK, this);
    return false;
}

bool THalvexUserRegisterForm::CompleteWizard()
{
    THalvexUserProfile profile;
    // The password is read and trimmed once. The plain text is checked and later handed to the
    // login view, while the profile sent to the service carries only the digest.
    const QString password = edtLoginPwsNsr->text().trimmed();
    profile.password = password;
    profile.name = edtUserNameNsr->text().trimmed();
    profile.email = edtEmailNsr->text().trimmed();
    profile.mobile = edtMobileNsr->text().trimmed();
    profile.workPhone = edtPhoneNsr->text().trimmed();
    // With no region selected the index is -1, which gives an empty ID, and BaseInfoValid then
    // refuses it.
    const QString regionId =
        cmbRegionNsr->currentIndex() >= 0 ? cmbRegionNsr->currentData().toString() : QString();
    profile.region = regionId;
    if (!BaseInfoValid(profile, edtConfirmPwsNsr->text().trimmed()))
        return false;
    // Only the digest leaves the machine.
    profile.password = THalvexUserHelper::EncryptPassword(password);
    Customer customer;
    // Only the HalvexUser part of the profile is copied, after the digest has replaced the
    // password.
    customer.adminUser = std::make_unique<HalvexUser>(static_cast<const HalvexUser &>(profile));
    customer.regionId = regionId;
    customer.customerName = edtEName->text().trimmed();
    customer.servicerENO = edtServicerENO->text().trimmed();
    if (!CustomerInfoValid(customer) || !ComsterRegInSerV(customer))
        return false;
    profile.RegInServ = true;
    const QString serviceNo = customer.adminUser->userName;
    QString text =
        QStringLiteral("您已经成功注册服务号码：%1，\r\n您可以使用该服务号码、注册时填写的邮箱地址(%2)")
            .arg(serviceNo, profile.email);
    // The mobile number is named as a login only when one was given.
    if (!profile.mobile.isEmpty())
        text += QStringLiteral("、手机号码(") + profile.mobile + u')';
    text += QStringLiteral("登录系统。");
    PresentMessage(TMessageKind::Info, QStringLiteral("注册用户"), text, mbsOK, this);
    // Without a login view, only the message is shown.
    if (IHalvexLoginView *view = HalvexLoginView())
        view->TakeRegisteredUser(serviceNo, password);
    return true;
}

int OpenUserRegistration(const QString &Mode, int UserID, const QString &LoginName)
{
    // The form is made on the first call, or again after the old one was destroyed; if it cannot
    // be made, the result is mrNone.
    if (!HalvexUserRegisterForm)
        HalvexUserRegisterForm =
            CreateHalvexObjectAs<THalvexUserRegisterForm>(QStringLiteral("THalvexUserRegisterForm"));
    if (!HalvexUserRegisterForm)
        return mrNone;
    // These are set before ShowRegForm because FormShow reads OperateType and UserID while the
    // form is shown.
    HalvexUserRegisterForm->OperateType = Mode;
    HalvexUserRegisterForm->UserID = UserID;
    HalvexUserRegisterForm->LoginName = LoginName;
    return HalvexUserRegisterForm->ShowRegForm();
}
