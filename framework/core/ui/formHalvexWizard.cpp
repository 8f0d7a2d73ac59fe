/*
 * A generic wizard dialog made of a side picture, stacked pages and Previous/Next/Cancel buttons.
 * InitWizard must fill Wizard_Tab_Sheets_Show before navigation. Shown treats any page whose entry
 * is not 1, or which has no entry, as passed over. btnNextClick and btnPrevClick step over
 * passed-over pages by setting the index directly, and land on a shown page only through MovePage,
 * which asks LeavePage and then EnterPage. Next on the complete step runs CheckCompleteStep and
 * CompleteWizard and sets mrOk.
 */
#include "framework/core/ui/formHalvexWizard.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// The class is registered under the name exactly as it is spelled.
THalvexClassRegistrar<THalvexWizrdForm> g_registerWizard("THalvexWizrdForm");
} // namespace

THalvexWizrdForm::THalvexWizrdForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(591, 388);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The side picture is 140 pixels wide and scaled to fill its label.
    imgWizard = new QLabel(this);
    imgWizard->setObjectName(QStringLiteral("imgWizard"));
    imgWizard->setFixedWidth(140);
    imgWizard->setScaledContents(true);
    outer->addWidget(imgWizard);

    auto *client = new QVBoxLayout;
    outer->addLayout(client, 1);
    pagesMain = new QStackedWidget(this);
    pagesMain->setObjectName(QStringLiteral("pagesMain"));
    client->addWidget(pagesMain, 1);

    // The welcome page is index 0. Descendants' pages follow it in pagesMain.
    sheetStartup = new QWidget(pagesMain);
    sheetStartup->setObjectName(QStringLiteral("sheetStartup"));
    sheetStartup->setWindowTitle(QStringLiteral("欢迎使用向导"));
    auto *startup = new QVBoxLayout(sheetStartup);
    lblStartupWelcome = new QLabel(QStringLiteral("欢迎使用向导！"), sheetStartup);
    lblStartupWelcome->setObjectName(QStringLiteral("lblStartupWelcome"));
    lblStartupNote = new QLabel(
        QStringLiteral("这个简洁方便的设计能够帮助您快速完成特定的任务，复杂的任务被分解成若干步骤，"
                       "您只需要按照屏幕提示一步步操作即可。请点击“下一步”继续。"),
        sheetStartup);
    lblStartupNote->setObjectName(QStringLiteral("lblStartupNote"));
    lblStartupNote->setWordWrap(true);
    chkSkipWelcome = new QCheckBox(QStringLiteral("跳过此页"), sheetStartup);
    chkSkipWelcome->setObjectName(QStringLiteral("chkSkipWelcome"));
    chkSkipWelcome->setVisible(false);
    startup->addWidget(lblStartupWelcome);
    startup->addWidget(lblStartupNote);
    startup->addStretch(1);
    startup->addWidget(chkSkipWelcome);
    pagesMain->addWidget(sheetStartup);

    auto *bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    client->addWidget(bevel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnPrev = new QPushButton(QStringLiteral("上一步"), this);
    btnPrev->setObjectName(QStringLiteral("btnPrev"));
    btnNext = new QPushButton(QStringLiteral("下一步"), this);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // A leading stretch pushes the three 75×25 buttons to the right edge.
    for (QPushButton *button : {btnPrev, btnNext, btnCancel}) {
        button->setFixedSize(75, 25);
        buttons->addWidget(button);
    }
    client->addLayout(buttons);
    SetDefaultButton(btnNext);
    SetCancelButton(btnCancel);
    // Prev and Next, which run the descendant's overridable steps, are called through HalvexGuard.
    // Cancel, which only sets mrCancel, is not.
    connect(btnPrev, &QPushButton::clicked, this, [this] { HalvexGuard(this, [this] { btnPrevClick(); }); });
    connect(btnNext, &QPushButton::clicked, this, [this] { HalvexGuard(this, [this] { btnNextClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    // FormCreate: the welcome label takes the configured wizard text.
    if (HalvexSystemConfig && !HalvexSystemConfig->UIWizardMemo().isEmpty())
        lblStartupWelcome->setText(HalvexSystemConfig->UIWizardMemo());
}

int THalvexWizrdForm::ActivePageIndex() const
{
    return pagesMain->currentIndex();
}

bool THalvexWizrdForm::Shown(int PageIndex) const
{
    // Indexes outside the vector count as passed over.
    return PageIndex >= 0 && PageIndex < int(Wizard_Tab_Sheets_Show.size()) &&
           Wizard_Tab_Sheets_Show[size_t(PageIndex)] == 1;
}

int THalvexWizrdForm::ShowWizardForm()
{
    try {
        // Resets the result so that a leftover mrOk cannot satisfy the check below.
        SetModalResult(mrNone);
        InitWizard();
        // With no entries no page is shown: the wizard completes directly, giving 1 on success and
        // 0 otherwise.
        if (Wizard_Tab_Sheets_Show.empty())
            return CompleteWizard() ? 1 : 0;
        pagesMain->setCurrentIndex(0);
        SetButtonState(0);
        // When the welcome page is passed over, Next runs at once. If that reaches completion and
        // succeeds, the result is mrOk and the dialog never appears.
        if (!Shown(0))
            btnNextClick();
        if (ModalResult() == mrOk)
            return 1;
        return ShowModal();
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("Starting the wizard"), e);
        return 0;
    }
}

bool THalvexWizrdForm::IsCompleteStep(int PageIndex) const
{
    // An index past the last page of the control is never complete.
    if (PageIndex >= pagesMain->count())
        return false;
    const int last = int(Wizard_Tab_Sheets_Show.size()) - 1;
    // Otherwise a page is complete when no later entry is shown. With {1,1,0,0}, page 1 is
    // complete because pages 2 and 3 are passed over.
    if (PageIndex >= last)
        return true;
    for (int i = PageIndex + 1; i <= last; ++i)
        if (Shown(i))
            return false;
    return true;
}

void THalvexWizrdForm::SetButtonState(int PageIndex)
{
    // On the complete step the Next button shows the finishing caption.
    btnNext->setText(IsCompleteStep(PageIndex) ? QStringLiteral("完成") : QStringLiteral("下一步"));
    bool earlier = false;
    // Prev is enabled only if a shown page lies before this one. On page 2 with {0,1,1}, page 1 is
    // shown, so Prev is enabled.
    for (int i = 0; i < PageIndex && !earlier; ++i)
        earlier = Shown(i);
    btnPrev->setEnabled(earlier);
}

void THalvexWizrdForm::MovePage(int NewPage)
{
    const int current = pagesMain->currentIndex();
    // EnterPage is asked only after LeavePage agrees. On refusal the page and the buttons stay
    // unchanged.
    if (!LeavePage(current) || !EnterPage(NewPage))
        return;
    pagesMain->setCurrentIndex(NewPage);
    SetButtonState(NewPage);
}

void THalvexWizrdForm::btnNextClick()
{
    for (;;) {
        const int page = pagesMain->currentIndex();
        if (IsCompleteStep(page)) {
            // Both checks must agree. Otherwise the wizard stays on the page and the result is
            // untouched.
            if (CheckCompleteStep(page) && CompleteWizard())
                SetModalResult(mrOk);
            return;
        }
        // Running off the end of the control stops the walk on the current index.
        if (page + 1 >= pagesMain->count())
            return;
        if (Shown(page + 1)) {
            MovePage(page + 1);
            return;
        }
        // A passed-over page becomes current without LeavePage or EnterPage. On page 1 with page 2
        // hidden and page 3 shown, the index goes to 2 and MovePage(3) then calls LeavePage(2).
        pagesMain->setCurrentIndex(page + 1); // passed over: activated directly, then on
    }
}

void THalvexWizrdForm::btnPrevClick()
{
    // Mirrors Next backwards, stopping at index 0.
    for (;;) {
        const int page = pagesMain->currentIndex();
        if (page <= 0)
            return;
        if (Shown(page - 1)) {
            MovePage(page - 1);
            return;
        }
        pagesMain->setCurrentIndex(page - 1);
    }
}
