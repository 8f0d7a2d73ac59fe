#pragma once

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/main/HalvexMainExport.h"

#include <memory>

class HalvexUser;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;
class THalvexUserProfile;

// "用户资料": the current user's profile, its region and industry, and a password change. The service's
// record of a user registered there is shown and saved; an offline session only reads. A saved profile
// asks the main window (its port) to show the presence again.
class HALVEX_MAIN_EXPORT THalvexUserInfoForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexUserInfoForm(QWidget *AOwner = nullptr);
    ~THalvexUserInfoForm() override;

    bool GetRegion();
    QString GetRegionName(const QString &RegionName);
    bool GetIndustry();
    QString GetIndustryName(const QString &IndustryLabel) const;
    void LoadProfile();
    bool SaveProfile();
    bool SaveUserInServer(THalvexUserProfile &Profile);
    virtual bool ModifyUserPwdInServer(const QString &LoginName, const QString &OldDigest,
                                       const QString &NewDigest);
    // Asked before the local password changes; agrees here.
    virtual bool DoBeforeChangePassword(const QString &LoginName, const QString &OldPassword,
                                        const QString &NewPassword);

    void btnOKClick();
    void btnApplyClick();
    void btnCodeButtonClick();
    void imgLogoClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    virtual void FormShow();
    // Only the confirm button and the page shown: cancel, apply and the page buttons hidden.
    void ShowConfirmOnly();

private:
    // The widgets, each named as its field (tests find them by name).
    QStackedWidget *pcUserInfo = nullptr;
    QWidget *grpBaseInfo = nullptr;
    QWidget *grpOtherInfo = nullptr;
    QWidget *grpPassword = nullptr;
    QLabel *cxNumberLabel = nullptr;
    QLineEdit *edtName = nullptr;
    QLineEdit *edtCompanyName = nullptr;
    QLineEdit *edtEmail = nullptr;
    QLineEdit *edtCellPhone = nullptr;
    QLineEdit *edtPhone = nullptr;
    QLabel *edtRegion = nullptr;
    QRadioButton *rbMale = nullptr;
    QRadioButton *rbFemale = nullptr;
    QDateEdit *edtBirthday = nullptr;
    QComboBox *ProfessionCombox = nullptr;
    QLineEdit *edtAdrees = nullptr;
    QLineEdit *PostNumber = nullptr;
    QLineEdit *FaxNumber = nullptr;
    QLineEdit *edtOldPassword = nullptr;
    QLineEdit *edtPassword1 = nullptr;
    QLineEdit *edtPassword2 = nullptr;
    QPushButton *btnCodeButton = nullptr;
    QPushButton *btnBaseInfo = nullptr;
    QPushButton *btnOtherInfo = nullptr;
    QPushButton *btnPassword = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnApply = nullptr;
    QLabel *imgLogo = nullptr;
    QTimer *tmrClose = nullptr;

    // The service's record of the current user (read once per showing); null offline or without one.
    const HalvexUser *ServiceUser();
    void ShowPage(QWidget *Page, QWidget *Focus = nullptr);
    QWidget *BuildBasePage();
    QWidget *BuildOtherPage();
    QWidget *BuildPasswordPage();
    void ConnectHandlers();

    bool FIsRegionInited = false;
    // A birthday was read from a record or picked by the user (else none is sent).
    bool FBirthdayKnown = false;
    bool FServiceUserRead = false;
    std::unique_ptr<HalvexUser> FServiceUser;
};
