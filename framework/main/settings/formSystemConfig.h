#pragma once

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/main/HalvexMainExport.h"
#include "framework/main/settings/unitConfigGrid.h"
#include "framework/main/settings/unitConnectionChecks.h"
#include "framework/main/settings/unitConsoleWorker.h"

class QCheckBox;
class QLayout;
class QPushButton;
class QTabWidget;

// The smaller settings form "系统配置": the configuration rows with the address test, the proxy as
// grid rows and the run-at-start-up option, each page saved on its own. Nothing in the system opens
// it; a host or module package may, by its class name.
class HALVEX_MAIN_EXPORT THalvexSystemConfigForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    enum TPage
    {
        pgSysconfig,
        pgProxy,
        pgComConfig
    };
    // The proxy grid's rows.
    static constexpr const char *RowConnType = "NetworkConnType";
    static constexpr const char *RowHost = "NetworkHost";
    static constexpr const char *RowPort = "NetworkPort";
    static constexpr const char *RowNeedPwd = "NetworkNeedPwd";
    static constexpr const char *RowUserName = "NetworkUserName";
    static constexpr const char *RowPassword = "NetworkPassword";

    Q_INVOKABLE explicit THalvexSystemConfigForm(QWidget *AOwner = nullptr);

    void LoadSystemConfig() { FConfigGrid.LoadSystemConfig(); }
    void SaveSystemConfig() { FConfigGrid.SaveSystemConfig(); }
    void ClearLoadedRows() { FConfigGrid.ClearLoadedRows(); }
    void LoadProxyConfig();
    // False (nothing stored) when the rows do not validate.
    bool SaveProxyConfig();
    bool ProxySettingValidate();
    void LoadCommonConfig();
    void SaveCommonConfig();

    void btnApplyClick();
    void btnResetClick();
    void btnTestClick();
    TPerndConsoleForm *Console() const { return FConsoleWorker.Console(); }

    QTabWidget *cxPageControlSysConfig = nullptr;
    QWidget *cxTabSheetSysconfig = nullptr, *cxTabSheetProxy = nullptr, *cxTabSheetComConfig = nullptr;
    THalvexPropertyGrid *vgPrefs = nullptr;
    THalvexPropertyGrid *cxVerticalGridProxy = nullptr;
    QCheckBox *checkboxAutoRun = nullptr;
    QPushButton *btnTest = nullptr, *btnApply = nullptr, *btnReset = nullptr, *btnExit = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildPages();
    void BuildProxyRows();
    QLayout *BuildButtons();
    void FormShow();
    void LoadPage(int Page);
    void vgPrefsNetworkConnTypeEditPropertiesChange();
    void vgPrefsNetworkNeedPwdEditPropertiesChange();
    int Message(TMessageKind Kind, const QString &Caption, const QString &Text, int Buttons = mbsOK);

    THalvexConfigGrid FConfigGrid{nullptr};
    THalvexConsoleWorker FConsoleWorker;
};
