#pragma once

// The module frame that shows the versions of the running program and of the form templates and
// lets the user check for updates by hand.

#include "framework/core/ui/frameHalvexCustom.h"
#include "update/HalvexUpdateExport.h"
#include "update/unitHalvexUpdatePorts.h"

class QLabel;
class QPushButton;
class QTreeWidget;

class HALVEX_UPDATE_EXPORT TSystemUpdateFrame : public THalvexCustomFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSystemUpdateFrame(QWidget *AOwner = nullptr);
    ~TSystemUpdateFrame() override;

    void SetActive(bool Value) override;
    void DoRefresh() override;

    // Fills Grid (two columns: caption, value) with the version rows.
    void DisplayVersionInfo(QTreeWidget *Grid);
    // Runs a manual update behind the modal progress window.
    void btnCheckUpdateClick();
    // The result of the manual update, in the main thread: the packages saved (-1 when the check
    // failed) and those that were not.
    void OnUpdateCompleted(const THalvexUpdatePassResult &Result);

    QTreeWidget *cxvgVersionInfo = nullptr;
    QLabel *lblCheckUpdate = nullptr;
    QPushButton *btnCheckUpdate = nullptr;
};
