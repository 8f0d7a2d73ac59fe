/*
 * A tab widget that keeps one shared close button over the right end of the active tab. Qt's
 * currentChanged goes through Change, which may ask OnPageChanging and switch back to the page
 * remembered in FPreTab, with FReverting stopping the nested call. An accepted change runs
 * ChangeEvent, which trims every caption and hides the button. It then pads the active caption
 * with blanks and places the button, unless that tab is hidden, refused by OnAllowCloseBtnEvent or
 * listed in FNoCloseList. A click asks DoCanClose, removes the page in DoClose and runs
 * ChangeEvent again; insertions, removals and resizes keep the button in step.
 */
#include "framework/main/widgets/cxCloseablePageControl.h"

#include <QTabBar>

TcxTabSheet::TcxTabSheet(QWidget *parent) : QWidget(parent) {}

TCloseButton::TCloseButton(QWidget *parent) : QToolButton(parent)
{
    // ChangeEvent reads this width to work out the padding blanks, and PlaceCloseButton reads both
    // sizes to centre the button in the tab.
    setFixedSize(16, 16);
    setAutoRaise(true);
    setToolTip(QStringLiteral("关闭"));
    // The button starts hidden; only PlaceCloseButton shows it.
    hide();
}

void TCloseButton::enterEvent(QEnterEvent *event)
{
    // IFEnter records the hover so that SetBtnDispGlyph does not replace the hovered picture while
    // the mouse is still over the button.
    IFEnter = true;
    setIcon(ClickGlyph);
    QToolButton::enterEvent(event);
}

void TCloseButton::leaveEvent(QEvent *event)
{
    IFEnter = false;
    setIcon(DispGlyph);
    QToolButton::leaveEvent(event);
}

TcxCloseablePageControl::TcxCloseablePageControl(QWidget *parent) : QTabWidget(parent)
{
    // Parenting to the tab bar lets PlaceCloseButton move the button in the bar's own tabRect
    // coordinates.
    FCloseBtn = new TCloseButton(tabBar());
    connect(FCloseBtn, &QToolButton::clicked, this, [this] { CloseBtnClick(); });
    // Qt passes -1 here when the last page is gone, and Change then treats the new page as null.
    connect(this, &QTabWidget::currentChanged, this, [this](int Index) { Change(Index); });
}

void TcxCloseablePageControl::SetBtnDispGlyph(const QIcon &Icon)
{
    FCloseBtn->DispGlyph = Icon;
    // While the mouse is over the button, the picture is only stored; leaveEvent applies it later.
    if (!FCloseBtn->IFEnter)
        FCloseBtn->setIcon(Icon);
}

void TcxCloseablePageControl::SetBtnClickGlyph(const QIcon &Icon)
{
    FCloseBtn->ClickGlyph = Icon;
}

void TcxCloseablePageControl::AddNoCloseTab(const QString &Caption)
{
    // The caption is trimmed because ChangeEvent compares it with captions it has already trimmed
    // of their padding.
    const QString name = Caption.trimmed();
    if (!FNoCloseList.contains(name))
        FNoCloseList.append(name);
    ChangeEvent();
}

void TcxCloseablePageControl::DelNoCloseTab(const QString &Caption)
{
    FNoCloseList.removeAll(Caption.trimmed());
    ChangeEvent();
}

int TcxCloseablePageControl::CloseButtonTab() const
{
    // isVisibleTo checks the button relative to the bar, so the answer holds even while the
    // control itself is not on screen.
    return FCloseBtn->isVisibleTo(tabBar()) ? FButtonTab : -1;
}

TcxTabSheet *TcxCloseablePageControl::AddSheet(const QString &Caption, int Tag, bool Hidden)
{
    auto *sheet = new TcxTabSheet;
    sheet->Tag = Tag;
    // The sheet must not become active by being added, or the page-change question would be
    // asked for a page that is not filled yet.
    const QSignalBlocker blocker(this);
    // On an empty control, addTab makes this page current without any signal, leaving FPreTab
    // unset; SetActivePageIndex handles that case. tabInserted is a virtual call, not a signal, so
    // it still runs ChangeEvent.
    const int index = addTab(sheet, Caption);
    setTabVisible(index, !Hidden);
    return sheet;
}

