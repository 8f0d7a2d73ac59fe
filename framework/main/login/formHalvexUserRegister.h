#pragma once

#include "framework/core/ui/formHalvexWizard.h"
#include "framework/main/HalvexMainExport.h"

#include <QPointer>

class Customer;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class THalvexUserProfile;

// Registers a new customer with its administrator on the security service and hands the new service
// number to the login window. Pages: the agreement, the base's welcome page (passed over), the data.
class HALVEX_MAIN_EXPORT THalvexUserRegisterForm : public THalvexWizrdForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexUserRegisterForm(QWidget *AOwner = nullptr);

    // "NewUserReg" or "ExistsUserReg".
    QString OperateType;
    QString LoginName;
    // The local user to prefill from ("ExistsUserReg"), or the one a new registration replaces.
    int UserID = -1;

    int ShowRegForm();
    bool getRegion();
    bool BaseInfoValid(THalvexUserProfile &Profile, const QString &RepeatedPassword);
    bool CustomerInfoValid(const Customer &ACustomer);
    bool ComsterRegInSerV(Customer &ACustomer);
    void RegTypeSeleted(bool Registered);
    void btnSubmitClick();
    void btnBackClick() { btnSubmitClick(); }
    void lblReadLicenceClick();

    // The page index of the data page and of the agreement.
    static constexpr int kProtocolPage = 0;
    static constexpr int kDataPage = 2;

protected:
    bool InitWizard() override;
    bool CompleteWizard() override;
    void showEvent(QShowEvent *event) override;

private:
    // Controls; their object names are the design's names.
    QWidget *sheetUserRegProtocol = nullptr;
    QWidget *sheetNsrInfo = nullptr;
    QPlainTextEdit *mmProtocol = nullptr;
    QPushButton *btnBack = nullptr;
    QComboBox *cmbRegionNsr = nullptr;
    QLineEdit *edtUserNameNsr = nullptr;
    QLineEdit *edtEName = nullptr;
    QLineEdit *edtLoginPwsNsr = nullptr;
    QLineEdit *edtConfirmPwsNsr = nullptr;
    QLineEdit *edtEmailNsr = nullptr;
    QLineEdit *edtMobileNsr = nullptr;
    QLineEdit *edtPhoneNsr = nullptr;
    QLineEdit *edtServicerENO = nullptr;
    QCheckBox *chkRegisterLicence = nullptr;
    QLabel *lblReadLicence = nullptr;
    QPushButton *btnSubmit = nullptr;

    void FormShow();
    bool FIsRegionInited = false;
};

// Made on first use by whoever opens it.
extern HALVEX_MAIN_EXPORT QPointer<THalvexUserRegisterForm> HalvexUserRegisterForm;

// Opens the registration wizard (made on first use) in a mode, with the user to prefill from or to
// replace; its modal result.
HALVEX_MAIN_EXPORT int OpenUserRegistration(const QString &Mode, int UserID, const QString &LoginName);
