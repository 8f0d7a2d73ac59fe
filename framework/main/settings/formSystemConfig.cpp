/*
 * Builds a three-tab settings window (a service configuration grid, a proxy property grid and an
 * auto-run checkbox) with Test, Save, Reset and Exit buttons below it. Each time the program shows
 * the window, all three pages are loaded from the global HalvexSystemConfig object. If the
 * configuration grid has no rows, its tab is hidden. Save and Reset act only on the current tab:
 * Save writes that tab and then reloads the global configuration, while Reset reloads that tab.
 * The proxy rows enable and clear one another through two change handlers. Test runs URL checks in
 * a console worker, using the proxy that is already stored.
 */
#include "framework/main/settings/formSystemConfig.h"

#include "framework/core/ui/unitPernd.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/system/unitSystem.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Registers the form under its class name so it can be created from that name through its
// Q_INVOKABLE constructor.
THalvexClassRegistrar<THalvexSystemConfigForm> g_registerHalvexSystemConfigForm("THalvexSystemConfigForm");

// Turns a row-name constant into the key used by AddRow, Value, SetValue and ValueChanged, so
// every lookup must go through the same constant.
QString Row(const char *Name)
{
    return QString::fromLatin1(Name);
}

// Builds a grid row description; rows are plain text unless a kind is given.
THalvexPropertyGrid::TRow GridRow(const char *Name, const QString &Caption,
                                  THalvexPropertyGrid::TRowKind Kind = THalvexPropertyGrid::TRowKind::Text)
{
    THalvexPropertyGrid::TRow row;
    row.Name = Row(Name);
    row.Caption = Caption;
    row.Kind = Kind;
    return row;
}

} // namespace

THalvexSystemConfigForm::THalvexSystemConfigForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    // Only the system menu, minimize and close hints are listed, so the window has no maximize
    // button.
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("系统配置"));
    resize(480, 420);
    auto *column = new QVBoxLayout(this);
    cxPageControlSysConfig = new QTabWidget(this);
    cxPageControlSysConfig->setObjectName(QStringLiteral("cxPageControlSysConfig"));
    // The tabs are added in TPage order, so a tab index can be compared directly with pgSysconfig,
    // pgProxy or pgComConfig.
    BuildPages();
    column->addWidget(cxPageControlSysConfig, 1);
    column->addLayout(BuildButtons());

    // These connections come after BuildPages and BuildButtons because they dereference the
    // buttons and the proxy grid those methods create; every handler runs inside HalvexGuard.
    connect(btnApply, &QPushButton::clicked, this,
            [this] { HalvexGuard(this, [this] { btnApplyClick(); }); });
    connect(btnReset, &QPushButton::clicked, this,
            [this] { HalvexGuard(this, [this] { btnResetClick(); }); });
    connect(btnTest, &QPushButton::clicked, this, [this] { HalvexGuard(this, [this] { btnTestClick(); }); });
    // Closes a modal form with Cancel and a form shown otherwise by its close action.
    connect(btnExit, &QPushButton::clicked, this, [this] { HalvexGuard(this, [this] { Close(); }); });
    // Test is shown only on the service tab, because it checks the configuration grid's URL rows.
    connect(cxPageControlSysConfig, &QTabWidget::currentChanged, this,
            [this](int Page) { btnTest->setVisible(Page == pgSysconfig); });
    // Only the connection-type and need-password rows have dependants; changes to any other row
    // are ignored here.
    connect(cxVerticalGridProxy, &THalvexPropertyGrid::ValueChanged, this, [this](const QString &Name) {
        if (Name == Row(RowConnType))
            vgPrefsNetworkConnTypeEditPropertiesChange();
        else if (Name == Row(RowNeedPwd))
            vgPrefsNetworkNeedPwdEditPropertiesChange();
    });
}

