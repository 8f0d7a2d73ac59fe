/*
 * Proxy settings page: a combo of six proxy types, address, port, credentials and a test button,
 * laid out in a form. The type combo and the authentication check decide which fields are enabled,
 * and closing them clears them. Load and Save move the fields to and from the system
 * configuration, ValidationError checks them before Apply, and TestSettings copies them for the
 * worker that runs the test when TestRequested fires.
 */
#include "framework/main/settings/frameSettingProxy.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

const QStringList &ConnectTypes()
{
    // The index is the stored proxy type: 0 none, 1 to 4 the Socks4, Socks4a, Socks5 and HTTP
    // proxies, 5 the browser's setting; ProxyTypeTakesAddress and PageProxy rely on this order.
    static const QStringList types{QStringLiteral("不使用代理"),      QStringLiteral("使用Socks4代理"),
                                   QStringLiteral("使用Socks4a代理"), QStringLiteral("使用Socks5代理"),
                                   QStringLiteral("使用HTTP代理"),    QStringLiteral("使用浏览器设置")};
    return types;
}

} // namespace

THalvexSettingProxyPage::THalvexSettingProxyPage(QWidget *Parent)
    : THalvexSettingPage("TabSheetNetwork", Parent)
{
    auto *page = new QVBoxLayout(this);
    page->addWidget(
        Note(QStringLiteral("说明：通过代理服务器上网的请正确设置代理服务器地址，不使用代理服务器的无需设置"),
             this));
    auto *form = new QFormLayout;
    cbConnectType = HalvexNamed(new QComboBox(this), "cbConnectType");
    cbConnectType->addItems(ConnectTypes());
    edtConnectAddr = HalvexNamed(new QLineEdit(this), "edtConnectAddr");
    edtConnectPort = HalvexNamed(new QLineEdit(this), "edtConnectPort");
    // Only digits can be typed, but an empty port still passes here and is caught by
    // ValidationError.
    edtConnectPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtConnectPort));
    cbNeedPsw = HalvexNamed(new QCheckBox(QStringLiteral("需验证"), this), "cbNeedPsw");
    edtConnectUser = HalvexNamed(new QLineEdit(this), "edtConnectUser");
    edtConnectPsw = HalvexNamed(new QLineEdit(this), "edtConnectPsw");
    edtConnectPsw->setEchoMode(QLineEdit::Password);
    cbSSLCon = HalvexNamed(new QCheckBox(QStringLiteral("使用SSL安全连接"), this), "cbSSLCon");
    btnTestProxy = HalvexNamed(new QPushButton(QStringLiteral("测试连接"), this), "btnTestProxy");
    form->addRow(QString(), cbConnectType);
    form->addRow(QStringLiteral("地址:"), edtConnectAddr);
    form->addRow(QStringLiteral("端口:"), edtConnectPort);
    form->addRow(QString(), cbNeedPsw);
    form->addRow(QStringLiteral("用户:"), edtConnectUser);
    form->addRow(QStringLiteral("密码:"), edtConnectPsw);
    form->addRow(QString(), cbSSLCon);
    form->addRow(QString(), btnTestProxy);
    page->addLayout(form);
    page->addStretch(1);

    // These signals also fire on programmatic changes, so Load and the type handler keep the
    // enabled fields and the test button in step.
    connect(cbConnectType, &QComboBox::currentIndexChanged, this,
            [this] { cbConnectTypePropertiesChange(); });
    connect(cbNeedPsw, &QCheckBox::toggled, this, [this] { cbNeedPswPropertiesChange(); });
    connect(edtConnectAddr, &QLineEdit::textChanged, this, [this] { UpdateTestButton(); });
    connect(edtConnectPort, &QLineEdit::textChanged, this, [this] { UpdateTestButton(); });
    connect(btnTestProxy, &QPushButton::clicked, this, &THalvexSettingProxyPage::TestRequested);
}

