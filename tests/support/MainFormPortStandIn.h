#pragma once

#include "framework/main/unitMainFormPort.h"

#include <QString>

namespace halvex::test {

// The main window's port with nothing behind it, in place while it lives; a test overrides what it records.
struct MainFormPortStandIn : IHalvexMainFormPort
{
    MainFormPortStandIn() { previous = SetHalvexMainFormPort(this); }
    ~MainFormPortStandIn() override { SetHalvexMainFormPort(previous); }
    MainFormPortStandIn(const MainFormPortStandIn &) = delete;
    MainFormPortStandIn &operator=(const MainFormPortStandIn &) = delete;

    IHalvexMainFormPort *previous = nullptr;
    void SetFilter(int, bool) override {}
    void SetTrayIconHint(const QString &) override {}
    void SetDisplay(const QString &, const QString &, const QString &) override {}
    void RefreshForm() override {}
    void ShowMainForm() override {}
    void ShowForm() override {}
    void HostLoginForm(QWidget *) override {}
    bool Inited() const override { return true; }
    void SystemExit() override {}
    void NetworkSetting() override {}
    void ActiveModule(const QString &) override {}
    void RestoreRequest() override {}
};

} // namespace halvex::test