void THalvexSystemConfigForm::BuildPages()
{
    // Creates a tab sheet with a heading label and returns its layout, so the caller can add the
    // page's main widget with stretch 1.
    const auto page = [this](QWidget *&Sheet, const char *Name, const QString &Caption,
                             const QString &Label) {
        Sheet = new QWidget;
        Sheet->setObjectName(QString::fromLatin1(Name));
        auto *layout = new QVBoxLayout(Sheet);
        layout->addWidget(new QLabel(Label, Sheet));
        cxPageControlSysConfig->addTab(Sheet, Caption);
        return layout;
    };
    page(cxTabSheetSysconfig, "cxTabSheetSysconfig", QStringLiteral("服务配置"),
         QStringLiteral("在下表中编辑各项系统配置。"))
        ->addWidget(vgPrefs = new THalvexPropertyGrid(cxTabSheetSysconfig), 1);
    vgPrefs->setObjectName(QStringLiteral("vgPrefs"));
    vgPrefs->setColumnWidth(0, 191);
    // FConfigGrid starts with a null grid and must be rebound to vgPrefs here, before any load,
    // save or URL query.
    FConfigGrid = THalvexConfigGrid(vgPrefs);

    page(cxTabSheetProxy, "cxTabSheetProxy", QStringLiteral("代理配置"),
         QStringLiteral("从下表中选择和编辑各类系统属性。"))
        ->addWidget(cxVerticalGridProxy = new THalvexPropertyGrid(cxTabSheetProxy), 1);
    // BuildProxyRows needs cxVerticalGridProxy, which is assigned in the argument just above.
    BuildProxyRows();

    page(cxTabSheetComConfig, "cxTabSheetComConfig", QStringLiteral("常规设置"), QString())
        ->addWidget(checkboxAutoRun =
                        new QCheckBox(QStringLiteral("  开机自动运行程序"), cxTabSheetComConfig));
    checkboxAutoRun->setObjectName(QStringLiteral("checkboxAutoRun"));
}

void THalvexSystemConfigForm::BuildProxyRows()
{
    cxVerticalGridProxy->setObjectName(QStringLiteral("cxVerticalGridProxy"));
    cxVerticalGridProxy->AddCategory(QStringLiteral("网络代理设置"));
    using TKind = THalvexPropertyGrid::TRowKind;
    THalvexPropertyGrid::TRow type = GridRow(RowConnType, QStringLiteral("连接方式"), TKind::Combo);
    // The position of each caption becomes its stored code (0 to 5). ProxyTypeTakesAddress decides
    // from that code whether the host and port rows apply.
    const char *types[] = {"直接连接",       "使用Socks4代理", "使用Socks4a代理",
                           "使用Socks5代理", "使用HTTP代理",   "使用浏览器设置"};
    for (int code = 0; code < 6; ++code)
        type.Items.append({QString::number(code), QString::fromUtf8(types[code])});
    cxVerticalGridProxy->AddRow(type);
    cxVerticalGridProxy->AddRow(GridRow(RowHost, QStringLiteral("地址")));
    cxVerticalGridProxy->AddRow(GridRow(RowPort, QStringLiteral("端口")));
    cxVerticalGridProxy->AddRow(GridRow(RowNeedPwd, QStringLiteral("需要密码验证"), TKind::Check));
    cxVerticalGridProxy->AddRow(GridRow(RowUserName, QStringLiteral("用户名")));
    cxVerticalGridProxy->AddRow(GridRow(RowPassword, QStringLiteral("密码"), TKind::Password));
    // The port editor accepts digits only. The pattern also allows an empty field, which
    // ProxySettingValidate rejects. If the editor is not a QLineEdit, no validator is set.
    if (auto *port = qobject_cast<QLineEdit *>(cxVerticalGridProxy->Editor(Row(RowPort))))
        port->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), port));
    cxVerticalGridProxy->expandAll();
}

QLayout *THalvexSystemConfigForm::BuildButtons()
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Buttons follow a stretch, so they sit on the right in the order Test, Save, Reset, Exit.
    const auto button = [this, buttons](QPushButton *&Button, const char *Name, const QString &Caption) {
        Button = new QPushButton(Caption, this);
        Button->setObjectName(QString::fromLatin1(Name));
        buttons->addWidget(Button);
    };
    button(btnTest, "btnTest", QStringLiteral("测试"));
    button(btnApply, "btnApply", QStringLiteral("保存"));
    button(btnReset, "btnReset", QStringLiteral("重置"));
    button(btnExit, "btnExit", QStringLiteral("退出"));
    SetDefaultButton(btnApply);
    return buttons;
}

void THalvexSystemConfigForm::showEvent(QShowEvent *event)
{
    THalvexCustomForm::showEvent(event);
    // Spontaneous show events come from the window system, for example on restore, so only a show
    // requested by the program reloads the pages and discards edits.
    if (!event->spontaneous())
        HalvexGuard(this, [this] { FormShow(); });
}

