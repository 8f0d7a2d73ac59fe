/*
 * VPN account page: a carrier combo plus account, password, address and contact phone fields,
 * loaded from and saved to the system configuration. Text fields pass through ChangeNullString in
 * both directions, and the carrier is stored as its combo index.
 */
#include "framework/main/settings/frameSettingVPN.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

THalvexSettingVPNPage::THalvexSettingVPNPage(QWidget *Parent)
    : THalvexSettingPage("TabSheetVPNSetting", Parent)
{
    auto *page = new QVBoxLayout(this);
    page->addWidget(Note(QStringLiteral("说明：请正确设置当前纳税人对应的VPN账号与密码，否则不能正常登录！"),
                         this, true));
    auto *form = new QFormLayout;
    imgYYS = HalvexNamed(new QComboBox(this), "imgYYS");
    // The item data mirrors the index, but Load and Save use the index itself.
    imgYYS->addItem(QStringLiteral("中国电信"), QStringLiteral("0"));
    imgYYS->addItem(QStringLiteral("中国移动"), QStringLiteral("1"));
    imgYYS->addItem(QStringLiteral("中国联通"), QStringLiteral("2"));
    edtVPNNum = HalvexNamed(new QLineEdit(this), "edtVPNNum");
    edtVPNPassword = HalvexNamed(new QLineEdit(this), "edtVPNPassword");
    edtVPNPassword->setEchoMode(QLineEdit::Password);
    edtVPNAddress = HalvexNamed(new QLineEdit(this), "edtVPNAddress");
    edtUserPhone = HalvexNamed(new QLineEdit(this), "edtUserPhone");
    form->addRow(QString(), imgYYS);
    form->addRow(QStringLiteral("VPN账号："), edtVPNNum);
    form->addRow(QStringLiteral("VPN密码："), edtVPNPassword);
    form->addRow(QStringLiteral("VPN地址："), edtVPNAddress);
    form->addRow(QStringLiteral("联系人电话："), edtUserPhone);
    page->addLayout(form);
    page->addStretch(1);
}

void THalvexSettingVPNPage::Load(const THalvexSytemConfig &Config)
{
    const auto shown = [](const QString &Stored) {
        // false turns a stored placeholder into the shown empty text; Save passes true for the
        // reverse.
        return THalvexSytemConfig::ChangeNullString(Stored, false);
    };
    edtVPNNum->setText(shown(Config.GetTreskVPNNum()));
    edtVPNPassword->setText(shown(Config.GetTreskVPNPassword()));
    edtVPNAddress->setText(shown(Config.GetTreskVPNAddress()));
    edtUserPhone->setText(shown(Config.GetTreskUserPhone()));
    // An empty or unknown carrier shows the first one.
    bool ok = false;
    const int carrier = Config.GetTreskVPNYYS().trimmed().toInt(&ok);
    // Example: a stored " 2" trims to 2 and selects the third carrier; "7" is out of range and ""
    // fails the conversion, and both give index 0.
    imgYYS->setCurrentIndex(ok && carrier >= 0 && carrier < imgYYS->count() ? carrier : 0);
}

void THalvexSettingVPNPage::Save(THalvexSytemConfig &Config) const
{
    const auto stored = [](const QLineEdit *Edit) {
        // Text is trimmed first, so a field of only spaces is stored like an empty one.
        return THalvexSytemConfig::ChangeNullString(Edit->text().trimmed(), true);
    };
    Config.SetTreskVPNNum(stored(edtVPNNum));
    Config.SetTreskVPNPassword(stored(edtVPNPassword));
    Config.SetTreskVPNAddress(stored(edtVPNAddress));
    Config.SetTreskUserPhone(stored(edtUserPhone));
    Config.SetTreskVPNYYS(QString::number(imgYYS->currentIndex()));
}

bool THalvexSettingVPNPage::ConfirmsOnEnter(const QWidget *Focus) const
{
    // Only the contact phone field, the last in the form, qualifies.
    return Focus == edtUserPhone;
}
