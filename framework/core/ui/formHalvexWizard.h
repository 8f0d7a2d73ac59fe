#pragma once

#include "framework/core/ui/formHalvexCustom.h"

#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;

// The wizard base: a side picture, pages without tabs and Previous / Next / Cancel. InitWizard fills
// Wizard_Tab_Sheets_Show with one entry per page; pages whose entry is not 1 are passed over.
// Descendants add their pages to pagesMain after the welcome page and override the steps.
class HALVEX_CORE_EXPORT THalvexWizrdForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexWizrdForm(QWidget *AOwner = nullptr);

    // Runs the wizard: 1 when it completed without showing, else the modal result; 0 on any error.
    int ShowWizardForm();

    void btnNextClick();
    void btnPrevClick();
    void btnCancelClick() { SetModalResult(mrCancel); }
    void SetButtonState(int PageIndex);
    bool IsCompleteStep(int PageIndex) const;
    int ActivePageIndex() const;

    std::vector<int> Wizard_Tab_Sheets_Show;

    QLabel *imgWizard = nullptr;
    QStackedWidget *pagesMain = nullptr;
    QWidget *sheetStartup = nullptr;
    QLabel *lblStartupWelcome = nullptr;
    QLabel *lblStartupNote = nullptr;
    QCheckBox *chkSkipWelcome = nullptr;
    QPushButton *btnPrev = nullptr;
    QPushButton *btnNext = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    virtual bool InitWizard() { return true; }
    virtual bool LeavePage(int PageIndex)
    {
        Q_UNUSED(PageIndex);
        return true;
    }
    virtual bool EnterPage(int PageIndex)
    {
        Q_UNUSED(PageIndex);
        return true;
    }
    virtual bool CompleteWizard() { return true; }
    virtual bool CheckCompleteStep(int PageIndex)
    {
        Q_UNUSED(PageIndex);
        return true;
    }

private:
    bool Shown(int PageIndex) const;
    // The page control's move to NewPage: allowed when LeavePage and then EnterPage agree.
    void MovePage(int NewPage);
};