bool TcxCloseablePageControl::SetActivePageIndex(int Index)
{
    if (Index < 0 || Index >= count())
        return false;
    if (currentIndex() == Index && FPreTab != widget(Index))
        Change(Index); // the first page became current silently when it was added
    else
        setCurrentIndex(Index);
    // A refused change leaves the old page current, so this returns false. For example, with page
    // 0 current, a request for 2 is refused, Change goes back to 0, and 0 != 2.
    return currentIndex() == Index;
}

void TcxCloseablePageControl::Change(int Index)
{
    // setCurrentIndex(back) emits currentChanged again, and without this flag the page-change
    // question would be asked a second time for the reverting step.
    if (FReverting)
        return;
    QWidget *page = Index >= 0 ? widget(Index) : nullptr;
    if (OnPageChanging && page != FPreTab) {
        bool allow = true;
        OnPageChanging(page, allow);
        // If the previous page has been removed, the QPointer is null or indexOf gives -1, so a
        // refusal cannot be honoured and the change is accepted.
        const int back = FPreTab ? indexOf(FPreTab) : -1;
        if (!allow && back >= 0) {
            FReverting = true;
            setCurrentIndex(back);
            FReverting = false;
            return;
        }
    }
    FPreTab = page;
    ChangeEvent();
    if (OnChange)
        OnChange();
}

void TcxCloseablePageControl::ChangeEvent()
{
    // Trimming every caption first strips the blanks from the previously active tab, so only the
    // new active tab carries padding.
    for (int i = 0; i < count(); ++i)
        setTabText(i, tabText(i).trimmed());
    FButtonTab = -1;
    FCloseBtn->hide();
    const int active = currentIndex();
    if (active < 0 || !isTabVisible(active))
        return;
    FCloseBtn->setIcon(FCloseBtn->DispGlyph);
    const QString caption = tabText(active);
    if (OnAllowCloseBtnEvent) {
        bool allow = true;
        // The callback's answer is stored in FNoCloseList: a refused caption is added and an
        // allowed one removed. While the callback is set, its answer for the active tab overrides
        // AddNoCloseTab and DelNoCloseTab.
        OnAllowCloseBtnEvent(allow);
        if (!allow) {
            if (!FNoCloseList.contains(caption))
                FNoCloseList.append(caption);
            return;
        }
        FNoCloseList.removeAll(caption);
    }
    if (FNoCloseList.contains(caption))
        return;
    // Blanks after the caption make room for the button inside the tab.
    const int blank = qMax(1, tabBar()->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    // Worked example: a 16 px button and a 4 px blank give qRound(16/4)+1 = 5 blanks.
    setTabText(active, caption + QString(qRound(double(FCloseBtn->width()) / blank) + 1, QLatin1Char(' ')));
    FButtonTab = active;
    PlaceCloseButton();
}

void TcxCloseablePageControl::PlaceCloseButton()
{
    if (FButtonTab < 0 || FButtonTab >= count())
        return;
    const QRect tab = tabBar()->tabRect(FButtonTab);
    // The button sits 4 px in from the tab's right edge and is centred vertically; a 30 px tab and
    // a 16 px button give top+7.
    FCloseBtn->move(tab.right() - FCloseBtn->width() - 4,
                    tab.top() + (tab.height() - FCloseBtn->height()) / 2);
    FCloseBtn->raise();
    FCloseBtn->show();
}

void TcxCloseablePageControl::tabInserted(int Index)
{
    QTabWidget::tabInserted(Index);
    ChangeEvent();
}

void TcxCloseablePageControl::tabRemoved(int Index)
{
    QTabWidget::tabRemoved(Index);
    ChangeEvent();
}

void TcxCloseablePageControl::resizeEvent(QResizeEvent *event)
{
    QTabWidget::resizeEvent(event);
    // A resize can move the tab rects, so the button is placed again.
    PlaceCloseButton();
}

bool TcxCloseablePageControl::DoCanClose()
{
    bool canClose = true;
    if (OnCanClose)
        OnCanClose(canClose);
    return canClose;
}

void TcxCloseablePageControl::DoClose()
{
    const int active = currentIndex();
    if (active < 0)
        return;
    QWidget *page = widget(active);
    // removeTab triggers tabRemoved and currentChanged, which run ChangeEvent and Change for the
    // page that becomes current.
    removeTab(active);
    // removeTab only detaches the page; the page is freed when control returns to the event loop.
    page->deleteLater();
}

void TcxCloseablePageControl::CloseBtnClick()
{
    if (currentIndex() < 0)
        return;
    if (DoCanClose())
        DoClose();
    // This runs even when closing was refused, so the button reflects anything OnCanClose changed.
    ChangeEvent();
}
