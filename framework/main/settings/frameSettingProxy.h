#pragma once

#include "framework/main/settings/frameSettingPage.h"
#include "framework/main/settings/unitConnectionChecks.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class THalvexSytemConfig;

// The proxy: type, address, port and the credentials, with a connection test. Types "0" (none) and "5"
// (the system's setting) close and clear the address and the credentials.
class HALVEX_MAIN_EXPORT THalvexSettingProxyPage : public THalvexSettingPage
{
    Q_OBJECT
public:
    explicit THalvexSettingProxyPage(QWidget *Parent = nullptr);

    void Load(const THalvexSytemConfig &Config);
    void Save(THalvexSytemConfig &Config) const;
    // The message of the first field that is missing, empty when the page validates.
    QString ValidationError() const;
    // What the connection test needs, read in the main thread.
    TProxyTestSettings TestSettings() const;

signals:
    // "测试连接" clicked.
    void TestRequested();

private:
    void cbConnectTypePropertiesChange();
    void cbNeedPswPropertiesChange();
    void UpdateTestButton();

    QComboBox *cbConnectType = nullptr;
    QLineEdit *edtConnectAddr = nullptr, *edtConnectPort = nullptr, *edtConnectUser = nullptr,
              *edtConnectPsw = nullptr;
    QCheckBox *cbNeedPsw = nullptr, *cbSSLCon = nullptr;
    QPushButton *btnTestProxy = nullptr;
};