void THalvexSettingProxyPage::cbConnectTypePropertiesChange()
{
    // Types 0 and 5 take no address: the fields are emptied so that Save stores blanks, and
    // unchecking the authentication box also runs cbNeedPswPropertiesChange.
    const bool open = ProxyTypeTakesAddress(cbConnectType->currentIndex());
    if (!open) {
        for (QLineEdit *edit : {edtConnectAddr, edtConnectPort, edtConnectUser, edtConnectPsw})
            edit->clear();
        cbNeedPsw->setChecked(false);
    }
    edtConnectAddr->setEnabled(open);
    edtConnectPort->setEnabled(open);
    cbNeedPsw->setEnabled(open);
    // The credential fields are recomputed here because a type change alone emits no toggled from
    // the check box.
    edtConnectUser->setEnabled(open && cbNeedPsw->isChecked());
    edtConnectPsw->setEnabled(open && cbNeedPsw->isChecked());
    UpdateTestButton();
}

void THalvexSettingProxyPage::cbNeedPswPropertiesChange()
{
    if (!cbNeedPsw->isChecked()) {
        edtConnectUser->clear();
        edtConnectPsw->clear();
    }
    // isEnabled keeps the credentials closed while the type is closed, even if the box is checked.
    const bool open = cbNeedPsw->isChecked() && cbNeedPsw->isEnabled();
    edtConnectUser->setEnabled(open);
    edtConnectPsw->setEnabled(open);
}

void THalvexSettingProxyPage::UpdateTestButton()
{
    // Both address and port need non-blank text; an address with a port of only spaces leaves the
    // button disabled.
    btnTestProxy->setEnabled(!edtConnectAddr->text().trimmed().isEmpty() &&
                             !edtConnectPort->text().trimmed().isEmpty());
}

void THalvexSettingProxyPage::Load(const THalvexSytemConfig &Config)
{
    // An empty or non-numeric stored type converts to 0, and any value outside the combo's 0 to 5
    // also falls back to 0.
    const int type = Config.ProxyType().trimmed().toInt();
    cbConnectType->setCurrentIndex(type >= 0 && type < cbConnectType->count() ? type : 0);
    edtConnectAddr->setText(Config.ProxyHost());
    edtConnectPort->setText(Config.ProxyPort());
    cbNeedPsw->setChecked(Config.NeedProxyAuthentiation());
    edtConnectUser->setText(Config.ProxyUserName());
    edtConnectPsw->setText(Config.ProxyPassword());
    // Called explicitly because setCurrentIndex emits nothing when the index is unchanged; it runs
    // after the texts are set, so a closed type clears the loaded address and credentials.
    cbConnectTypePropertiesChange();
}

void THalvexSettingProxyPage::Save(THalvexSytemConfig &Config) const
{
    // The type is stored as its combo index, the same number Load reads back.
    Config.SetProxyType(QString::number(cbConnectType->currentIndex()));
    Config.SetProxyHost(edtConnectAddr->text());
    Config.SetProxyPort(edtConnectPort->text());
    Config.SetProxyUserName(edtConnectUser->text());
    Config.SetProxyPassword(edtConnectPsw->text());
    Config.SetNeedProxyAuthentiation(cbNeedPsw->isChecked());
}

QString THalvexSettingProxyPage::ValidationError() const
{
    // Closed types need nothing; otherwise the first missing of address, port and, with
    // authentication checked, user name is reported. An empty password passes.
    if (!ProxyTypeTakesAddress(cbConnectType->currentIndex()))
        return {};
    if (edtConnectAddr->text().trimmed().isEmpty())
        return QStringLiteral("请输入地址");
    if (edtConnectPort->text().trimmed().isEmpty())
        return QStringLiteral("请输入端口");
    if (cbNeedPsw->isChecked() && edtConnectUser->text().trimmed().isEmpty())
        return QStringLiteral("请输入用户名");
    return {};
}

TProxyTestSettings THalvexSettingProxyPage::TestSettings() const
{
    TProxyTestSettings settings;
    // Everything is copied into plain values so the worker never reads these widgets.
    settings.Type = cbConnectType->currentIndex();
    settings.TypeText = cbConnectType->currentText();
    settings.Host = edtConnectAddr->text();
    settings.Port = edtConnectPort->text();
    settings.NeedPassword = cbNeedPsw->isChecked();
    settings.UserName = edtConnectUser->text();
    settings.Password = edtConnectPsw->text();
    return settings;
}
