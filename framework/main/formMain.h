#pragma once

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/main/HalvexMainExport.h"
#include "framework/main/unitMainFormPort.h"

#include <QPointer>
#include <array>

class QLabel;
class QVBoxLayout;

// A plain main window: it holds the login window while nobody is logged in and shows the
// session's caption and user afterwards. The full main window replaces it under the same name.
class HALVEX_MAIN_EXPORT THalvexMainForm : public THalvexCustomForm, public IHalvexMainFormPort
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexMainForm(QWidget *AOwner = nullptr);
    ~THalvexMainForm() override;

    void SetFilter(int Index, bool Value) override;
    bool Filter(int Index) const { return Index > 0 && Index < 10 && FFilters[Index]; }
    void SetTrayIconHint(const QString &Hint) override;
    const QString &TrayIconHint() const { return FTrayHint; }
    void SetDisplay(const QString &Caption, const QString &UserText, const QString &Company) override;
    void RefreshForm() override;
    void ShowMainForm() override;
    void ShowForm() override;
    void HostLoginForm(QWidget *LoginForm) override;
    bool Initialized() const override { return FInitialized; }
    void SystemExit() override;
    void NetworkSetting() override {}
    void RestoreRequest() override;

    QLabel *lblUser = nullptr;
    QLabel *lblCompany = nullptr;

private:
    QVBoxLayout *FClient = nullptr;
    QPointer<QWidget> FLoginForm;
    std::array<bool, 10> FFilters{};
    QString FTrayHint;
    bool FInitialized = false;
};

// The main window the host made (null before and after).
extern HALVEX_MAIN_EXPORT QPointer<THalvexCustomForm> HalvexMainForm;
