#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/ui/formHalvexCustom.h"

class QLabel;
class THalvexBusyAnimation;

// The borderless progress window that stands modally in front while a worker runs.
class HALVEX_CORE_EXPORT TShowProgressForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TShowProgressForm(QWidget *AOwner = nullptr);

    // Ends the window's modal loop. The user cannot close it: only the one who showed it does.
    void FinishProgress();
    // Shows the window modally for a wait the user may end (close box, Esc): mrOk when
    // FinishProgress ended it, mrCancel when the user closed it. The work it stood for goes on.
    int ShowModalClosable();

    QLabel *lblInfo = nullptr;
    THalvexBusyAnimation *ProgressBar = nullptr;

protected:
    bool CloseQuery() override { return FFinishing || FClosable; }
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool FFinishing = false;
    bool FClosable = false;
};

// The single progress window, made on first use and kept until the application ends.
extern HALVEX_CORE_EXPORT TShowProgressForm *ShowProgressForm;
HALVEX_CORE_EXPORT TShowProgressForm *EnsureShowProgressForm();