void THalvexSystemConfigForm::FormShow()
{
    // The Test button is set visible directly, because currentChanged does not fire when the index
    // is already pgSysconfig.
    cxPageControlSysConfig->setCurrentIndex(pgSysconfig);
    btnTest->setVisible(true);
    LoadSystemConfig();
    LoadProxyConfig();
    LoadCommonConfig();
    // When the tab is hidden and the proxy tab becomes current, the tab change runs the
    // currentChanged handler, which hides Test again.
    if (!FConfigGrid.HasRows()) {
        cxPageControlSysConfig->setTabVisible(pgSysconfig, false);
        cxPageControlSysConfig->setCurrentIndex(pgProxy);
    }
}

// For a connection type that takes no address, this clears host, port and credentials and sets
// need-password to "0". Every dependent row then ends up disabled, because credentials also
// requires open.
void THalvexSystemConfigForm::vgPrefsNetworkConnTypeEditPropertiesChange()
{
    THalvexPropertyGrid &grid = *cxVerticalGridProxy;
    const bool open = ProxyTypeTakesAddress(grid.Value(Row(RowConnType)).toInt());
    if (!open) {
        for (const char *row : {RowHost, RowPort, RowUserName, RowPassword})
            grid.SetValue(Row(row), QString());
        grid.SetValue(Row(RowNeedPwd), QStringLiteral("0"));
    }
    grid.SetRowEnabled(Row(RowHost), open);
    grid.SetRowEnabled(Row(RowPort), open);
    grid.SetRowEnabled(Row(RowNeedPwd), open);
    // Credentials are editable only when an address is used and the need-password row is "1".
    const bool credentials = open && grid.Value(Row(RowNeedPwd)) == QLatin1String("1");
    grid.SetRowEnabled(Row(RowUserName), credentials);
    grid.SetRowEnabled(Row(RowPassword), credentials);
}

void THalvexSystemConfigForm::vgPrefsNetworkNeedPwdEditPropertiesChange()
{
    THalvexPropertyGrid &grid = *cxVerticalGridProxy;
    const bool on = grid.Value(Row(RowNeedPwd)) == QLatin1String("1");
    if (!on) {
        grid.SetValue(Row(RowUserName), QString());
        grid.SetValue(Row(RowPassword), QString());
    }
    // Requiring the need-password row to be enabled keeps the credentials locked under a
    // connection type without an address.
    const bool open = on && grid.RowEnabled(Row(RowNeedPwd));
    grid.SetRowEnabled(Row(RowUserName), open);
    grid.SetRowEnabled(Row(RowPassword), open);
}

void THalvexSystemConfigForm::LoadProxyConfig()
{
    THalvexSytemConfig &config = *HalvexSystemConfig;
    THalvexPropertyGrid &grid = *cxVerticalGridProxy;
    const QSignalBlocker quiet(grid);
    // The type is trimmed because it is later parsed with toInt. A non-numeric value parses as 0.
    grid.SetValue(Row(RowConnType), config.ProxyType().trimmed());
    grid.SetValue(Row(RowHost), config.ProxyHost());
    grid.SetValue(Row(RowPort), config.ProxyPort());
    grid.SetValue(Row(RowNeedPwd),
                  config.NeedProxyAuthentiation() ? QStringLiteral("1") : QStringLiteral("0"));
    grid.SetValue(Row(RowUserName), config.ProxyUserName());
    grid.SetValue(Row(RowPassword), config.ProxyPassword());
    vgPrefsNetworkConnTypeEditPropertiesChange();
}

bool THalvexSystemConfigForm::ProxySettingValidate()
{
    const THalvexPropertyGrid &grid = *cxVerticalGridProxy;
    // A type that takes no address needs no fields, so it always passes.
    if (!ProxyTypeTakesAddress(grid.Value(Row(RowConnType)).toInt()))
        return true;
    const auto blank = [&grid](const char *Name) { return grid.Value(Row(Name)).trimmed().isEmpty(); };
    const char *missing = nullptr;
    // Only the first gap is reported. For example, with a host and a blank port, the user sees the
    // port prompt and nothing about the credentials.
    if (blank(RowHost))
        missing = "请输入地址";
    else if (blank(RowPort))
        missing = "请输入端口";
    else if (grid.Value(Row(RowNeedPwd)) == QLatin1String("1") && blank(RowUserName))
        missing = "请输入用户名";
    else if (grid.Value(Row(RowNeedPwd)) == QLatin1String("1") && blank(RowPassword))
        missing = "请输入密码";
    if (!missing)
        return true;
    Message(TMessageKind::Warning, QStringLiteral("系统提示"), QString::fromUtf8(missing));
    return false;
}

