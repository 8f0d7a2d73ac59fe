#pragma once

#include "framework/main/settings/frameSettingPage.h"

class QComboBox;
class QLineEdit;
class THalvexSytemConfig;

// The VPN account of the online-invoice edition: carrier, account, password, address and the contact's
// phone. A stored "nil" shows as empty and an empty field is stored as "nil".
class HALVEX_MAIN_EXPORT THalvexSettingVPNPage : public THalvexSettingPage
{
    Q_OBJECT
public:
    explicit THalvexSettingVPNPage(QWidget *Parent = nullptr);

    void Load(const THalvexSytemConfig &Config);
    void Save(THalvexSytemConfig &Config) const;
    // Enter in the last field acts as the dialog's OK.
    bool ConfirmsOnEnter(const QWidget *Focus) const;

private:
    QComboBox *imgYYS = nullptr;
    QLineEdit *edtVPNNum = nullptr, *edtVPNPassword = nullptr, *edtVPNAddress = nullptr,
              *edtUserPhone = nullptr;
};
