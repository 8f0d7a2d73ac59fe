#pragma once

#include "framework/core/ui/dlgHalvexCustom.h"
#include "framework/main/HalvexMainExport.h"

#include <memory>

class QLineEdit;
class THalvexCommonXmlBean;

// "取回密码": asks the service to mail a new password to the user's e-mail address.
class HALVEX_MAIN_EXPORT TFetchPwdDialog : public THalvexCustomDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TFetchPwdDialog(QWidget *AOwner = nullptr);
    ~TFetchPwdDialog() override;

    // The reply of the last call.
    const THalvexCommonXmlBean *RespXmlBean() const { return FRespXmlBean.get(); }

    QLineEdit *edtEmail = nullptr;
    QLineEdit *edtMobile = nullptr;

protected:
    void btnOKClick() override;
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<THalvexCommonXmlBean> FRespXmlBean;
};