bool THalvexSystemConfigForm::SaveProxyConfig()
{
    // A failed check stores nothing, so the stored proxy never ends up half-updated.
    if (!ProxySettingValidate())
        return false;
    THalvexSytemConfig &config = *HalvexSystemConfig;
    const THalvexPropertyGrid &grid = *cxVerticalGridProxy;
    // Disabled rows are stored too; the handlers have already emptied them.
    config.SetProxyType(grid.Value(Row(RowConnType)));
    config.SetProxyHost(grid.Value(Row(RowHost)));
    config.SetProxyPort(grid.Value(Row(RowPort)));
    config.SetProxyUserName(grid.Value(Row(RowUserName)));
    config.SetProxyPassword(grid.Value(Row(RowPassword)));
    config.SetNeedProxyAuthentiation(grid.Value(Row(RowNeedPwd)) == QLatin1String("1"));
    return true;
}

void THalvexSystemConfigForm::LoadCommonConfig()
{
    checkboxAutoRun->setChecked(HalvexSystemConfig->RunOnOSStartup());
}

void THalvexSystemConfigForm::SaveCommonConfig()
{
    // The stored flag is written first, and the value read back from it is what gets applied to
    // the system start-up entry.
    HalvexSystemConfig->SetRunOnOSStartup(checkboxAutoRun->isChecked());
    ::SetRunOnOSStartup(HalvexSystemConfig->RunOnOSStartup(), QString());
}

void THalvexSystemConfigForm::LoadPage(int Page)
{
    switch (Page) {
    case pgSysconfig:
        LoadSystemConfig();
        break;
    case pgProxy:
        LoadProxyConfig();
        break;
    case pgComConfig:
        LoadCommonConfig();
        break;
    default:
        break;
    }
}

void THalvexSystemConfigForm::btnApplyClick()
{
    // Edits on the other tabs stay in their widgets unsaved.
    switch (cxPageControlSysConfig->currentIndex()) {
    case pgSysconfig:
        SaveSystemConfig();
        break;
    case pgProxy:
        // A rejected proxy page returns before the reload and the success message.
        if (!SaveProxyConfig())
            return;
        break;
    case pgComConfig:
        SaveCommonConfig();
        break;
    default:
        break;
    }
    // The reload and the proxy refresh run after every save, so later readers of the global
    // configuration see the new values. The refresh is skipped when HalvexProxy is null.
    HalvexSystemConfig->LoadGlobalConfig();
    if (HalvexProxy)
        HalvexProxy->GetProxySetting();
    Message(TMessageKind::Info, QStringLiteral("系统配置"), QStringLiteral("系统配置保存成功。"));
}

void THalvexSystemConfigForm::btnResetClick()
{
    // Only an explicit Yes discards the edits.
    if (Message(TMessageKind::Warning, QStringLiteral("系统配置"), QStringLiteral("放弃所有未保存的修改？"),
                mbsYesNo) != mrYes)
        return;
    LoadPage(cxPageControlSysConfig->currentIndex());
    Message(TMessageKind::Info, QStringLiteral("系统配置"),
            QStringLiteral("系统配置已恢复为上次保存的状态。"));
}

void THalvexSystemConfigForm::btnTestClick()
{
    TUrlTestProxy proxy;
    if (HalvexProxy && HalvexProxy->AccessInternetByProxy()) {
        const THalvexSytemConfig &config = *HalvexSystemConfig;
        proxy = {true, config.ProxyHost() + QLatin1Char(':') + config.ProxyPort(), config.ProxyUserName(),
                 config.ProxyPassword()};
    }
    // The rows and the proxy are captured by value, so the worker's job does not read the form's
    // grid.
    const QList<THalvexConfigGrid::TUrlRow> rows = FConfigGrid.UrlRows();
    FConsoleWorker.Run(this, false,
                       [rows, proxy](THalvexServiceCommonUI &Console) { TestAllURLs(rows, proxy, Console); });
}

int THalvexSystemConfigForm::Message(TMessageKind Kind, const QString &Caption, const QString &Text,
                                     int Buttons)
{
    // Every message box is parented to this form.
    return PresentMessage(Kind, Caption, Text, Buttons, this);
}
